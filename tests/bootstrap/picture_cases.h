// Picture programs made with the real viewer stub (through the viewer
// tests' own builder and LZW encoder), and the command lines, passwords and
// keys their MLT forms are tried with on the test machine and on DOSBox.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bootstrap_test {

enum class PictureKind {
    pattern,     // shapes and stripes: a small program
    near_limit,  // noise up to a program just under the 50,700-byte MLT limit
};

struct PictureCase {
    std::string name{};
    PictureKind kind = PictureKind::pattern;
    std::string password{};      // empty: none
    std::string command_tail{};  // after the program name
    std::string keys{};          // typed while it runs
    uint16_t line_pairs = 32;    // 36: lines of 72 characters (-w)
    bool whole_file = false;     // the whole -z file rather than the cut MLT program
    bool shows_usage = false;
    bool keeps_graphics = false;  // ends in mode 13h showing the picture
    bool waits_for_key = false;   // ends on a keyboard BIOS key (DOSBox cannot script one)
};

std::vector<PictureCase> picture_cases();

// The .COM picture program of a case.
std::vector<uint8_t> picture_program(const PictureCase& c);

// True when video memory holds the case's picture.
bool shows_picture(const PictureCase& c, const std::vector<uint8_t>& video);

}  // namespace bootstrap_test
