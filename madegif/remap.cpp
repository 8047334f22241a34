#include "madegif/remap.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "madegif/nearest_colour.h"

namespace madegif {

namespace {

constexpr std::size_t rgba_bytes = 4;

// A cross-shaped 3 x 3 filter: each value the least (or greatest) of itself
// and its four neighbours, the picture's border repeated.
template <typename Pick>
void cross_filter(const std::vector<uint8_t>& in, std::vector<uint8_t>& out, uint32_t width, uint32_t height,
                  Pick pick) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = &in[std::size_t{y} * width];
        const uint8_t* above = &in[std::size_t{y > 0 ? y - 1 : 0} * width];
        const uint8_t* below = &in[std::size_t{std::min(height - 1, y + 1)} * width];
        uint8_t* to = &out[std::size_t{y} * width];
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t left = row[x > 0 ? x - 1 : 0], right = row[std::min(width - 1, x + 1)];
            to[x] = pick(pick(row[x], pick(left, right)), pick(above[x], below[x]));
        }
    }
}

// How far each pixel may be dithered, 0 to 255: less the sharper the
// change across it from its neighbours on either side (an edge), widened
// a pixel so that an edge's own neighbours are spared too.
std::vector<uint8_t> edge_map(const uint8_t* rgba, uint32_t width, uint32_t height) {
    std::vector<uint8_t> map(std::size_t{width} * height), spread(map.size());
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = rgba + rgba_bytes * width * y;
        const uint8_t* above = rgba + rgba_bytes * width * (y > 0 ? y - 1 : 0);
        const uint8_t* below = rgba + rgba_bytes * width * std::min(height - 1, y + 1);
        for (uint32_t x = 0; x < width; ++x) {
            const std::size_t left = rgba_bytes * (x > 0 ? x - 1 : 0), here = rgba_bytes * x,
                              right = rgba_bytes * std::min(width - 1, x + 1);
            int edge = 0;
            for (int c = 0; c < 3; ++c) {
                const int twice = 2 * row[here + c];
                edge = std::max({edge, std::abs(row[left + c] + row[right + c] - twice),
                                 std::abs(above[here + c] + below[here + c] - twice)});
            }
            map[std::size_t{y} * width + x] = static_cast<uint8_t>(std::max(0, 255 - edge));
        }
    }
    cross_filter(map, spread, width, height, [](uint8_t a, uint8_t b) { return std::min(a, b); });
    cross_filter(spread, map, width, height, [](uint8_t a, uint8_t b) { return std::max(a, b); });
    return map;
}

// Where the undithered picture already changes colour from pixel to pixel
// the picture is busy and dithers itself: each run of one index along a
// row has its dithering eased the shorter the run and the fewer of its
// pixels share the index with the pixel above or below.
void ease_busy_runs(const uint8_t* plain, uint32_t width, uint32_t height, std::vector<uint8_t>& map) {
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t* row = plain + std::size_t{y} * width;
        const uint8_t* above = y > 0 ? row - width : nullptr;
        const uint8_t* below = y + 1 < height ? row + width : nullptr;
        uint32_t start = 0;
        for (uint32_t x = 1; x <= width; ++x) {
            if (x < width && row[x] == row[start]) continue;
            int neighbours = 10 * static_cast<int>(x - start);
            for (uint32_t i = start; i < x; ++i) {
                if (above && above[i] == row[start]) neighbours += 15;
                if (below && below[i] == row[start]) neighbours += 15;
            }
            const float ease = (1.f - 20.f / float(20 + neighbours)) * (255.f / (255 + 128));
            for (uint32_t i = start; i < x; ++i) {
                uint8_t& level = map[std::size_t{y} * width + i];
                level = static_cast<uint8_t>(float(level + 128) * ease);
            }
            start = x;
        }
    }
}

struct Error {
    float r = 0, g = 0, b = 0;
    float squared() const { return r * r + g * g + b * b; }
};

// The colour a pixel is matched with: the pixel plus the error carried to
// it, scaled by `level`; scaled down as a whole where a channel would go
// far out of range, which would leave bands undithered; unchanged where
// the carried error is too small to show.
Error dithered(const uint8_t* pixel, Error carried, float level, float largest_error) {
    const float r = carried.r * level, g = carried.g * level, b = carried.b * level;
    constexpr float over = 280.5f, under = -25.5f;
    float ratio = 1;
    const auto limit = [&](float value, float change) {
        if (value + change > over)
            ratio = std::min(ratio, (over - value) / change);
        else if (value + change < under)
            ratio = std::min(ratio, (under - value) / change);
    };
    limit(pixel[0], r);
    limit(pixel[1], g);
    limit(pixel[2], b);
    const float squared = r * r + g * g + b * b;
    if (squared > largest_error)
        ratio *= 0.8f;
    else if (squared < 2.f)
        return {float(pixel[0]), float(pixel[1]), float(pixel[2])};
    return {pixel[0] + r * ratio, pixel[1] + g * ratio, pixel[2] + b * ratio};
}

// Non-negative after the clamp, where adding a half and truncating rounds.
int level_of(float value) {
    return static_cast<int>(std::clamp(value, 0.f, 255.f) + 0.5f);  // NOLINT(bugprone-incorrect-roundings)
}

}  // namespace

void remap_dithered(const RgbaPicture& picture, uint32_t first, uint32_t end, const uint8_t* palette, unsigned colours,
                    uint8_t* pixels) {
    const uint32_t width = picture.width, height = end - first;
    if (width == 0 || height == 0) return;
    const uint8_t* rgba = &picture.rgba[rgba_bytes * width * first];
    uint8_t* out = pixels + std::size_t{width} * first;
    NearestColour nearest(palette, colours);

    // Undithered first: it shows where the picture is busy, and its error
    // bounds the error a dithered pixel may carry on.
    uint64_t squares = 0;
    const std::size_t count = std::size_t{width} * height;
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* pixel = rgba + rgba_bytes * i;
        int distance = 0;
        out[i] = nearest.find(pixel[0], pixel[1], pixel[2], distance);
        squares += static_cast<uint32_t>(distance);
    }
    const float largest_error = std::max(2.4f * float(double(squares) / double(count)), 8.f / 256.f * 255.f * 255.f);
    std::vector<uint8_t> map = edge_map(rgba, width, height);
    ease_busy_runs(out, width, height, map);

    // Floyd-Steinberg, serpentine; a little of the error is dropped so that
    // small errors do not pile up.
    constexpr float kept = 15.f / 16.f / 255.f;
    std::vector<Error> errors(2 * (std::size_t{width} + 2));
    Error* this_row = errors.data();
    Error* next_row = this_row + width + 2;
    for (uint32_t y = 0; y < height; ++y) {
        std::fill(next_row, next_row + width + 2, Error{});
        const bool forward = y % 2 == 0;
        const int step = forward ? 1 : -1;
        for (uint32_t n = 0; n < width; ++n) {
            const uint32_t x = forward ? n : width - 1 - n;
            const std::size_t i = std::size_t{y} * width + x;
            const Error wanted = dithered(rgba + rgba_bytes * i, this_row[x + 1], kept * map[i], largest_error);
            const uint8_t index = nearest.find(level_of(wanted.r), level_of(wanted.g), level_of(wanted.b));
            out[i] = index;
            const uint8_t* colour = &palette[3 * index];
            Error error{wanted.r - colour[0], wanted.g - colour[1], wanted.b - colour[2]};
            if (error.squared() > largest_error) error = {error.r * 0.75f, error.g * 0.75f, error.b * 0.75f};
            const auto add = [&](Error& to, float share) {
                to.r += error.r * share;
                to.g += error.g * share;
                to.b += error.b * share;
            };
            // Ahead on this row, and behind, below and ahead on the next.
            add(this_row[x + 1 + step], 7.f / 16);
            add(next_row[x + 1 - step], 3.f / 16);
            add(next_row[x + 1], 5.f / 16);
            add(next_row[x + 1 + step], 1.f / 16);
        }
        std::swap(this_row, next_row);
    }
}

}  // namespace madegif
