// PNG sources over the fake DOS: the carried PNG converter program written
// out, run and deleted as the JPEG converter program is, the -g, -k and "$"
// variants, every failure, -i on a PNG. Where a PNG is found (among the
// candidates after the JPEG names, and under any name whose content is a
// PNG) is in source_tests.cpp.
#include "intake/carried_programs.h"
#include "intake/intake.h"
#include "intake_fixture.h"
#include "run/console.h"
#include "run/exit.h"

namespace intake_test {
namespace {

// PIC.PNG holds a 640x480 PNG head padded with 0x55 to 1,234 bytes. The png member is built before
// the constructor body runs.
class PngTest : public IntakeTest {
protected:
    PngTest() {
        name_source("PIC.PNG");
        png.resize(1234, 0x55);
        dos.add_file("PIC.PNG", png);
    }
    std::vector<uint8_t> png = png_head(640, 480);
    const std::vector<uint8_t> made = gif_header(640, 480);  // 782 bytes
};

TEST_F(PngTest, RunsTheCarriedProgramWithoutTheWorkBuffersAndMeasuresBothFiles) {
    std::size_t blocks_while_running = 99;
    dos.set_child(intake::png_converter_file, [&](dos::FakeDos& machine, std::string_view, const dos::CommandTail&) {
        blocks_while_running = machine.blocks_held();
        machine.add_file("PIC.GIF", made);
        return uint8_t{0};
    });
    EXPECT_EQ(end_code([&] { intake::convert_png(run, "PIC.PNG"); }), std::nullopt) << dos.console();

    // Unlike the JPEG route, no free-memory line is printed.
    EXPECT_EQ(dos.console(), "Moxlar: Converting PIC.PNG to PIC.GIF\r\n");
    ASSERT_EQ(dos.executed().size(), 1u);
    const auto& child = dos.executed()[0];
    EXPECT_EQ(child.program, "MXLR-PNG.$$$");
    EXPECT_EQ(child.tail, "PIC.PNG PIC.GIF");
    auto carried = pngconv::program_bytes();
    EXPECT_TRUE(std::equal(child.program_bytes.begin(), child.program_bytes.end(), carried.begin(), carried.end()))
        << "the program file holds the carried program";
    EXPECT_EQ(blocks_while_running, 0u) << "both work buffers are released while it runs";
    EXPECT_EQ(dos.blocks_held(), 2u);
    EXPECT_FALSE(dos.exists("MXLR-PNG.$$$"));
    // A PNG's size is kept in converted_size and its name in names.converted, while jpeg_size
    // stays 0.
    EXPECT_EQ(run.values.converted_size, 1234u);
    EXPECT_EQ(run.values.jpeg_size, 0u);
    EXPECT_EQ(run.names.converted, "PIC.PNG");
    EXPECT_EQ(run.values.made_gif_size, made.size());
    EXPECT_EQ(dos.open_handles(), 0u);
}

TEST_F(PngTest, OptionsShapeTheRunAsForAJpeg) {
    struct Case {
        bool gif_only, kill, keep;
        std::optional<uint8_t> exit_code;
        std::string console;
        bool program_kept;
    };
    // The two -g report lines, with 1,234 grouped and the 782-byte made GIF.
    const std::string sizes = "Source: PIC.PNG [1,234 bytes]\r\nMoxlar: PIC.GIF [782 bytes]\r\n";
    // The last case sets -g, -k and $ together: $ keeps the program file, and -g still ends with
    // code 0.
    const Case cases[] = {
        {false, true, false, std::nullopt, "Moxlar: Converting PIC.PNG\r\n", false},
        {false, false, true, std::nullopt, "Moxlar: Converting PIC.PNG to PIC.GIF\r\n", true},
        {true, false, false, 0, "Moxlar: Converting PIC.PNG to PIC.GIF\r\n" + sizes, false},
        {true, true, true, 0, "Moxlar: Converting PIC.PNG to PIC.GIF\r\n" + sizes, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.gif_only ? "-g " : "") + (c.kill ? "-k " : "") + (c.keep ? "$" : ""));
        dos.clear_console();
        dos.remove("PIC.GIF");
        dos.remove("MXLR-PNG.$$$");
        run.settings.jpeg_to_gif_only = c.gif_only;
        // jpeg_source follows -g in each case, and the expected output shows it does not stop the
        // PNG route.
        run.settings.jpeg_source = c.gif_only;
        run.settings.kill_gif = c.kill;
        run.settings.keep_temp_files = c.keep;
        png_converter_writes(made);
        EXPECT_EQ(end_code([&] { intake::convert_png(run, "PIC.PNG"); }), c.exit_code);
        EXPECT_EQ(dos.console(), c.console);
        EXPECT_EQ(dos.exists("MXLR-PNG.$$$"), c.program_kept);
        EXPECT_TRUE(dos.run_sees("PIC.GIF"))
            << "the made GIF stays for the run (apart under -k alone); -k deletes it after the conversion";
    }
}

TEST_F(PngTest, InformationReportReadsTheHeaderChunk) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::string last_line;
    };
    // Cut to 28 bytes, width and height (offsets 16 to 23) are whole but the header chunk ends
    // early, and no size is reported.
    std::vector<uint8_t> cut = png_head(10, 20);
    cut.resize(28);
    std::vector<uint8_t> other_chunk = png_head(10, 20);
    // Offset 12 is the first letter of the chunk type, so the first chunk is no longer IHDR.
    other_chunk[12] = 'g';
    // Sides past 16 bits are printed whole, so both are read as 32-bit values. Every case ends
    // with code 0.
    const Case cases[] = {
        {"a picture", png_head(1000, 700), "Image size is 1000x700"},
        {"sides past 16 bits", png_head(70000, 100000), "Image size is 70000x100000"},
        {"head cut short", cut, "No more information in this file"},
        {"another chunk first", other_chunk, "No more information in this file"},
    };
    run.settings.info_only = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dos.clear_console();
        dos.add_file("PIC.PNG", c.bytes);
        EXPECT_EQ(end_code([&] { intake::convert_png(run, "PIC.PNG"); }), 0);
        EXPECT_EQ(dos.console(), "PIC.PNG is " + run::format_grouped(static_cast<uint32_t>(c.bytes.size())) +
                                     " bytes\r\n" + c.last_line + "\r\n");
        EXPECT_TRUE(dos.executed().empty()) << "nothing is converted";
        EXPECT_EQ(dos.open_handles(), 0u);
    }
}

// With jpeg_source set only the .JPG name is looked for, so PIC.PNG is not used and the step ends
// with the failure code before any converter runs.
TEST_F(IntakeTest, JpegOptionDoesNotLookForTheDotPngCandidate) {
    name_source("PIC");
    dos.add_file("PIC.PNG", png_head(100, 50));
    run.settings.jpeg_source = true;
    EXPECT_EQ(end_code([&] { intake::take_source(run); }), run::failure_exit_code);
    EXPECT_EQ(dos.console(), "PIC.JPG JPEG file not found\r\n");
    EXPECT_TRUE(dos.executed().empty());
}

// After conversion, take_source opens the made GIF as the source: its screen width, its background
// byte 7 as the border colour, and its size as source_size.
TEST_F(IntakeTest, MadeGifOfAPngIsTheSourceAndItsBackgroundTheBorder) {
    name_source("PIC.PNG");
    dos.add_file("PIC.PNG", png_head(100, 50));
    png_converter_writes(gif_header(100, 50, 7));
    EXPECT_EQ(end_code([&] { intake::take_source(run); }), std::nullopt) << dos.console();
    EXPECT_EQ(run.names.opened_source, "PIC.GIF");
    EXPECT_EQ(run.picture.screen_width, 100);
    EXPECT_EQ(run.picture.border_colour, 7);
    EXPECT_EQ(run.values.source_size, run.values.made_gif_size);
}

}  // namespace
}  // namespace intake_test
