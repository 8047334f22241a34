// The mark: a one-pixel frame near the bottom right corner of every picture
// program, with the word "MOXLAR" inside, stamped in the highlight colour.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "viewer/stub_layout.h"

namespace picture {

// The frame's box in the 320 x 200 framed picture.
inline constexpr uint16_t mark_top_row = 181;
inline constexpr uint16_t mark_bottom_row = 193;
inline constexpr uint16_t mark_left_column = 251;
inline constexpr uint16_t mark_right_column = 309;
// The word lies inside this box.
inline constexpr uint16_t mark_word_top_row = 183;
inline constexpr uint16_t mark_word_bottom_row = 191;
inline constexpr uint16_t mark_word_left_column = 254;
inline constexpr uint16_t mark_word_right_column = 306;

using viewer::mark_start_position;

// Frame positions (row x 320 + column) of every mark pixel, ascending.
std::span<const uint16_t> mark_table();

// The mark as one conversion places it: the table moved up by the bottom
// crop, entries above the frame dropped.
struct MarkPositions {
    std::array<uint16_t, 512> positions{};
    uint16_t count = 0;
    uint16_t start = 0;  // no position lies below it
};

MarkPositions place_mark(uint16_t bottom_crop_offset);

}  // namespace picture
