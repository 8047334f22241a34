// CMYK to RGB and grey, in integers rounded to nearest.
#include "children/jpegconv/cmyk.h"

namespace jpegconv {

namespace {

// a x b / 255, rounded to nearest, exact for all bytes a and b.
inline uint8_t times_over_255(unsigned a, unsigned b) {
    const unsigned t = a * b + 128;
    return static_cast<uint8_t>((t + (t >> 8)) >> 8);
}

// The light an ink lets through, 255 for none.
template <InkSamples samples>
inline unsigned light(uint8_t sample) {
    return samples == InkSamples::inverted ? sample : 255u - sample;
}

template <InkSamples samples>
void to_rgb(const uint8_t* cmyk, uint8_t* rgb, std::size_t pixels) {
    for (std::size_t i = 0; i < pixels; ++i, cmyk += 4, rgb += 3) {
        const unsigned black = light<samples>(cmyk[3]);
        rgb[0] = times_over_255(light<samples>(cmyk[0]), black);
        rgb[1] = times_over_255(light<samples>(cmyk[1]), black);
        rgb[2] = times_over_255(light<samples>(cmyk[2]), black);
    }
}

// The JPEG library's weights for grey from RGB, in 16-bit fractions:
// 0.299, 0.587 and 0.114, with a half to round.
constexpr uint32_t red_weight = 19595, green_weight = 38470, blue_weight = 7471;
constexpr unsigned weight_bits = 16;
constexpr uint32_t weight_half = 1u << (weight_bits - 1);

}  // namespace

void cmyk_to_rgb(const uint8_t* cmyk, uint8_t* rgb, std::size_t pixels, InkSamples samples) {
    if (samples == InkSamples::inverted)
        to_rgb<InkSamples::inverted>(cmyk, rgb, pixels);
    else
        to_rgb<InkSamples::plain>(cmyk, rgb, pixels);
}

void cmyk_to_grey(const uint8_t* cmyk, uint8_t* grey, std::size_t pixels, InkSamples samples) {
    uint8_t rgb[3];
    for (std::size_t i = 0; i < pixels; ++i, cmyk += 4) {
        cmyk_to_rgb(cmyk, rgb, 1, samples);
        grey[i] = static_cast<uint8_t>(
            (red_weight * rgb[0] + green_weight * rgb[1] + blue_weight * rgb[2] + weight_half) >> weight_bits);
    }
}

}  // namespace jpegconv
