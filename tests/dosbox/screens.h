// What a picture program is expected to leave on the screen, for the
// DOSBox tests to compare a dump of video memory against.
#pragma once

#include <cstdint>
#include <vector>

namespace dosbox {

// The screen a picture of at most 320 x 200 gives: centred across the
// screen (an odd margin's extra column on the right), at the top, the rest
// in the border colour, and the mark in the highlight colour.
std::vector<uint8_t> centred_screen(int width, int height, const std::vector<uint8_t>& pixels, uint8_t border,
                                    uint8_t highlight);

}  // namespace dosbox
