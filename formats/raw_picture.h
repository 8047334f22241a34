// The raw picture file "MXLR-RAW.$$$" that the GIF decoder program writes
// and every later stage reads: a 16-byte header, a 768-byte palette of
// 6-bit values, then pixel rows. Numbers are 16-bit little-endian
// (formats::le16, formats::put_le16).
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/byte_order.h"

namespace raw_picture {

inline constexpr char file_name[] = "MXLR-RAW.$$$";

// Header fields (byte offsets).
inline constexpr std::size_t signature = 0;  // signature_text
inline constexpr uint8_t signature_text[] = {'Q', 'Z'};
inline constexpr std::size_t screen_width = 2;
inline constexpr std::size_t screen_height = 4;
inline constexpr std::size_t screen_flags = 6;      // GIF packed screen byte
inline constexpr std::size_t background_index = 7;  // border colour of the viewer
inline constexpr std::size_t picture_left = 8;
inline constexpr std::size_t picture_top = 10;
inline constexpr std::size_t row_width = 12;
inline constexpr std::size_t row_count = 14;
inline constexpr std::size_t header_size = 16;

inline constexpr std::size_t palette = 16;  // 256 x (red, green, blue), 0..63
inline constexpr std::size_t palette_size = 768;
inline constexpr std::size_t header_block_size = header_size + palette_size;  // 784
inline constexpr std::size_t pixels = header_block_size;

// After framing: always 320 x 200.
inline constexpr uint16_t frame_width = 320;
inline constexpr uint16_t frame_height = 200;
inline constexpr std::size_t frame_pixels = std::size_t{frame_width} * frame_height;  // 64,000
// The framed picture: header block and 320 x 200 pixels. A longer file keeps
// its tail, which nobody reads.
inline constexpr std::size_t framed_size = header_block_size + frame_pixels;  // 64,784

// The largest screen a raw picture file is made for: the GIF decoder
// program refuses a GIF of more pixels, the PNG and JPEG converter
// programs a PNG or JPEG.
// It bounds the scratch file a source can make the decoder write.
inline constexpr uint64_t max_screen_pixels = uint64_t{1} << 27;  // 134,217,728 (16,384 x 8,192)

}  // namespace raw_picture
