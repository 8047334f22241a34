// A decoded picture read row by row as it is meant to be seen: the Exif
// orientation (formats/exif.h) applied without a second copy of the
// picture. Rows that stand in the picture in order are handed out in
// place; the others are gathered, a band of rows at a time, so that a
// quarter turn reads each stored row in runs of a band's width instead of
// one pixel a row.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "formats/exif.h"

namespace jpegconv {

class TurnedPicture {
public:
    // Rows a band gathers: 16 pixels of 3 bytes are most of a cache line
    // of each stored row a quarter turn reads.
    static constexpr uint32_t band_rows = 16;

    // `pixels`: `width` x `height` pixels of `pixel_bytes` bytes each, rows
    // from the top, as stored.
    TurnedPicture(const uint8_t* pixels, uint32_t width, uint32_t height, unsigned pixel_bytes,
                  exif::Orientation orientation);

    // The picture as seen.
    uint32_t width() const { return seen_width_; }
    uint32_t height() const { return seen_height_; }
    // Takes the band buffer it needs; false when memory ran out.
    bool allocate();
    // Row `y` as seen, `width()` pixels; valid until the next call. Rows
    // are asked for from the top, in order.
    const uint8_t* row(uint32_t y);

private:
    void gather_band(uint32_t first);

    const uint8_t* pixels_;
    unsigned pixel_bytes_;
    uint32_t seen_width_, seen_height_;
    // Where seen pixel (x, y) stands: pixel start_ + x * across_ + y * down_
    // of the stored picture, counted in pixels.
    std::ptrdiff_t start_ = 0, across_ = 1, down_ = 0;
    std::unique_ptr<uint8_t[]> band_;  // band_rows gathered rows; none when rows stand in place
    uint32_t band_first_ = 0, band_count_ = 0;
};

}  // namespace jpegconv
