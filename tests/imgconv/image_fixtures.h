// Test pictures for the picture converter program: made by ImageMagick
// (with its own reading as the reference), or built field by field for
// what ImageMagick will not write: BMP and TIFF headers, a WebP with an
// Exif chunk, and a few bytes that claim a large picture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "children/imgconv/image_to_gif.h"
#include "png_fixtures.h"

namespace image_fixtures {

using png_fixtures::Bytes;
using png_fixtures::TempFolder;

// ImageMagick's convert with `arguments` (source and options) writing `name`
// (a "BMP3:" style prefix may choose the type). Returns the file.
inline Bytes make_image(const TempFolder& folder, const std::string& name, const std::vector<std::string>& arguments) {
    return png_fixtures::make_png(folder, name, arguments);
}

// ImageMagick's reading of a picture file in `folder` (its first frame or
// page), in sRGB (its HEIF reading gives YCbCr), turned upright by its
// orientation, laid over `background`, as 8-bit RGB.
Bytes imagemagick_rgb(const TempFolder& folder, const std::string& name, const std::string& background = "black");

struct Converted {
    imgconv::Conversion conversion;
    Bytes gif;
};
Converted convert(const Bytes& picture, const imgconv::ImageLimits& limits = imgconv::default_limits());

// The GIF's screen width and height.
uint16_t gif_width(const Bytes& gif);
uint16_t gif_height(const Bytes& gif);

// A BMP file header, a Windows 3 bitmap header (40 bytes) with these
// fields, `extra` (masks, palette), then `pixels`.
struct BmpFields {
    int32_t width = 1;
    int32_t height = 1;
    uint16_t planes = 1;
    uint16_t bits = 24;
    uint32_t compression = 0;
    uint32_t image_size = 0;
    uint32_t colours_used = 0;
};
Bytes build_bmp(const BmpFields& fields, const Bytes& extra, const Bytes& pixels);

// A little-endian TIFF of one page: an 8-bit grey (or `samples` channels)
// picture of one strip with `strip` as its data, plus `more` tags of type
// SHORT (tag, value).
struct TiffTag {
    uint16_t tag;
    uint16_t value;
};
Bytes build_tiff(uint32_t width, uint32_t height, const Bytes& strip, const std::vector<TiffTag>& more = {},
                 uint16_t samples = 1);

// A lossless WebP's header alone, claiming a picture of `width` x `height`.
Bytes webp_claiming(uint32_t width, uint32_t height);

// A still WebP (its VP8 or VP8L chunk taken from `webp`) in the extended
// form, with an Exif chunk giving `orientation` ("II" byte order when
// `little_endian`).
Bytes webp_with_orientation(const Bytes& webp, uint16_t orientation, bool little_endian = true);

// An Exif block (with "Exif\0\0" before it when `prefixed`) holding
// an Orientation tag of `type` and `value`.
Bytes exif_block(uint16_t value, bool little_endian, bool prefixed, uint16_t type = 3);

}  // namespace image_fixtures
