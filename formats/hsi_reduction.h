// How the converter reduces a large decoded picture before it goes into the
// HSI file: by sampling single pixels, to at most 640 x 480. One definition
// for the converter, which samples this way, and for our scaling program,
// which recognises such a reduction to scale from the full picture instead.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

namespace hsi {

// Pictures larger than this are reduced.
inline constexpr uint32_t largest_width = 640;
inline constexpr uint32_t largest_height = 480;
// The factor f in per cent: the smaller of these over the sides.
inline constexpr uint32_t width_percent_base = 64000;
inline constexpr uint32_t height_percent_base = 48000;
// Reduced sides this close to the limits are widened to them.
inline constexpr uint32_t widen_above = 620;
inline constexpr uint32_t heighten_above = 460;
inline constexpr uint32_t percent = 100;

struct Reduction {
    uint32_t factor;       // f, per cent
    uint32_t width;        // W1
    uint32_t height;       // H1
    uint32_t column_step;  // in units of 1/f source pixel
    uint32_t row_step;

    // The source column and row that output pixel (i, j) is taken from.
    uint32_t source_column(uint32_t i) const { return i * column_step / factor; }
    uint32_t source_row(uint32_t j) const { return j * row_step / factor; }
};

inline bool needs_reduction(uint32_t width, uint32_t height) {
    return width > largest_width || height > largest_height;
}

// The reduction of a picture that needs one; empty when f comes out as 0
// (a side above 64,000 or 48,000) or a side is 0. A reduced side that would
// vanish keeps one pixel.
inline std::optional<Reduction> reduction_for(uint32_t width, uint32_t height) {
    if (width == 0 || height == 0) return std::nullopt;
    Reduction r{};
    r.factor = std::min(width_percent_base / width, height_percent_base / height);
    if (r.factor == 0) return std::nullopt;
    r.width = width * r.factor / percent;
    if (r.width > widen_above) r.width = largest_width;
    r.height = height * r.factor / percent;
    if (r.height > heighten_above) r.height = largest_height;
    r.width = std::max<uint32_t>(r.width, 1);
    r.height = std::max<uint32_t>(r.height, 1);
    r.row_step = height * r.factor / r.height;
    r.column_step = width * r.factor / r.width;
    return r;
}

}  // namespace hsi
