// A picture in full colour, as the quantizer takes it.
#pragma once

#include <cstdint>
#include <vector>

namespace madegif {

struct RgbaPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // 4 bytes a pixel (red, green, blue, alpha), rows top to bottom
};

}  // namespace madegif
