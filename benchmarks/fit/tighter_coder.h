// A tighter LZW coder for the benchmark: the same pixels in a stream that
// any reader following the viewer's decoding rule expands to the same
// screen, made shorter in the two ways the rule leaves open to a coder.
//   - Flexible parsing: at each string, a shorter prefix of the longest
//     match is taken when that makes it and the string after it longer
//     together (one step of look-ahead). Every prefix of a string in the
//     table is in the table, so any length is a code.
//   - Clear codes where they pay: a block (a fresh table up to its clear
//     code) may end at any string, not only once the table is full. The
//     bits of a block depend only on its number of codes (the widths step
//     at 512, 1,024 and 2,048 entries), so the ends are chosen by a search
//     over every half row: the least bits up to each half row with a clear
//     code there, from every earlier half row that can reach it within a
//     block or two.
// The greedy coder's own block ends are among the choices only at half
// rows, so on some pictures it may come out longer than the greedy stream.
// The benchmark uses it to measure what --fit would gain by coding tighter
// before changing any pixel; the stream is there to be read back.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace fit_benchmark {

// The tighter stream of these pixels (at least one).
std::vector<uint8_t> tighter_stream(std::span<const uint8_t> pixels);

}  // namespace fit_benchmark
