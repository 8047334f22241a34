// The project's own sample picture: a landscape drawn by code (sky, sun,
// hills, a lake) in 256 colours at any size, written as a GIF by the made
// GIF's encoder (madegif/, on giflib).
// Used by scripts/run, the end-to-end tests and the conversion benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sample {

struct Picture {
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<uint8_t> pixels;   // width x height palette indices, rows top first
    std::vector<uint8_t> palette;  // 256 x red, green, blue, 0-255
    uint8_t background = 0;
};

Picture landscape(uint16_t width, uint16_t height);

// Writes the picture as a GIF (version 89a, one image, global colour table
// of 256 entries). False when it cannot be made or written; `error` then
// says why.
bool write_gif(const Picture& picture, const std::string& path, std::string& error);

}  // namespace sample
