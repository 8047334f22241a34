// The hidden game of option "#": falling four-cell pieces in a well ten
// cells wide, on the 40-column colour text screen, which is also the board.
#pragma once

#include <cstdint>

#include "dos/dos.h"

namespace game {

// Plays one game, prints "You scored " and the score on the normal text
// screen and ends the process with exit code 0. Touches no file. Where no
// keyboard reaches the run, says so instead and ends with exit code 1.
[[noreturn]] void play_hidden_game(dos::Dos& dos);

// The board on the screen: walls, floor and well, in rows and columns of
// the 40 x 25 text screen.
namespace board {
inline constexpr uint8_t top_row = 2;      // also where new pieces start
inline constexpr uint8_t bottom_row = 22;  // the well's last row
inline constexpr uint8_t floor_row = 23;
inline constexpr uint8_t left_wall = 13;
inline constexpr uint8_t right_wall = 24;
inline constexpr uint8_t first_column = 14;  // the well: columns 14-23
inline constexpr uint8_t last_column = 23;
inline constexpr uint8_t start_column = 19;
inline constexpr uint8_t score_row = 3;
inline constexpr uint8_t score_column = 3;
}  // namespace board

// Cell attributes: the background colour is the cell's state.
namespace cell {
inline constexpr uint8_t empty = 0x00;
inline constexpr uint8_t landed = 0x20;   // green
inline constexpr uint8_t falling = 0x30;  // cyan
inline constexpr uint8_t wall = 0x40;     // red
inline constexpr uint8_t background_bits = 0xF0;
}  // namespace cell

}  // namespace game
