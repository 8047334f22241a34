#include "picture/sample/sample_gif.h"

#include <algorithm>
#include <cmath>
#include <fstream>

#include "madegif/gif_output.h"

namespace sample {
namespace {

// Palette bands: sky 0-95, sun 96-127, hills 128-191, lake 192-255.
constexpr int sky_first = 0, sky_count = 96;
constexpr int sun_first = 96, sun_count = 32;
constexpr int hill_first = 128, hill_count = 64;
constexpr int lake_first = 192, lake_count = 64;

void set_colour(std::vector<uint8_t>& palette, int index, double r, double g, double b) {
    auto level = [](double v) { return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0)); };
    palette[3 * index] = level(r);
    palette[3 * index + 1] = level(g);
    palette[3 * index + 2] = level(b);
}

std::vector<uint8_t> landscape_palette() {
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < sky_count; ++i) {
        double t = i / double(sky_count - 1);  // top of the sky to the horizon
        set_colour(palette, sky_first + i, 20 + 200 * t, 60 + 150 * t, 160 + 80 * t);
    }
    for (int i = 0; i < sun_count; ++i) {
        double t = i / double(sun_count - 1);  // centre to rim
        set_colour(palette, sun_first + i, 255, 250 - 110 * t, 180 - 170 * t);
    }
    for (int i = 0; i < hill_count; ++i) {
        double t = i / double(hill_count - 1);  // near to far
        set_colour(palette, hill_first + i, 30 + 60 * t, 90 + 90 * t, 30 + 70 * t);
    }
    for (int i = 0; i < lake_count; ++i) {
        double t = i / double(lake_count - 1);
        set_colour(palette, lake_first + i, 10 + 40 * t, 40 + 80 * t, 90 + 120 * t);
    }
    return palette;
}

}  // namespace

Picture landscape(uint16_t width, uint16_t height) {
    Picture picture;
    picture.width = width;
    picture.height = height;
    picture.palette = landscape_palette();
    picture.pixels.resize(std::size_t{width} * height);
    const double w = width, h = height;
    const double horizon = 0.62 * h;
    const double sun_x = 0.72 * w, sun_y = 0.28 * h, sun_r = 0.11 * std::min(w, h);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double hill =
                horizon - (0.10 * h) * (1 + std::sin(x / w * 7.0 + 0.5)) - (0.04 * h) * std::sin(x / w * 23.0);
            double dx = x - sun_x, dy = y - sun_y;
            double sun = std::sqrt(dx * dx + dy * dy) / sun_r;
            int index;
            if (y >= horizon) {
                // The lake: darker towards the viewer, with ripples.
                double depth = (y - horizon) / (h - horizon + 1);
                double ripple = 6 * std::sin(y * 0.9 + std::sin(x * 0.05) * 3);
                index = lake_first + std::clamp(int((1 - depth) * (lake_count - 1) + ripple), 0, lake_count - 1);
            } else if (y >= hill) {
                double shade = (y - hill) / (horizon - hill + 1);
                index = hill_first + std::clamp(int((1 - shade) * (hill_count - 1)), 0, hill_count - 1);
            } else if (sun < 1) {
                index = sun_first + std::clamp(int(sun * (sun_count - 1)), 0, sun_count - 1);
            } else {
                index = sky_first + std::clamp(int(y / horizon * (sky_count - 1)), 0, sky_count - 1);
            }
            picture.pixels[std::size_t(y) * width + x] = static_cast<uint8_t>(index);
        }
    }
    picture.background = sky_first;
    return picture;
}

bool write_gif(const Picture& picture, const std::string& path, std::string& error) {
    madegif::GifPicture gif;
    gif.width = picture.width;
    gif.height = picture.height;
    gif.palette = picture.palette;
    gif.background_index = picture.background;
    gif.pixels = picture.pixels;
    gif.version_89a = true;
    madegif::MemorySink bytes;
    error = madegif::encode_gif(gif, bytes);
    if (!error.empty()) return false;
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data.data()), static_cast<std::streamsize>(bytes.data.size()));
    file.close();
    if (!file) error = path + " could not be written";
    return error.empty();
}

}  // namespace sample
