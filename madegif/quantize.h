// From full colour to a palette of at most 256 colours: the picture's own
// colours when it has no more, else libimagequant's palette with
// Floyd-Steinberg dithering.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "madegif/rgba_picture.h"

namespace madegif {

inline constexpr unsigned max_colours = 256;

struct QuantizedPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::array<uint8_t, 3 * max_colours> palette{};  // (red, green, blue) per entry; unused entries black
    uint16_t colours = 0;                            // entries in use
    std::vector<uint8_t> pixels;                     // width x height indexes
};

// libimagequant's speed, 1 (slowest, best palette) to 10.
struct QuantizeEffort {
    int speed;
};

// The picture in at most 256 colours, Floyd-Steinberg dithered (fully:
// libimagequant itself eases the dithering along edges). A large picture
// (262,144 pixels or more) has its palette searched on a sample and is
// dithered by our own remapping (remap.h), which eases it likewise, in
// two bands at once. Alpha is passed to the library as it stands; our
// remapping does not look at it (the callers' pictures are opaque). Empty
// when the library fails.
std::optional<QuantizedPicture> quantize(const RgbaPicture& picture, QuantizeEffort effort);

// The picture's own colours, in the order they first appear, when it has
// at most 256 (alpha is not looked at): every pixel keeps its colour
// exactly. Empty when it has more.
std::optional<QuantizedPicture> exact_colours(const RgbaPicture& picture);

}  // namespace madegif
