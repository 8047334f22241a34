// Fixed layout of the MLT text file: the instruction header, the trailer,
// the encoding's alphabet and line widths, and the limits. Every field the
// writer fills is named here with its offset; the bootstrap block's own
// fields are in text/bootstrap/bootstrap_block.h.
//
// File: [header 443, left out with -z] [bootstrap block 462]
//       [encoded text, ending in '~'] [trailer 212 + contact address]
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace text {

// --- Encoding ---------------------------------------------------------------
inline constexpr unsigned group_bits = 13;
inline constexpr uint8_t alphabet_first = '!';  // 33
inline constexpr uint8_t alphabet_size = 91;    // '!'..'{'
inline constexpr uint8_t end_marker = '~';
inline constexpr uint16_t line_width_default = 32;  // pairs: 64 characters
inline constexpr uint16_t line_width_wide = 36;     // -w: 72 characters

// The bootstrap block's check: check value + n + every pair value of the
// encoded text is a multiple of this.
inline constexpr uint32_t check_modulus = 1u << group_bits;

// Groups for n program bytes: every data bit covered, and the last group
// always reaches at least one padding bit beyond the data.
constexpr uint32_t group_count(uint32_t n) { return 8 * n / group_bits + 1; }
// Pairs, a CR LF after every full line, then the end marker.
constexpr uint32_t encoded_length(uint32_t n, uint16_t line_width) {
    uint32_t g = group_count(n);
    return 2 * g + 2 * (g / line_width) + 1;
}

// --- Limits -------------------------------------------------------------------
// Largest picture program that gets an MLT file; its text (64,353 bytes)
// still fits one work buffer and one write.
inline constexpr uint16_t mlt_size_limit = 50700;
// The read-back asks for at most this much of the picture program.
inline constexpr uint16_t program_read_limit = 60000;
// Line counter start: the seven bootstrap lines and the end marker's line.
inline constexpr uint16_t line_counter_start = 8;

static_assert(encoded_length(mlt_size_limit, line_width_default) <= 65535);
static_assert(encoded_length(mlt_size_limit, line_width_wide) <= 65535);

// --- Fixed texts ----------------------------------------------------------------
// A field inside a fixed text: where it starts and how many places it has.
struct Field {
    std::size_t offset;
    std::size_t size;
};

inline constexpr std::string_view line_end = "\r\n";
inline constexpr std::string_view contact_address = "moxlar@example.org";

namespace detail {
// Offset of (line, column) in a text made of these lines, each with CR LF.
template <std::size_t N>
constexpr std::size_t text_offset(const std::array<std::string_view, N>& lines, std::size_t line, std::size_t column) {
    std::size_t offset = 0;
    for (std::size_t i = 0; i < line; ++i) offset += lines[i].size() + line_end.size();
    return offset + column;
}

template <std::size_t Size, std::size_t N>
constexpr std::array<uint8_t, Size> join_lines(const std::array<std::string_view, N>& lines) {
    std::array<uint8_t, Size> bytes{};
    std::size_t at = 0;
    for (std::string_view line : lines) {
        for (char c : line) bytes[at++] = static_cast<uint8_t>(c);
        for (char c : line_end) bytes[at++] = static_cast<uint8_t>(c);
    }
    return bytes;
}

constexpr bool all_blank(std::string_view s) {
    for (char c : s)
        if (c != ' ') return false;
    return true;
}
}  // namespace detail

// The instruction header. The three name fields stand blank in the template.
inline constexpr std::array<std::string_view, 11> header_lines = {
    "================== MOXLAR V4.20 DOS VERSION =====================",
    "",
    "The following text is a self-displaying picture. It does NOT need",
    "decoding. The picture is 320x200x256 colors and required VGA.",
    "",
    "   1   Clip at the line below",
    "   2   Save the remaining text as             ",
    "   3   To display the picture enter         ",
    "   4   For display options enter               ",
    "",
    "CLIP HERE ..... REMOVE THIS LINE AND EVERYTHING ABOVE IT .......",
};
inline constexpr std::size_t header_size = detail::text_offset(header_lines, header_lines.size(), 0);
static_assert(header_size == 443);

// Line 7: "<BASE>.COM", line 8: "<BASE>", line 9: "<BASE> /HELP"; blank-filled.
inline constexpr Field header_com_name{detail::text_offset(header_lines, 6, 34), 12};
inline constexpr Field header_run_name{detail::text_offset(header_lines, 7, 36), 8};
inline constexpr Field header_help_name{detail::text_offset(header_lines, 8, 33), 14};
inline constexpr std::string_view header_com_suffix = ".COM";
inline constexpr std::string_view header_help_suffix = " /HELP";
static_assert(header_lines[6].size() == 34 + 12 && detail::all_blank(header_lines[6].substr(34)));
static_assert(header_lines[7].size() == 36 + 8 && detail::all_blank(header_lines[7].substr(36)));
static_assert(header_lines[8].size() == 33 + 14 && detail::all_blank(header_lines[8].substr(33)));

inline constexpr std::array<uint8_t, header_size> header_template = detail::join_lines<header_size>(header_lines);

// The trailer. Its "<" continues the end marker's line; the line count
// field (6 places, decimal from its left end) stands blank in the template.
inline constexpr std::string_view contact_line = "For information about Moxlar please e-mail: ";
inline constexpr std::array<std::string_view, 5> trailer_lines = {
    "<",
    "END ....... You may remove this line and everything below it ...",
    "Lines in this program:       ",
    "Remaining data ignored but the file must not exceed 65,300 bytes",
    "For information about Moxlar please e-mail: moxlar@example.org",
};
static_assert(trailer_lines[4].substr(0, contact_line.size()) == contact_line &&
              trailer_lines[4].substr(contact_line.size()) == contact_address);
inline constexpr std::size_t trailer_size = detail::text_offset(trailer_lines, trailer_lines.size(), 0);
static_assert(trailer_size == 212 + contact_address.size());

inline constexpr Field trailer_line_count{detail::text_offset(trailer_lines, 2, 23), 6};
static_assert(trailer_lines[2].size() == 23 + 6 && detail::all_blank(trailer_lines[2].substr(23)));

inline constexpr std::array<uint8_t, trailer_size> trailer_template = detail::join_lines<trailer_size>(trailer_lines);

// --- Base name ------------------------------------------------------------------
// Places the base name may take: the header's 8-place field, and so all.
inline constexpr std::size_t base_name_places = 8;

// --- Failure steps --------------------------------------------------------------
// The digit behind "Error in MLT routine at #". Writes, the size taken at
// the end and the close carry no digit.
enum class MltStep : char {
    open_program = '1',  // open the picture program for reading
    create_mlt = '2',    // create the MLT text file
    read_program = '4',  // read the picture program back
    no_digit = '\0',     // write, seek to the end, close
};

}  // namespace text
