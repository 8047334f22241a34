// Reading a WebP, HEIC, AVIF, TIFF or BMP picture, known by its content,
// into what a GIF can take: a palette picture (a palette TIFF or BMP) as
// its own indexes and palette, any other as opaque RGBA of 8 bits a
// channel, transparency laid over the background colour (an animated
// WebP's, else black), turned upright as its orientation says. Of an
// animation the first frame is read, of a multi-page TIFF the first page.
// The picture's size is held to the bounds before its pixels are decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "children/imgconv/image_source.h"
#include "formats/exif.h"
#include "madegif/made_picture.h"
#include "madegif/rgba_picture.h"

namespace imgconv {

// libtiff's largest single allocation (TIFFOpenOptionsSetMaxSingleMemAlloc):
// one strip or tile of the largest picture in 8-bit RGBA fits; a claimed
// strip beyond it is refused rather than allocated.
inline constexpr uint64_t max_library_allocation = uint64_t{256} << 20;

struct ImageLimits {
    madegif::PictureBounds bounds;
    uint64_t max_library_allocation = imgconv::max_library_allocation;
};
// The GIF decoder program's bound on a screen; 65,535 a side.
ImageLimits default_limits();

enum class Format : uint8_t { unknown, webp, heif, tiff, bmp };
// "WebP", "HEIF" (HEIC or AVIF), "TIFF", "BMP".
const char* format_name(Format format);

enum class ReadFault : uint8_t {
    none,
    unknown_format,  // none of the formats
    truncated,       // the file ends before the picture does
    damaged,         // the reader refused it (the detail says why)
    too_large,       // over the bounds
    unsupported,     // a kind of the format that cannot be read here (the detail says which)
    read_error,      // the file could not be read
    out_of_memory,
};

struct ImagePicture {
    uint32_t width = 0;  // as shown, after its orientation
    uint32_t height = 0;
    madegif::Colour background{};                                // what transparent pixels took
    exif::Orientation orientation = exif::Orientation::upright;  // the one that was applied

    // A palette picture: one index a pixel and its palette.
    bool indexed = false;
    std::vector<uint8_t> palette;  // (red, green, blue) per entry
    std::vector<uint8_t> indexes;

    // Any other: opaque RGBA.
    madegif::RgbaPicture rgba;
};

struct ImageRead {
    ReadFault fault = ReadFault::none;
    Format format = Format::unknown;
    std::string detail;  // the library's or the reader's words
    // The size the file claims (for a picture too large to be read).
    uint64_t claimed_width = 0;
    uint64_t claimed_height = 0;
    ImagePicture picture;
};

ImageRead read_image(ImageInput input, const ImageLimits& limits);

}  // namespace imgconv
