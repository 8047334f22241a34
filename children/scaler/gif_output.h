// Writing the made picture as a GIF the GIF decoder program accepts: one
// image covering the whole screen, a global colour table of 256 entries, not
// interlaced. Written beside the target under a temporary name and renamed
// over it when complete; a target that is a symbolic link is refused.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace scaler {

struct GifPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    const std::array<uint8_t, 768>* palette = nullptr;  // 256 x (red, green, blue)
    const std::vector<uint8_t>* pixels = nullptr;        // width x height indexes
};

// Empty on success, else what went wrong in a few words.
std::string write_gif(const std::string& target, const GifPicture& picture);

}  // namespace scaler
