// Finding, checking and measuring the source.
#include "run/exit.h"
#include "intake/intake.h"
#include "intake_fixture.h"

namespace intake_test {
namespace {

using SourceTest = IntakeTest;

// One candidate-order case: the name given to name_source, the files put on the test DOS, and the
// name take_source must record as opened. The order of `present` only decides which files exist,
// not which one wins.
struct CandidateCase {
    const char* typed;
    std::vector<const char*> present;
    const char* opened;
};
// gtest calls this PrintTo to name a parameter in failure output, so a failing case reads as "PIC
// opens PIC.MQB" and not as raw bytes.
void PrintTo(const CandidateCase& c, std::ostream* os) { *os << c.typed << " opens " << c.opened; }

class CandidateOrder : public IntakeTest, public testing::WithParamInterface<CandidateCase> {};

// Each present file holds a 320x200 GIF header, so every candidate passes the content check and
// only the candidate order decides which one is opened.
TEST_P(CandidateOrder, OpensTheFirstCandidateThatExists) {
    const auto& c = GetParam();
    // The directory must exist before the last case adds D:\PICS\PIC.GIF into it.
    dos.add_directory("D:\\PICS");
    name_source(c.typed);
    for (const char* name : c.present) dos.add_file(name, gif_header(320, 200));

    // end_code gives nullopt when take_source returns without ending the run. The console is
    // streamed only so that a failure shows what was printed.
    EXPECT_EQ(end_code([&] { intake::take_source(run); }), std::nullopt) << dos.console();
    EXPECT_EQ(run.names.opened_source, c.opened);
    // Every handle take_source opened must be closed again by the time it returns.
    EXPECT_EQ(dos.open_handles(), 0u) << "the source is closed again";
}

// The cases show the order: the bare typed name first, then .MQB, then .GIF, then .JPG. A typed
// extension (PIC.GIF) wins over .MQB. A typed name that is missing (PIC.BMP) falls back to the
// base name's candidates. A typed directory is kept, so a PIC.GIF in the current directory is
// ignored for D:\PICS\PIC.
INSTANTIATE_TEST_SUITE_P(Candidates, CandidateOrder,
                         testing::Values(CandidateCase{"PIC", {"PIC", "PIC.MQB", "PIC.GIF"}, "PIC"},
                                         CandidateCase{"PIC", {"PIC.MQB", "PIC.GIF", "PIC.JPG"}, "PIC.MQB"},
                                         CandidateCase{"PIC", {"PIC.GIF", "PIC.JPG"}, "PIC.GIF"},
                                         CandidateCase{"PIC.GIF", {"PIC.MQB", "PIC.GIF"}, "PIC.GIF"},
                                         CandidateCase{"PIC.BMP", {"PIC.GIF"}, "PIC.GIF"},
                                         CandidateCase{
                                             "D:\\PICS\\PIC", {"PIC.GIF", "D:\\PICS\\PIC.GIF"}, "D:\\PICS\\PIC.GIF"}));

// `refused` says whether the typed name collides with an output name under the given no_mlt
// setting.
struct OverwriteCase {
    const char* typed;
    bool no_mlt;
    bool refused;
};

class OutputOverSource : public IntakeTest, public testing::WithParamInterface<OverwriteCase> {};

// The source file holds a valid GIF header, so a refusal comes from the name alone. The exact
// console text shows the refusal is the only output, printed before anything else is written.
TEST_P(OutputOverSource, IsRefusedBeforeAnythingIsWritten) {
    const auto& c = GetParam();
    name_source(c.typed);
    run.settings.no_mlt = c.no_mlt;
    dos.add_file(c.typed, gif_header(320, 200));
    auto code = end_code([&] { intake::take_source(run); });
    if (c.refused) {
        EXPECT_EQ(code, run::failure_exit_code);
        // The message ends with a bell and a CR LF pair, like the other refusals in this file.
        EXPECT_EQ(dos.console(), std::string("Sorry, ") + c.typed + " is the source and cannot be overwritten\a\r\n");
    } else {
        EXPECT_EQ(code, std::nullopt) << dos.console();
    }
    // Handles must be closed on the refusing path as well as on the accepting one.
    EXPECT_EQ(dos.open_handles(), 0u);
}

// A .COM source is refused whatever no_mlt holds, and a .MLT source only while no_mlt is false. A
// .GIF source is never refused here.
INSTANTIATE_TEST_SUITE_P(Names, OutputOverSource,
                         testing::Values(OverwriteCase{"PIC.COM", false, true}, OverwriteCase{"PIC.MLT", false, true},
                                         OverwriteCase{"PIC.MLT", true, false},
                                         OverwriteCase{"PIC.GIF", false, false}));

// The typed file holds JPEG start-of-image bytes, so it is converted before the name check.
// Because of that, the refusal is checked with ends_with and not by equality.
TEST_F(SourceTest, AnOutputOverThePictureTheMadeGifCameFromIsRefused) {
    for (const char* typed : {"PIC.COM", "PIC.MLT"}) {
        SCOPED_TRACE(typed);
        // Clearing keeps each iteration's console to its own output, so the diagnostic after the
        // check shows only that name's run.
        dos.clear_console();
        name_source(typed);
        dos.add_file(typed, "\xFF\xD8\xFF");
        jpeg_converter_writes(gif_header(320, 200));
        // The refusal still comes after a made GIF exists: the collision is judged on the typed
        // name, not on the GIF that was opened.
        EXPECT_EQ(end_code([&] { intake::take_source(run); }), run::failure_exit_code);
        EXPECT_TRUE(
            dos.console().ends_with(std::string("Sorry, ") + typed + " is the source and cannot be overwritten\a\r\n"))
            << dos.console();
        EXPECT_EQ(dos.open_handles(), 0u);
    }
    // Without an MLT, PIC.MLT is only the picture.
    run.settings.no_mlt = true;
    // The files, the typed PIC.MLT and the primed converter are still left from the loop's last
    // pass. With no_mlt set, the same run is accepted and opens the made PIC.GIF.
    EXPECT_EQ(end_code([&] { intake::take_source(run); }), std::nullopt) << dos.console();
    EXPECT_EQ(run.names.opened_source, "PIC.GIF");
}

// name_source is not called, and OTHER.GIF matches no candidate of the fixture's source name. The
// run fails with this single line and no converter output.
TEST_F(SourceTest, NoCandidateEndsWithBell) {
    dos.add_file("OTHER.GIF", gif_header(320, 200));
    EXPECT_EQ(end_code([&] { intake::take_source(run); }), run::failure_exit_code);
    EXPECT_EQ(dos.console(), "No source file found\a\r\n");
}

// With only PIC.JPG present, every earlier candidate is missing, so the JPEG candidate is found
// and converted once.
TEST_F(SourceTest, OnlyTheJpegCandidateLeadsToTheJpegConversion) {
    name_source("PIC");
    dos.add_file("PIC.JPG", "\xFF\xD8\xFF");
    jpeg_converter_writes(gif_header(320, 200));
    EXPECT_EQ(end_code([&] { intake::take_source(run); }), std::nullopt) << dos.console();
    // ASSERT stops the test before executed()[0] is read from an empty list.
    ASSERT_EQ(dos.executed().size(), 1u);
    // The converter's command tail is the JPEG name, then the GIF name it must write.
    EXPECT_EQ(dos.executed()[0].tail, "PIC.JPG PIC.GIF");
    EXPECT_EQ(run.names.opened_source, "PIC.GIF");
    EXPECT_EQ(dos.open_handles(), 0u);
}

// The made GIF is 400x300 with border 9, unlike the 320x200 PIC.GIF put on disk. A width of 400
// therefore proves the made GIF replaced the existing one.
TEST_F(SourceTest, JpegTestBeforeOpening) {
    // A typed .JPG extension in any case, or -j, converts before opening:
    // the GIF of the same name is replaced by the made one.
    const auto made = gif_header(400, 300, 9);
    // PIC.jpg checks case-insensitivity, and PIC.JPGX is also expected to convert. PIC.GIF reaches
    // the conversion only through jpeg_source, set on the next line.
    for (const char* typed : {"PIC.JPG", "PIC.jpg", "PIC.JPGX", "PIC.GIF"}) {
        SCOPED_TRACE(typed);
        name_source(typed);
        run.settings.jpeg_source = std::string(typed) == "PIC.GIF";
        dos.add_file("PIC.GIF", gif_header(320, 200));
        dos.add_file("PIC.JPG", "\xFF\xD8\xFF");
        dos.add_file(typed, "\xFF\xD8\xFF");
        jpeg_converter_writes(made);
        // executed() accumulates across iterations, so the count is taken first. This lets the
        // check below see exactly one new converter run per name.
        const std::size_t runs = dos.executed().size();
        EXPECT_EQ(end_code([&] { intake::take_source(run); }), std::nullopt) << dos.console();
        EXPECT_EQ(dos.executed().size(), runs + 1);
        EXPECT_EQ(run.names.opened_source, "PIC.GIF");
        EXPECT_EQ(run.picture.screen_width, 400);
        EXPECT_EQ(run.picture.border_colour, 9);
    }
}

TEST_F(SourceTest, RerunSkipsTheJpegAndOpensTheQuantizedFile) {
    dos.add_directory("OUT");
    name_source("PIC.JPG", "OUT\\");
    run.rerun = true;
    run.settings.jpeg_source = true;
    for (const char* name : {"PIC.JPG", "PIC.MQB", "OUT\\PIC.MQB"}) dos.add_file(name, gif_header(320, 200));
    EXPECT_EQ(end_code([&] { intake::take_source(run); }), std::nullopt) << dos.console();
    // On a re-run the quantized file in the output directory is opened. PIC.JPG is not converted
    // and the current directory's PIC.MQB is passed over, even with jpeg_source set.
    EXPECT_EQ(run.names.opened_source, "OUT\\PIC.MQB");
}

// Only the first two bytes are judged: even a two-byte "GI" file is accepted silently, with no
// converter run and no handle left open.
TEST_F(SourceTest, AGifIsKnownByItsFirstTwoLetters) {
    for (const char* bytes : {"GIF89a", "GIxx", "GI"}) {
        SCOPED_TRACE(bytes);
        dos.add_file("PIC.GIF", bytes);
        EXPECT_EQ(end_code([&] { intake::take_source(run); }), std::nullopt);
        EXPECT_EQ(dos.console(), "");
        EXPECT_TRUE(dos.executed().empty());
        EXPECT_EQ(dos.open_handles(), 0u);
    }
}

// Each file is refused with the same one-line message listing the formats, and no converter runs.
// The bytes sit close to a signature: a wrong or lower-case letter, a single byte, a PNG or JPEG
// mark off by one byte, a RIFF or ftyp container of another kind, text beginning "BM". With -j a
// text .JPE is still refused, and empty files get their own message.
TEST_F(SourceTest, ASourceOfNoKindItReadsIsRefusedInOneLine) {
    struct Case {
        const char* typed;
        // The bytes are a std::string because several cases hold NUL bytes. Those are built with
        // explicit lengths so the NULs are kept.
        std::string bytes;
        bool jpeg_option;
        std::string console;
    };
    const std::string not_a_picture = " is not a GIF, JPEG, PNG, WebP, HEIC, AVIF, TIFF or BMP picture\a\r\n";
    const Case cases[] = {
        {"NOTES.TXT", "These are notes.\n", false, "Sorry, NOTES.TXT" + not_a_picture},
        {"PIC.GIF", "GX89a", false, "Sorry, PIC.GIF" + not_a_picture},
        {"PIC.GIF", "gif89a", false, "Sorry, PIC.GIF" + not_a_picture},
        {"PIC.GIF", "G", false, "Sorry, PIC.GIF" + not_a_picture},
        {"PIC.PNG", "\x89PNX", false, "Sorry, PIC.PNG" + not_a_picture},
        {"PIC.JPG", "\xFF\xD9 no start of image", false, "Sorry, PIC.JPG" + not_a_picture},
        {"PIC.JPE", "text", true, "Sorry, PIC.JPE" + not_a_picture},
        // Files that come near the other formats' marks: a sound and a video
        // of the same containers, a TIFF of another version, a text.
        {"SOUND.WAV", std::string("RIFF\x24\x08\x00\x00WAVEfmt ", 16), false, "Sorry, SOUND.WAV" + not_a_picture},
        {"CLIP.MP4",
         std::string("\x00\x00\x00\x20"
                     "ftypisom\x00\x00\x02\x00isomiso2avc1mp41",
                     32),
         false, "Sorry, CLIP.MP4" + not_a_picture},
        {"PIC.TIF", std::string("II\x2B\x01\x08\x00\x00\x00", 8), false, "Sorry, PIC.TIF" + not_a_picture},
        {"PIC.TIF", "MM", false, "Sorry, PIC.TIF" + not_a_picture},
        {"BMW.TXT", "BMW notes: the car is in the shop.", false, "Sorry, BMW.TXT" + not_a_picture},
        {"PIC.WEB", "RIFF", false, "Sorry, PIC.WEB" + not_a_picture},
        {"PIC.GIF", "", false, "Sorry, PIC.GIF is empty\a\r\n"},
        {"PIC.JPG", "", false, "Sorry, PIC.JPG is empty\a\r\n"},
    };
    // Each case clears the console, sets its own -j state and removes its file at the end. This
    // keeps no file of one case as a candidate for a later one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed + std::string(" ") + c.bytes);
        dos.clear_console();
        name_source(c.typed);
        run.settings.jpeg_source = c.jpeg_option;
        dos.add_file(c.typed, c.bytes);
        EXPECT_EQ(end_code([&] { intake::take_source(run); }), run::failure_exit_code);
        EXPECT_EQ(dos.console(), c.console);
        EXPECT_TRUE(dos.executed().empty()) << "no converter runs on it";
        EXPECT_EQ(dos.open_handles(), 0u);
        dos.remove(c.typed);
    }
}

// A converter's output and a re-run's quantized file both go through the GIF check. A failure
// names that file with the message "is not a GIF File".
TEST_F(SourceTest, WhatAnotherProgramWroteForTheRunMustBeAGif) {
    // The made GIF of a conversion, and the quantized picture of the re-run.
    name_source("PIC.PNG");
    dos.add_file("PIC.PNG", png_head(100, 50));
    // Four bytes that do not begin with "GI", so the made PIC.GIF fails the check.
    png_converter_writes(std::vector<uint8_t>{'n', 'o', 'n', 'e'});
    EXPECT_EQ(end_code([&] { intake::take_source(run); }), run::failure_exit_code);
    // ends_with is used because the conversion may print before the refusal.
    EXPECT_TRUE(dos.console().ends_with("PIC.GIF is not a GIF File\a\r\n")) << dos.console();

    dos.clear_console();
    name_source("PIC.GIF");
    run.rerun = true;
    dos.add_file("PIC.GIF", gif_header(640, 480));
    dos.add_file("PIC.MQB", "\xFF\xD8\xFF");
    // PIC.MQB holds JPEG bytes. On a re-run it is opened as the quantized picture, and it is
    // rejected rather than converted.
    EXPECT_EQ(end_code([&] { intake::take_source(run); }), run::failure_exit_code);
    EXPECT_EQ(dos.console(), "PIC.MQB is not a GIF File\a\r\n");
    // The single entry is the PNG conversion from the first half; the re-run adds none.
    EXPECT_EQ(dos.executed().size(), 1u) << "the re-run converts nothing";
    EXPECT_EQ(dos.open_handles(), 0u);
}

// The source is typed as PIC, but the message names PIC.GIF, the candidate actually opened. This
// message carries no bell.
TEST_F(SourceTest, ReadErrorNamesTheOpenedSource) {
    name_source("PIC");
    dos.add_file("PIC.GIF", gif_header(320, 200));
    dos.fail_call(TestDos::Call::read, 1, dos::Error::access_denied);
    EXPECT_EQ(end_code([&] { intake::take_source(run); }), run::failure_exit_code);
    EXPECT_EQ(dos.console(), "Error reading PIC.GIF\r\n");
}

// A failed seek ends the run with its own message, and the opened source is still closed.
TEST_F(SourceTest, SeekErrorEndsTheRun) {
    dos.add_file("PIC.GIF", gif_header(320, 200));
    dos.fail_call(TestDos::Call::seek, 1, dos::Error::invalid_function);
    EXPECT_EQ(end_code([&] { intake::take_source(run); }), run::failure_exit_code);
    EXPECT_EQ(dos.console(), "Seek to end of file error\r\n");
    EXPECT_EQ(dos.open_handles(), 0u);
}

// Byte 10 is the GIF logical-screen flags byte. The file is padded to 2000 bytes of 0x55, so the
// header buffer holds non-zero data past the GIF header.
TEST_F(SourceTest, TakesSizeScreenAndHeaderBuffer) {
    auto gif = gif_header(321, 100, 9);
    gif[10] = 0x91;
    gif.resize(2000, 0x55);
    dos.add_file("PIC.GIF", gif);
    ASSERT_EQ(end_code([&] { intake::take_source(run); }), std::nullopt);

    const auto& picture = run.picture;
    // source_size is the whole file, 2000 bytes, while header_bytes stops at 1024. The buffer is
    // filled from the file's start up to that cap.
    EXPECT_EQ(run.values.source_size, 2000u);
    EXPECT_EQ(picture.header_bytes, 1024);
    EXPECT_TRUE(std::equal(picture.header_buffer.begin(), picture.header_buffer.end(), gif.begin()));
    EXPECT_EQ(picture.screen_width, 321);
    EXPECT_EQ(picture.screen_height, 100);
    EXPECT_EQ(picture.screen_flags, 0x91);
    // 321 is past 320, so the screen counts as large.
    EXPECT_TRUE(picture.large_screen);
    EXPECT_EQ(picture.border_colour, 9);
}

// The file is 8 bytes: "GIF89a" and a width of 0x0140, read little-endian as 320. The height bytes
// are absent, so the height reads as 0.
TEST_F(SourceTest, ShortSourceLeavesTheRestOfTheHeaderBufferClear) {
    // The buffer is pre-filled so the checks below can show every byte past the 8 read is reset to
    // 0, up to index 1023.
    run.picture.header_buffer.fill(0xAA);  // what a first pass may leave
    dos.add_file("PIC.GIF", "GIF89a\x40\x01");
    ASSERT_EQ(end_code([&] { intake::take_source(run); }), std::nullopt);
    EXPECT_EQ(run.picture.header_bytes, 8);
    EXPECT_EQ(run.values.source_size, 8u);
    EXPECT_EQ(run.picture.screen_width, 320);
    EXPECT_EQ(run.picture.screen_height, 0);
    EXPECT_EQ(run.picture.header_buffer[8], 0);
    EXPECT_EQ(run.picture.header_buffer[1023], 0);
}

// large_screen is set when the width exceeds 320 or the height exceeds 200. 320x200, 1x1 and 0x0
// are not large, and 65535x65535 is.
TEST_F(SourceTest, LargeScreenFlag) {
    struct Case {
        uint16_t width, height;
        bool large;
    };
    for (Case c : {Case{320, 200, false}, Case{321, 100, true}, Case{100, 201, true}, Case{1, 1, false},
                   Case{0, 0, false}, Case{65535, 65535, true}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        dos.add_file("PIC.GIF", gif_header(c.width, c.height));
        ASSERT_EQ(end_code([&] { intake::take_source(run); }), std::nullopt);
        EXPECT_EQ(run.picture.large_screen, c.large);
    }
}

// With resize_only set, a screen within 640x480 ends the run with code 0 and a message giving its
// size. 641 wide or 481 high continues silently.
TEST_F(SourceTest, ResizeOnlyEndsForScreensWithin640x480) {
    run.settings.resize_only = true;
    struct Case {
        uint16_t width, height;
        bool ends;
    };
    for (Case c : {Case{640, 480, true}, Case{200, 100, true}, Case{641, 480, false}, Case{640, 481, false}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        dos.clear_console();
        dos.add_file("PIC.GIF", gif_header(c.width, c.height));
        auto code = end_code([&] { intake::take_source(run); });
        if (c.ends) {
            EXPECT_EQ(code, 0);
            EXPECT_EQ(dos.console(), "PIC.GIF is " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                                         " and does not need resizing\r\n");
        } else {
            EXPECT_EQ(code, std::nullopt);
            EXPECT_EQ(dos.console(), "");
        }
    }
}

// Both options are set, and the resize message comes out with code 0. The quantize message from
// the next test never appears, so resize_only is judged first.
TEST_F(SourceTest, ResizeOnlyDecidesBeforeQuantize) {
    run.settings.resize_only = true;
    run.settings.quantize_count = 3;
    dos.add_file("PIC.GIF", gif_header(300, 150));
    EXPECT_EQ(end_code([&] { intake::take_source(run); }), 0);
    EXPECT_EQ(dos.console(), "PIC.GIF is 300x150 and does not need resizing\r\n");
}

// A screen of at most 320x200 clears quantize_count and prints a notice, but the run continues.
// One pixel more in either direction keeps the count and prints nothing.
TEST_F(SourceTest, QuantizeIsDroppedForScreensWithin320x200) {
    run.settings.quantize_count = 2;
    dos.add_file("PIC.GIF", gif_header(320, 200));
    EXPECT_EQ(end_code([&] { intake::take_source(run); }), std::nullopt);
    EXPECT_EQ(dos.console(), "Moxlar: PIC.GIF is 320x200 and does not need scaling\r\n");
    EXPECT_EQ(run.settings.quantize_count, 0);

    for (auto [width, height] : {std::pair<uint16_t, uint16_t>{321, 200}, {320, 201}}) {
        dos.clear_console();
        // The count is set again each pass, so a pass that cleared it could not leave 0 for the
        // next.
        run.settings.quantize_count = 2;
        dos.add_file("PIC.GIF", gif_header(width, height));
        EXPECT_EQ(end_code([&] { intake::take_source(run); }), std::nullopt);
        EXPECT_EQ(dos.console(), "");
        EXPECT_EQ(run.settings.quantize_count, 2);
    }
}

// The header's background index, here 201, becomes the border colour. With no_border set, the same
// file gives 0.
TEST_F(SourceTest, BorderColourIsTheBackgroundIndexUnlessNoBorder) {
    dos.add_file("PIC.GIF", gif_header(100, 100, 201));
    ASSERT_EQ(end_code([&] { intake::take_source(run); }), std::nullopt);
    EXPECT_EQ(run.picture.border_colour, 201);

    run.settings.no_border = true;
    ASSERT_EQ(end_code([&] { intake::take_source(run); }), std::nullopt);
    EXPECT_EQ(run.picture.border_colour, 0);
}

// --- where the picture is found, and what it is -----------------------------

struct FindCase {
    // `what` labels the case in failure output, through PrintTo below.
    const char* what;
    const char* typed;
    // name, "png", "jpg", "gif" or a format of image_head_bytes
    std::vector<std::pair<const char*, const char*>> files;
    // gif_only and jpeg_option are the -g and -j settings the case labels name.
    bool gif_only, jpeg_option;
    const char* converter;  // the program that ran: "MXLR-PNG.$$$", "VAZAVIZ.$$$", "MXLR-IMG.$$$" or "" for none
    // The converter's command tail, given as the source name, then the GIF name it writes.
    const char* tail;
};
void PrintTo(const FindCase& c, std::ostream* os) { *os << c.what; }

class PictureFound : public IntakeTest, public testing::WithParamInterface<FindCase> {};

// Every converter is primed to write a GIF, so whichever one runs leaves a picture to open. The
// cases show that file content, not the extension, picks the converter. A typed .GIF holding
// another format makes a GIF named apart, e.g. PIC~1.GIF; ABCDEFGH.GIF gives ABCDEF~1.GIF and
// ABCDEF~1.GIF gives ABCDEF~2.GIF.
TEST_P(PictureFound, ContentAndCandidateOrderDecide) {
    const FindCase& c = GetParam();
    name_source(c.typed);
    for (const auto& [name, kind] : c.files) {
        const std::string k = kind;
        dos.add_file(name, k == "png"   ? png_head(100, 50)
                           : k == "jpg" ? std::vector<uint8_t>{0xFF, 0xD8, 0xFF}
                           : k == "gif" ? gif_header(320, 200)
                                        : image_head_bytes(k));
    }
    run.settings.jpeg_to_gif_only = c.gif_only;
    // -g is applied together with jpeg_source, matching how the cases pair the two options.
    run.settings.jpeg_source = c.gif_only || c.jpeg_option;
    png_converter_writes(gif_header(100, 50, 7));
    jpeg_converter_writes(gif_header(200, 100, 8));
    image_converter_writes(gif_header(300, 150, 9));

    const auto code = end_code([&] { intake::take_source(run); });
    // With -g the run ends with code 0 once the GIF is made. Without it, take_source returns and
    // the run goes on.
    EXPECT_EQ(code, c.gif_only ? std::optional<uint8_t>(0) : std::nullopt) << dos.console();
    if (std::string(c.converter).empty()) {
        EXPECT_TRUE(dos.executed().empty());
    } else {
        ASSERT_EQ(dos.executed().size(), 1u) << "converted once";
        EXPECT_EQ(dos.executed()[0].program, c.converter);
        EXPECT_EQ(dos.executed()[0].tail, c.tail);
        if (!c.gif_only) {
            const std::string tail = c.tail;
            // The made GIF is the tail's second word: for "PIC.GIF PIC~1.GIF" the opened source
            // must be "PIC~1.GIF".
            EXPECT_EQ(run.names.opened_source, tail.substr(tail.find(' ') + 1)) << "the made GIF is the source";
        }
    }
    EXPECT_EQ(dos.open_handles(), 0u);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Png, PictureFound,
    testing::Values(
        FindCase{"the .PNG candidate comes last", "PIC", {{"PIC.PNG", "png"}}, false, false, "MXLR-PNG.$$$",
                 "PIC.PNG PIC.GIF"},
        FindCase{"a GIF comes before it", "PIC", {{"PIC.GIF", "gif"}, {"PIC.PNG", "png"}}, false, false, "", ""},
        FindCase{"a JPEG comes before it", "PIC", {{"PIC.JPG", "jpg"}, {"PIC.PNG", "png"}}, false, false,
                 "VAZAVIZ.$$$", "PIC.JPG PIC.GIF"},
        FindCase{"typed with any extension", "PIC.XYZ", {{"PIC.XYZ", "png"}}, false, false, "MXLR-PNG.$$$",
                 "PIC.XYZ PIC.GIF"},
        FindCase{"typed .GIF holding a PNG: the made GIF is named apart", "PIC.GIF", {{"PIC.GIF", "png"}}, false,
                 false, "MXLR-PNG.$$$", "PIC.GIF PIC~1.GIF"},
        FindCase{"named apart, a base of eight keeps six", "ABCDEFGH.GIF", {{"ABCDEFGH.GIF", "png"}}, false, false,
                 "MXLR-PNG.$$$", "ABCDEFGH.GIF ABCDEF~1.GIF"},
        FindCase{"named apart from a picture named ~1", "ABCDEF~1.GIF", {{"ABCDEF~1.GIF", "png"}}, false, false,
                 "MXLR-PNG.$$$", "ABCDEF~1.GIF ABCDEF~2.GIF"},
        FindCase{"a .JPG candidate holding a PNG", "PIC", {{"PIC.JPG", "png"}}, false, false, "MXLR-PNG.$$$",
                 "PIC.JPG PIC.GIF"},
        FindCase{"typed .JPG holding a PNG", "PIC.JPG", {{"PIC.JPG", "png"}}, false, false, "MXLR-PNG.$$$",
                 "PIC.JPG PIC.GIF"},
        FindCase{"a .PNG holding a GIF is a GIF", "PIC", {{"PIC.PNG", "gif"}}, false, false, "", ""},
        FindCase{"-g on a typed PNG", "PIC.PNG", {{"PIC.PNG", "png"}}, true, false, "MXLR-PNG.$$$",
                 "PIC.PNG PIC.GIF"},
        FindCase{"-g on the base name finds the .PNG", "PIC", {{"PIC.PNG", "png"}}, true, false, "MXLR-PNG.$$$",
                 "PIC.PNG PIC.GIF"},
        FindCase{"-g takes the JPEG first", "PIC", {{"PIC.JPG", "jpg"}, {"PIC.PNG", "png"}}, true, false,
                 "VAZAVIZ.$$$", "PIC.JPG PIC.GIF"},
        FindCase{"-j on a typed PNG without a JPEG", "PIC.PNG", {{"PIC.PNG", "png"}}, false, true, "MXLR-PNG.$$$",
                 "PIC.PNG PIC.GIF"}));
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Jpeg, PictureFound,
    testing::Values(
        FindCase{"typed .JPEG", "PIC.JPEG", {{"PIC.JPEG", "jpg"}}, false, false, "VAZAVIZ.$$$", "PIC.JPEG PIC.GIF"},
        FindCase{"typed .JPE, the DOS form of .jpeg", "PIC.JPE", {{"PIC.JPE", "jpg"}, {"PIC.JPG", "png"}}, false,
                 false, "VAZAVIZ.$$$", "PIC.JPE PIC.GIF"},
        FindCase{"typed .JFI, the DOS form of .jfif", "PIC.JFI", {{"PIC.JFI", "jpg"}}, false, false, "VAZAVIZ.$$$",
                 "PIC.JFI PIC.GIF"},
        FindCase{"a JPEG under any extension", "PIC.DAT", {{"PIC.DAT", "jpg"}}, false, false, "VAZAVIZ.$$$",
                 "PIC.DAT PIC.GIF"},
        FindCase{"typed .GIF holding a JPEG", "PIC.GIF", {{"PIC.GIF", "jpg"}}, false, false, "VAZAVIZ.$$$",
                 "PIC.GIF PIC~1.GIF"},
        FindCase{"a .MQB candidate holding a JPEG", "PIC", {{"PIC.MQB", "jpg"}}, false, false, "VAZAVIZ.$$$",
                 "PIC.MQB PIC.GIF"},
        FindCase{"the base name finds .JPEG", "PIC", {{"PIC.JPEG", "jpg"}}, false, false, "VAZAVIZ.$$$",
                 "PIC.JPEG PIC.GIF"},
        FindCase{".JPG before .JPEG", "PIC", {{"PIC.JPEG", "jpg"}, {"PIC.JPG", "jpg"}}, false, false, "VAZAVIZ.$$$",
                 "PIC.JPG PIC.GIF"},
        FindCase{".JPE before .JFIF", "PIC", {{"PIC.JFIF", "jpg"}, {"PIC.JPE", "jpg"}}, false, false, "VAZAVIZ.$$$",
                 "PIC.JPE PIC.GIF"},
        FindCase{"every JPEG name before .PNG", "PIC", {{"PIC.JFIF", "jpg"}, {"PIC.PNG", "png"}}, false, false,
                 "VAZAVIZ.$$$", "PIC.JFIF PIC.GIF"},
        FindCase{"-j finds the .JFIF of the base name", "PIC.XYZ", {{"PIC.XYZ", "gif"}, {"PIC.JFIF", "jpg"}}, false,
                 true, "VAZAVIZ.$$$", "PIC.JFIF PIC.GIF"},
        FindCase{"-j takes a typed JPEG name before the base name's .JPG", "PIC.JFI",
                 {{"PIC.JFI", "jpg"}, {"PIC.JPG", "jpg"}}, false, true, "VAZAVIZ.$$$", "PIC.JFI PIC.GIF"},
        FindCase{"-g on a typed .JPEG", "PIC.JPEG", {{"PIC.JPEG", "jpg"}}, true, false, "VAZAVIZ.$$$",
                 "PIC.JPEG PIC.GIF"},
        FindCase{"a .JPG holding a GIF is a GIF", "PIC.JPG", {{"PIC.JPG", "gif"}}, false, false, "", ""},
        FindCase{"-g leaves a GIF under a JPEG name to the JPEG converter", "PIC.JPG", {{"PIC.JPG", "gif"}}, true,
                 false, "VAZAVIZ.$$$", "PIC.JPG PIC.GIF"}));
// clang-format on

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Images, PictureFound,
    testing::Values(
        FindCase{"typed .WEB, the DOS form of .webp", "PIC.WEB", {{"PIC.WEB", "webp"}}, false, false, "MXLR-IMG.$$$",
                 "PIC.WEB PIC.GIF"},
        FindCase{"typed .HEI, the DOS form of .heic", "PIC.HEI", {{"PIC.HEI", "heic"}}, false, false, "MXLR-IMG.$$$",
                 "PIC.HEI PIC.GIF"},
        FindCase{"typed .AVI, the DOS form of .avif", "PIC.AVI", {{"PIC.AVI", "avif"}}, false, false, "MXLR-IMG.$$$",
                 "PIC.AVI PIC.GIF"},
        FindCase{"typed .TIF", "PIC.TIF", {{"PIC.TIF", "tiff"}}, false, false, "MXLR-IMG.$$$", "PIC.TIF PIC.GIF"},
        FindCase{"typed .BMP", "PIC.BMP", {{"PIC.BMP", "bmp"}}, false, false, "MXLR-IMG.$$$", "PIC.BMP PIC.GIF"},
        FindCase{"a BMP under any extension", "PIC.DAT", {{"PIC.DAT", "bmp"}}, false, false, "MXLR-IMG.$$$",
                 "PIC.DAT PIC.GIF"},
        FindCase{"typed .GIF holding an AVIF", "PIC.GIF", {{"PIC.GIF", "avif"}}, false, false, "MXLR-IMG.$$$",
                 "PIC.GIF PIC~1.GIF"},
        FindCase{"a .JPG holding a HEIC", "PIC.JPG", {{"PIC.JPG", "heic"}}, false, false, "MXLR-IMG.$$$",
                 "PIC.JPG PIC.GIF"},
        FindCase{"the base name finds .WEBP", "PIC", {{"PIC.WEBP", "webp"}}, false, false, "MXLR-IMG.$$$",
                 "PIC.WEBP PIC.GIF"},
        FindCase{"the base name finds .HEIF", "PIC", {{"PIC.HEIF", "heic"}}, false, false, "MXLR-IMG.$$$",
                 "PIC.HEIF PIC.GIF"},
        FindCase{"the base name finds .TIFF", "PIC", {{"PIC.TIFF", "tiff"}}, false, false, "MXLR-IMG.$$$",
                 "PIC.TIFF PIC.GIF"},
        FindCase{".PNG before .WEBP", "PIC", {{"PIC.WEBP", "webp"}, {"PIC.PNG", "png"}}, false, false,
                 "MXLR-PNG.$$$", "PIC.PNG PIC.GIF"},
        FindCase{".WEBP before .HEIC", "PIC", {{"PIC.HEIC", "heic"}, {"PIC.WEBP", "webp"}}, false, false,
                 "MXLR-IMG.$$$", "PIC.WEBP PIC.GIF"},
        FindCase{".HEIC before .HEIF", "PIC", {{"PIC.HEIF", "heic"}, {"PIC.HEIC", "heic"}}, false, false,
                 "MXLR-IMG.$$$", "PIC.HEIC PIC.GIF"},
        FindCase{".HEIF before .AVIF", "PIC", {{"PIC.AVIF", "avif"}, {"PIC.HEIF", "heic"}}, false, false,
                 "MXLR-IMG.$$$", "PIC.HEIF PIC.GIF"},
        FindCase{".AVIF before .TIF", "PIC", {{"PIC.TIF", "tiff"}, {"PIC.AVIF", "avif"}}, false, false,
                 "MXLR-IMG.$$$", "PIC.AVIF PIC.GIF"},
        FindCase{".TIF before .TIFF", "PIC", {{"PIC.TIFF", "tiff"}, {"PIC.TIF", "tiff"}}, false, false,
                 "MXLR-IMG.$$$", "PIC.TIF PIC.GIF"},
        FindCase{".TIFF before .BMP", "PIC", {{"PIC.BMP", "bmp"}, {"PIC.TIFF", "tiff"}}, false, false,
                 "MXLR-IMG.$$$", "PIC.TIFF PIC.GIF"},
        FindCase{"the .BMP candidate comes last", "PIC", {{"PIC.BMP", "bmp"}}, false, false, "MXLR-IMG.$$$",
                 "PIC.BMP PIC.GIF"},
        FindCase{"a GIF comes before them all", "PIC", {{"PIC.BMP", "bmp"}, {"PIC.GIF", "gif"}}, false, false, "",
                 ""},
        FindCase{"-g on a typed WebP", "PIC.WEB", {{"PIC.WEB", "webp"}}, true, false, "MXLR-IMG.$$$",
                 "PIC.WEB PIC.GIF"},
        FindCase{"-g on the base name finds the .TIF", "PIC", {{"PIC.TIF", "tiff"}}, true, false, "MXLR-IMG.$$$",
                 "PIC.TIF PIC.GIF"},
        FindCase{"-j on a typed BMP without a JPEG", "PIC.BMP", {{"PIC.BMP", "bmp"}}, false, true, "MXLR-IMG.$$$",
                 "PIC.BMP PIC.GIF"}));
// clang-format on

}  // namespace
}  // namespace intake_test
