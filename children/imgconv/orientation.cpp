/*
 * Builds a new buffer in shown order. For each shown position it computes the stored position and
 * copies `pixel_bytes` bytes from there. Sideways orientations swap the shown width and height.
 * Upright returns the input vector as it is.
 */
#include "children/imgconv/orientation.h"

#include <cstring>

namespace imgconv {

std::vector<uint8_t> orient(std::vector<uint8_t>&& pixels, uint32_t width, uint32_t height, std::size_t pixel_bytes,
                            exif::Orientation orientation) {
    using exif::Orientation;
    if (orientation == Orientation::upright) return std::move(pixels);
    const bool sideways = exif::swaps_sides(orientation);
    // Example: stored 3×2 turned_right is shown 2×3, and shown (0,0) takes stored (0, 2-1-0) =
    // (0,1), the bottom-left pixel.
    const std::size_t shown_width = sideways ? height : width, shown_height = sideways ? width : height;
    // The pixel count is unchanged by any orientation, so the output is the input's size.
    std::vector<uint8_t> shown(pixels.size());
    for (std::size_t y = 0; y < shown_height; ++y) {
        for (std::size_t x = 0; x < shown_width; ++x) {
            // The stored pixel shown at (x, y).
            std::size_t sx = 0, sy = 0;
            switch (orientation) {
            case Orientation::upright: sx = x, sy = y; break;
            case Orientation::mirrored: sx = width - 1 - x, sy = y; break;
            case Orientation::upside_down: sx = width - 1 - x, sy = height - 1 - y; break;
            case Orientation::flipped: sx = x, sy = height - 1 - y; break;
            case Orientation::transposed: sx = y, sy = x; break;
            case Orientation::turned_right: sx = y, sy = height - 1 - x; break;
            case Orientation::transversed: sx = width - 1 - y, sy = height - 1 - x; break;
            case Orientation::turned_left: sx = width - 1 - y, sy = x; break;
            }
            // The source index uses the stored width and the destination index the shown width;
            // for sideways cases the two differ.
            std::memcpy(&shown[(y * shown_width + x) * pixel_bytes], &pixels[(sy * width + sx) * pixel_bytes],
                        pixel_bytes);
        }
    }
    return shown;
}

}  // namespace imgconv
