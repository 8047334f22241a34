// The uuencoder: option -u writes any file as a UUE text file in the
// published uuencoding format (a grave accent for a zero value), behind a
// header of our own. Called by source intake in place of a conversion.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "run/run_state.h"

namespace text {

namespace uue {

// Source bytes per full data line, and the characters of one such line
// (length character, 60 data characters, CR LF).
inline constexpr std::size_t bytes_per_line = 45;
inline constexpr std::size_t full_line_size = 1 + bytes_per_line / 3 * 4 + 2;  // 63

// The source is read in pieces of this size: a multiple of 3, so no group
// of three bytes is split between two reads, and a line runs on across reads.
inline constexpr uint16_t read_piece_size = 21000;
static_assert(read_piece_size % 3 == 0);

// The section line names the file in a field of 14 places, padded with
// blanks and closed by "<" and the converter's version (the project's, from
// the build).
inline constexpr std::size_t section_name_field = 14;
inline constexpr std::string_view section_line_start = "section 1 of 1 of file ";
inline constexpr std::string_view section_line_end = "< uuencoded by MOXLAR V" MOXLAR_VERSION " >";
inline constexpr std::string_view begin_line_start = "begin 644 ";
inline constexpr std::string_view end_lines = "`\r\nend\r\n";

// The printable character for a 6-bit value: 32 + value, a zero as "`".
inline constexpr uint8_t character_of(uint8_t value) { return value == 0 ? '`' : static_cast<uint8_t>(32 + value); }

// The name the header carries: base name and extension with A-Z in lower case.
std::string header_name(std::string_view base, std::string_view extension);

// The three header lines (section line, empty line, begin line), CR LF each.
std::string header_lines(std::string_view name);

// Encodes 1..45 bytes as one data line with its length character and CR LF
// into `line`; returns the line's length.
std::size_t encode_line(const uint8_t* bytes, std::size_t count, uint8_t* line);

}  // namespace uue

// Option -u: writes the UUE file (output path + base name + ".UUE") of the
// source as named. Ends the run itself: exit code 0 when done, 255 on the
// failures it reports; a refused overwrite ends through ask_yes_no.
[[noreturn]] void uuencode_file(run::Run& run);

}  // namespace text
