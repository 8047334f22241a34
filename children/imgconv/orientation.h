// Stored pixels turned upright as their Exif orientation says (read by
// formats/exif.h from a WebP's Exif chunk, or a TIFF's Orientation tag).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "formats/exif.h"

namespace imgconv {

// The stored `width` x `height` pixels of `pixel_bytes` bytes each, shown
// as `orientation` says (rows top to bottom).
std::vector<uint8_t> orient(std::vector<uint8_t>&& pixels, uint32_t width, uint32_t height, std::size_t pixel_bytes,
                            exif::Orientation orientation);

}  // namespace imgconv
