// The picture of mode 13h as a monitor shows it: 320 x 200 pixels stretched
// to the 4:3 shape of the screen, the overscan colour around it, the DAC as
// the palette. The window and the terminal screen both draw from this.
#pragma once

#include <cstdint>
#include <vector>

#include "dos/vga_state.h"

namespace dos {

// A frame of `width` x `height` pixels with the picture at (left, top).
struct PictureFrame {
    int width = 0;
    int height = 0;
    int left = 0;
    int top = 0;
    int picture_width = 0;
    int picture_height = 0;
};

// The window's frame at a whole-number scale: the picture 320 x 240 times
// the scale, a border of 8 times the scale on every side.
PictureFrame window_frame(int scale);
inline constexpr int window_border_per_scale = 8;

// The largest scale, 1 to 4, whose window takes at most 85% of a display
// of this size.
int window_scale_for(int display_width, int display_height);

// A terminal of `columns` x `rows` cells drawn with half blocks, so its
// pixels are `columns` x 2 `rows`, about square: the largest 4:3 picture
// that leaves at least 2 columns and 2 half rows of border, centred.
PictureFrame terminal_frame(int columns, int rows);

// A DAC register as 0xRRGGBB.
uint32_t dac_colour(const VgaState& state, uint8_t index);

// The frame's pixels as 0xRRGGBB, row after row. Each frame pixel shows the
// video memory pixel under its centre: column (2x + 1) x 320 / (2 width).
void render_graphics(const VgaState& state, const PictureFrame& frame, std::vector<uint32_t>& pixels);

}  // namespace dos
