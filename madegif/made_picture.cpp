/*
 * Turns decoded pictures into MadePicture values and encodes them. Palette pictures keep their
 * indexes, with the table stretched to the largest index. Full-colour pictures take their exact
 * colours or a quantized palette, and transparent pixels are first laid over a background.
 * nearest_entry picks the background index on both paths, while within and too_large_message hold
 * a source's size to PictureBounds.
 */
#include "madegif/made_picture.h"

#include <algorithm>

#include "formats/grouped_number.h"
#include "madegif/gif_output.h"

namespace madegif {

namespace {

constexpr std::size_t rgba_channels = 4;
constexpr uint8_t opaque = 255;

// A colour already multiplied by its opacity, over the background.
uint8_t premultiplied_over_background(uint8_t colour, uint8_t alpha, uint8_t background) {
    // The colour already carries its alpha, so only the background is weighted: colour 100, alpha
    // 128 and background 255 give (25500 + 32385 + 127) / 255 = 227. The clamp keeps a colour
    // larger than its alpha from passing 255.
    const unsigned shown = (colour * 255u + background * (255u - alpha) + 127) / 255;
    return static_cast<uint8_t>(std::min(shown, 255u));
}

}  // namespace

uint8_t over_background(uint8_t colour, uint8_t alpha, uint8_t background) {
    // Adding 127 rounds to nearest: colour 200, alpha 128 and background 0 give 25727 / 255 = 100.
    return static_cast<uint8_t>((colour * alpha + background * (255 - alpha) + 127) / 255);
}

void lay_over_background(RgbaPicture& picture, const Colour& background, Alpha alpha) {
    uint8_t* pixel = picture.rgba.data();
    for (std::size_t i = 0, count = picture.rgba.size() / rgba_channels; i < count; ++i, pixel += rgba_channels) {
        const uint8_t opacity = pixel[3];
        // Opaque pixels are left as they are, so an opaque picture comes out unchanged.
        if (opacity == opaque) continue;
        for (int c = 0; c < 3; ++c)
            pixel[c] = alpha == Alpha::straight ? over_background(pixel[c], opacity, background[c])
                                                : premultiplied_over_background(pixel[c], opacity, background[c]);
        pixel[3] = opaque;
    }
}

uint8_t nearest_entry(const std::vector<uint8_t>& palette, const Colour& colour) {
    uint8_t best = 0;
    int best_distance = -1;
    // Only whole triples and at most max_colours entries are searched, and an empty palette gives
    // entry 0. The strict < keeps the first of equal distances.
    for (std::size_t i = 0; i + 2 < palette.size() && i / 3 < max_colours; i += 3) {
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

MadePicture from_palette(uint32_t width, uint32_t height, std::vector<uint8_t> palette, std::vector<uint8_t> indexes,
                         std::optional<uint8_t> background_index, const Colour& background) {
    MadePicture made{width, height, std::move(palette), 0, std::move(indexes)};
    const uint8_t largest = made.pixels.empty() ? 0 : *std::max_element(made.pixels.begin(), made.pixels.end());
    // Up to the largest index used, and at least one entry.
    const std::size_t needed = 3 * (std::size_t{largest} + 1);
    // A longer palette is kept, and a shorter one gains black entries: largest index 9 with 4
    // colours grows 12 bytes to 30, making entries 4 to 9 black. Empty pixels still leave one
    // entry.
    if (made.palette.size() < needed) made.palette.resize(needed, 0);
    made.background_index = background_index ? *background_index : nearest_entry(made.palette, background);
    return made;
}

std::optional<MadePicture> from_full_colour(RgbaPicture&& picture, const Colour& background) {
    std::optional<QuantizedPicture> reduced = exact_colours(picture);
    if (!reduced) reduced = quantize(picture, source_effort);
    const uint32_t width = picture.width, height = picture.height;
    // The pixels are released before the result is checked, so the caller's picture is emptied
    // whether or not quantizing succeeded.
    picture.rgba = {};
    if (!reduced) return std::nullopt;
    MadePicture made{width, height, {}, 0, std::move(reduced->pixels)};
    // Only the colours the reduction used are copied, 3 bytes each.
    made.palette.assign(reduced->palette.begin(), reduced->palette.begin() + 3 * reduced->colours);
    made.background_index = nearest_entry(made.palette, background);
    return made;
}

std::string encode_made_picture(const MadePicture& picture, ByteSink& gif) {
    // Colour resolution and header version keep GifPicture's defaults: 8 bits and GIF87a.
    return encode_gif({picture.width, picture.height, picture.palette, picture.background_index, picture.pixels}, gif);
}

bool within(const PictureBounds& bounds, uint64_t width, uint64_t height) {
    // The side checks come first, so the product is only formed for sides of at most max_side and
    // fits in 64 bits.
    return width <= bounds.max_side && height <= bounds.max_side && width * height <= bounds.max_pixels;
}

std::string too_large_message(uint64_t width, uint64_t height, const PictureBounds& bounds) {
    return "the picture is " + std::to_string(width) + "x" + std::to_string(height) + " pixels; at most " +
           formats::grouped(bounds.max_pixels) + " pixels and " + formats::grouped(bounds.max_side) +
           " a side can be converted";
}

}  // namespace madegif
