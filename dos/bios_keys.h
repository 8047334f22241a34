// BIOS keyboard words, host-free: the scan codes of the keys the programs
// read (a key word is the scan code in the high byte, the character in the
// low byte, as INT 16h gives it), and the keys of bytes typed on a host
// keyboard or terminal. The POSIX keyboard and the preview window use them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "dos/dos.h"

namespace dos {

// Scan codes of a US keyboard (the high byte of a key word).
inline constexpr uint8_t scan_escape = 0x01;
inline constexpr uint8_t scan_digit_row = 0x02;  // "1", the first key of the row
inline constexpr uint8_t scan_backspace = 0x0E;
inline constexpr uint8_t scan_tab = 0x0F;
inline constexpr uint8_t scan_top_row = 0x10;  // "q"
inline constexpr uint8_t scan_enter = 0x1C;
inline constexpr uint8_t scan_home_row = 0x1E;    // "a"
inline constexpr uint8_t scan_bottom_row = 0x2B;  // "\", then "z"
inline constexpr uint8_t scan_space = 0x39;
inline constexpr uint8_t scan_f1 = 0x3B;  // F1-F10 in a row
inline constexpr uint8_t scan_home = 0x47;
inline constexpr uint8_t scan_up = 0x48;
inline constexpr uint8_t scan_page_up = 0x49;
inline constexpr uint8_t scan_left = 0x4B;
inline constexpr uint8_t scan_right = 0x4D;
inline constexpr uint8_t scan_end = 0x4F;
inline constexpr uint8_t scan_down = 0x50;
inline constexpr uint8_t scan_page_down = 0x51;
inline constexpr uint8_t scan_insert = 0x52;
inline constexpr uint8_t scan_delete = 0x53;
inline constexpr uint8_t scan_f11 = 0x85;
inline constexpr uint8_t scan_f12 = 0x86;

inline constexpr uint8_t character_escape = 0x1B;
inline constexpr uint8_t character_backspace = 0x08;
inline constexpr uint8_t character_delete = 0x7F;  // what a terminal sends for Backspace

// The key word of a scan code and the character it gives (0: none, as for
// the cursor block).
constexpr KeyWord key_word(uint8_t scan, uint8_t character = 0) { return static_cast<KeyWord>(scan << 8 | character); }

inline constexpr KeyWord key_escape = key_word(scan_escape, character_escape);
inline constexpr KeyWord key_enter = key_word(scan_enter, '\r');

// BIOS keyboard word (scan code high, character low) of a typed character,
// for a US keyboard layout; scan code 0 where none applies.
KeyWord key_word_of(uint8_t character);

// Key words of bytes read from the keyboard. From a terminal, the escape
// sequences of the cursor block (ESC [ A and so on) become their BIOS scan
// codes and unknown sequences are dropped; a lone ESC is the Escape key.
std::vector<KeyWord> keys_of_input(std::string_view bytes, bool from_terminal);

}  // namespace dos
