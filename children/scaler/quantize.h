// Re-quantizing a scaled picture to at most 256 colours with dithering,
// through libimagequant.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "children/scaler/resample.h"

namespace scaler {

struct QuantizedPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::array<uint8_t, 768> palette{};  // 256 x (red, green, blue); unused entries black
    uint16_t colours = 0;                // entries in use
    std::vector<uint8_t> pixels;
};

// What the option letter of the command line sets: libimagequant's speed,
// 1 (slowest, best palette) to 10.
struct QuantizeEffort {
    int speed;
};
QuantizeEffort effort_of_letter(char letter);

// The picture in at most 256 colours, Floyd-Steinberg dithered (fully:
// libimagequant itself eases the dithering along edges). Empty when the
// library fails.
std::optional<QuantizedPicture> quantize(const RgbaPicture& picture, QuantizeEffort effort);

}  // namespace scaler
