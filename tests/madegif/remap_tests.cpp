// Our own remapping of a large picture: the nearest-colour search against
// a search of every entry, and the dithering on pictures whose right
// answer is known.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "madegif/nearest_colour.h"
#include "madegif/remap.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The nearest entry by looking at every one, the lowest index on a tie.
uint8_t nearest_of_all(const Bytes& palette, int r, int g, int b, int& best) {
    uint8_t found = 0;
    best = -1;
    for (std::size_t entry = 0; entry < palette.size() / 3; ++entry) {
        const int dr = palette[3 * entry] - r, dg = palette[3 * entry + 1] - g, db = palette[3 * entry + 2] - b;
        const int d = dr * dr + dg * dg + db * db;
        if (best < 0 || d < best) {
            best = d;
            found = static_cast<uint8_t>(entry);
        }
    }
    return found;
}

Bytes random_palette(unsigned colours, int low, int high, unsigned seed) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> level(low, high);
    Bytes palette(3 * colours);
    for (auto& channel : palette) channel = static_cast<uint8_t>(level(random));
    return palette;
}

struct PaletteCase {
    std::string name;
    Bytes palette;
};

// One entry; two far apart; the grey ramp of 17; 256 spread over the
// cube with repeated entries; 256 crowded into a small corner (long
// candidate lists, most colours far from every entry).
std::vector<PaletteCase> palette_cases() {
    Bytes greys;
    for (int level = 0; level <= 256; level += 16)
        for (int c = 0; c < 3; ++c) greys.push_back(static_cast<uint8_t>(std::min(level, 255)));
    Bytes spread = random_palette(256, 0, 255, 11);
    std::copy(spread.begin(), spread.begin() + 30, spread.begin() + 300);  // ten entries twice
    return {{"one entry", {200, 10, 90}},
            {"two entries", {0, 0, 0, 255, 255, 255}},
            {"17 greys", greys},
            {"256 spread, some twice", spread},
            {"256 in a corner", random_palette(256, 100, 131, 12)}};
}

TEST(NearestColour, FindsWhatASearchOfEveryEntryFinds) {
    std::mt19937 random(5);
    std::uniform_int_distribution<int> level(0, 255);
    for (const auto& test : palette_cases()) {
        SCOPED_TRACE(test.name);
        madegif::NearestColour nearest(test.palette.data(), static_cast<unsigned>(test.palette.size() / 3));
        int mismatches = 0;
        const auto check = [&](int r, int g, int b) {
            int expected_distance = 0, distance = 0;
            const uint8_t expected = nearest_of_all(test.palette, r, g, b, expected_distance);
            const uint8_t found = nearest.find(r, g, b, distance);
            if ((found != expected || distance != expected_distance) && ++mismatches <= 5)
                ADD_FAILURE() << "colour " << r << "," << g << "," << b << ": entry " << int(found) << " at "
                              << distance << ", every entry searched: " << int(expected) << " at " << expected_distance;
        };
        for (int corner = 0; corner < 8; ++corner)
            check(corner & 4 ? 255 : 0, corner & 2 ? 255 : 0, corner & 1 ? 255 : 0);
        for (int i = 0; i < 200000; ++i) check(level(random), level(random), level(random));
        EXPECT_EQ(mismatches, 0);
    }
}

madegif::RgbaPicture picture_of(uint32_t width, uint32_t height) {
    return {width, height, Bytes(std::size_t{4} * width * height, 255)};
}

// A picture drawn in the palette's own colours, in blocks with hard edges
// between them, keeps every pixel's colour: there is no error to spread.
TEST(RemapDithered, PaletteColoursStayExactAcrossHardEdges) {
    const Bytes palette = random_palette(256, 0, 255, 21);
    madegif::RgbaPicture picture = picture_of(640, 480);
    Bytes expected(std::size_t{640} * 480);
    for (uint32_t y = 0; y < 480; ++y)
        for (uint32_t x = 0; x < 640; ++x) {
            const std::size_t i = std::size_t{y} * 640 + x;
            int unused = 0;
            const unsigned entry = (x / 7 * 31 + y / 5 * 17) % 256;
            std::copy(&palette[3 * entry], &palette[3 * entry] + 3, &picture.rgba[4 * i]);
            // The lowest index of that colour, should the palette repeat it.
            expected[i] =
                nearest_of_all(palette, palette[3 * entry], palette[3 * entry + 1], palette[3 * entry + 2], unused);
        }
    Bytes pixels(expected.size());
    madegif::remap_dithered(picture, 0, 480, palette.data(), 256, pixels.data());
    EXPECT_EQ(pixels, expected);
}

// A smooth grey ramp in eight greys: dithered, each stretch of columns
// keeps its mean level (undithered, a stretch's pixels mostly round one
// way, up to 18 levels), and the band written is the band asked for.
TEST(RemapDithered, SmoothRampKeepsItsLevelsInEightGreys) {
    Bytes palette;
    for (int grey = 0; grey < 8; ++grey)
        for (int c = 0; c < 3; ++c) palette.push_back(static_cast<uint8_t>(grey * 255 / 7));
    constexpr uint32_t width = 512, height = 96, first = 32, end = 96, stretch = 32;
    madegif::RgbaPicture picture = picture_of(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                picture.rgba[4 * (std::size_t{y} * width + x) + c] = static_cast<uint8_t>(x / 2);
    Bytes pixels(std::size_t{width} * height, 7);
    madegif::remap_dithered(picture, first, end, palette.data(), 8, pixels.data());
    for (std::size_t i = 0; i < std::size_t{width} * first; ++i) ASSERT_EQ(pixels[i], 7) << "outside the band";
    for (uint32_t from = 0; from < width; from += stretch) {
        double sum = 0, wanted = 0;
        for (uint32_t y = first; y < end; ++y)
            for (uint32_t x = from; x < from + stretch; ++x) {
                const uint8_t index = pixels[std::size_t{y} * width + x];
                ASSERT_LE(index, 7);
                sum += palette[3 * index];
                wanted += x / 2;
            }
        const double count = double(stretch) * (end - first);
        EXPECT_NEAR(sum / count, wanted / count, 2.0) << "columns " << from << " to " << from + stretch - 1;
    }
}

// One pixel off the palette on a flat field of an exact entry, in a palette
// of eleven greys one level apart above the field's: the error the pixel
// leaves is spread to its four neighbours alone, and each takes the grey
// its share reaches (the cascade stops there, their own errors being under
// half a level). The shares are 7/16 ahead on the row, 5/16 below, 3/16
// behind-below and 1/16 ahead-below, so the neighbours rank in that order;
// rows run left to right and right to left in turn, so "ahead" is to the
// right on an even row and to the left on an odd one.
TEST(RemapDithered, ErrorSharesLandOnTheFourNeighboursInBothRowDirections) {
    constexpr uint8_t field = 100, odd_one = 130, greys = 11;
    constexpr uint32_t width = 24, height = 12;
    Bytes palette;
    for (int grey = 0; grey < greys; ++grey)
        for (int c = 0; c < 3; ++c) palette.push_back(static_cast<uint8_t>(field + grey));
    for (const uint32_t row : {4u, 7u}) {
        SCOPED_TRACE(row % 2 == 0 ? "a row left to right" : "a row right to left");
        constexpr uint32_t column = width / 2;
        madegif::RgbaPicture picture = picture_of(width, height);
        for (std::size_t i = 0; i < std::size_t{width} * height; ++i) std::fill_n(&picture.rgba[4 * i], 3, field);
        std::fill_n(&picture.rgba[4 * (std::size_t{row} * width + column)], 3, odd_one);
        Bytes pixels(std::size_t{width} * height);
        madegif::remap_dithered(picture, 0, height, palette.data(), greys, pixels.data());

        const int ahead = row % 2 == 0 ? 1 : -1;
        const auto at = [&](int dx, int dy) {
            return int(pixels[std::size_t(row + dy) * width + std::size_t(int(column) + dx)]);
        };
        EXPECT_EQ(at(0, 0), greys - 1) << "the odd pixel takes the nearest grey";
        const int ahead_on_row = at(ahead, 0), below = at(0, 1), behind_below = at(-ahead, 1),
                  ahead_below = at(ahead, 1);
        EXPECT_GT(ahead_on_row, below);
        EXPECT_GT(below, behind_below);
        EXPECT_GT(behind_below, ahead_below);
        EXPECT_GT(ahead_below, 0);
        // Nothing else leaves the field's entry: not the pixel behind on the
        // row, not the rows above, not the row two below.
        int moved = 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                if (pixels[std::size_t{y} * width + x] != 0) ++moved;
        EXPECT_EQ(moved, 5);
    }
}

}  // namespace
