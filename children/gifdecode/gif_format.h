// Fixed facts of the GIF file format that the decoder program relies on:
// block introducers, field sizes and the bits of the two packed bytes.
// Numbers in a GIF are 16-bit little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gifdecode::gif {

// Header: "GIF" + version (not looked at), then the logical screen descriptor.
inline constexpr std::size_t header_size = 13;
inline constexpr std::size_t signature_size = 3;  // "GIF"; the version "87a"/"89a" is not checked
inline constexpr std::size_t header_screen_width = 6;
inline constexpr std::size_t header_screen_height = 8;
inline constexpr std::size_t header_packed = 10;
inline constexpr std::size_t header_background = 11;

// Packed byte of the screen descriptor and of an image descriptor.
inline constexpr uint8_t colour_table_flag = 0x80;   // a colour table follows
inline constexpr uint8_t colour_table_size_bits = 0x07;  // table has 2^(bits + 1) entries
inline constexpr uint8_t interlace_flag = 0x40;      // image descriptor only

inline constexpr std::size_t colour_table_bytes(uint8_t packed) {
    return 3u * (std::size_t{2} << (packed & colour_table_size_bits));
}

// Image descriptor after its introducer: left, top, width, height, packed.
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

inline uint16_t get_word(const uint8_t* bytes, std::size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

}  // namespace gifdecode::gif
