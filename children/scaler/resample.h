// Resampling a palette picture to another size with a separable filter:
// every output pixel is a weighted average over the source pixels under the
// filter (widened by the reduction factor when shrinking), never one picked
// pixel.
#pragma once

#include <cstdint>
#include <vector>

#include "madegif/rgba_picture.h"
#include "children/scaler/hsi_reader.h"

namespace scaler {

enum class Filter {
    box,      // area averaging: each output pixel the mean of the source area it covers
    mitchell  // the Mitchell-Netravali cubic (B = C = 1/3) over twice that area: sharper
              // edges without visible ringing (ImageMagick's choice for palette pictures)
};

// 4 bytes a pixel, alpha 255.
using madegif::RgbaPicture;

// The picture's colours at the new size (both sides at least 1).
RgbaPicture resample(const PalettePicture& picture, uint32_t width, uint32_t height, Filter filter);

}  // namespace scaler
