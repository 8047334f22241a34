/*
 * Reads the picture, turns any read fault into an exit code and a short message, builds a
 * GIF-ready picture from the palette or the RGBA, and encodes it into the sink. A std::bad_alloc
 * from any of these steps becomes the out-of-memory code with a fixed message.
 */
#include "children/imgconv/image_to_gif.h"

#include <new>
#include <optional>

namespace imgconv {

namespace {

Conversion read_failure(const ImageRead& read, const ImageLimits& limits) {
    const std::string format = format_name(read.format);
    // The ": " separator is added only when the reader left words, so a fault without detail ends
    // cleanly.
    const std::string detail = read.detail.empty() ? "" : ": " + read.detail;
    switch (read.fault) {
    case ReadFault::unknown_format: return {unsupported, "not a WebP, HEIC, AVIF, TIFF or BMP file"};
    case ReadFault::truncated: return {damaged, "the " + format + " file ends before its picture does (truncated?)"};
    case ReadFault::damaged: return {damaged, "damaged " + format + " file" + detail};
    case ReadFault::too_large:
        // libheif may refuse a size before it tells it.
        if (read.claimed_width == 0) return {too_large, "the picture is too large" + detail};
        return {too_large, madegif::too_large_message(read.claimed_width, read.claimed_height, limits.bounds)};
    case ReadFault::unsupported: return {unsupported, "a kind of " + format + " file that cannot be read" + detail};
    case ReadFault::read_error: return {input_unreadable, "the file could not be read"};
    case ReadFault::out_of_memory: return {out_of_memory, "not enough memory for the picture"};
    case ReadFault::none: break;
    }
    // Only ReadFault::none falls through here, and convert_image never passes it. The default
    // Conversion would be the converted code with no message.
    return {};
}

std::optional<madegif::MadePicture> make_picture(ImagePicture&& p) {
    if (p.indexed)
        return madegif::from_palette(p.width, p.height, std::move(p.palette), std::move(p.indexes), std::nullopt,
                                     p.background);
    // An empty optional from either builder is reported by the caller as a quantizing failure
    // under the out-of-memory code.
    return madegif::from_full_colour(std::move(p.rgba), p.background);
}

}  // namespace

Conversion convert_image(ImageInput input, madegif::ByteSink& gif, const ImageLimits& limits) {
    try {
        ImageRead read = read_image(input, limits);
        if (read.fault != ReadFault::none) return read_failure(read, limits);
        // The picture is moved, so its buffers pass to the made picture without a copy.
        std::optional<madegif::MadePicture> made = make_picture(std::move(read.picture));
        if (!made) return {out_of_memory, "the picture could not be quantized"};
        const std::string failure = madegif::encode_made_picture(*made, gif);
        if (!failure.empty()) return {output_failed, failure};
        return {};
    } catch (const std::bad_alloc&) {
        return {out_of_memory, "not enough memory for the picture"};
    }
}

}  // namespace imgconv
