// Resampling a palette picture to another size with a separable filter:
// every output pixel is a weighted average over the source pixels under the
// filter (widened by the reduction factor when shrinking), never one picked
// pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "children/scaler/hsi_reader.h"

namespace scaler {

enum class Filter {
    box,      // area averaging: each output pixel the mean of the source area it covers
    lanczos3  // windowed sinc over three lobes: sharper, a little ringing
};

struct RgbaPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // 4 bytes a pixel, alpha 255
};

// The picture's colours at the new size (both sides at least 1).
RgbaPicture resample(const PalettePicture& picture, uint32_t width, uint32_t height, Filter filter);

}  // namespace scaler
