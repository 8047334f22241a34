// JPEG conversion over the fake DOS: the carried converter program written
// out, run and deleted, the made GIF measured, the -g, -k, -j and "$"
// variants, every failure, and the JPEG information report of -i.
#include "intake/carried_programs.h"
#include "intake/intake.h"
#include "intake_fixture.h"
#include "run/console.h"
#include "run/exit.h"

namespace intake_test {
namespace {

class JpegTest : public IntakeTest {
protected:
    JpegTest() {
        name_source("PIC.JPG");
        // The 0xFF content is never checked; only the size comes back, as jpeg_size and as the
        // grouped 1,234 in the -g report.
        dos.add_file("PIC.JPG", std::vector<uint8_t>(1234, 0xFF));
    }
    const std::vector<uint8_t> made = gif_header(640, 480);  // 782 bytes
};

TEST_F(JpegTest, RunsTheCarriedProgramWithoutTheWorkBuffersAndMeasuresBothFiles) {
    // 40,000 paragraphs of 16 bytes are 640,000 bytes, which the report shows as 625K (640,000 /
    // 1,024).
    dos.set_largest_free_paragraphs(40000);
    // Starts at 99, so a value left unchanged shows the child never ran.
    std::size_t blocks_while_running = 99;
    dos.set_child(intake::jpeg_converter_file, [&](dos::FakeDos& machine, std::string_view, const dos::CommandTail&) {
        blocks_while_running = machine.blocks_held();
        machine.add_file("PIC.GIF", made);
        return uint8_t{0};
    });
    EXPECT_EQ(end_code([&] { intake::convert_jpeg(run, "PIC.JPG"); }), std::nullopt) << dos.console();

    EXPECT_EQ(dos.console(), "Available memory: 625K bytes\r\nMoxlar: DAV2ERA converting PIC.JPG to PIC.GIF\r\n");
    ASSERT_EQ(dos.executed().size(), 1u);
    const auto& child = dos.executed()[0];
    EXPECT_EQ(child.program, "VAZAVIZ.$$$");
    EXPECT_EQ(child.tail, "PIC.JPG PIC.GIF");
    auto carried = jpegconv::program_bytes();
    EXPECT_TRUE(std::equal(child.program_bytes.begin(), child.program_bytes.end(), carried.begin(), carried.end()))
        << "the program file holds the carried program";
    EXPECT_EQ(blocks_while_running, 0u) << "both work buffers are released while it runs";
    // Two blocks are held again: the work buffers are taken back after the child ends, and the
    // run's pointers are set again.
    EXPECT_EQ(dos.blocks_held(), 2u);
    EXPECT_NE(run.buffer_a, nullptr);
    EXPECT_NE(run.buffer_b, nullptr);
    EXPECT_FALSE(dos.exists("VAZAVIZ.$$$"));
    // jpeg_size is the 1,234-byte source, and made_gif_size is the 782-byte GIF the child left
    // behind.
    EXPECT_EQ(run.values.jpeg_size, 1234u);
    EXPECT_EQ(run.values.made_gif_size, made.size());
    EXPECT_EQ(dos.open_handles(), 0u);
}

TEST_F(JpegTest, OptionsShapeTheRun) {
    struct Case {
        bool gif_only, kill, keep;
        std::optional<uint8_t> exit_code;
        std::string console;
        bool program_kept;
    };
    const std::string memory = "Available memory: 1023K bytes\r\n";
    // Under -k alone the line names no GIF. Under -g the step ends the program with code 0 after
    // printing both sizes, with 1,234 grouped.
    const Case cases[] = {
        {false, true, false, std::nullopt, memory + "Moxlar: DAV2ERA converting PIC.JPG\r\n", false},
        {false, false, true, std::nullopt, memory + "Moxlar: DAV2ERA converting PIC.JPG to PIC.GIF\r\n", true},
        {true, false, false, 0,
         memory + "Moxlar: DAV2ERA converting PIC.JPG to PIC.GIF\r\nSource: PIC.JPG [1,234 bytes]\r\n"
                  "Moxlar: PIC.GIF [782 bytes]\r\n",
         false},
        {true, true, false, 0,
         memory + "Moxlar: DAV2ERA converting PIC.JPG to PIC.GIF\r\nSource: PIC.JPG [1,234 bytes]\r\n"
                  "Moxlar: PIC.GIF [782 bytes]\r\n",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.gif_only ? "-g " : "") + (c.kill ? "-k " : "") + (c.keep ? "$" : ""));
        dos.clear_console();
        // Both files are removed first, so a GIF or program file left by the previous case cannot
        // pass this one.
        dos.remove("PIC.GIF");
        dos.remove("VAZAVIZ.$$$");
        run.settings.jpeg_to_gif_only = c.gif_only;
        run.settings.kill_gif = c.kill;
        run.settings.keep_temp_files = c.keep;
        jpeg_converter_writes(made);
        EXPECT_EQ(end_code([&] { intake::convert_jpeg(run, "PIC.JPG"); }), c.exit_code);
        EXPECT_EQ(dos.console(), c.console);
        EXPECT_EQ(dos.exists("VAZAVIZ.$$$"), c.program_kept);
        EXPECT_TRUE(dos.run_sees("PIC.GIF"))
            << "the made GIF stays for the run (apart under -k alone); -k deletes it after the conversion";
    }
}

TEST_F(JpegTest, JpegNameComesFromTheTypedFolderAndTheGifGoesToTheOutputPath) {
    dos.add_directory("D:\\PICS");
    dos.add_directory("OUT");
    // Under jpeg_source the typed extension .XYZ is passed over: the JPEG is looked for as
    // PICTURE.JPG in the typed folder, and the GIF is named from the base in the output path.
    name_source("D:\\PICS\\PICTURE.XYZ", "OUT\\");
    run.settings.jpeg_source = true;
    dos.add_file("D:\\PICS\\PICTURE.XYZ", "not this one");
    dos.add_file("D:\\PICS\\PICTURE.JPG", "\xFF\xD8");
    jpeg_converter_writes(made);
    EXPECT_EQ(end_code([&] { intake::take_source(run); }), std::nullopt) << dos.console();
    EXPECT_EQ(dos.executed().at(0).tail, "D:\\PICS\\PICTURE.JPG OUT\\PICTURE.GIF");
    EXPECT_TRUE(dos.exists("OUT\\PICTURE.GIF"));
    // 2 is the size of the two-byte PICTURE.JPG, which shows the decoy PICTURE.XYZ was not the
    // file measured.
    EXPECT_EQ(run.values.jpeg_size, 2u);
}

TEST_F(JpegTest, WarningsFromTheProgramStillGiveTheGif) {
    // Exit code 2 from the converter is not treated as a failure, and the GIF is still measured.
    jpeg_converter_writes(made, 2);
    EXPECT_EQ(end_code([&] { intake::convert_jpeg(run, "PIC.JPG"); }), std::nullopt) << dos.console();
    EXPECT_EQ(run.values.made_gif_size, made.size());
}

// --- -i on a JPEG ----------------------------------------------------------

// A JPEG head: start of image, then `filler` bytes, then a baseline frame
// marker with the given size, then the rest of a frame header.
std::vector<uint8_t> jpeg_head(std::size_t filler, uint16_t width, uint16_t height, uint8_t frame = 0xC0) {
    // Layout: start of image at 0, then filler bytes of 0x11, then the marker pair at 2 + filler.
    // After the pair come length 17, precision 8, big-endian height and width, 3 components, and
    // finally 40 bytes of 0x22.
    std::vector<uint8_t> bytes = {0xFF, 0xD8};
    bytes.resize(2 + filler, 0x11);
    const uint8_t frame_header[] = {
        0xFF, frame, 0, 17, 8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8), uint8_t(width), 3};
    bytes.insert(bytes.end(), std::begin(frame_header), std::end(frame_header));
    bytes.resize(bytes.size() + 40, 0x22);
    return bytes;
}

TEST_F(JpegTest, InformationReportReadsTheHeadOnly) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint8_t exit_code;
        std::string last_line;
    };
    // Filler 1023 puts the marker pair at offsets 1,025 and 1,026. Cutting at 1,027 bytes keeps
    // the pair but none of the frame, and the report then gives 0x0.
    std::vector<uint8_t> cut_at_marker = jpeg_head(1023, 640, 480);
    cut_at_marker.resize(1027);  // the pair at 1,025-1,026 is the last the search sees
    // The only marker pair in this head is not a frame. The frame pair placed at offset 20 in its
    // trailing filler carries height 300 and width 400, and 2,000 bytes of 0xFF follow.
    std::vector<uint8_t> in_other_data = jpeg_head(0, 0, 0, 0xE1);
    const uint8_t hidden[] = {0xFF, 0xC0, 0, 0, 0, 0x01, 0x2C, 0x01, 0x90};
    in_other_data.insert(in_other_data.begin() + 20, std::begin(hidden), std::end(hidden));
    in_other_data.insert(in_other_data.end(), 2000, 0xFF);
    // Filler 1023 and 1024 bound the search: a pair starting at 1,025 is found and one at 1,026 is
    // not. A file that is not a JPEG ends with 255; every other case ends with 0.
    const Case cases[] = {
        {"at once", jpeg_head(0, 320, 200), 0, "Image size is 320x200"},
        {"far in", jpeg_head(500, 4000, 3000), 0, "Image size is 4000x3000"},
        {"pair at 1,025", jpeg_head(1023, 1024, 768), 0, "Image size is 1024x768"},
        {"pair at 1,026", jpeg_head(1024, 1024, 768), 0, "No more information in this file"},
        {"file ends inside the frame", cut_at_marker, 0, "Image size is 0x0"},
        {"progressive frame only", jpeg_head(10, 320, 200, 0xC2), 0, "No more information in this file"},
        {"pair inside other data", in_other_data, 0, "Image size is 400x300"},
        {"no start of image", {'G', 'I', 'F', '8', '9', 'a'}, 255, "This is NOT a JPEG file"},
        {"empty", {}, 255, "This is NOT a JPEG file"},
        {"start of image alone", {0xFF, 0xD8}, 0, "No more information in this file"},
    };
    run.settings.info_only = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dos.clear_console();
        dos.add_file("PIC.JPG", c.bytes);
        EXPECT_EQ(end_code([&] { intake::convert_jpeg(run, "PIC.JPG"); }), c.exit_code);
        // The first line is the file name and its grouped byte count, which is 0 for the empty
        // file.
        EXPECT_EQ(dos.console(), "PIC.JPG is " + run::format_grouped(static_cast<uint32_t>(c.bytes.size())) +
                                     " bytes\r\n" + c.last_line + "\r\n");
        EXPECT_TRUE(dos.executed().empty()) << "nothing is converted";
        // No program file is written under -i.
        EXPECT_FALSE(dos.exists("VAZAVIZ.$$$"));
        EXPECT_EQ(dos.open_handles(), 0u);
    }
}

}  // namespace
}  // namespace intake_test
