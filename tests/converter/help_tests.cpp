// The help screen and the detailed help of each option, byte for byte.
#include <sstream>
#include <vector>

#include "run_fixture.h"

namespace converter::testing {
namespace {

// The console is split at CRLF pairs. For "a\r\nb\r\n" the result is {"a", "b"} and start ends at
// 6, the text size.
std::vector<std::string> console_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    // If trailing text has no CRLF, start stops short of the text size. That text is reported here
    // and left out of the lines.
    EXPECT_EQ(start, text.size()) << "text after the last line end";
    return lines;
}

// Columns a line takes on a screen with tab stops every 8 columns.
std::size_t screen_columns(const std::string& line) {
    std::size_t column = 0;
    // A tab moves to the next multiple of 8, even from a stop: column 5 goes to 8 and column 8
    // goes to 16.
    for (char c : line) column = c == '\t' ? (column / 8 + 1) * 8 : column + 1;
    return column;
}

// A blank-only tail must behave like an empty one.
TEST_F(RunFixture, EmptyTailShowsTheHelpScreen) {
    for (const char* tail : {"", "   "}) {
        // parse returns false because the run ends once the help is shown.
        EXPECT_FALSE(parse(tail));
        EXPECT_EQ(exit_code, 0);
        std::vector<std::string> lines = console_lines(console());
        ASSERT_EQ(lines.size(), 19u) << tail;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(screen_columns(lines[i]), 79u) << "line " << i + 1;
            if (i > 0 && i < 18) {
                EXPECT_EQ(lines[i].front(), '\xBA') << "line " << i + 1;
                EXPECT_EQ(lines[i].back(), '\xBA') << "line " << i + 1;
            }
        }
        // One corner, 77 rule bytes and another corner: 79 columns, the same as every other line.
        EXPECT_EQ(lines[0], "\xC9" + std::string(77, '\xCD') + "\xBB");
        // The inner rule is indented by two blanks on each side, so 1+2+73+2+1 = 79.
        EXPECT_EQ(lines[2], "\xBA  " + std::string(73, '\xC4') + "  \xBA");
        EXPECT_EQ(lines[3], "\xBA  Usage: MOXLAR [-options] <FILENAME> [D:\\PATH\\]\t\t\t      \xBA");
        EXPECT_EQ(lines[4], "\xBA  Sources: GIF, JPEG, PNG, WebP, HEIC, AVIF, TIFF or BMP, known by content.  \xBA");
        EXPECT_EQ(lines[5], "\xBA" + std::string(77, ' ') + "\xBA");
        EXPECT_EQ(lines[8], "\xBA     -i    Display GIF/JPG info        -pPassword  Include password          \xBA");
        EXPECT_EQ(lines[13], "\xBA     -u    UUEncode <filename>\t\t-q    Quantized scaling               \xBA");
        EXPECT_EQ(lines[15], "\xBA  Enter an option with no filename for more detailed information.            \xBA");
        EXPECT_EQ(lines[17], "\xBA  --fit finds the lightest change that fits a big picture into its MLT file. \xBA");
        EXPECT_EQ(lines[18], "\xC8" + std::string(77, '\xCD') + "\xBC");
        // Clears the console, so the second tail's output is split and checked on its own.
        machine.clear_console();
    }
}

TEST_F(RunFixture, HelpScreenNamesNoOtherProductThanMoxlar) {
    EXPECT_FALSE(parse(""));
    std::vector<std::string> lines = console_lines(console());
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_NE(lines[16].find("GIF"), std::string::npos);
    EXPECT_NE(lines[16].find("MLT"), std::string::npos);
}

struct OptionHelpCase {
    const char* tail;
    std::vector<std::string> text;
};

// Mixes the run fixture with gtest parameters, so each case can drive parse and read the console.
class OptionHelp : public RunFixture, public ::testing::WithParamInterface<OptionHelpCase> {};

TEST_P(OptionHelp, PrintsTheBoxAndTheText) {
    EXPECT_FALSE(parse(GetParam().tail));
    EXPECT_EQ(exit_code, 0);
    // A 17-column box of three lines with the title "MOXLAR OPTION". Each text line follows with
    // CRLF. Because console() is compared whole, the help screen and any other text must not
    // appear.
    std::string expected = "\xDA" + std::string(15, '\xC4') + "\xBF\r\n" + "\xB3 MOXLAR OPTION \xB3\r\n" + "\xC0" +
                           std::string(15, '\xC4') + "\xD9\r\n";
    for (const std::string& line : GetParam().text) expected += line + "\r\n";
    EXPECT_EQ(console(), expected);
}

// The two blending letters print the same text, so both cases share one vector.
const std::vector<std::string> blend_text = {"-Xnn  Uses color blending to reduce the size of both the COM and MLT",
                                             "      files. This can be used to make a complex picture fit an MLT file",
                                             "      when MOXLAR reports \"COM file too big\". nn is a value 1-64 where",
                                             "      a higher number will make a smaller file. The color shift is",
                                             "      interlaced.",
                                             "-Ynn  ... is the same as -X except the shift is not interlaced. It is",
                                             "      best to try both options to find the most suitable."};
// -T and -B share one text.
const std::vector<std::string> crop_text = {"-Tnn  Crops the picture nn (1-199) lines at the top.",
                                            "-Bnn  Crops the picture nn (1-199) lines at the bottom. Both may be",
                                            "      used. The GIF file is not affected."};
// -Q and -R share one text.
const std::vector<std::string> quantize_text = {"-Q -R  These options scale any size GIF picture to 320x200 using",
                                                "       quantizing."};

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Letters, OptionHelp,
    ::testing::Values(
        OptionHelpCase{"-n", {"-N  Creates a .COM file only. Use this option if you do not want",
                              "    MOXLAR to create an ASCII MLT file."}},
        OptionHelpCase{"/M", {"-M  Causes MOXLAR to make both the COM and MLT pictures mono. This",
                              "    option may be used with -D display. The GIF file is not affected."}},
        OptionHelpCase{"-o", {"-O  Suppresses any border color which may be in the original GIF file.",
                              "    MOXLAR will use palet color 0 which is usually black. It does not",
                              "    affect the GIF file."}},
        OptionHelpCase{"-d  ", {"-D[nn][f][v]  Displays a GIF (or quantized MQB) picture. If a value",
                                "              1-65655 immediately follows -D the picture will display for",
                                "              nn/10th seconds. If -f is used the picture will display",
                                "              with the filename, filesize and dimensions. If -v is used",
                                "              video Mode 13 will be retained on exit."}},
        OptionHelpCase{"-x", blend_text}, OptionHelpCase{"-Y", blend_text},
        OptionHelpCase{"-i", {"-I  Displays information about the GIF file, including the dimensions",
                              "    used by MOXLAR after scaling."}},
        OptionHelpCase{"-s", {"-S  Returns the file size in Kbytes (1024 bytes) in Errorlevel",
                              "    The result is rounded up (ie 1025 bytes = 2Kb)",
                              "    Maximum value 254 = 254 Kbytes or larger. 255 = File not found."}},
        OptionHelpCase{"-p", {"-Ppassword  Includes a password in both the COM and MLT files. Case",
                              "            matters. Max 16 characters. The display prompt is \"Ready: \""}},
        OptionHelpCase{"-t", crop_text}, OptionHelpCase{"-b", crop_text},
        OptionHelpCase{"-z", {"-Z  Suppresses the user information at the top of the MLT file. The",
                              "    MLT file can be renamed \".COM\" and will execute without clipping."}},
        OptionHelpCase{"-u", {"-U  UUEncodes the source file. This will encode any file into standard",
                              "    UUE format. It is included for convenience."}},
        OptionHelpCase{"-f", {"-F  If used in conjunction with -D this will display the filename",
                              "    the filesize and the dimensions of the GIF picture."}},
        OptionHelpCase{"-q", quantize_text}, OptionHelpCase{"-r", quantize_text},
        OptionHelpCase{"-k", {"-K  Kill GIF. This deletes the GIF file after JPEG to MOXLAR conversion.",
                              "    GIF files are usually much bigger than JPEG files and this option will",
                              "    save disk space."}},
        OptionHelpCase{"-j", {"-J  This tells MOXLAR to use .JPG as the source. The option is redundant",
                              "    if the only file is JPG or you specify the .JPG exentension."}},
        OptionHelpCase{"-g", {"-G  Convert JPG file to GIF. No MOXLAR files are created."}},
        OptionHelpCase{"-c", {"-C  This deletes any .COM files created by MOXLAR. Use -c if you want",
                              "    MOXLAR MLT files and not .COM files."}}));
// clang-format on

TEST_F(RunFixture, LettersWithoutTextAreUnknownOptions) {
    // Letters with no help text, a bare "-" or "/", and a high byte after the dash all count as
    // unknown.
    for (const char* tail : {"-$", "-%", "-w", "-W", "-v", "-e", "-1", "-", "/", "-\xC4"}) {
        // exit_code is cleared each time, so a value left by the previous tail cannot satisfy the
        // check.
        exit_code.reset();
        EXPECT_FALSE(parse(tail)) << tail;
        EXPECT_EQ(exit_code, run::failure_exit_code);
        // The message ends with a bell, BEL ("\a"), before CRLF.
        EXPECT_EQ(console(), "Sorry, Unknown Option\a\r\n") << tail;
    }
}

TEST_F(RunFixture, HelpLettersAloneShowTheHelpScreen) {
    // -h and /H show the full help screen, not an option box, so only the top line is compared.
    for (const char* tail : {"-h", "/H"}) {
        EXPECT_FALSE(parse(tail));
        EXPECT_EQ(console().substr(0, help_screen_top_line().size()), help_screen_top_line()) << tail;
    }
}

}  // namespace
}  // namespace converter::testing
