/*
 * Reduces an RGBA picture to at most 256 colours with libimagequant and gives back indexes and a
 * palette. Each libimagequant object is held by a unique_ptr with its own deleter, so the
 * attributes, the image and the result are freed on every return path. The steps run in order:
 * attributes, image, quantization, dithering level, remapping, then the palette.
 */
#include "children/scaler/quantize.h"

#include <libimagequant.h>

#include <memory>

namespace scaler {

namespace {

// At most 256 colours, the size of a GIF colour table.
constexpr int max_colours = 256;
// libimagequant's dithering level runs from 0 to 1; 1 gives full Floyd-Steinberg dithering.
constexpr float full_dithering = 1.0f;

struct AttrDeleter {
    void operator()(liq_attr* a) const { liq_attr_destroy(a); }
};
struct ImageDeleter {
    void operator()(liq_image* i) const { liq_image_destroy(i); }
};
struct ResultDeleter {
    void operator()(liq_result* r) const { liq_result_destroy(r); }
};

}  // namespace

// The same mapping as the command-line parser's: libimagequant speed 10 is its fastest setting and
// 1 its slowest and most thorough.
QuantizeEffort effort_of_letter(char letter) {
    // "a" (no -q) fastest; each further -q one letter on: "b" balanced,
    // "c" and beyond the slowest search for the best palette.
    if (letter <= 'a') return {10};
    if (letter == 'b') return {4};
    return {1};
}

std::optional<QuantizedPicture> quantize(const RgbaPicture& picture, QuantizeEffort effort) {
    std::unique_ptr<liq_attr, AttrDeleter> attr(liq_attr_create());
    if (!attr) return std::nullopt;
    liq_set_max_colors(attr.get(), max_colours);
    liq_set_speed(attr.get(), effort.speed);
    
    // The image reads the caller's RGBA bytes without copying them, so the picture must outlive
    // it, which it does because the image is destroyed on return. A gamma of 0 asks for
    // libimagequant's default.
    std::unique_ptr<liq_image, ImageDeleter> image(liq_image_create_rgba(
        attr.get(), picture.rgba.data(), static_cast<int>(picture.width), static_cast<int>(picture.height), 0));
    if (!image) return std::nullopt;
    liq_result* raw_result = nullptr;
    if (liq_image_quantize(image.get(), attr.get(), &raw_result) != LIQ_OK) return std::nullopt;
    // The result is owned only once quantization has succeeded; on failure there is nothing to
    // free.
    std::unique_ptr<liq_result, ResultDeleter> result(raw_result);
    // This must be set before remapping, since the dithering happens while the indexes are
    // written.
    liq_set_dithering_level(result.get(), full_dithering);

    QuantizedPicture out;
    out.width = picture.width;
    out.height = picture.height;
    // One index byte per pixel, which is the buffer size libimagequant is told.
    out.pixels.resize(std::size_t{picture.width} * picture.height);
    if (liq_write_remapped_image(result.get(), image.get(), out.pixels.data(), out.pixels.size()) != LIQ_OK)
        return std::nullopt;
    const liq_palette* palette = liq_get_palette(result.get());
    // There are at most 256 entries, so the count fits. Only red, green and blue are copied; alpha
    // is dropped.
    out.colours = static_cast<uint16_t>(palette->count);
    for (unsigned i = 0; i < palette->count; ++i) {
        out.palette[i * 3] = palette->entries[i].r;
        out.palette[i * 3 + 1] = palette->entries[i].g;
        out.palette[i * 3 + 2] = palette->entries[i].b;
    }
    return out;
}

}  // namespace scaler
