// The head of a PNG file, as far as the converter and the PNG converter
// program look at it themselves (libpng reads the rest). Multi-byte numbers
// are big-endian.
//
//   offset 0   signature: 89h "PNG" CR LF 1Ah LF
//          8   length of the first chunk (13 for IHDR)
//         12   "IHDR", which must come first
//         16   width (32-bit)
//         20   height (32-bit)
//         24   bit depth, 25 colour type, 26 compression, 27 filter,
//         28   interlace method
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace png_format {

inline constexpr std::array<uint8_t, 8> signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
inline constexpr std::size_t first_chunk_type = 12;
inline constexpr std::array<uint8_t, 4> header_chunk_type = {'I', 'H', 'D', 'R'};
inline constexpr std::size_t width = 16;
inline constexpr std::size_t height = 20;
inline constexpr std::size_t bit_depth = 24;
inline constexpr std::size_t colour_type = 25;
inline constexpr std::size_t interlace_method = 28;
inline constexpr std::size_t head_size = 29;

inline uint32_t get_number(const uint8_t* bytes, std::size_t offset) {
    return uint32_t{bytes[offset]} << 24 | uint32_t{bytes[offset + 1]} << 16 | uint32_t{bytes[offset + 2]} << 8 |
           bytes[offset + 3];
}

}  // namespace png_format
