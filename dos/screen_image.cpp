// The mode 13h picture in a frame (see screen_image.h).
#include "dos/screen_image.h"

#include <algorithm>

#include "formats/vga_dac.h"

namespace dos {

namespace {
constexpr int aspect_width = 4;
constexpr int aspect_height = 3;
// Rows of the 4:3 picture at scale 1 are 320 x 3 / 4 = 240, so the 200 memory rows are stretched
// by 6/5.
constexpr int unit_picture_height = VgaState::graphics_width * aspect_height / aspect_width;  // 240
constexpr int max_window_scale = 4;
constexpr int terminal_border = 2;
}  // namespace

// At scale 2 the picture is 640 x 480 and the border 16, so the frame is 672 x 512 with the
// picture at (16, 16).
PictureFrame window_frame(int scale) {
    PictureFrame frame;
    int border = window_border_per_scale * scale;
    frame.picture_width = VgaState::graphics_width * scale;
    frame.picture_height = unit_picture_height * scale;
    frame.left = frame.top = border;
    frame.width = frame.picture_width + 2 * border;
    frame.height = frame.picture_height + 2 * border;
    return frame;
}

int window_scale_for(int display_width, int display_height) {
    int scale = max_window_scale;
    while (scale > 1) {
        PictureFrame frame = window_frame(scale);
        // Tests 85% of the display in whole numbers. On 1920 x 1080, scale 4 needs 1344 x 1024 and
        // 102400 > 91800 fails, while scale 3 needs 1008 x 768 and passes. Scale 1 is returned
        // without the test, even when it does not fit.
        if (frame.width * 100 <= display_width * 85 && frame.height * 100 <= display_height * 85) break;
        --scale;
    }
    return scale;
}

// On 80 x 24 cells the frame is 80 x 48 and the room 76 x 44; the height is min(44, 57) = 44, the
// width 44 x 4 / 3 = 58, and the picture sits at (11, 2). The clamps to 1 keep every size positive
// for a zero or tiny terminal.
PictureFrame terminal_frame(int columns, int rows) {
    PictureFrame frame;
    frame.width = std::max(columns, 1);
    frame.height = 2 * std::max(rows, 1);
    int room_width = std::max(frame.width - 2 * terminal_border, 1);
    int room_height = std::max(frame.height - 2 * terminal_border, 1);
    frame.picture_height = std::max(std::min(room_height, room_width * aspect_height / aspect_width), 1);
    frame.picture_width = std::max(frame.picture_height * aspect_width / aspect_height, 1);
    frame.left = (frame.width - frame.picture_width) / 2;
    frame.top = (frame.height - frame.picture_height) / 2;
    return frame;
}

uint32_t dac_colour(const VgaState& state, uint8_t index) {
    const uint8_t* entry = state.dac().data() + 3 * index;
    return uint32_t{vga_dac::to_8bit(entry[0])} << 16 | uint32_t{vga_dac::to_8bit(entry[1])} << 8 |
           vga_dac::to_8bit(entry[2]);
}

void render_graphics(const VgaState& state, const PictureFrame& frame, std::vector<uint32_t>& pixels) {
    std::array<uint32_t, 256> palette;
    // Converting all 256 registers once turns each pixel into a table lookup. The frame starts
    // filled with the overscan colour, and the part outside the picture keeps it as the border.
    for (int i = 0; i < 256; ++i) palette[static_cast<std::size_t>(i)] = dac_colour(state, static_cast<uint8_t>(i));
    pixels.assign(static_cast<std::size_t>(frame.width) * static_cast<std::size_t>(frame.height),
                  palette[state.overscan()]);

    // The video memory column and row under the centre of each frame pixel.
    std::vector<int> source_column(static_cast<std::size_t>(frame.picture_width));
    // For a width of 640, x = 0 and 1 read column 0, x = 2 reads column 1, and x = 639 reads 1279
    // x 320 / 1280 = 319, so the index stays below 320.
    for (int x = 0; x < frame.picture_width; ++x)
        source_column[static_cast<std::size_t>(x)] = (2 * x + 1) * VgaState::graphics_width / (2 * frame.picture_width);
    const uint8_t* memory = state.memory();
    for (int y = 0; y < frame.picture_height; ++y) {
        int frame_row = frame.top + y;
        if (frame_row < 0 || frame_row >= frame.height) continue;
        int source_row = (2 * y + 1) * VgaState::graphics_height / (2 * frame.picture_height);
        const uint8_t* line = memory + source_row * VgaState::graphics_width;
        uint32_t* out = pixels.data() + static_cast<std::size_t>(frame_row) * static_cast<std::size_t>(frame.width);
        for (int x = 0; x < frame.picture_width; ++x) {
            int frame_column = frame.left + x;
            if (frame_column >= 0 && frame_column < frame.width)
                out[frame_column] = palette[line[source_column[static_cast<std::size_t>(x)]]];
        }
    }
}

}  // namespace dos
