// The LZW coder: turns the fed pixels into the compressed picture stream that
// the viewer stub expands. Codes 9 to 12 bits wide, packed lowest bit first,
// 256 clear, 257 end, 258-4095 strings; a clear code (12 bits wide) follows
// the first code written once the table is full.
#pragma once

#include <cstdint>

#include "run/run_state.h"
#include "picture/pixel_feed.h"

namespace picture {

inline constexpr uint16_t clear_code = 256;
inline constexpr uint16_t end_code = 257;
inline constexpr uint16_t first_string_code = 258;
inline constexpr uint16_t table_entries = 4096;
inline constexpr uint8_t first_code_width = 9;
inline constexpr uint8_t last_code_width = 12;

// The code table in work buffer A: three arrays of 4,096 entries.
inline constexpr std::size_t first_child_links = 0;      // 16-bit words
inline constexpr std::size_t next_sibling_links = 8192;  // 16-bit words
inline constexpr std::size_t suffix_pixels = 16384;      // bytes
inline constexpr std::size_t code_table_size = 20480;
inline constexpr uint16_t no_code = 0xFFFF;

// The staging buffer is flushed once a code would start at this byte.
inline constexpr uint16_t staging_buffer_size = 1022;
inline constexpr uint16_t staging_flush_at = 1020;
// "<" follows the dot of this flush.
inline constexpr uint8_t flush_marked = 51;

// Compresses every pixel `source` gives (at least one) into work buffer B
// from offset 0, printing a "." per staging flush. Returns the stream's byte
// count; bytes beyond the 64 KB buffer are counted but not kept.
uint32_t compress_picture(run::Run& run, PixelSource& source);

}  // namespace picture
