// The walk through the stored picture for each orientation, and the band
// gathering.
#include "children/jpegconv/turned_picture.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace jpegconv {

TurnedPicture::TurnedPicture(const uint8_t* pixels, uint32_t width, uint32_t height, unsigned pixel_bytes,
                             exif::Orientation orientation)
    : pixels_(pixels), pixel_bytes_(pixel_bytes) {
    using exif::Orientation;
    const auto w = static_cast<std::ptrdiff_t>(width), h = static_cast<std::ptrdiff_t>(height);
    const std::ptrdiff_t last_column = w - 1, last_row = (h - 1) * w;
    // Seen (x, y) against stored (column, row), for a stored picture of
    // w x h: the first seen row runs along the stored row or column the
    // tag puts at the top.
    switch (orientation) {
    case Orientation::upright: start_ = 0, across_ = 1, down_ = w; break;
    case Orientation::mirrored: start_ = last_column, across_ = -1, down_ = w; break;
    case Orientation::upside_down: start_ = last_row + last_column, across_ = -1, down_ = -w; break;
    case Orientation::flipped: start_ = last_row, across_ = 1, down_ = -w; break;
    case Orientation::transposed: start_ = 0, across_ = w, down_ = 1; break;
    case Orientation::turned_right: start_ = last_row, across_ = -w, down_ = 1; break;
    case Orientation::transversed: start_ = last_row + last_column, across_ = -w, down_ = -1; break;
    case Orientation::turned_left: start_ = last_column, across_ = w, down_ = -1; break;
    }
    const bool swapped = exif::swaps_sides(orientation);
    seen_width_ = swapped ? height : width;
    seen_height_ = swapped ? width : height;
}

bool TurnedPicture::allocate() {
    if (across_ == 1) return true;  // every row stands in place
    band_.reset(new (std::nothrow) uint8_t[std::size_t{band_rows} * seen_width_ * pixel_bytes_]);
    return band_ != nullptr;
}

const uint8_t* TurnedPicture::row(uint32_t y) {
    if (across_ == 1)
        return pixels_ + (start_ + static_cast<std::ptrdiff_t>(y) * down_) * static_cast<std::ptrdiff_t>(pixel_bytes_);
    if (y < band_first_ || y >= band_first_ + band_count_) gather_band(y);
    return band_.get() + std::size_t{y - band_first_} * seen_width_ * pixel_bytes_;
}

// Rows `first` on into the band. Across a seen row the stored picture is
// read in steps of `across_`; so the loop runs along the seen rows' starts
// (steps of `down_`) inside, where a quarter turn reads neighbouring bytes.
void TurnedPicture::gather_band(uint32_t first) {
    band_first_ = first;
    band_count_ = std::min(band_rows, seen_height_ - first);
    const std::size_t bytes = pixel_bytes_;
    const std::size_t row_bytes = std::size_t{seen_width_} * bytes;
    for (uint32_t x = 0; x < seen_width_; ++x) {
        const uint8_t* from =
            pixels_ + (start_ + static_cast<std::ptrdiff_t>(x) * across_ + static_cast<std::ptrdiff_t>(first) * down_) *
                          static_cast<std::ptrdiff_t>(bytes);
        uint8_t* to = band_.get() + x * bytes;
        const std::ptrdiff_t step = down_ * static_cast<std::ptrdiff_t>(bytes);
        if (bytes == 3) {
            for (uint32_t r = 0; r < band_count_; ++r, from += step, to += row_bytes) std::memcpy(to, from, 3);
        } else {
            for (uint32_t r = 0; r < band_count_; ++r, from += step, to += row_bytes) std::memcpy(to, from, bytes);
        }
    }
}

}  // namespace jpegconv
