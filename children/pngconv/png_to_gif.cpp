/*
 * Reads a PNG, turns it into a made picture and encodes that as a GIF into the caller's sink. Each
 * failure becomes an exit code and a short message. A read fault is mapped by read_failure before
 * any picture is built. An empty made picture is reported as out of memory. Any std::bad_alloc
 * thrown on the way is caught at the top and reported the same way.
 */
#include "children/pngconv/png_to_gif.h"

#include <new>

namespace pngconv {

namespace {

// The too_large message uses the sides left in the read picture together with the limits it broke.
// ReadFault::none falls through to a default Conversion, whose code is converted; convert_png only
// calls this after a fault.
Conversion read_failure(const PngRead& read, const PngLimits& limits) {
    const PngPicture& p = read.picture;
    switch (read.fault) {
    case ReadFault::not_png: return {not_a_usable_png, "not a PNG file"};
    case ReadFault::truncated: return {not_a_usable_png, "the PNG file ends before its picture does (truncated?)"};
    case ReadFault::damaged: return {not_a_usable_png, "damaged PNG file: " + read.detail};
    case ReadFault::too_large:
        return {too_large, madegif::too_large_message(p.width, p.height, {limits.max_pixels, limits.max_side})};
    case ReadFault::read_error: return {input_unreadable, "the file could not be read"};
    case ReadFault::out_of_memory: return {out_of_memory, "not enough memory for the picture"};
    case ReadFault::none: break;
    }
    return {};
}

}  // namespace

std::optional<madegif::MadePicture> make_picture(PngPicture&& png) {
    // An empty palette cannot occur: libpng needs PLTE.
    if (png.indexed)
        return madegif::from_palette(png.width, png.height, std::move(png.palette), std::move(png.indexes),
                                     png.background_index, png.background);
    return madegif::from_full_colour(std::move(png.rgba), png.background);
}

Conversion convert_png(PngInput input, madegif::ByteSink& gif, const PngLimits& limits) {
    try {
        PngRead read = read_png(input, limits);
        // A fault ends the work here, so make_picture only ever sees a completely read picture.
        if (read.fault != ReadFault::none) return read_failure(read, limits);
        std::optional<madegif::MadePicture> made = make_picture(std::move(read.picture));
        if (!made) return {out_of_memory, "the picture could not be quantized"};
        // The encoder reports success with an empty string; any text it returns becomes the
        // output_failed message.
        const std::string failure = madegif::encode_made_picture(*made, gif);
        if (!failure.empty()) return {output_failed, failure};
        return {};
    } catch (const std::bad_alloc&) {
        return {out_of_memory, "not enough memory for the picture"};
    }
}

}  // namespace pngconv
