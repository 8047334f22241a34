/*
 * Checks whether the converter's raw picture is what a reduced HSI file was sampled from, and if
 * so returns it at full size. raw_bytes_needed bounds how much of the raw file is read.
 * full_picture_behind repeats the reduction the converter made, using hsi::reduction_for, and
 * compares every palette byte and kept pixel. On any mismatch it returns nothing, and the caller
 * keeps the HSI picture.
 */
#include "children/scaler/full_picture.h"

#include <algorithm>

#include "formats/raw_picture.h"
#include "formats/hsi_reduction.h"

namespace scaler {

namespace {

// The raw palette holds 6-bit values; the converter writes them times 4.
constexpr uint8_t palette_scale = 4;

}  // namespace

std::size_t raw_bytes_needed(std::span<const uint8_t> raw_header_block) {
    // Returns 0 for a short header block or for more than max_full_pixels pixels. Otherwise it
    // returns the pixel offset plus width x height, so 640 x 480 needs the offset plus 307200
    // bytes.
    if (raw_header_block.size() < raw_picture::header_block_size) return 0;
    const std::size_t width = formats::le16(raw_header_block.data(), raw_picture::screen_width);
    const std::size_t height = formats::le16(raw_header_block.data(), raw_picture::screen_height);
    if (width * height > max_full_pixels) return 0;
    return raw_picture::pixels + width * height;
}

std::optional<PalettePicture> full_picture_behind(const PalettePicture& hsi, std::span<const uint8_t> raw_file) {
    const std::size_t needed = raw_bytes_needed(raw_file);
    if (needed == 0 || raw_file.size() < needed) return std::nullopt;
    const uint8_t* raw = raw_file.data();
    const uint32_t width = formats::le16(raw, raw_picture::screen_width);
    const uint32_t height = formats::le16(raw, raw_picture::screen_height);
    // A picture too small to need reduction went into the HSI file whole, so there is nothing
    // better behind it.
    if (!hsi::needs_reduction(width, height)) return std::nullopt;
    std::optional<hsi::Reduction> reduction = hsi::reduction_for(width, height);
    // The reduction must produce exactly the HSI file's sides, or the two pictures are not
    // related.
    if (!reduction || reduction->width != hsi.width || reduction->height != hsi.height) return std::nullopt;

    // Each raw 6-bit value times 4, kept to 8 bits, must equal the HSI byte; for example, raw 63
    // must match 252.
    for (std::size_t i = 0; i < raw_picture::palette_size; ++i)
        if (static_cast<uint8_t>(raw[raw_picture::palette + i] * palette_scale) != hsi.palette[i]) return std::nullopt;
    const uint8_t* pixels = raw + raw_picture::pixels;
    // For each kept pixel (i, j), the raw pixel at the reduction's source column and source row
    // must hold the same index.
    for (uint32_t j = 0; j < hsi.height; ++j) {
        const uint8_t* row = pixels + std::size_t{reduction->source_row(j)} * width;
        const uint8_t* kept = hsi.pixels.data() + std::size_t{j} * hsi.width;
        for (uint32_t i = 0; i < hsi.width; ++i)
            if (row[reduction->source_column(i)] != kept[i]) return std::nullopt;
    }

    PalettePicture full;
    // The sides came from 16-bit fields, so these casts lose nothing; the HSI palette was just
    // shown to equal the raw one.
    full.width = static_cast<uint16_t>(width);
    full.height = static_cast<uint16_t>(height);
    full.palette = hsi.palette;
    full.pixels.assign(pixels, pixels + std::size_t{width} * height);
    return full;
}

}  // namespace scaler
