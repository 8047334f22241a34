#include "madegif/quantize.h"

#include <libimagequant.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "madegif/remap.h"

#ifdef _OPENMP
#include <omp.h>
#endif

namespace madegif {

namespace {

constexpr float full_dithering = 1.0f;

// A large picture, of at least this many pixels, has its palette searched
// on a sample, and is remapped and dithered by our own remapping
// (remap.h) in two bands at once, the lower on a thread of its own.
// Smaller ones (most of the scaling program's screens among them) are
// searched and remapped whole, in one piece, as the library alone would.
constexpr uint64_t large_picture = uint64_t{1} << 18;

// The sample: one pixel of every step x step block, the smallest step that
// leaves at most this many. The search's cost grows with the colours it
// sees, the palette's quality hardly past this (CHANGELOG.md, 4.20).
constexpr uint64_t sample_target = uint64_t{1} << 15;

// Always two bands, not one a core, so the picture does not depend on the
// machine.
constexpr unsigned band_count = 2;

struct AttrDeleter {
    void operator()(liq_attr* a) const { liq_attr_destroy(a); }
};
struct ImageDeleter {
    void operator()(liq_image* i) const { liq_image_destroy(i); }
};
struct HistogramDeleter {
    void operator()(liq_histogram* h) const { liq_histogram_destroy(h); }
};
struct ResultDeleter {
    void operator()(liq_result* r) const { liq_result_destroy(r); }
};
using Attr = std::unique_ptr<liq_attr, AttrDeleter>;
using Image = std::unique_ptr<liq_image, ImageDeleter>;
using Histogram = std::unique_ptr<liq_histogram, HistogramDeleter>;
using LiqResult = std::unique_ptr<liq_result, ResultDeleter>;

uint32_t colour_key(const uint8_t* rgba) { return uint32_t{rgba[0]} << 16 | uint32_t{rgba[1]} << 8 | rgba[2]; }

Attr make_attr(QuantizeEffort effort) {
    Attr attr(liq_attr_create());
    if (!attr) return attr;
    liq_set_max_colors(attr.get(), max_colours);
    liq_set_speed(attr.get(), effort.speed);
    return attr;
}

// 1 for a picture searched whole, else the smallest step whose step x step
// blocks leave at most sample_target pixels.
uint32_t sample_step(const RgbaPicture& picture) {
    const uint64_t pixels = uint64_t{picture.width} * picture.height;
    uint32_t step = 1;
    if (pixels < large_picture) return step;
    while (pixels / (uint64_t{step} * step) > sample_target) ++step;
    return step;
}

// One pixel of every step x step block, its place in the block moving along
// the diagonal from column to column so that no row or column pattern is
// taken alone.
std::vector<uint8_t> sample_of(const RgbaPicture& picture, uint32_t step, uint32_t& width, uint32_t& height) {
    width = picture.width / step;
    height = picture.height / step;
    std::vector<uint8_t> sample(std::size_t{4} * width * height);
    uint8_t* out = sample.data();
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x, out += 4) {
            const std::size_t from = std::size_t{y * step + x % step} * picture.width + std::size_t{x} * step;
            std::memcpy(out, &picture.rgba[4 * from], 4);
        }
    return sample;
}

// The palette searched on the picture, or on its sample when it is large.
LiqResult find_palette(const RgbaPicture& picture, liq_attr* attr) {
    const uint32_t step = sample_step(picture);
    std::vector<uint8_t> sample;
    uint32_t width = picture.width, height = picture.height;
    const uint8_t* pixels = picture.rgba.data();
    if (step > 1) {
        sample = sample_of(picture, step, width, height);
        pixels = sample.data();
    }
    Image image(liq_image_create_rgba(attr, pixels, static_cast<int>(width), static_cast<int>(height), 0));
    Histogram histogram(liq_histogram_create(attr));
    if (!image || !histogram) return nullptr;
    if (liq_histogram_add_image(histogram.get(), attr, image.get()) != LIQ_OK) return nullptr;
    liq_result* result = nullptr;
    if (liq_histogram_quantize(histogram.get(), attr, &result) != LIQ_OK) return nullptr;
    return LiqResult(result);
}

// Rows [first, end) of the picture, remapped and dithered to `result`'s
// palette into the same rows of `pixels`.
bool remap_rows(const RgbaPicture& picture, uint32_t first, uint32_t end, const liq_attr* attr, liq_result* result,
                uint8_t* pixels) {
    const std::size_t offset = std::size_t{first} * picture.width;
    Image image(liq_image_create_rgba(attr, &picture.rgba[4 * offset], static_cast<int>(picture.width),
                                      static_cast<int>(end - first), 0));
    if (!image) return false;
    liq_set_dithering_level(result, full_dithering);
    return liq_write_remapped_image(result, image.get(), pixels + offset, std::size_t{picture.width} * (end - first)) ==
           LIQ_OK;
}

// libimagequant's own OpenMP teams stay at one thread: their idle threads
// spin between the library's many short parallel steps (CHANGELOG.md,
// 4.20), and the bands already keep both cores busy where the time goes.
void single_threaded_library() {
#ifdef _OPENMP
    omp_set_num_threads(1);
#endif
}

// The picture in bands, the first on this thread and the others on their
// own; false when any band failed.
bool remap_in_bands(const RgbaPicture& picture, const liq_palette& palette, uint8_t* pixels) {
    uint8_t colours[3 * max_colours];
    for (unsigned i = 0; i < palette.count; ++i) {
        colours[3 * i] = palette.entries[i].r;
        colours[3 * i + 1] = palette.entries[i].g;
        colours[3 * i + 2] = palette.entries[i].b;
    }
    bool done[band_count] = {};
    std::vector<std::thread> threads;
    const auto band_rows = [&](unsigned band) {
        return static_cast<uint32_t>(uint64_t{picture.height} * band / band_count);
    };
    const auto remap = [&](unsigned band) {
        try {
            remap_dithered(picture, band_rows(band), band_rows(band + 1), colours, palette.count, pixels);
            done[band] = true;
        } catch (const std::bad_alloc&) {
        }
    };
    // A band whose thread cannot start (a host without threads, such as
    // the web page's) is remapped here in turn: the same bands give the
    // same bytes either way.
    unsigned started = 1;
    try {
        for (; started < band_count; ++started) threads.emplace_back(remap, started);
    } catch (const std::system_error&) {
    }
    remap(0);
    for (unsigned band = started; band < band_count; ++band) remap(band);
    for (auto& thread : threads) thread.join();
    return std::all_of(std::begin(done), std::end(done), [](bool ok) { return ok; });
}

}  // namespace

std::optional<QuantizedPicture> quantize(const RgbaPicture& picture, QuantizeEffort effort) {
    single_threaded_library();
    Attr attr = make_attr(effort);
    if (!attr) return std::nullopt;
    LiqResult result = find_palette(picture, attr.get());
    if (!result) return std::nullopt;

    QuantizedPicture out;
    out.width = picture.width;
    out.height = picture.height;
    out.pixels.resize(std::size_t{picture.width} * picture.height);
    // liq_get_palette's answer lives as long as the result, but a remap with
    // that result moves its colours: a copy is kept.
    const liq_palette palette = *liq_get_palette(result.get());
    const bool banded = uint64_t{picture.width} * picture.height >= large_picture && picture.height >= band_count &&
                        remap_in_bands(picture, palette, out.pixels.data());
    const liq_palette* used = &palette;
    if (!banded) {
        if (!remap_rows(picture, 0, picture.height, attr.get(), result.get(), out.pixels.data())) return std::nullopt;
        used = liq_get_palette(result.get());
    }
    out.colours = static_cast<uint16_t>(used->count);
    for (unsigned i = 0; i < used->count; ++i) {
        out.palette[i * 3] = used->entries[i].r;
        out.palette[i * 3 + 1] = used->entries[i].g;
        out.palette[i * 3 + 2] = used->entries[i].b;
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
