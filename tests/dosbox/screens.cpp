#include "tests/dosbox/screens.h"

#include <algorithm>

#include "picture/mark.h"

namespace dosbox {

std::vector<uint8_t> centred_screen(int width, int height, const std::vector<uint8_t>& pixels, uint8_t border,
                                    uint8_t highlight) {
    std::vector<uint8_t> screen(64000, border);
    const int left = (320 - width) / 2;
    for (int y = 0; y < height; ++y) std::copy_n(pixels.begin() + y * width, width, screen.begin() + 320 * y + left);
    for (uint16_t position : picture::mark_table()) screen[position] = highlight;
    return screen;
}

}  // namespace dosbox
