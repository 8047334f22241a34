/*
 * Holds the help text: the framed main screen, a three-line box headed MOXLAR OPTION, and longer
 * descriptions of options looked up by letter. Each is built on the first call into a
 * function-local static. It is handed out by reference or pointer, valid for the rest of the
 * program. The screen and box are drawn with code-page-437 frame characters. framed pads nothing,
 * so each screen line is its inside text plus two frame characters, and the inside texts set the
 * widths.
 */
#include "converter/help_texts.h"

namespace converter::help {

namespace {

// Code-page-437 box characters.
constexpr char double_top_left = '\xC9', double_top_right = '\xBB';
constexpr char double_bottom_left = '\xC8', double_bottom_right = '\xBC';
constexpr char double_horizontal = '\xCD', double_vertical = '\xBA';
// The single-line set draws the option box and the rule under the screen's title; the double-line
// set draws the main screen's frame.
constexpr char single_top_left = '\xDA', single_top_right = '\xBF';
constexpr char single_bottom_left = '\xC0', single_bottom_right = '\xD9';
constexpr char single_horizontal = '\xC4', single_vertical = '\xB3';

// Two places go to the frame's left and right sides.
constexpr std::size_t inner_width = screen_width - 2;  // 77

// Adds a frame side at each end; a tab in the inside text counts as one character here, whatever
// width it shows at.
std::string framed(const std::string& inside) { return double_vertical + inside + double_vertical; }

// The braced list must hold exactly screen_line_count strings: fewer would leave empty strings at
// the end, and more would not compile.
std::array<std::string, screen_line_count> make_screen() {
    // Filler for the spacer lines.
    const std::string blank_inside(inner_width, ' ');
    return {
        double_top_left + std::string(inner_width, double_horizontal) + double_top_right,
        framed("  MOXLAR converts GIF/JPG pictures to self-displaying executable text files  "),
        framed("  " + std::string(73, single_horizontal) + "  "),
        framed("  Usage: MOXLAR [-options] <FILENAME> [D:\\PATH\\]\t\t\t      "),
        framed("  Sources: GIF, JPEG, PNG, WebP, HEIC, AVIF, TIFF or BMP, known by content.  "),
        framed(blank_inside),
        framed("     -n    Do not make MLT file        -m    Make picture mono               "),
        framed("     -o    Do not use border color     -z    Do not include instructions     "),
        framed("     -i    Display GIF/JPG info        -pPassword  Include password          "),
        framed("     -xnn  Blend colors interlaced     -ynn  Blend colors non-interlaced     "),
        framed("     -tnn  Crop top nn lines           -bnn  Crop bottom nn lines            "),
        framed("     -k    Kill GIF if JPG is source   -g    JPG => GIF (No Moxlar files)    "),
        framed("     -d[n] Display GIF [n/10th secs]   -f    Display with filename, size     "),
        framed("     -u    UUEncode <filename>\t\t-q    Quantized scaling               "),
        framed(blank_inside),
        framed("  Enter an option with no filename for more detailed information.            "),
        framed("  Picture programs and MLT files turn back into GIFs with moxlar-unpack.     "),
        framed("  --fit finds the lightest change that fits a big picture into its MLT file. "),
        double_bottom_left + std::string(inner_width, double_horizontal) + double_bottom_right,
    };
}

// letters lists, with no separator, every lowercase option letter sharing the text, e.g. "xy" for
// -X and -Y; lines are whole output lines, printed as given.
struct OptionTextEntry {
    const char* letters;
    std::vector<std::string> lines;
};

// Lines after the first are indented so they align under its description.
const std::vector<OptionTextEntry>& option_texts() {
    // clang-format off
    static const std::vector<OptionTextEntry> texts = {
        {"n", {"-N  Creates a .COM file only. Use this option if you do not want",
               "    MOXLAR to create an ASCII MLT file."}},
        {"m", {"-M  Causes MOXLAR to make both the COM and MLT pictures mono. This",
               "    option may be used with -D display. The GIF file is not affected."}},
        {"o", {"-O  Suppresses any border color which may be in the original GIF file.",
               "    MOXLAR will use palet color 0 which is usually black. It does not",
               "    affect the GIF file."}},
        {"d", {"-D[nn][f][v]  Displays a GIF (or quantized MQB) picture. If a value",
               "              1-65655 immediately follows -D the picture will display for",
               "              nn/10th seconds. If -f is used the picture will display",
               "              with the filename, filesize and dimensions. If -v is used",
               "              video Mode 13 will be retained on exit."}},
        {"xy", {"-Xnn  Uses color blending to reduce the size of both the COM and MLT",
                "      files. This can be used to make a complex picture fit an MLT file",
                "      when MOXLAR reports \"COM file too big\". nn is a value 1-64 where",
                "      a higher number will make a smaller file. The color shift is",
                "      interlaced.",
                "-Ynn  ... is the same as -X except the shift is not interlaced. It is",
                "      best to try both options to find the most suitable."}},
        {"i", {"-I  Displays information about the GIF file, including the dimensions",
               "    used by MOXLAR after scaling."}},
        {"s", {"-S  Returns the file size in Kbytes (1024 bytes) in Errorlevel",
               "    The result is rounded up (ie 1025 bytes = 2Kb)",
               "    Maximum value 254 = 254 Kbytes or larger. 255 = File not found."}},
        {"p", {"-Ppassword  Includes a password in both the COM and MLT files. Case",
               "            matters. Max 16 characters. The display prompt is \"Ready: \""}},
        {"tb", {"-Tnn  Crops the picture nn (1-199) lines at the top.",
                "-Bnn  Crops the picture nn (1-199) lines at the bottom. Both may be",
                "      used. The GIF file is not affected."}},
        {"z", {"-Z  Suppresses the user information at the top of the MLT file. The",
               "    MLT file can be renamed \".COM\" and will execute without clipping."}},
        {"u", {"-U  UUEncodes the source file. This will encode any file into standard",
               "    UUE format. It is included for convenience."}},
        {"f", {"-F  If used in conjunction with -D this will display the filename",
               "    the filesize and the dimensions of the GIF picture."}},
        {"qr", {"-Q -R  These options scale any size GIF picture to 320x200 using",
                "       quantizing."}},
        {"k", {"-K  Kill GIF. This deletes the GIF file after JPEG to MOXLAR conversion.",
               "    GIF files are usually much bigger than JPEG files and this option will",
               "    save disk space."}},
        {"j", {"-J  This tells MOXLAR to use .JPG as the source. The option is redundant",
               "    if the only file is JPG or you specify the .JPG exentension."}},
        {"g", {"-G  Convert JPG file to GIF. No MOXLAR files are created."}},
        {"c", {"-C  This deletes any .COM files created by MOXLAR. Use -c if you want",
               "    MOXLAR MLT files and not .COM files."}},
    };
    // clang-format on
    return texts;
}

}  // namespace

// Built once on first use; C++ makes that initialisation thread-safe, and every later call returns
// the same array.
const std::array<std::string, screen_line_count>& screen_lines() {
    static const std::array<std::string, screen_line_count> lines = make_screen();
    return lines;
}

// The 15 horizontal strokes match the 15 characters of " MOXLAR OPTION ", so all three lines are
// 17 characters wide.
const std::array<std::string, 3>& option_box_lines() {
    static const std::array<std::string, 3> lines = {
        single_top_left + std::string(15, single_horizontal) + single_top_right,
        single_vertical + std::string(" MOXLAR OPTION ") + single_vertical,
        single_bottom_left + std::string(15, single_horizontal) + single_bottom_right,
    };
    return lines;
}

// Walks the entries in table order, and each entry's letters, and returns the lines of the first
// match. The table holds lowercase letters only, so 'x' and 'y' both find the -X/-Y text while 'X'
// finds nothing. The pointer points into the static table.
const std::vector<std::string>* option_text(uint8_t letter) {
    // Zero stands for no letter; the letter loop stops at each string's terminating zero, so it
    // could never match a zero anyway.
    if (letter == 0) return nullptr;
    for (const OptionTextEntry& entry : option_texts())
        for (const char* l = entry.letters; *l; ++l)
            if (static_cast<uint8_t>(*l) == letter) return &entry.lines;
    // No entry lists the letter, e.g. 'e' or 'a'.
    return nullptr;
}

}  // namespace converter::help
