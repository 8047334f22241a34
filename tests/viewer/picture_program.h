// Test-side makers of picture programs: a small LZW encoder that follows the
// compressed picture stream format on its own (independent of the
// converter's coder), and a builder that puts the assembled viewer stub,
// a raw picture header, a palette and a stream together as the converter
// would. Used by the viewer tests and the viewer benchmark.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace viewer_test {

struct Stream {
    std::vector<uint8_t> bytes;
    int clear_codes = 0;  // clear codes after the first one (the table was full)
};

// Encodes pixels (at least one) into a compressed picture stream.
Stream encode(std::span<const uint8_t> pixels);

// The stub's fields and what follows it.
struct ProgramSpec {
    std::vector<uint8_t> pixels;   // picture length bytes
    std::vector<uint8_t> palette;  // 768 bytes, 0-63
    uint16_t picture_offset = 0;
    std::string password;  // characters as typed; empty with has_password = empty password
    bool has_password = false;
    uint8_t mono_flag = 0;
    uint8_t no_border_flag = 0;
    uint8_t border_index = 0;  // raw header byte 7
};

struct Program {
    std::vector<uint8_t> bytes;
    Stream stream;
};

Program build_program(const ProgramSpec& parts);

// Pictures and palettes.
std::vector<uint8_t> noise_pixels(std::size_t count, uint32_t seed);
std::vector<uint8_t> pattern_pixels(std::size_t count);                // shapes and stripes, compresses well
std::vector<uint8_t> smooth_pixels(std::size_t count, uint32_t seed);  // gradients with mild noise
std::vector<uint8_t> random_palette(uint32_t seed);

// The grey a VGA BIOS sums a palette entry to (0.30 R + 0.59 G + 0.11 B).
uint8_t grey_level(uint8_t red, uint8_t green, uint8_t blue);

}  // namespace viewer_test
