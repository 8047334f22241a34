#include "children/pngconv/png_to_gif.h"

#include <algorithm>
#include <new>

#include "madegif/gif_output.h"

namespace pngconv {

namespace {

// A comma every three digits.
std::string grouped(uint64_t value) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

Conversion read_failure(const PngRead& read, const PngLimits& limits) {
    const PngPicture& p = read.picture;
    switch (read.fault) {
    case ReadFault::not_png: return {not_a_usable_png, "not a PNG file"};
    case ReadFault::truncated: return {not_a_usable_png, "the PNG file ends before its picture does (truncated?)"};
    case ReadFault::damaged: return {not_a_usable_png, "damaged PNG file: " + read.detail};
    case ReadFault::too_large:
        return {too_large, "the picture is " + std::to_string(p.width) + "x" + std::to_string(p.height) +
                               " pixels; at most " + grouped(limits.max_pixels) + " pixels and " +
                               grouped(limits.max_side) + " a side can be converted"};
    case ReadFault::read_error: return {input_unreadable, "the file could not be read"};
    case ReadFault::out_of_memory: return {out_of_memory, "not enough memory for the picture"};
    case ReadFault::none: break;
    }
    return {};
}

MadePicture from_palette(PngPicture& png) {
    MadePicture made{png.width, png.height, std::move(png.palette), 0, std::move(png.indexes)};
    // Indexes past the palette (libpng lets them pass) show black, as in
    // any PNG reader; an empty palette cannot occur (libpng needs PLTE).
    const uint8_t largest = made.pixels.empty() ? 0 : *std::max_element(made.pixels.begin(), made.pixels.end());
    if (made.palette.size() < 3u * (largest + 1u)) made.palette.resize(3u * (largest + 1u), 0);
    if (made.palette.empty()) made.palette.resize(3, 0);
    made.background_index = png.background_index ? *png.background_index : nearest_entry(made.palette, png.background);
    return made;
}

}  // namespace

uint8_t nearest_entry(const std::vector<uint8_t>& palette, const std::array<uint8_t, 3>& colour) {
    uint8_t best = 0;
    int best_distance = -1;
    for (std::size_t i = 0; i + 2 < palette.size() && i / 3 < madegif::max_colours; i += 3) {
        int distance = 0;
        for (int c = 0; c < 3; ++c) {
            const int d = palette[i + c] - colour[c];
            distance += d * d;
        }
        if (best_distance < 0 || distance < best_distance) {
            best_distance = distance;
            best = static_cast<uint8_t>(i / 3);
        }
    }
    return best;
}

std::optional<MadePicture> make_picture(PngPicture&& png) {
    if (png.indexed) return from_palette(png);
    std::optional<madegif::QuantizedPicture> reduced = madegif::exact_colours(png.rgba);
    if (!reduced) reduced = madegif::quantize(png.rgba, quantize_effort);
    png.rgba.rgba = {};
    if (!reduced) return std::nullopt;
    MadePicture made{png.width, png.height, {}, 0, std::move(reduced->pixels)};
    made.palette.assign(reduced->palette.begin(), reduced->palette.begin() + 3 * reduced->colours);
    made.background_index = nearest_entry(made.palette, png.background);
    return made;
}

Conversion convert_png(PngInput input, madegif::ByteSink& gif, const PngLimits& limits) {
    try {
        PngRead read = read_png(input, limits);
        if (read.fault != ReadFault::none) return read_failure(read, limits);
        std::optional<MadePicture> made = make_picture(std::move(read.picture));
        if (!made) return {out_of_memory, "the picture could not be quantized"};
        const std::string failure =
            madegif::encode_gif({made->width, made->height, made->palette, made->background_index, made->pixels}, gif);
        if (!failure.empty()) return {output_failed, failure};
        return {};
    } catch (const std::bad_alloc&) {
        return {out_of_memory, "not enough memory for the picture"};
    }
}

}  // namespace pngconv
