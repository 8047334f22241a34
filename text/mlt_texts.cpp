// Filling the MLT file's fixed texts: the base name into the three header
// fields and the bootstrap name field, the program size and the check value
// into the bootstrap size and check fields, the line count into the trailer.
#include "text/mlt_texts.h"

#include <algorithm>

#include "run/console.h"

namespace text {

namespace {

constexpr std::string_view hex_digits = "0123456789ABCDEF";

// Copies `piece` into the bytes from `at` on; the caller keeps it inside
// its field.
template <std::size_t N>
std::size_t put(std::array<uint8_t, N>& bytes, std::size_t at, std::string_view piece) {
    for (char c : piece) bytes[at++] = static_cast<uint8_t>(c);
    return at;
}

// The name, then the suffix, from the field's left end; the rest of the
// field keeps its filler.
template <std::size_t N>
void fill_name(std::array<uint8_t, N>& bytes, Field field, std::string_view name, std::string_view suffix = {}) {
    put(bytes, put(bytes, field.offset, name), suffix);
}

static_assert(base_name_places + header_com_suffix.size() <= header_com_name.size);
static_assert(base_name_places <= header_run_name.size);
static_assert(base_name_places + header_help_suffix.size() <= header_help_name.size);
static_assert(base_name_places <= bootstrap_name_field_size);
static_assert(bootstrap_size_field_size == 4);

}  // namespace

std::string_view mlt_name_part(std::string_view base) {
    std::size_t length = 0;
    while (length < base.size() && length < base_name_places) {
        auto c = static_cast<uint8_t>(base[length]);
        if (c <= ' ' || c >= 127) break;
        ++length;
    }
    return base.substr(0, length);
}

MltTexts make_mlt_texts(std::string_view base, uint16_t program_size) {
    MltTexts texts;
    std::copy_n(bootstrap_block, std::min(bootstrap_size, bootstrap_block_size), texts.block.begin());

    std::string_view name = mlt_name_part(base);
    fill_name(texts.header, header_com_name, name, header_com_suffix);
    fill_name(texts.header, header_run_name, name);
    fill_name(texts.header, header_help_name, name, header_help_suffix);
    fill_name(texts.block, Field{bootstrap_name_field, bootstrap_name_field_size}, name);

    for (std::size_t digit = 0; digit < bootstrap_size_field_size; ++digit) {
        unsigned shift = 4 * static_cast<unsigned>(bootstrap_size_field_size - 1 - digit);
        texts.block[bootstrap_size_field + digit] = static_cast<uint8_t>(hex_digits[(program_size >> shift) & 0xF]);
    }
    return texts;
}

void set_check_value(MltTexts& texts, uint16_t check) {
    static_assert(bootstrap_check_field_size == 2);
    texts.block[bootstrap_check_field] = static_cast<uint8_t>(alphabet_first + check / alphabet_size);
    texts.block[bootstrap_check_field + 1] = static_cast<uint8_t>(alphabet_first + check % alphabet_size);
}

void set_line_count(MltTexts& texts, uint16_t lines) {
    // At most "65,535": six places, the field's width.
    std::string count = run::format_grouped(lines);
    std::size_t places = std::min(count.size(), trailer_line_count.size);
    std::fill_n(texts.trailer.begin() + static_cast<std::ptrdiff_t>(trailer_line_count.offset), trailer_line_count.size,
                ' ');
    put(texts.trailer, trailer_line_count.offset, std::string_view(count).substr(0, places));
}

}  // namespace text
