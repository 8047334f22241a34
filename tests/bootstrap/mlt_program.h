// Test-side MLT programs: an encoder written from the encoding rule alone
// (independent of text::encode_text) and the MLT program around it, the
// bootstrap block with its fields filled, the encoded text and '~'.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bootstrap_test {

// Character pairs of 13 bits each, `line_pairs` pairs to a line (CR LF after
// every full line), then '~'. Padding bits are zero.
std::string encode_pairs(std::span<const uint8_t> program, std::size_t line_pairs);

// The value of the check field for `program`: with n and the values of all
// pairs it adds up to a multiple of 8192.
unsigned check_value(std::span<const uint8_t> program);

// The MLT program for `program`: the embedded bootstrap block with the base
// name, the check field and the size field written in, the encoded text and the end marker,
// followed by `after_marker` (what an MLT file may carry behind '~').
std::vector<uint8_t> mlt_program(std::span<const uint8_t> program, std::size_t line_pairs,
                                 std::string_view base_name = "PICTURE", std::string_view after_marker = "");

// Line ends as a mail path or an editor leaves them.
enum class LineEnds {
    crlf,   // as written
    lf,     // a Unix or macOS reader or editor
    cr,     // older Mac tools
    mixed,  // a reader that converted some lines only: CR LF, LF, CR by turns
};
const char* line_ends_name(LineEnds ends);
inline constexpr LineEnds every_line_end[] = {LineEnds::crlf, LineEnds::lf, LineEnds::cr, LineEnds::mixed};

// `bytes` (written with CR LF) with every CR LF replaced as `ends` says.
std::vector<uint8_t> with_line_ends(const std::vector<uint8_t>& bytes, LineEnds ends);

// Damage an MLT program suffers in transit, applied to its encoded text
// (behind the bootstrap block) or its fields.
struct Damage {
    const char* name;
    std::vector<uint8_t> (*apply)(std::vector<uint8_t> mlt);
};
// Every damage the bootstrap block must refuse: a lost line, a doubled
// line, a character changed to one outside the alphabet ('|', DEL, an
// 8-bit letter, a blank) or inside it, two characters of a pair swapped, a
// cut-off end, and a changed size or check field.
const std::vector<Damage>& damages();

// The bootstrap block's message for a damaged text, as a DOS program prints it.
inline constexpr std::string_view damaged_message = "Damaged MLT text: ask for a new copy\r\n";

// Reproducible bytes of every value, for program images.
std::vector<uint8_t> random_bytes(std::size_t count, uint32_t seed);

}  // namespace bootstrap_test
