// WebP, HEIC, AVIF, TIFF and BMP sources over the fake DOS: the carried
// picture converter program written out, run and deleted as the PNG
// converter program is; its every failure code ends the run in one line;
// a picture under a .GIF name names its format; -i tells the picture size
// from the GIF the program writes for it. Where such a picture is found is
// in source_tests.cpp.
#include "intake/carried_programs.h"
#include "intake/intake.h"
#include "intake_fixture.h"
#include "run/console.h"
#include "run/exit.h"

namespace intake_test {
namespace {

class ImageTest : public IntakeTest {
protected:
    ImageTest() {
        name_source("PIC.WEB");
        webp.resize(4321, 0x55);
        dos.add_file("PIC.WEB", webp);
    }
    std::vector<uint8_t> webp = image_head_bytes("webp");
    const std::vector<uint8_t> made = gif_header(640, 480);  // 782 bytes
};

TEST_F(ImageTest, RunsTheCarriedProgramWithoutTheWorkBuffersAndMeasuresBothFiles) {
    std::size_t blocks_while_running = 99;
    dos.set_child(intake::image_converter_file, [&](dos::FakeDos& machine, std::string_view, const dos::CommandTail&) {
        blocks_while_running = machine.blocks_held();
        machine.add_file("PIC.GIF", made);
        return uint8_t{0};
    });
    EXPECT_EQ(end_code([&] { intake::convert_image(run, "PIC.WEB"); }), std::nullopt) << dos.console();

    EXPECT_EQ(dos.console(), "Moxlar: Converting PIC.WEB to PIC.GIF\r\n");
    ASSERT_EQ(dos.executed().size(), 1u);
    const auto& child = dos.executed()[0];
    EXPECT_EQ(child.program, "MXLR-IMG.$$$");
    EXPECT_EQ(child.tail, "PIC.WEB PIC.GIF");
    auto carried = imgconv::program_bytes();
    EXPECT_TRUE(std::equal(child.program_bytes.begin(), child.program_bytes.end(), carried.begin(), carried.end()))
        << "the program file holds the carried program";
    EXPECT_EQ(blocks_while_running, 0u) << "both work buffers are released while it runs";
    EXPECT_EQ(dos.blocks_held(), 2u);
    EXPECT_FALSE(dos.exists("MXLR-IMG.$$$"));
    EXPECT_EQ(run.values.converted_size, 4321u);
    EXPECT_EQ(run.values.jpeg_size, 0u);
    EXPECT_EQ(run.names.converted, "PIC.WEB");
    EXPECT_EQ(run.values.made_gif_size, made.size());
    EXPECT_EQ(dos.open_handles(), 0u);
}

TEST_F(ImageTest, GifOnlyEndsWithTheTwoSizeLinesAndKeepLeavesTheProgram) {
    run.settings.jpeg_to_gif_only = true;
    run.settings.jpeg_source = true;
    run.settings.keep_temp_files = true;
    image_converter_writes(made);
    EXPECT_EQ(end_code([&] { intake::convert_image(run, "PIC.WEB"); }), 0);
    EXPECT_EQ(
        dos.console(),
        "Moxlar: Converting PIC.WEB to PIC.GIF\r\nSource: PIC.WEB [4,321 bytes]\r\nMoxlar: PIC.GIF [782 bytes]\r\n");
    EXPECT_TRUE(dos.exists("MXLR-IMG.$$$"));
}

// Every answer but 0 is a failure, also one that left a GIF behind: an
// older GIF of that name is no result of this run.
TEST_F(ImageTest, EveryOtherAnswerEndsTheRunInOneLineAndTheGifIsNotTaken) {
    for (uint8_t code : {1, 2, 3, 4, 5, 6, 7, 255}) {
        SCOPED_TRACE(int(code));
        dos.clear_console();
        dos.add_file("PIC.GIF", made);
        image_converter_writes(std::nullopt, code);
        EXPECT_EQ(end_code([&] { intake::convert_image(run, "PIC.WEB"); }), run::failure_exit_code);
        EXPECT_EQ(dos.console(),
                  "Moxlar: Converting PIC.WEB to PIC.GIF\r\nSorry, the picture converter could not "
                  "convert PIC.WEB [Code " +
                      std::to_string(code) + "]\a\r\n");
        EXPECT_EQ(run.values.made_gif_size, 0u);
        EXPECT_FALSE(dos.exists("MXLR-IMG.$$$"));
        EXPECT_EQ(dos.open_handles(), 0u);
    }
}

TEST_F(ImageTest, FailuresToWriteOrRunTheProgramSaySoInTheirWords) {
    dos.fail_call(TestDos::Call::write, 1, dos::Error::access_denied);
    EXPECT_EQ(end_code([&] { intake::convert_image(run, "PIC.WEB"); }), run::failure_exit_code);
    EXPECT_EQ(dos.console(), "Disk full? Cannot write picture conversion file\r\n");
    EXPECT_FALSE(dos.exists("MXLR-IMG.$$$"));

    dos.clear_console();
    EXPECT_EQ(end_code([&] { intake::convert_image(run, "GONE.WEB"); }), run::failure_exit_code);
    EXPECT_EQ(dos.console(), "GONE.WEB picture file not found\r\n");
    EXPECT_TRUE(dos.executed().empty());
}

// A picture saved under a .GIF name, converted into its own folder: the
// message names its format as its content shows it.
TEST_F(ImageTest, MadeGifNamedApartNamesThePicturesFormat) {
    name_source("PIC.GIF");
    for (const auto& [format, title] : std::vector<std::pair<std::string, std::string>>{
             {"webp", "WebP"}, {"heic", "HEIC"}, {"avif", "AVIF"}, {"tiff", "TIFF"}, {"bmp", "BMP"}}) {
        SCOPED_TRACE(format);
        dos.clear_console();
        run.names.made_gif = "PIC.GIF";
        dos.add_file("PIC.GIF", image_head_bytes(format));
        image_converter_writes(made);
        EXPECT_EQ(end_code([&] { intake::convert_image(run, "PIC.GIF"); }), std::nullopt) << dos.console();
        EXPECT_EQ(dos.console(), "Moxlar: PIC.GIF holds a " + title +
                                     " picture, so the made GIF is PIC~1.GIF\r\nMoxlar: Converting PIC.GIF to "
                                     "PIC~1.GIF\r\n");
        EXPECT_EQ(dos.executed().back().tail, "PIC.GIF PIC~1.GIF");
    }
}

// -i: no head of these formats tells the size as it is seen (a TIFF's
// directory may lie at its end, a HEIF turns by its properties), so the
// program makes a GIF in a temporary file and its screen is the size.
TEST_F(ImageTest, InformationReportTellsTheSizeOfTheGifTheProgramWrites) {
    run.settings.info_only = true;
    std::string tail;
    dos.set_child(intake::image_converter_file,
                  [&](dos::FakeDos& machine, std::string_view, const dos::CommandTail& command_tail) {
                      tail = std::string(command_tail.view());
                      machine.add_run_file("MXLR-INF.$$$", gif_header(3024, 4032));
                      return uint8_t{0};
                  });
    EXPECT_EQ(end_code([&] { intake::convert_image(run, "PIC.WEB"); }), 0);
    EXPECT_EQ(dos.console(), "PIC.WEB is 4,321 bytes\r\nImage size is 3024x4032\r\n");
    EXPECT_EQ(tail, "PIC.WEB MXLR-INF.$$$");
    EXPECT_FALSE(dos.exists("MXLR-INF.$$$"));
    EXPECT_FALSE(dos.exists("MXLR-IMG.$$$"));
    EXPECT_FALSE(dos.exists("PIC.GIF")) << "no made GIF";
    EXPECT_EQ(dos.open_handles(), 0u);

    // "$" keeps both temporary files.
    dos.clear_console();
    run.settings.keep_temp_files = true;
    EXPECT_EQ(end_code([&] { intake::convert_image(run, "PIC.WEB"); }), 0);
    EXPECT_TRUE(dos.exists("MXLR-INF.$$$"));
    EXPECT_TRUE(dos.exists("MXLR-IMG.$$$"));
}

TEST_F(ImageTest, InformationReportOnAPictureTheProgramRefusesEndsInOneLine) {
    run.settings.info_only = true;
    image_converter_writes(std::nullopt, 3);
    EXPECT_EQ(end_code([&] { intake::convert_image(run, "PIC.WEB"); }), run::failure_exit_code);
    EXPECT_EQ(dos.console(),
              "PIC.WEB is 4,321 bytes\r\nSorry, the picture converter could not convert PIC.WEB [Code 3]\a\r\n");
}

TEST_F(ImageTest, MadeGifOfAPictureIsTheSourceAndItsBackgroundTheBorder) {
    image_converter_writes(gif_header(100, 50, 7));
    EXPECT_EQ(end_code([&] { intake::take_source(run); }), std::nullopt) << dos.console();
    EXPECT_EQ(run.names.opened_source, "PIC.GIF");
    EXPECT_EQ(run.picture.screen_width, 100);
    EXPECT_EQ(run.picture.border_colour, 7);
    EXPECT_EQ(run.values.source_size, run.values.made_gif_size);
}

}  // namespace
}  // namespace intake_test
