// Reading a PNG with libpng into what a GIF can take: a palette PNG as its
// own indexes and palette, anything else as opaque RGBA, 8 bits a channel.
// Transparent and translucent pixels are laid over the background colour:
// the PNG's bKGD when it has one, else black.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "madegif/rgba_picture.h"
#include "formats/png_head.h"

namespace pngconv {

// Where the PNG comes from: the file when it is set, else the bytes.
struct PngInput {
    std::FILE* file = nullptr;
    std::span<const uint8_t> bytes;
};

// A chunk's length is only a claim: 57 bytes may claim a gigabyte. Of the
// ancillary chunks only the transparency (tRNS) and the background (bKGD)
// are read, each of a few bytes; every other one is passed over unread, so
// no claimed length makes libpng allocate. libpng's own bounds are set as
// well, the memory a chunk may take and the number of chunks it keeps,
// though this libpng does not hold the first against a text chunk's own
// length (CHANGELOG.md, 4.20).
inline constexpr std::size_t max_chunk_bytes = 64 * 1024;
inline constexpr uint32_t max_kept_chunks = 64;

struct PngLimits {
    // Pictures of more pixels are refused before anything is allocated
    // (the GIF decoder program's bound on a screen, by default).
    uint64_t max_pixels;
    // A GIF's sides are 16-bit.
    uint32_t max_side = png_format::largest_side;
    // Chunk and zlib checksums are checked; the fuzzer turns this off to
    // reach the image data with mutated bytes.
    bool check_sums = true;
};
PngLimits default_limits();

enum class ReadFault : uint8_t {
    none,
    not_png,     // no PNG signature
    truncated,   // the file ends before the picture does
    damaged,     // libpng refused it (the message says why)
    too_large,   // over the limits
    read_error,  // the file could not be read
    out_of_memory,
};

struct PngPicture {
    uint32_t width = 0;
    uint32_t height = 0;
    uint8_t bit_depth = 0;    // as in the file
    uint8_t colour_type = 0;  // as in the file (PNG_COLOR_TYPE_*)
    bool interlaced = false;
    std::array<uint8_t, 3> background{};  // what transparent pixels took

    // A palette PNG: one index a pixel, and the palette with translucent
    // entries laid over the background (the picture's colours, exactly).
    bool indexed = false;
    std::vector<uint8_t> palette;             // (red, green, blue) per entry
    std::optional<uint8_t> background_index;  // the bKGD entry
    std::vector<uint8_t> indexes;

    // Any other PNG: opaque RGBA.
    madegif::RgbaPicture rgba;
};

struct PngRead {
    ReadFault fault = ReadFault::none;
    std::string detail;  // libpng's words for a damaged file
    PngPicture picture;
};

PngRead read_png(PngInput input, const PngLimits& limits);

// A channel of `bits` bits (1, 2, 4, 8 or 16) on the 0-255 scale, rounded.
uint8_t to_8_bits(uint16_t value, unsigned bits);

}  // namespace pngconv
