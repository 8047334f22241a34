// The screen as picture files, in memory: a GIF through the made GIF's
// encoder (madegif/, on giflib) and a PNG through libpng, 320x200 with the 256 DAC colours scaled to 8 bits and the
// border colour as the background.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "unpack/unpack.h"

namespace unpack {

// A GIF87a: logical screen and one image of 320x200, the palette as the
// global colour table with a colour resolution of 6 bits (the DAC's), the
// border colour as the background index. Empty, with `error` set, when
// the encoder fails.
std::vector<uint8_t> gif_bytes(const Screen& screen, std::string& error);

// A PNG with 8-bit palette indices, the palette in PLTE and the border
// colour's index in bKGD. Empty, with `error` set, when libpng fails.
std::vector<uint8_t> png_bytes(const Screen& screen, std::string& error);

}  // namespace unpack
