// The Exif orientation of a picture (1 upright, 2-8 mirrored and/or turned
// as the stored rows are to be shown) and turning stored pixels upright.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace imgconv {

inline constexpr uint16_t upright = 1;
inline constexpr uint16_t largest_orientation = 8;

// The Orientation tag of an Exif block (a TIFF structure, with or without
// the "Exif\0\0" before it), 1 when it has none or an invalid one. Every
// offset is checked against the block.
uint16_t exif_orientation(std::span<const uint8_t> exif);

// Whether an orientation exchanges the picture's sides (5 to 8).
bool turns_sideways(uint16_t orientation);

// The stored `width` x `height` pixels of `pixel_bytes` bytes each, shown
// as `orientation` says (rows top to bottom). An orientation outside 1-8
// leaves them as they are.
std::vector<uint8_t> orient(std::vector<uint8_t>&& pixels, uint32_t width, uint32_t height, std::size_t pixel_bytes,
                            uint16_t orientation);

}  // namespace imgconv
