/*
 * Picks a reader by the file's leading bytes, not its name, runs it, and folds every way a read
 * can end into one ImageRead. A std::bad_alloc thrown by a reader becomes out_of_memory, and a
 * failed source read overrides whatever the reader returned. On any fault the pixel buffers are
 * emptied; on success the stored pixels are turned upright. The detail helpers give the readers
 * one way to build a fault, record a claimed size and allocate RGBA.
 */
#include "children/imgconv/image_reader.h"

#include <array>
#include <new>

#include "children/imgconv/orientation.h"
#include "children/imgconv/readers.h"
#include "formats/image_head.h"
#include "formats/png_head.h"
#include "formats/raw_picture.h"

namespace imgconv {

namespace detail {

ImageRead failed(Format format, ReadFault fault, std::string detail) {
    ImageRead read;
    read.format = format;
    read.fault = fault;
    read.detail = std::move(detail);
    return read;
}

// The claimed size is stored before the check, so a refused picture still reports the size it
// claims; the caller returns `read` unchanged.
bool over_bounds(ImageRead& read, uint64_t width, uint64_t height, const ImageLimits& limits) {
    read.claimed_width = width;
    read.claimed_height = height;
    if (madegif::within(limits.bounds, width, height)) return false;
    read.fault = ReadFault::too_large;
    return true;
}

void allocate_rgba(ImagePicture& picture, uint32_t width, uint32_t height) {
    picture.width = picture.rgba.width = width;
    picture.height = picture.rgba.height = height;
    // Widening to size_t before multiplying keeps a 65,535 × 65,535 picture's 17,179,344,900 bytes
    // from wrapping in 32 bits.
    picture.rgba.rgba.assign(std::size_t{width} * height * 4, 0);
}

}  // namespace detail

namespace {

constexpr std::size_t rgba_bytes = 4;

Format format_of(image_head::Kind kind) {
    switch (kind) {
    case image_head::Kind::webp: return Format::webp;
    case image_head::Kind::heif: return Format::heif;
    case image_head::Kind::tiff: return Format::tiff;
    case image_head::Kind::bmp: return Format::bmp;
    case image_head::Kind::unknown: break;
    }
    return Format::unknown;
}

// The stored pixels shown as their orientation says.
void turn_upright(ImagePicture& p) {
    if (p.orientation == exif::Orientation::upright) return;
    if (p.indexed) {
        p.indexes = orient(std::move(p.indexes), p.width, p.height, 1, p.orientation);
    } else {
        p.rgba.rgba = orient(std::move(p.rgba.rgba), p.width, p.height, rgba_bytes, p.orientation);
    }
    // The swap comes after orient, which needs the stored width and height to find each pixel.
    if (exif::swaps_sides(p.orientation)) std::swap(p.width, p.height);
    // An indexed picture keeps its pixels only in `indexes`, so its RGBA size stays zero.
    p.rgba.width = p.indexed ? 0 : p.width;
    p.rgba.height = p.indexed ? 0 : p.height;
}

ImageRead read_known(ImageSource& source, Format format, const ImageLimits& limits) {
    switch (format) {
    case Format::webp: return detail::read_webp(source, limits);
    case Format::heif: return detail::read_heif(source, limits);
    case Format::tiff: return detail::read_tiff(source, limits);
    case Format::bmp: return detail::read_bmp(source, limits);
    case Format::unknown: break;
    }
    return detail::failed(Format::unknown, ReadFault::unknown_format);
}

}  // namespace

ImageLimits default_limits() { return {{raw_picture::max_screen_pixels, png_format::largest_side}}; }

const char* format_name(Format format) {
    switch (format) {
    case Format::webp: return "WebP";
    case Format::heif: return "HEIF";
    case Format::tiff: return "TIFF";
    case Format::bmp: return "BMP";
    case Format::unknown: break;
    }
    return "picture";
}

ImageRead read_image(ImageInput input, const ImageLimits& limits) {
    ImageSource source(input);
    std::array<uint8_t, image_head::head_size> head{};
    // A file shorter than the head passes only the bytes it has; e.g. a 5-byte file gives kind_of
    // a 5-byte span.
    const std::size_t head_bytes = static_cast<std::size_t>(std::min<uint64_t>(source.size(), head.size()));
    if (!source.read(0, head.data(), head_bytes)) return detail::failed(Format::unknown, ReadFault::read_error);
    const Format format = format_of(image_head::kind_of({head.data(), head_bytes}));
    ImageRead read;
    try {
        read = read_known(source, format, limits);
    } catch (const std::bad_alloc&) {
        read = detail::failed(format, ReadFault::out_of_memory);
    }
    // Checked even after a read that seemed to succeed, since a reader may take a failed read for
    // short data; the read error then wins over any other fault.
    if (source.failed()) read = detail::failed(format, ReadFault::read_error);
    // A faulty read carries no partly filled pixels out.
    if (read.fault != ReadFault::none) {
        read.picture.indexes = {};
        read.picture.rgba.rgba = {};
        return read;
    }
    turn_upright(read.picture);
    return read;
}

}  // namespace imgconv
