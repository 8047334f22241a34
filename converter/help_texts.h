// The fixed texts of the help screen and of the detailed per-option help,
// in code page 437, each line without its CR LF.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace converter::help {

inline constexpr std::size_t screen_line_count = 19;
inline constexpr std::size_t screen_width = 79;  // frame lines; TAB lines reach it on 8-column stops

// The help screen: a double-line box of 18 lines.
const std::array<std::string, screen_line_count>& screen_lines();

// The small single-line box printed above a detailed text.
const std::array<std::string, 3>& option_box_lines();

// The detailed text of an option letter (already folded to lower case), or
// nullptr when the letter has none.
const std::vector<std::string>* option_text(uint8_t letter);

}  // namespace converter::help
