// The colours of a -map file: the colour table of a GIF (its global table,
// else the first image's local table) or the distinct colours of a PPM
// picture (P3 or P6, at most 256 of them).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "children/jpegconv/jpeg_to_gif.h"

namespace jpegconv {

enum class MapLoad : uint8_t { loaded, cannot_open, invalid };

MapLoad load_colour_map(const std::string& path, std::vector<Rgb>& colours);

// The same from bytes in memory; false for anything else.
bool colours_of_map_file(std::span<const uint8_t> bytes, std::vector<Rgb>& colours);

}  // namespace jpegconv
