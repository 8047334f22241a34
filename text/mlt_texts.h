// The fixed texts of one MLT text file (header, bootstrap block, trailer)
// with their fields filled in. Shared by the file writer and build_mlt_bytes
// so that both produce the same bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "text/bootstrap/bootstrap_block.h"
#include "layout/mlt_layout.h"

namespace text {

struct MltTexts {
    std::array<uint8_t, header_size> header = header_template;
    std::array<uint8_t, bootstrap_size> block{};
    std::array<uint8_t, trailer_size> trailer = trailer_template;
};

// The part of a base name the fields take: up to the first character that
// is not printable (blank and below, DEL and above), at most 8 characters.
std::string_view mlt_name_part(std::string_view base);

// Header and bootstrap block with the base name and the program size
// filled in; the check field and the trailer's line count still blank.
MltTexts make_mlt_texts(std::string_view base, uint16_t program_size);

// Writes the check value (mlt_check_value) into the bootstrap block's check
// field as one character pair.
void set_check_value(MltTexts& texts, uint16_t check);

// Writes the line count into the trailer's field (decimal, from its left end).
void set_line_count(MltTexts& texts, uint16_t lines);

}  // namespace text
