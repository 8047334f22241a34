// Test PNGs: made by ImageMagick (with its own decoding as the reference),
// or built chunk by chunk for the cases ImageMagick will not write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "madegif/byte_sink.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace png_fixtures {

using Bytes = std::vector<uint8_t>;
using moxlar_test::TempFolder;

using madegif::MemorySink;

// ImageMagick's convert with `arguments` (source and options), writing
// `name` (a "PNG24:" style prefix may choose the type). Returns the file.
Bytes make_png(const TempFolder& folder, const std::string& name, const std::vector<std::string>& arguments);

// ImageMagick's reading of a picture file in `folder` as 8-bit RGB, laid
// over `background` ("#rrggbb") where it is transparent.
Bytes imagemagick_rgb(const TempFolder& folder, const std::string& name, const std::string& background);

// The colour of every pixel of a GIF (giflib's reading), as RGB.
Bytes gif_rgb(const Bytes& gif);

// Largest difference of two equally long byte strings; 256 when the lengths differ.
int largest_difference(const Bytes& a, const Bytes& b);

// A PNG written chunk by chunk: signature, IHDR, the chunks given, the
// pixel rows (filter type 0 each, zlib-compressed into one IDAT), IEND.
struct Chunk {
    std::string type;  // four letters
    Bytes data;
};
Bytes build_png(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t colour_type,
                const std::vector<Chunk>& before_image, const std::vector<Bytes>& rows);
// One chunk with its length and checksum.
Bytes chunk_bytes(const Chunk& chunk);

}  // namespace png_fixtures
