// The HSI raw picture file "HSI-FILE.$$$" that the converter writes for the
// external converter (and our scaling program reads): a 32-byte header with
// big-endian numbers, a 768-byte palette of 8-bit red, green, blue, then one
// palette index a pixel, rows top to bottom, each left to right.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/byte_order.h"

namespace hsi {

inline constexpr char file_name[] = "HSI-FILE.$$$";

// Header fields (byte offsets). Numbers are 16-bit, high byte first
// (formats::be16, formats::put_be16).
inline constexpr std::size_t signature = 0;  // "mhwanh"
inline constexpr std::string_view signature_text = "mhwanh";
inline constexpr std::size_t version = 6;  // 4
inline constexpr std::size_t width = 8;
inline constexpr std::size_t height = 10;
inline constexpr std::size_t palette_entries = 12;  // 256
inline constexpr std::size_t header_size = 32;      // 14..31 zero

inline constexpr std::size_t palette = header_size;  // 256 x (red, green, blue), 0..255
inline constexpr std::size_t palette_size = 768;
inline constexpr std::size_t pixels = palette + palette_size;  // 800

inline constexpr uint16_t version_number = 4;
inline constexpr uint16_t full_palette = 256;

static_assert(signature + signature_text.size() == version);
static_assert(palette_entries + 2 < header_size);

}  // namespace hsi
