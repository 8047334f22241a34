// Whole conversions: the converter program turns GIFs of several sizes into
// picture programs, with the options that change the picture. The program's
// stream must expand to the framed picture (kept with "$") as the feed
// rules give it, and, on the test machine, show exactly that screen.
#include <gtest/gtest.h>

#include "run/exit.h"
#include "formats/raw_picture.h"
#include "run/console.h"
#include "picture/sample/sample_gif.h"
#include "conversion_support.h"
#include "picture_fixture.h"
#include "tests/machine/machine.h"
#include "tests/support/mlt_text.h"
#include "viewer/stub_image.h"

namespace {

using picture_test::Conversion;
using picture_test::convert;

// Picks the palette entry whose second byte (green) counts 256 times as much as the other two
// added together, so green decides first; ">=" gives ties to the higher index. For example,
// (0,63,0) scores 16128 and beats (63,0,63), which scores 126.
uint8_t brightest(const uint8_t* palette) {
    int best = 0, best_key = -1;
    for (int i = 0; i < 256; ++i) {
        int key = palette[3 * i + 1] * 256 + palette[3 * i] + palette[3 * i + 2];
        if (key >= best_key) best_key = key, best = i;
    }
    return static_cast<uint8_t>(best);
}

// What one option text should produce; each default stands for the option being absent. top and
// bottom are rows cut from the frame, and period and tolerance go straight to expected_feed.
struct Options {
    std::string text;
    int top = 0, bottom = 0;
    bool mono = false, no_border = false, no_mark = false;
    int period = 0, tolerance = 0;
    std::string password = "";
    bool has_password = false;
};

// Converts the picture with the default "-n$", checks the program's fixed head against the stub
// and the kept raw file, decodes its stream against the feed expected from the framed picture, and
// finally runs it on the machine to compare screen, border and palette.
void check_conversion(const sample::Picture& picture, const Options& o) {
    SCOPED_TRACE(std::to_string(picture.width) + "x" + std::to_string(picture.height) + " " + o.text);
    Conversion c = convert(picture, o.text);
    ASSERT_EQ(c.exit_code, 0) << c.console;
    ASSERT_FALSE(c.program.empty()) << c.console;
    // Framing writes the 320 x 200 picture over the file's start; a larger
    // decoded picture leaves its tail behind it.
    ASSERT_GE(c.raw.size(), raw_picture::header_block_size + 64000) << c.console;
    const std::vector<uint8_t>& program = c.program;
    // The report names the program with its exact size in grouped digits.
    EXPECT_NE(c.console.find("Moxlar: PIC.COM [" + run::format_grouped(uint32_t(program.size())) + " bytes]"),
              std::string::npos)
        << c.console;

    // Head: the stub with its fields, then the raw picture's header block.
    auto stub = viewer::stub_bytes();
    // Every stub byte must carry over, except the range from the password field to the end of the
    // name field, which the converter fills in.
    for (std::size_t i = 0; i < viewer::stub_size; ++i) {
        bool field = (i >= viewer::password_field && i < viewer::name_field + viewer::name_field_size);
        if (!field) {
            ASSERT_EQ(program[i], stub[i]) << "stub byte " << i;
        }
    }
    EXPECT_TRUE(std::equal(c.raw.begin(), c.raw.begin() + raw_picture::header_block_size,
                           program.begin() + viewer::raw_header_offset));
    // The offset skips the `top` rows and the length leaves out the rows cut at both ends; "-t10
    // -b5", for example, gives offset 3200 and length 64000 - 4800 = 59200.
    EXPECT_EQ(formats::le16(program.data(), viewer::picture_offset_field), 320 * o.top);
    EXPECT_EQ(formats::le16(program.data(), viewer::picture_length_field), 64000 - 320 * (o.top + o.bottom));
    EXPECT_EQ(program[viewer::mono_flag_field], o.mono ? 1 : 0);
    EXPECT_EQ(program[viewer::no_border_flag_field], o.no_border ? 1 : 0);
    // The name field holds the program's name padded with spaces to eight characters.
    EXPECT_EQ(std::string(program.begin() + viewer::name_field, program.begin() + viewer::name_field + 8), "PIC     ");
    // Reads the password's length plus two bytes: the password, a carriage return, then a NUL
    // ("Secret7" gives 9 bytes); without a password only the first byte is checked, and it must be
    // 0.
    std::string password_field(program.begin() + viewer::password_field,
                               program.begin() + viewer::password_field + o.password.size() + 2);
    if (o.has_password)
        EXPECT_EQ(password_field, o.password + "\r" + std::string(1, '\0'));
    else
        EXPECT_EQ(program[viewer::password_field], 0);

    // A 320 x 200 GIF is framed as it is.
    std::vector<uint8_t> frame(c.raw.begin() + raw_picture::header_block_size,
                               c.raw.begin() + raw_picture::header_block_size + 64000);
    // Only a picture that already is 320 x 200 must pass through unchanged; any other size is
    // scaled or framed first.
    if (picture.width == 320 && picture.height == 200) {
        EXPECT_TRUE(frame == picture.pixels);
    }

    picture_test::Palette palette(c.raw.begin() + raw_picture::palette,
                                  c.raw.begin() + raw_picture::palette + raw_picture::palette_size);
    // The colour used for the mark, which expected_feed leaves out when -% is given.
    uint8_t highlight = brightest(palette.data());
    auto expected =
        picture_test::expected_feed(frame, palette, o.top, o.bottom, o.tolerance, o.period, !o.no_mark, highlight);
    auto decoded = picture_test::decode_stream({program.begin() + viewer::stream_offset, program.end()});
    ASSERT_TRUE(decoded.fault.empty()) << decoded.fault;
    // The stream must use every byte up to the end of the program, with nothing left over and
    // nothing missing.
    EXPECT_EQ(decoded.bytes_used, program.size() - viewer::stream_offset);
    EXPECT_TRUE(decoded.pixels == expected) << "stream differs from the framed picture";

    test_machine::Machine machine;
    machine.set_video_mode(0x03);
    machine.load_com(program, "");
    // A password program is given its password and a carriage return before the space that every
    // run is sent.
    machine.push_keys(o.has_password ? o.password + "\r " : " ");
    auto run = machine.run();
    ASSERT_EQ(run.outcome, test_machine::Outcome::exited) << run.describe();
    std::vector<uint8_t> screen(64000, 0);
    // Rows above `top` and below the shown band stay at colour 0.
    std::copy(expected.begin(), expected.end(), screen.begin() + 320 * o.top);
    auto video = machine.video_memory();
    EXPECT_TRUE(std::equal(screen.begin(), screen.end(), video.begin())) << "screen differs";
    if (o.no_border) {
        EXPECT_FALSE(machine.border_colour().has_value());
    } else {
        EXPECT_EQ(machine.border_colour(), c.raw[raw_picture::background_index]);
    }
    auto dac = machine.dac();
    // 768 bytes are 256 RGB entries; mono requires each entry to be grey, otherwise each entry
    // must match the raw palette exactly.
    for (int i = 0; i < 768; i += 3) {
        if (o.mono) {
            ASSERT_TRUE(dac[i] == dac[i + 1] && dac[i] == dac[i + 2]) << "entry " << i / 3;
        } else {
            ASSERT_TRUE(std::equal(dac.begin() + i, dac.begin() + i + 3, palette.begin() + i)) << "entry " << i / 3;
        }
    }
}

TEST(EndToEnd, GifsOfSeveralSizesBecomeTheirFramedPicture) {
    // Exact size, smaller, tiny and odd, larger in both directions, wide, and tall.
    for (auto [width, height] : {std::pair{320, 200}, std::pair{200, 120}, std::pair{17, 9}, std::pair{640, 480},
                                 std::pair{1000, 300}, std::pair{320, 480}}) {
        check_conversion(sample::landscape(static_cast<uint16_t>(width), static_cast<uint16_t>(height)), {});
    }
}

TEST(EndToEnd, OptionsShapeTheProgram) {
    auto picture = sample::landscape(320, 200);
    // -x sets period 320 and -y period 321; in "-x -y5" the expected period comes from -x and the
    // tolerance from -y5, and "-b185" leaves a band of only 15 rows (4800 bytes).
    const Options cases[] = {
        {.text = "-t10 -b5", .top = 10, .bottom = 5},
        {.text = "-b185", .bottom = 185},
        {.text = "-m", .mono = true},
        {.text = "-o", .no_border = true},
        {.text = "-%", .no_mark = true},
        {.text = "-pSecret7", .password = "Secret7", .has_password = true},
        {.text = "-x3", .period = 320, .tolerance = 3},
        {.text = "-y2", .period = 321, .tolerance = 2},
        {.text = "-x -y5", .period = 320, .tolerance = 5},
        {.text = "-mo% -y0 -t3 -b20",
         .top = 3,
         .bottom = 20,
         .mono = true,
         .no_border = true,
         .no_mark = true,
         .period = 321,
         .tolerance = 0},
    };
    for (const Options& o : cases) check_conversion(picture, o);
}

TEST(EndToEnd, LargePictureWithOptionsIsScaledThenShaped) {
    // An 800 x 600 source is scaled to the frame first, and then -t12 and -x4 shape the result.
    check_conversion(sample::landscape(800, 600), {.text = "-x4 -t12", .top = 12, .period = 320, .tolerance = 4});
}

namespace report {

using picture_test::convert;
using run::format_grouped;

// The report's lines: the console's last `count` lines.
std::vector<std::string> last_lines(const Conversion& c, std::size_t count) {
    auto lines = c.lines();
    EXPECT_GE(lines.size(), count) << c.console;
    // A short console records a failure and returns nothing, so a caller's at() then throws, which
    // gtest reports as a failure instead of an out-of-range read.
    if (lines.size() < count) return {};
    return {lines.end() - static_cast<std::ptrdiff_t>(count), lines.end()};
}

// For example, "Source: PIC.GIF" with 1234 gives "Source: PIC.GIF [1,234 bytes]".
std::string sized(const std::string& lead, std::uintmax_t size) {
    return lead + " [" + format_grouped(static_cast<uint32_t>(size)) + " bytes]";
}

// Noise over most of the screen: a program between the MLT file's limit
// (50,700 bytes) and the program limit.
sample::Picture noisy_picture() {
    // Seeded noise (17) overwrites the first 38000 pixels of the landscape, so the run is
    // repeatable and the size lands between the two limits.
    sample::Picture picture = sample::landscape(320, 200);
    auto noise = picture_test::noise_pixels(38000, 17);
    std::copy(noise.begin(), noise.end(), picture.pixels.begin());
    return picture;
}

TEST(EndToEndReport, PlainRunListsSourceProgramAndMlt) {
    // An empty `fixed` means the default run: an MLT file is made and no raw file is kept.
    auto c = convert(sample::landscape(320, 200), "", "");
    ASSERT_EQ(c.exit_code, 0);
    ASSERT_TRUE(c.has("PIC.MLT")) << c.console;
    auto lines = last_lines(c, 3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], sized("Source: PIC.GIF", c.gif_size));
    EXPECT_EQ(lines[1], sized("Moxlar: PIC.COM", c.program.size()));
    EXPECT_TRUE(lines[2].starts_with("Moxlar: PIC.MLT [")) << lines[2];
    EXPECT_TRUE(lines[2].ends_with(" bytes program] [" + format_grouped(uint32_t(c.mlt_size)) + " bytes total]"))
        << lines[2];
    // files is sorted, so the order here is alphabetical.
    EXPECT_EQ(c.files, (std::vector<std::string>{"PIC.COM", "PIC.GIF", "PIC.MLT"}));
}

TEST(EndToEndReport, OptionsChangeTheReportLines) {
    auto landscape = sample::landscape(320, 200);
    auto password = convert(landscape, "-pKey42", "");
    EXPECT_EQ(last_lines(password, 2).at(0),
              sized("Moxlar: PIC.COM", password.program.size()) + " with password: Key42");

    auto no_mlt = convert(landscape, "-n", "");
    EXPECT_EQ(last_lines(no_mlt, 1).at(0), "Moxlar: No MLT file");
    EXPECT_FALSE(no_mlt.has("PIC.MLT"));

    auto deleted = convert(landscape, "-c", "");
    EXPECT_EQ(last_lines(deleted, 2).at(0), "Moxlar: PIC.COM deleted");
    EXPECT_FALSE(deleted.has("PIC.COM"));
    EXPECT_TRUE(deleted.has("PIC.MLT"));
}

TEST(EndToEndReport, ProgramTooBigForMltGetsTheSorryBlock) {
    auto c = convert(noisy_picture(), "", "");
    // Exit code 2 means the program was written but the MLT file was not.
    ASSERT_EQ(c.exit_code, 2) << c.console;  // the program, but no MLT
    ASSERT_GT(c.program.size(), 50700u) << c.console;
    // 65250 is the program limit that the next test's message reports.
    ASSERT_LE(c.program.size(), 65250u);
    EXPECT_FALSE(c.has("PIC.MLT"));
    auto lines = last_lines(c, 7);
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], sized("Source: PIC.GIF", c.gif_size));
    EXPECT_EQ(lines[1], sized("Moxlar: PIC.COM", c.program.size()));
    EXPECT_EQ(lines[2], "");
    EXPECT_EQ(lines[3], "Sorry, PIC.COM is too big to make an ASCII email MLT file");  // no bell in a file
    EXPECT_EQ(lines[4], "The COM file must not exceed 50,700 bytes");
    EXPECT_EQ(lines[5], "PIC.COM is " + format_grouped(uint32_t(c.program.size() - 50700)) + " bytes too big");
    EXPECT_EQ(lines[6], "Please try encoding using the -x or -y options or --fit");

    // -c deletes the program only for its MLT: without one it stays.
    auto kept = convert(noisy_picture(), "-c", "");
    EXPECT_EQ(kept.exit_code, 2) << kept.console;
    EXPECT_EQ(kept.files, (std::vector<std::string>{"PIC.COM", "PIC.GIF"}));
    EXPECT_EQ(last_lines(kept, 1).at(0), "Moxlar: PIC.COM kept, since no MLT file was made");
}

TEST(EndToEndReport, ProgramOverTheLimitIsRefusedWithoutAFile) {
    sample::Picture picture = sample::landscape(320, 200);
    // Noise over the whole screen makes the program exceed 65250 bytes, so the converter writes no
    // file at all.
    picture.pixels = picture_test::noise_pixels(64000, 23);
    auto c = convert(picture, "", "");
    EXPECT_EQ(c.exit_code, run::failure_exit_code);
    EXPECT_EQ(c.files, std::vector<std::string>{"PIC.GIF"});
    auto lines = last_lines(c, 2);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].starts_with("Sorry, COM file would be ")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with(" bytes. The limit is 65250 bytes")) << lines[0];
    EXPECT_EQ(lines[1], "Try using the -X or -Y option on this picture");
}

}  // namespace report

namespace mlt {

using picture_test::convert;

struct Screen {
    test_machine::RunResult run;
    std::string console;
    std::vector<uint8_t> video, dac;
    std::optional<uint8_t> border;
    uint8_t mode;
};

Screen run_program(std::span<const uint8_t> program, std::string_view tail, std::string_view keys) {
    test_machine::Machine machine;
    machine.set_video_mode(0x03);
    machine.set_ticks_per_read(1);  // so a timed display ends by itself
    machine.load_com(program, tail);
    machine.push_keys(keys);
    // A braced list is evaluated left to right, so machine.run() completes before the console,
    // border and mode are read.
    Screen s{machine.run(), machine.console(), {}, {}, machine.border_colour(), machine.video_mode()};
    auto video = machine.video_memory();
    s.video.assign(video.begin(), video.begin() + 64000);
    s.dac.assign(machine.dac().begin(), machine.dac().end());
    return s;
}

// Both runs must end by exiting and must leave the same console text, mode, border, pixels and
// palette.
void expect_same_screen(const Screen& from_mlt, const Screen& from_com) {
    ASSERT_EQ(from_mlt.run.outcome, test_machine::Outcome::exited) << from_mlt.run.describe();
    ASSERT_EQ(from_com.run.outcome, test_machine::Outcome::exited) << from_com.run.describe();
    EXPECT_EQ(from_mlt.console, from_com.console);
    EXPECT_EQ(from_mlt.mode, from_com.mode);
    EXPECT_EQ(from_mlt.border, from_com.border);
    EXPECT_TRUE(from_mlt.video == from_com.video) << "screens differ";
    EXPECT_TRUE(from_mlt.dac == from_com.dac) << "palettes differ";
}

// The converter's own MLT file, cut at its clip line (or whole with -z),
// runs on the machine and shows what its picture program shows, with the
// command line passed through.
TEST(EndToEndMlt, ConvertedMltShowsTheSameScreenAsItsProgram) {
    // whole_file runs the entire MLT file with -z; otherwise only the part below the clip line
    // runs as the program.
    struct Case {
        std::string options, tail, keys;
        bool whole_file;
    };
    const Case cases[] = {
        {"", " -t1 -v", "", false},
        {"-w -m", " -v", " ", false},
        {"-z -pOpen7", " -t1 -v", "Open7\r", true},
        {"-b40", " /HELP", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options + " |" + c.tail);
        auto conversion = convert(sample::landscape(320, 200), c.options, "");
        ASSERT_EQ(conversion.exit_code, 0) << conversion.console;
        ASSERT_FALSE(conversion.mlt.empty()) << conversion.console;
        // Cutting at the clip line drops what comes before it, which should leave a runnable
        // program.
        std::vector<uint8_t> mlt_program = c.whole_file ? conversion.mlt : moxlar_test::below_clip_line(conversion.mlt);
        Screen from_mlt = run_program(mlt_program, c.tail, c.keys);
        expect_same_screen(from_mlt, run_program(conversion.program, c.tail, c.keys));
        // A tail with -v must leave mode 13h, which shows the MLT passed its command line on to
        // the viewer.
        if (c.tail.find("-v") != std::string::npos) {
            EXPECT_EQ(from_mlt.mode, 0x13);  // the option reached the viewer
        }
        // /HELP reaching the viewer makes it print its usage text instead of the picture.
        if (c.tail == " /HELP") {
            EXPECT_NE(from_mlt.console.find(" Usage: FILENAME [-options]"), std::string::npos);
        }
    }
}

}  // namespace mlt

}  // namespace
