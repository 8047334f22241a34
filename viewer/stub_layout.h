// Fixed layout of the viewer stub and of the picture program around it.
//
// The stub is assembled for load offset 100h; these are file offsets
// (memory offset - 100h). viewer/stub.asm states the same places with
// assembler checks, and a test compares the two.
#pragma once

#include <cstddef>
#include <cstdint>

#include "formats/raw_picture.h"

namespace viewer {

inline constexpr std::size_t load_offset = 0x100;
inline constexpr std::size_t stub_size = 1408;  // 0x580

// Fields the converter fills in (file offsets).
inline constexpr std::size_t password_field = 0x02F;  // 18 bytes: text, CR, NUL
inline constexpr std::size_t password_field_size = 18;
inline constexpr std::size_t password_max_length = 16;
inline constexpr std::size_t reserved_field = 0x041;        // 4 bytes, zero
inline constexpr std::size_t picture_offset_field = 0x045;  // word
inline constexpr std::size_t picture_length_field = 0x047;  // word
inline constexpr std::size_t mono_flag_field = 0x049;       // byte
inline constexpr std::size_t no_border_flag_field = 0x04A;  // byte
inline constexpr std::size_t name_field = 0x04B;            // 8 bytes, blank-filled
inline constexpr std::size_t name_field_size = 8;

// Variables of the stub that the converter leaves as stored.
inline constexpr std::size_t video_segment_field = 0x053;  // word, A000h
inline constexpr std::size_t picture_block_field = 0x055;  // word, run time
inline constexpr std::size_t keep_mode_field = 0x057;      // byte, run time
inline constexpr std::size_t display_time_field = 0x058;   // word, run time

// Behind the stub in the picture program.
inline constexpr std::size_t raw_header_offset = 0x580;          // 16 bytes
inline constexpr std::size_t palette_offset = 0x590;             // 768 bytes
inline constexpr std::size_t stream_offset = 0x890;              // compressed stream
inline constexpr std::size_t program_head_size = stream_offset;  // 2,192

inline constexpr uint16_t full_picture_length = static_cast<uint16_t>(raw_picture::frame_pixels);
static_assert(full_picture_length == raw_picture::frame_pixels);
// Frame position (row 179, column 64) below which no pixel of the mark lies;
// a bottom crop moves it up.
inline constexpr uint16_t mark_start_position = 57344;
inline constexpr std::size_t max_program_size = 65250;

}  // namespace viewer
