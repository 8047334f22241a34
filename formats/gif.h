// Fixed facts of the GIF file format that our programs read or write: the
// header and its logical screen descriptor, block introducers, field sizes,
// the bits of the two packed bytes and the LZW limits. Numbers in a GIF are
// 16-bit little-endian (formats::le16).
//
//   offset 0   "GIF" + version "87a" or "89a"
//          6   screen width, height
//         10   packed byte: colour table flag, resolution, table size bits
//         11   background index, 12 aspect byte
//         13   global colour table: 2^(bits + 1) x (red, green, blue)
//              blocks: image descriptors (','), extensions ('!'), trailer (';')
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/byte_order.h"

namespace gif {

// Header: signature, version, then the logical screen descriptor.
inline constexpr std::size_t header_size = 13;
inline constexpr char signature[] = "GIF";
inline constexpr std::size_t signature_size = 3;              // the version is not checked on reading
inline constexpr std::size_t signature_and_version_size = 6;  // "GIF87a", "GIF89a"
inline constexpr char signature_87a[] = "GIF87a";
inline constexpr std::size_t header_screen_width = 6;
inline constexpr std::size_t header_screen_height = 8;
inline constexpr std::size_t header_packed = 10;
inline constexpr std::size_t header_background = 11;
inline constexpr std::size_t global_colour_table = header_size;  // when the packed byte says it is there
inline constexpr unsigned largest_side = 65535;                  // sides are 16-bit

// Packed byte of the screen descriptor and of an image descriptor.
inline constexpr uint8_t colour_table_flag = 0x80;       // a colour table follows
inline constexpr unsigned colour_resolution_shift = 4;   // screen only: bits per primary - 1, bits 4-6
inline constexpr uint8_t colour_table_size_bits = 0x07;  // table has 2^(bits + 1) entries
inline constexpr uint8_t interlace_flag = 0x40;          // image descriptor only

inline constexpr std::size_t colour_table_bytes(uint8_t packed) {
    return 3u * (std::size_t{2} << (packed & colour_table_size_bits));
}
inline constexpr unsigned max_colours = 256;

// Image descriptor after its one-byte introducer: left, top, width, height, packed.
inline constexpr std::size_t introducer_size = 1;
inline constexpr std::size_t descriptor_size = 9;
inline constexpr std::size_t descriptor_left = 0;
inline constexpr std::size_t descriptor_top = 2;
inline constexpr std::size_t descriptor_width = 4;
inline constexpr std::size_t descriptor_height = 6;
inline constexpr std::size_t descriptor_packed = 8;
inline constexpr std::size_t descriptor_position_and_size = 8;  // the part copied to the raw file

// Block introducers.
inline constexpr uint8_t image_introducer = ',';
inline constexpr uint8_t extension_introducer = '!';
inline constexpr uint8_t trailer = ';';

// Image data: LZW minimum code size byte, then sub-blocks of up to 255 bytes,
// each behind its length byte, closed by a length byte of 0.
inline constexpr std::size_t max_sub_block = 255;
inline constexpr uint8_t block_terminator = 0;
inline constexpr uint8_t min_code_size_low = 2;
inline constexpr uint8_t min_code_size_high = 8;

// LZW limits: codes are at most 12 bits wide, so the table has 4,096 entries.
inline constexpr unsigned max_code_width = 12;
inline constexpr unsigned table_entries = 1u << max_code_width;  // 4,096

}  // namespace gif
