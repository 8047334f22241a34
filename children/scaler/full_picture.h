// The full picture behind a reduced HSI file. The converter reduces a large
// picture by keeping single pixels before it writes the HSI file; scaling
// from what it kept would pass that loss on. When the converter's raw
// picture file ("MXLR-RAW.$$$", its scratch file beside the HSI file in our
// current folder) holds the picture the HSI file was sampled from, we scale
// from that instead. Nothing is taken on trust: the palette and every pixel
// of the HSI file must be what the converter's reduction of that raw picture
// gives, or the HSI file is used as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "children/scaler/hsi_reader.h"

namespace scaler {

inline constexpr char raw_picture_file[] = "MXLR-RAW.$$$";
// Larger raw pictures are not looked at (their HSI file is used as it is).
inline constexpr std::size_t max_full_pixels = std::size_t{4096} * 4096;

// How many bytes of the raw picture file the check needs at most (its
// header block and the first image's pixels); 0 when it cannot be used.
std::size_t raw_bytes_needed(std::span<const uint8_t> raw_header_block);

// The raw picture at full size with the HSI file's palette, when `hsi` is
// the converter's reduction of it; empty otherwise.
std::optional<PalettePicture> full_picture_behind(const PalettePicture& hsi, std::span<const uint8_t> raw_file);

}  // namespace scaler
