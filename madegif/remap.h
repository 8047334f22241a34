// A large picture remapped to a palette found for it, with Floyd-Steinberg
// dithering that is damped where the picture is busy: at edges dithering
// makes ragged lines, and noisy areas dither themselves. Called by the
// quantizer (quantize.cpp) for each band of a large picture.
#pragma once

#include <cstdint>

#include "madegif/rgba_picture.h"

namespace madegif {

// Rows [first, end) of `picture` remapped to `palette` (`colours` entries
// of red, green, blue; 1 to 256) into the same rows of `pixels` (one index
// a pixel, `picture.width` a row). Alpha is not looked at. The band is
// worked alone: what it writes depends on its rows and the palette only.
void remap_dithered(const RgbaPicture& picture, uint32_t first, uint32_t end, const uint8_t* palette, unsigned colours,
                    uint8_t* pixels);

}  // namespace madegif
