// The size report (-s) and the information report (-i on a GIF), through the
// whole run on the in-memory DOS machine: their lines and exit codes.
#include <gtest/gtest.h>

#include "converter/run.h"
#include "dos/dos_fake.h"
#include "run_fixture.h"

namespace converter::testing {
namespace {

const std::string banner_end = "\r\n";

// The exit code, plus the console text that follows the banner line.
struct Report {
    int exit_code;
    std::string lines;  // the console after the banner line
};

// Each call sets the command tail and makes one whole run on the given machine. The console is
// read afterwards, so all of the run's output is included.
Report run_with(dos::FakeDos& machine, std::string_view tail) {
    machine.set_command_tail(tail);
    const int code = run_converter(machine);
    const std::string& console = machine.console();
    // Searching from offset 2 passes over a line end at the very start of the console, so the cut
    // falls after the banner line's own CRLF.
    const std::size_t banner = console.find("\r\n", 2);
    return {code, console.substr(banner + 2)};
}

// --- -s -----------------------------------------------------------------------

struct SizeCase {
    const char* tail;
    // Both files get this size, so a name typed with a blank ("My File") is measured like
    // SIZED.DAT.
    std::size_t file_size;  // of "SIZED.DAT" (also "MY FILE")
    int exit_code;
    std::string lines;
};
// Lets gtest print a case as its tail and size, not as raw bytes, in failure messages.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.tail << " (" << c.file_size << " bytes)"; }

class SizeReport : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeReport, GivesKilobytesPlusOne) {
    const SizeCase& c = GetParam();
    dos::FakeDos machine;
    // The fake machine stores names in upper case, while the tails type them in any case. The
    // reported name echoes the tail as typed, for example "SIZED.dat".
    machine.add_file("SIZED.DAT", std::vector<uint8_t>(c.file_size, 'x'));
    machine.add_file("MY FILE", std::vector<uint8_t>(c.file_size, 'x'));
    const Report report = run_with(machine, c.tail);
    EXPECT_EQ(report.exit_code, c.exit_code);
    EXPECT_EQ(report.lines, c.lines);
}

// Expected codes follow size/1024 + 1, capped at 254. For example, 259071/1024 = 252 gives 253,
// and 700000/1024 = 683 is held at 254. A name that is not found gives 255. The "-s sized.dat -n"
// case shows that words after the name are joined to it, so the lookup fails.
INSTANTIATE_TEST_SUITE_P(
    Sizes, SizeReport,
    ::testing::Values(SizeCase{"-s sized.dat", 0, 1, "sized.dat is 0 bytes. Errorlevel = 1\r\n"},
                      SizeCase{"-s sized.dat", 1023, 1, "sized.dat is 1,023 bytes. Errorlevel = 1\r\n"},
                      SizeCase{"-s sized.dat", 1024, 2, "sized.dat is 1,024 bytes. Errorlevel = 2\r\n"},
                      SizeCase{"-s sized.dat", 1025, 2, "sized.dat is 1,025 bytes. Errorlevel = 2\r\n"},
                      SizeCase{"-s sized.dat", 253 * 1024 - 1, 253, "sized.dat is 259,071 bytes. Errorlevel = 253\r\n"},
                      SizeCase{"-s sized.dat", 253 * 1024, 254, "sized.dat is 259,072 bytes. Errorlevel = 254\r\n"},
                      SizeCase{"-s sized.dat", 700000, 254, "sized.dat is 700,000 bytes. Errorlevel = 254\r\n"},
                      SizeCase{"-s nothere.dat", 10, 255, "nothere.dat not found\r\n"},
                      // Options before it are consumed; after the name they are part of it.
                      SizeCase{"-d -S SIZED.dat", 5000, 5, "SIZED.dat is 5,000 bytes. Errorlevel = 5\r\n"},
                      SizeCase{"-s sized.dat -n", 10, 255, "sized.dat -n not found\r\n"},
                      // The name as typed, blanks included.
                      SizeCase{"-s My File", 2048, 3, "My File is 2,048 bytes. Errorlevel = 3\r\n"}));

// -s with nothing after it has no name to measure, so the run shows the help screen and exits with
// 0.
TEST(SizeReportWithoutName, ShowsTheHelpScreen) {
    dos::FakeDos machine;
    const Report report = run_with(machine, "-d -s");
    EXPECT_EQ(report.exit_code, 0);
    EXPECT_EQ(report.lines.substr(0, help_screen_top_line().size()), help_screen_top_line());
}

// --- -i on a GIF --------------------------------------------------------------

struct GifShape {
    // The defaults describe a 320x200 GIF87a whose image fills the screen. Each case overrides
    // only the fields it tests.
    const char* signature = "GIF87a";
    uint16_t width = 320, height = 200;
    // Under the GIF format, bit 7 flags a global table and the low three bits k give 2 << k
    // entries. For 0xF7, k = 7, which gives 256.
    uint8_t packed = 0xF7;  // global table of 256 entries
    uint8_t background = 0;
    // ',' starts an image descriptor directly. '!' inserts one extension before it.
    uint8_t first_block = ',';  // what follows the table
    uint16_t image_width = 320, image_height = 200;
    // Bit 6 (0x40) is the GIF interlace flag.
    uint8_t image_packed = 0;
    std::size_t file_size = 5000;
};

// A GIF head of that shape, padded to the file size.
std::vector<uint8_t> gif_file(const GifShape& s) {
    std::vector<uint8_t> bytes(s.signature, s.signature + 6);
    // GIF stores 16-bit values low byte first.
    auto word = [&](uint16_t value) {
        bytes.push_back(static_cast<uint8_t>(value));
        bytes.push_back(static_cast<uint8_t>(value >> 8));
    };
    word(s.width);
    word(s.height);
    // The packed byte, the background index and a zero aspect-ratio byte complete the screen
    // descriptor.
    bytes.insert(bytes.end(), {s.packed, s.background, 0});
    // The table takes 3 bytes per entry: 0xF7 gives 3*256 = 768 bytes, 0x83 gives 48 and 0x81
    // gives 12. The table is written whatever bit 7 says, so the 0x01 case still carries 12 bytes.
    bytes.resize(bytes.size() + 3 * (2u << (s.packed & 7)), 0x10);
    bytes.push_back(s.first_block);
    // A graphic control extension: label 0xF9, block size 4, four data bytes, a zero terminator,
    // and then the ',' that opens the image.
    if (s.first_block == '!') bytes.insert(bytes.end(), {0xF9, 4, 0, 0, 0, 0, 0, ','});
    // The image's left and top positions are both zero.
    word(0);
    word(0);
    word(s.image_width);
    word(s.image_height);
    bytes.push_back(s.image_packed);
    // The zero padding only sets the file length that -i reports. The head is at most a few
    // hundred bytes, well below every file_size used here.
    bytes.resize(s.file_size, 0);
    return bytes;
}

struct InformationCase {
    const char* what;
    const char* tail;
    GifShape shape;
    int exit_code;
    std::string lines;
};
void PrintTo(const InformationCase& c, std::ostream* os) { *os << c.what; }

class InformationReport : public ::testing::TestWithParam<InformationCase> {};

// In these cases every expected scaled size has width 320 and height equal to height * 320 / width
// * 5 / 6, rounded down. For 640x400 that is 200 * 5/6, giving 166. For 640x200 it is 100 * 5/6,
// giving 83. For 320x240 it is 240 * 5/6 = 200. A 320x200 image gets no scaled line.
TEST_P(InformationReport, DescribesTheGifAndReturnsItsKilobytes) {
    const InformationCase& c = GetParam();
    dos::FakeDos machine;
    machine.add_file("PIC.GIF", gif_file(c.shape));
    const Report report = run_with(machine, c.tail);
    // Exit codes here are size/1024 rounded down, capped at 255. For example, 5000 gives 4, 1023
    // gives 0 and 262144 gives 256, held at 255.
    EXPECT_EQ(report.exit_code, c.exit_code);
    EXPECT_EQ(report.lines, c.lines);
    // -i only reads the head, so the fake disk must still hold the one file added above.
    EXPECT_EQ(machine.file_names(), std::vector<std::string>{"PIC.GIF"}) << "nothing is decoded or written";
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Gifs, InformationReport,
    ::testing::Values(
        InformationCase{"320x200: no scaled size", "-i pic.gif", {.background = 5}, 4,
                        "\r\nPIC.GIF is 5,000 bytes GIF87a format\r\nDisplay area: 320x200 with 256 colors\r\n"
                        "  Image size: 320x200\r\nBorder color: 5 decimal\r\n"},
        InformationCase{"640x480 below 1 KB", "-i pic.gif",
                        {.width = 640, .height = 480, .packed = 0x83, .image_width = 640, .image_height = 480,
                         .file_size = 1023},
                        0,
                        "\r\nPIC.GIF is 1,023 bytes GIF87a format\r\nDisplay area: 640x480 with 16 colors\r\n"
                        "  Image size: 640x480\r\nBorder color: 0 decimal\r\n Scaled size: 320x200\r\n"},
        InformationCase{"640x400 of 256 KB", "-i pic.gif",
                        {.width = 640, .height = 400, .image_width = 640, .image_height = 400, .file_size = 262144},
                        255,
                        "\r\nPIC.GIF is 262,144 bytes GIF87a format\r\nDisplay area: 640x400 with 256 colors\r\n"
                        "  Image size: 640x400\r\nBorder color: 0 decimal\r\n Scaled size: 320x166\r\n"},
        // Either side past the screen alone is scaled.
        InformationCase{"640x200: wider only", "-i pic.gif",
                        {.width = 640, .height = 200, .image_width = 640, .image_height = 200}, 4,
                        "\r\nPIC.GIF is 5,000 bytes GIF87a format\r\nDisplay area: 640x200 with 256 colors\r\n"
                        "  Image size: 640x200\r\nBorder color: 0 decimal\r\n Scaled size: 320x83\r\n"},
        InformationCase{"320x240: taller only", "-i pic.gif",
                        {.width = 320, .height = 240, .image_width = 320, .image_height = 240}, 4,
                        "\r\nPIC.GIF is 5,000 bytes GIF87a format\r\nDisplay area: 320x240 with 256 colors\r\n"
                        "  Image size: 320x240\r\nBorder color: 0 decimal\r\n Scaled size: 320x200\r\n"},
        InformationCase{"interlaced", "-i pic.gif", {.packed = 0x81, .image_packed = 0x40, .file_size = 1024}, 1,
                        "\r\nPIC.GIF is 1,024 bytes GIF87a format\r\nDisplay area: 320x200 with 4 colors\r\n"
                        "  Image size: 320x200\r\nThis image is INTERLACED and cannot be used by MOXLAR\r\n"
                        "Border color: 0 decimal\r\n"},
        InformationCase{"no global colour map", "-i pic.gif", {.packed = 0x01, .image_width = 100, .file_size = 2048},
                        2,
                        "\r\nPIC.GIF is 2,048 bytes GIF87a format\r\nDisplay area: 320x200 with 4 colors\r\n"
                        "  Image size: 100x200\r\nThis image has NO GLOBAL COLOR MAP and cannot be used by MOXLAR\r\n"
                        "Border color: 0 decimal\r\n"},
        InformationCase{"GIF89a with an extension first", "-i pic.gif",
                        {.signature = "GIF89a", .width = 800, .height = 600, .first_block = '!', .image_packed = 0x40},
                        4,
                        "\r\nPIC.GIF is 5,000 bytes GIF89a format\r\nDisplay area: 800x600 with 256 colors\r\n"
                        "Border color: 0 decimal\r\n Scaled size: 320x200\r\n"},
        InformationCase{"found through the candidates, -o ignored", "-o -i pic", {.background = 7}, 4,
                        "\r\nPIC is 5,000 bytes GIF87a format\r\nDisplay area: 320x200 with 256 colors\r\n"
                        "  Image size: 320x200\r\nBorder color: 7 decimal\r\n"}));
// clang-format on

}  // namespace
}  // namespace converter::testing
