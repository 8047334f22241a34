// Helpers for the back-converter's tests: a temporary folder, the built
// moxlar-unpack run in it, GIF and PNG files read back with giflib and
// libpng, the test machine's screen as the reference, a saved e-mail
// around an MLT text, and the set of sample programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace unpack_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using moxlar_test::quoted;
using moxlar_test::read_file;
using moxlar_test::TempFolder;
using moxlar_test::write_file;
using moxlar_test::write_text;

struct ToolRun {
    int exit_code = -1;
    std::string out, err;
};

// Runs moxlar-unpack in `folder` with these (already quoted) arguments,
// standard input from /dev/null and no controlling terminal.
ToolRun run_unpack(const fs::path& folder, const std::string& arguments);

// Runs the converter in `folder` on PIC.GIF with these options (plus "-$" is
// never given: no scratch files stay).
int run_converter(const fs::path& folder, const std::string& options);

// What a VGA shows: palette indices, the 6-bit DAC and the border colour.
struct Reference {
    Bytes pixels;  // 64,000
    Bytes dac;     // 768, 0-63
    uint8_t border = 0;
};

// Runs the program on the test machine from text mode, typing its password
// (the keys its password field holds) and then a key that ends the
// display, and reads back its screen. The border register stays 0 after
// the mode set when the program leaves it alone.
Reference machine_screen(const Bytes& program);

// Whether the program asks for a password (its field holds more than NUL).
bool has_password(const Bytes& program);

// A picture file as read back.
struct Picture {
    int width = 0, height = 0;
    int background = -1;  // GIF background index, PNG bKGD index; -1 when none
    Bytes palette;        // 256 x R, G, B, 8 bits
    Bytes pixels;         // width x height palette indices
    std::string fault;    // why it could not be read; empty when it could
};
Picture read_gif(const fs::path& path);
Picture read_png(const fs::path& path);

// An 8-bit channel from a 6-bit DAC level, as the VGA's linear DAC shows it.
uint8_t vga_8bit(uint8_t level);

// "" when the picture is exactly the reference screen (pixels, palette
// scaled to 8 bits, border colour as the background), else the first
// difference.
std::string difference(const Picture& picture, const Reference& reference);

// A saved e-mail around the text: a few header lines, a greeting, the text
// with LF line ends and blanks behind some lines, and a signature.
Bytes mail_around(const Bytes& text);

// One program of the sample set.
struct Sample {
    std::string name;
    Bytes program;
    std::string password;  // as typed at the host (UTF-8)
    Bytes mlt;             // its MLT text file; empty when the program is too big for one
    std::string options;   // the converter's options, for converter-made programs
};

// The project's sample picture through the converter with options that
// change the picture (crops, grey, no border, no mark, blending, password)
// or only the MLT text (-w, -z).
std::vector<Sample> converter_samples();

// Programs of the viewer and bootstrap tests, built without the converter:
// noise that fills the code table, crops, grey, no border, a password with
// a character outside ASCII, programs near the MLT and program limits.
std::vector<Sample> built_samples();

}  // namespace unpack_test
