// The MLT bootstrap block: seven lines of 64 printable characters (each with
// CR LF) that DOS runs as machine code and that check and rebuild the picture
// program from the encoded text below them.
#pragma once

#include <cstddef>

namespace text {
extern const unsigned char bootstrap_block[];
extern const std::size_t bootstrap_block_size;

inline constexpr std::size_t bootstrap_size = 462;
inline constexpr std::size_t bootstrap_line_size = 66;  // 64 characters, CR, LF
// Line 2, columns 47-59: the base name over '>' fillers; '<' at column 46.
inline constexpr std::size_t bootstrap_name_field = 1 * bootstrap_line_size + 47;
inline constexpr std::size_t bootstrap_name_field_size = 13;
// Line 7, columns 57-58: the check value as one character pair (see
// mlt_check_value in text/mlt.h).
inline constexpr std::size_t bootstrap_check_field = 6 * bootstrap_line_size + 57;
inline constexpr std::size_t bootstrap_check_field_size = 2;
// Line 7, columns 59-62: the program length in four hex digits; '<' at 63.
inline constexpr std::size_t bootstrap_size_field = 6 * bootstrap_line_size + 59;
inline constexpr std::size_t bootstrap_size_field_size = 4;
}  // namespace text
