// Finding, checking and measuring the source.
#include "run/exit.h"
#include "intake/intake.h"
#include "intake_fixture.h"

namespace intake_test {
namespace {

using SourceTest = IntakeTest;

struct CandidateCase {
    const char* typed;
    std::vector<const char*> present;
    const char* opened;
};
void PrintTo(const CandidateCase& c, std::ostream* os) { *os << c.typed << " opens " << c.opened; }

class CandidateOrder : public IntakeTest, public testing::WithParamInterface<CandidateCase> {};

TEST_P(CandidateOrder, OpensTheFirstCandidateThatExists) {
    const auto& c = GetParam();
    dos.add_directory("D:\\PICS");
    name_source(c.typed);
    for (const char* name : c.present) dos.add_file(name, gif_header(320, 200));

    EXPECT_EQ(end_code([&] { intake::take_source(run); }), std::nullopt) << dos.console();
    EXPECT_EQ(run.names.opened_source, c.opened);
    EXPECT_EQ(dos.open_handles(), 0u) << "the source is closed again";
}

INSTANTIATE_TEST_SUITE_P(Candidates, CandidateOrder,
                         testing::Values(CandidateCase{"PIC", {"PIC", "PIC.MQB", "PIC.GIF"}, "PIC"},
                                         CandidateCase{"PIC", {"PIC.MQB", "PIC.GIF", "PIC.JPG"}, "PIC.MQB"},
                                         CandidateCase{"PIC", {"PIC.GIF", "PIC.JPG"}, "PIC.GIF"},
                                         CandidateCase{"PIC.GIF", {"PIC.MQB", "PIC.GIF"}, "PIC.GIF"},
                                         CandidateCase{"PIC.BMP", {"PIC.GIF"}, "PIC.GIF"},
                                         CandidateCase{
                                             "D:\\PICS\\PIC", {"PIC.GIF", "D:\\PICS\\PIC.GIF"}, "D:\\PICS\\PIC.GIF"}));

struct OverwriteCase {
    const char* typed;
    bool no_mlt;
    bool refused;
};

class OutputOverSource : public IntakeTest, public testing::WithParamInterface<OverwriteCase> {};

TEST_P(OutputOverSource, IsRefusedBeforeAnythingIsWritten) {
    const auto& c = GetParam();
    name_source(c.typed);
    run.settings.no_mlt = c.no_mlt;
    dos.add_file(c.typed, gif_header(320, 200));
    auto code = end_code([&] { intake::take_source(run); });
    if (c.refused) {
        EXPECT_EQ(code, run::failure_exit_code);
        EXPECT_EQ(dos.console(), std::string("Sorry, ") + c.typed + " is the source and cannot be overwritten\a\r\n");
    } else {
        EXPECT_EQ(code, std::nullopt) << dos.console();
    }
    EXPECT_EQ(dos.open_handles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Names, OutputOverSource,
                         testing::Values(OverwriteCase{"PIC.COM", false, true}, OverwriteCase{"PIC.MLT", false, true},
                                         OverwriteCase{"PIC.MLT", true, false},
                                         OverwriteCase{"PIC.GIF", false, false}));

TEST_F(SourceTest, NoCandidateEndsWithBell) {
    dos.add_file("OTHER.GIF", gif_header(320, 200));
    EXPECT_EQ(end_code([&] { intake::take_source(run); }), run::failure_exit_code);
    EXPECT_EQ(dos.console(), "No source file found\a\r\n");
}

TEST_F(SourceTest, OnlyTheJpegCandidateLeadsToTheJpegConversion) {
    name_source("PIC");
    dos.add_file("PIC.JPG", "\xFF\xD8\xFF");
    jpeg_converter_writes(gif_header(320, 200));
    EXPECT_EQ(end_code([&] { intake::take_source(run); }), std::nullopt) << dos.console();
    ASSERT_EQ(dos.executed().size(), 1u);
    EXPECT_EQ(dos.executed()[0].tail, "PIC.JPG PIC.GIF");
    EXPECT_EQ(run.names.opened_source, "PIC.GIF");
    EXPECT_EQ(dos.open_handles(), 0u);
}

TEST_F(SourceTest, JpegTestBeforeOpening) {
    // A typed .JPG extension in any case, or -j, converts before opening:
    // the GIF of the same name is replaced by the made one.
    const auto made = gif_header(400, 300, 9);
    for (const char* typed : {"PIC.JPG", "PIC.jpg", "PIC.JPGX", "PIC.GIF"}) {
        SCOPED_TRACE(typed);
        name_source(typed);
        run.settings.jpeg_source = std::string(typed) == "PIC.GIF";
        dos.add_file("PIC.GIF", gif_header(320, 200));
        dos.add_file("PIC.JPG", "\xFF\xD8\xFF");
        dos.add_file(typed, "\xFF\xD8\xFF");
        jpeg_converter_writes(made);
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
    EXPECT_EQ(run.names.opened_source, "OUT\\PIC.MQB");
}

TEST_F(SourceTest, GiSignatureTest) {
    struct Case {
        std::string bytes;
        bool accepted;
    };
    for (const Case& c : {Case{"GIF89a", true}, Case{"GIxx", true}, Case{"GI", true}, Case{"GX89a", false},
                          Case{"gif89a", false}, Case{"G", false}, Case{"", false}}) {
        SCOPED_TRACE(c.bytes);
        dos.clear_console();
        dos.add_file("PIC.GIF", c.bytes);
        auto code = end_code([&] { intake::take_source(run); });
        if (c.accepted) {
            EXPECT_EQ(code, std::nullopt);
            EXPECT_EQ(dos.console(), "");
        } else {
            EXPECT_EQ(code, run::failure_exit_code);
            EXPECT_EQ(dos.console(), "PIC.GIF is not a GIF File\a\r\n");
        }
        EXPECT_EQ(dos.open_handles(), 0u);
    }
}

TEST_F(SourceTest, ReadErrorNamesTheOpenedSource) {
    name_source("PIC");
    dos.add_file("PIC.GIF", gif_header(320, 200));
    dos.fail_call(TestDos::Call::read, 1, dos::Error::access_denied);
    EXPECT_EQ(end_code([&] { intake::take_source(run); }), run::failure_exit_code);
    EXPECT_EQ(dos.console(), "Error reading PIC.GIF\r\n");
}

TEST_F(SourceTest, SeekErrorEndsTheRun) {
    dos.add_file("PIC.GIF", gif_header(320, 200));
    dos.fail_call(TestDos::Call::seek, 1, dos::Error::invalid_function);
    EXPECT_EQ(end_code([&] { intake::take_source(run); }), run::failure_exit_code);
    EXPECT_EQ(dos.console(), "Seek to end of file error\r\n");
    EXPECT_EQ(dos.open_handles(), 0u);
}

TEST_F(SourceTest, TakesSizeScreenAndHeaderBuffer) {
    auto gif = gif_header(321, 100, 9);
    gif[10] = 0x91;
    gif.resize(2000, 0x55);
    dos.add_file("PIC.GIF", gif);
    ASSERT_EQ(end_code([&] { intake::take_source(run); }), std::nullopt);

    const auto& picture = run.picture;
    EXPECT_EQ(run.values.source_size, 2000u);
    EXPECT_EQ(picture.header_bytes, 1024);
    EXPECT_TRUE(std::equal(picture.header_buffer.begin(), picture.header_buffer.end(), gif.begin()));
    EXPECT_EQ(picture.screen_width, 321);
    EXPECT_EQ(picture.screen_height, 100);
    EXPECT_EQ(picture.screen_flags, 0x91);
    EXPECT_TRUE(picture.large_screen);
    EXPECT_EQ(picture.border_colour, 9);
}

TEST_F(SourceTest, ShortSourceLeavesTheRestOfTheHeaderBufferClear) {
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

TEST_F(SourceTest, ResizeOnlyDecidesBeforeQuantize) {
    run.settings.resize_only = true;
    run.settings.quantize_count = 3;
    dos.add_file("PIC.GIF", gif_header(300, 150));
    EXPECT_EQ(end_code([&] { intake::take_source(run); }), 0);
    EXPECT_EQ(dos.console(), "PIC.GIF is 300x150 and does not need resizing\r\n");
}

TEST_F(SourceTest, QuantizeIsDroppedForScreensWithin320x200) {
    run.settings.quantize_count = 2;
    dos.add_file("PIC.GIF", gif_header(320, 200));
    EXPECT_EQ(end_code([&] { intake::take_source(run); }), std::nullopt);
    EXPECT_EQ(dos.console(), "Moxlar: PIC.GIF is 320x200 and does not need scaling\r\n");
    EXPECT_EQ(run.settings.quantize_count, 0);

    for (auto [width, height] : {std::pair<uint16_t, uint16_t>{321, 200}, {320, 201}}) {
        dos.clear_console();
        run.settings.quantize_count = 2;
        dos.add_file("PIC.GIF", gif_header(width, height));
        EXPECT_EQ(end_code([&] { intake::take_source(run); }), std::nullopt);
        EXPECT_EQ(dos.console(), "");
        EXPECT_EQ(run.settings.quantize_count, 2);
    }
}

TEST_F(SourceTest, BorderColourIsTheBackgroundIndexUnlessNoBorder) {
    dos.add_file("PIC.GIF", gif_header(100, 100, 201));
    ASSERT_EQ(end_code([&] { intake::take_source(run); }), std::nullopt);
    EXPECT_EQ(run.picture.border_colour, 201);

    run.settings.no_border = true;
    ASSERT_EQ(end_code([&] { intake::take_source(run); }), std::nullopt);
    EXPECT_EQ(run.picture.border_colour, 0);
}

}  // namespace
}  // namespace intake_test
