#include "madegif/quantize.h"

#include <libimagequant.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

namespace madegif {

namespace {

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

uint32_t colour_key(const uint8_t* rgba) { return uint32_t{rgba[0]} << 16 | uint32_t{rgba[1]} << 8 | rgba[2]; }

}  // namespace

std::optional<QuantizedPicture> quantize(const RgbaPicture& picture, QuantizeEffort effort) {
    std::unique_ptr<liq_attr, AttrDeleter> attr(liq_attr_create());
    if (!attr) return std::nullopt;
    liq_set_max_colors(attr.get(), max_colours);
    liq_set_speed(attr.get(), effort.speed);

    std::unique_ptr<liq_image, ImageDeleter> image(liq_image_create_rgba(
        attr.get(), picture.rgba.data(), static_cast<int>(picture.width), static_cast<int>(picture.height), 0));
    if (!image) return std::nullopt;
    liq_result* raw_result = nullptr;
    if (liq_image_quantize(image.get(), attr.get(), &raw_result) != LIQ_OK) return std::nullopt;
    std::unique_ptr<liq_result, ResultDeleter> result(raw_result);
    liq_set_dithering_level(result.get(), full_dithering);

    QuantizedPicture out;
    out.width = picture.width;
    out.height = picture.height;
    out.pixels.resize(std::size_t{picture.width} * picture.height);
    if (liq_write_remapped_image(result.get(), image.get(), out.pixels.data(), out.pixels.size()) != LIQ_OK)
        return std::nullopt;
    const liq_palette* palette = liq_get_palette(result.get());
    out.colours = static_cast<uint16_t>(palette->count);
    for (unsigned i = 0; i < palette->count; ++i) {
        out.palette[i * 3] = palette->entries[i].r;
        out.palette[i * 3 + 1] = palette->entries[i].g;
        out.palette[i * 3 + 2] = palette->entries[i].b;
    }
    return out;
}

std::optional<QuantizedPicture> exact_colours(const RgbaPicture& picture) {
    QuantizedPicture out;
    out.width = picture.width;
    out.height = picture.height;
    const std::size_t count = std::size_t{picture.width} * picture.height;
    out.pixels.resize(count);
    std::unordered_map<uint32_t, uint8_t> index_of;
    index_of.reserve(2 * max_colours);
    // Neighbours mostly share their colour: the last one found is tried first.
    uint32_t last_key = 0;
    uint8_t last_index = 0;
    bool have_last = false;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* pixel = &picture.rgba[4 * i];
        const uint32_t key = colour_key(pixel);
        if (!have_last || key != last_key) {
            auto found = index_of.find(key);
            if (found == index_of.end()) {
                if (out.colours == max_colours) return std::nullopt;
                const auto index = static_cast<uint8_t>(out.colours++);
                std::copy(pixel, pixel + 3, &out.palette[3 * index]);
                found = index_of.emplace(key, index).first;
            }
            last_key = key;
            last_index = found->second;
            have_last = true;
        }
        out.pixels[i] = last_index;
    }
    return out;
}

}  // namespace madegif
