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

// The MLT program for `program`: the embedded bootstrap block with the base
// name and the size field written in, the encoded text and the end marker,
// followed by `after_marker` (what an MLT file may carry behind '~').
std::vector<uint8_t> mlt_program(std::span<const uint8_t> program, std::size_t line_pairs,
                                 std::string_view base_name = "PICTURE", std::string_view after_marker = "");

// Reproducible bytes of every value, for program images.
std::vector<uint8_t> random_bytes(std::size_t count, uint32_t seed);

}  // namespace bootstrap_test
