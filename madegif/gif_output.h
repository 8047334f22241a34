// A made picture as a GIF the GIF decoder program accepts: one image
// covering the whole screen at 0,0, a global colour table, not interlaced,
// no local table. Encoded by giflib.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "madegif/byte_sink.h"
#include "madegif/output_file.h"

namespace madegif {

struct GifPicture {
    uint32_t width = 0;   // 1 to 65,535
    uint32_t height = 0;  // 1 to 65,535
    // (red, green, blue) per colour, 1 to 256 colours. The table is padded
    // with black up to the next power of two (at least 2 entries).
    std::span<const uint8_t> palette;
    uint8_t background_index = 0;
    std::span<const uint8_t> pixels;  // width x height indexes, each inside the padded table
    // What the screen descriptor states as the bits a primary colour had in
    // the source: 8 for a picture made here, 6 for a VGA DAC's colours.
    int colour_resolution = 8;
    // "GIF89a" instead of "GIF87a" in the header (nothing else of 89a is used).
    bool version_89a = false;
};

// Entries of the colour table that holds `colours`: a power of two, at least 2.
unsigned table_entries(unsigned colours);

// Encodes the GIF into `sink` and calls its finish. Empty on success, else
// what went wrong in a few words.
std::string encode_gif(const GifPicture& picture, ByteSink& sink);

// Encodes the GIF into the opened `file` and renames it over its target.
// Empty on success; on a failure the target is left as it was.
std::string write_gif(const GifPicture& picture, OutputFile& file);

}  // namespace madegif
