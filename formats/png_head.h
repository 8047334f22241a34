// The head of a PNG file, as far as the converter and the PNG converter
// program look at it themselves (libpng reads the rest), and the bounds of
// a PNG they take. Multi-byte numbers are big-endian (formats::be32).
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

#include "formats/byte_order.h"
#include "formats/gif.h"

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

// A PNG becomes a GIF, whose sides are 16-bit; and it may have no more
// pixels than the raw picture file is made for (raw_picture::max_screen_pixels).
inline constexpr uint32_t largest_side = gif::largest_side;

}  // namespace png_format
