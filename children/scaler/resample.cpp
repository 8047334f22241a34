/*
 * Scales a palette picture to a new size as opaque RGBA with a separable filter. taps_for turns
 * one axis into a list of source spans with normalised weights, one span per output pixel. The
 * weights come from weight_of, either box coverage or the Mitchell cubic, stretched by the shrink
 * factor. resample builds both lists first. It then filters every source row across into a float
 * buffer of palette colours, then filters that buffer down and rounds each channel to a byte.
 */
#include "children/scaler/resample.h"

#include <algorithm>
#include <cmath>

namespace scaler {

namespace {

// Weights cover consecutive source indexes from first, all inside the picture, and add up to 1.
struct Tap {
    uint32_t first;              // first source index
    std::vector<float> weights;  // normalised, one per source index from `first`
};

// Half-width in widened pixels: the box spans one pixel, and the cubic is zero from 2 outwards.
float support_of(Filter filter) { return filter == Filter::box ? 0.5f : 2.0f; }

// Only the shape matters, since taps_for divides by the weight total: x = 0 gives 16/18, x = 1
// gives 1/18, and 1 < |x| < 2 is negative.
float mitchell(float x) {
    constexpr float b = 1.0f / 3, c = 1.0f / 3;
    x = std::fabs(x);
    if (x < 1.0f) return ((12 - 9 * b - 6 * c) * x * x * x + (-18 + 12 * b + 6 * c) * x * x + (6 - 2 * b)) / 6;
    if (x < 2.0f)
        return ((-b - 6 * c) * x * x * x + (6 * b + 30 * c) * x * x + (-12 * b - 48 * c) * x + (8 * b + 24 * c)) / 6;
    return 0.0f;
}

// How much of source pixel s, [s, s + 1), lies under the filter centred at
// `centre` that spans `widen` source pixels: the covered area for the box,
// the cubic at the pixel's centre otherwise.
float weight_of(Filter filter, int64_t s, float centre, float widen) {
    const auto start = static_cast<float>(s);
    if (filter == Filter::box) {
        // Overlap of [s, s + 1) with the box [centre - widen/2, centre + widen/2]. Shrinking 4 to
        // 2 puts output 0 at centre 1 with box [0, 2], so pixels 0 and 1 get 1 each and the others
        // 0.
        const float covered = std::min(start + 1.0f, centre + widen / 2) - std::max(start, centre - widen / 2);
        return std::max(covered, 0.0f);
    }
    return mitchell((start + 0.5f - centre) / widen);
}

// The source pixels and weights behind each output pixel along one axis.
std::vector<Tap> taps_for(uint32_t source, uint32_t target, Filter filter) {
    const float scale = static_cast<float>(source) / static_cast<float>(target);
    const float widen = std::max(scale, 1.0f);  // shrinking widens the filter
    const float support = support_of(filter) * widen;
    std::vector<Tap> taps(target);
    for (uint32_t i = 0; i < target; ++i) {
        const float centre = (static_cast<float>(i) + 0.5f) * scale;
        const auto low = static_cast<int64_t>(std::floor(centre - support));
        const auto high = static_cast<int64_t>(std::ceil(centre + support));
        float sum = 0.0f;
        // The total includes indexes outside the picture, so their weight survives when they are
        // folded onto the edge pixel below.
        for (int64_t s = low; s <= high; ++s) sum += weight_of(filter, s, centre, widen);
        // Indexes outside the picture repeat its edge pixels.
        const auto first = static_cast<uint32_t>(std::clamp<int64_t>(low, 0, source - 1));
        const auto last = static_cast<uint32_t>(std::clamp<int64_t>(high, 0, source - 1));
        Tap tap{first, std::vector<float>(last - first + 1, 0.0f)};
        for (int64_t s = low; s <= high; ++s) {
            const auto edge = static_cast<uint32_t>(std::clamp<int64_t>(s, 0, source - 1));
            // Enlarging 2 to 4 with the box gives scale 0.5, and output 0 sits at centre 0.25. It
            // spans s = -1 to 1 with raw weights 0.25, 0.75 and 0. Index -1 folds onto pixel 0,
            // giving weights {1, 0}.
            tap.weights[edge - first] += sum != 0.0f ? weight_of(filter, s, centre, widen) / sum : 0.0f;
        }
        if (sum == 0.0f)
            tap = {std::min(static_cast<uint32_t>(centre), source - 1), {1.0f}};  // nothing under the filter
        taps[i] = std::move(tap);
    }
    return taps;
}

// The cubic's negative lobes can push a sum below 0 or above 255, hence the clamp after rounding
// to nearest.
uint8_t to_byte(float value) { return static_cast<uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

}  // namespace

// The clamps in taps_for need a source of at least one pixel each way. pixels holds one palette
// index per pixel, row after row, and palette holds three bytes per index.
RgbaPicture resample(const PalettePicture& picture, uint32_t width, uint32_t height, Filter filter) {
    const uint32_t source_width = picture.width, source_height = picture.height;
    const std::vector<Tap> across = taps_for(source_width, width, filter);
    const std::vector<Tap> down = taps_for(source_height, height, filter);

    // Across first: source rows, target columns, three channels.
    std::vector<float> rows(std::size_t{source_height} * width * 3);
    // The first pass keeps floats, so rounding happens only once, in the second pass; the buffer
    // holds source_height rows of width RGB triples.
    for (uint32_t y = 0; y < source_height; ++y) {
        const uint8_t* line = picture.pixels.data() + std::size_t{y} * source_width;
        float* out = rows.data() + std::size_t{y} * width * 3;
        for (uint32_t x = 0; x < width; ++x) {
            const Tap& tap = across[x];
            float sum[3] = {0, 0, 0};
            for (std::size_t k = 0; k < tap.weights.size(); ++k) {
                const uint8_t* colour = picture.palette.data() + std::size_t{line[tap.first + k]} * 3;
                for (int c = 0; c < 3; ++c) sum[c] += tap.weights[k] * colour[c];
            }
            std::copy(sum, sum + 3, out + std::size_t{x} * 3);
        }
    }

    RgbaPicture result{width, height, std::vector<uint8_t>(std::size_t{width} * height * 4)};
    for (uint32_t y = 0; y < height; ++y) {
        const Tap& tap = down[y];
        uint8_t* out = result.rgba.data() + std::size_t{y} * width * 4;
        for (uint32_t x = 0; x < width; ++x) {
            float sum[3] = {0, 0, 0};
            for (std::size_t k = 0; k < tap.weights.size(); ++k) {
                const float* colour = rows.data() + (std::size_t{tap.first + static_cast<uint32_t>(k)} * width + x) * 3;
                for (int c = 0; c < 3; ++c) sum[c] += tap.weights[k] * colour[c];
            }
            for (int c = 0; c < 3; ++c) out[x * 4 + c] = to_byte(sum[c]);
            // Alpha is always opaque; palette colours carry none.
            out[x * 4 + 3] = 255;
        }
    }
    return result;
}

}  // namespace scaler
