// --fit's pieces in memory: the counting coder against the real one, the
// quick blend against the pixel feed, near-colour matching's promises, and
// the search's choice.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "picture/fit.h"
#include "picture_fixture.h"

namespace {

using picture_test::Palette;
using picture_test::PictureRun;

// A ramp of 256 distinct colours: red and blue follow the index closely,
// green its low bits, so near indices are near colours but not all.
Palette ramp_palette() {
    // Holds 768 levels, three 6-bit ones per entry; entry 100, for one, gets red 25, green 6 and
    // blue 38, and every level stays within 0..63.
    Palette palette(768);
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i >> 2);
        palette[3 * i + 1] = static_cast<uint8_t>((i & 3) * 16 + (i >> 4));
        palette[3 * i + 2] = static_cast<uint8_t>(63 - (i >> 2));
    }
    return palette;
}

// A photo-like frame over the ramp: a smooth slope with noise on it.
std::vector<uint8_t> slope_with_noise(int noise, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> frame(64000);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            // The jitter lies in [-noise, noise]; with no noise the generator is not drawn from at
            // all.
            int jitter = noise ? static_cast<int>(random() % (2 * noise + 1)) - noise : 0;
            // The slope runs from 0 at the top left to 240 at the bottom right (191 + 49); the
            // clamp keeps the jitter inside 0..255.
            frame[320 * y + x] = static_cast<uint8_t>(std::clamp(x * 3 / 5 + y / 4 + jitter, 0, 255));
        }
    return frame;
}

// Sums the squared differences of the two indices' screen colours over three channels; the
// thresholds below are in these squared units.
uint32_t squared_distance(const picture::ScreenColours& colours, uint8_t a, uint8_t b) {
    uint32_t sum = 0;
    for (int c = 0; c < 3; ++c) {
        int d = colours[a][c] - colours[b][c];
        sum += static_cast<uint32_t>(d * d);
    }
    return sum;
}

// The counting coder must give the real coder's length on empty, one-pixel and run-only input, on
// a repeating four-colour pattern, on noise and on the noisy slope.
TEST(FitCoder, CountsExactlyTheBytesTheCoderWrites) {
    std::vector<uint8_t> single_colour(64000, 9), four_colours(64000);
    // i * 7 / 3 % 4 gives a short repeating pattern over four indices.
    for (std::size_t i = 0; i < four_colours.size(); ++i) four_colours[i] = static_cast<uint8_t>(i * 7 / 3 % 4);
    const std::vector<uint8_t> cases[] = {
        {},
        {200},
        {7, 7, 7, 7},
        single_colour,
        four_colours,
        picture_test::noise_pixels(64000, 1),  // the table fills and clears many times
        picture_test::noise_pixels(5000, 2),
        slope_with_noise(3, 3),
    };
    for (const auto& pixels : cases) {
        SCOPED_TRACE(pixels.size());
        EXPECT_EQ(picture::stream_length_of(pixels), picture_test::stream_length_of(pixels));
    }
}

TEST(FitFeed, BlendsAndMarksAsThePixelFeedDoes) {
    // Holds the top and bottom crop rows, whether to blend, its tolerance and period (320 or 321),
    // and whether the mark is left out.
    struct Case {
        uint8_t top, bottom;
        bool blend;
        uint8_t tolerance;
        uint16_t period;
        bool no_mark;
    };
    const Case cases[] = {
        {0, 0, false, 0, 321, false},  {0, 0, true, 0, 321, false},    {0, 0, true, 3, 321, false},
        {0, 0, true, 3, 320, false},   {10, 5, true, 6, 321, false},   {10, 5, true, 6, 320, true},
        {0, 185, true, 2, 321, false}, {150, 0, true, 63, 320, false}, {3, 7, true, 200, 321, false},
    };
    Palette palette = ramp_palette();
    std::vector<uint8_t> frame = slope_with_noise(4, 11);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "crops " << int(c.top) << "/" << int(c.bottom) << " blend " << c.blend << " "
                                        << int(c.tolerance) << " period " << c.period << " no mark " << c.no_mark);
        PictureRun fixture(palette, frame, c.top, c.bottom);
        // The highlight colour 200 is set on the fixture before feeding; FitPicture below is given
        // 200 as well.
        fixture.run.picture.highlight_colour = 200;
        fixture.run.settings.no_mark = c.no_mark;
        if (c.blend) fixture.blend(c.tolerance, c.period);
        std::vector<uint8_t> from_file = fixture.feed_all();

        // The frame is passed without its top crop rows: a top crop of 10 starts it at pixel 3200.
        picture::FitPicture fit{fixture.run.settings, palette.data(), 200,
                                std::span<const uint8_t>(frame).subspan(320u * c.top)};
        // Both the unblended reference and the feed at the fixture's own blend setting must equal
        // what the pixel feed produces.
        EXPECT_EQ(fit.reference(), from_file);
        EXPECT_EQ(fit.fed(picture::BlendSetting::of(fixture.run.settings)), from_file);
    }
}

TEST(NearColourMatching, ChangesOnlyToNearColoursOutsideTheMarkAndCodesBackToItsOwnLength) {
    Palette palette = ramp_palette();
    std::vector<uint8_t> frame = slope_with_noise(6, 21);
    run::RunSettings settings;
    settings.bottom_crop_offset = 320 * 4;  // the mark moves up with the crop
    picture::FitPicture fit{settings, palette.data(), 255, frame};
    std::vector<uint8_t> reference = fit.reference();
    const std::vector<uint8_t>& exact = fit.mark_places();
    ASSERT_EQ(exact.size(), reference.size());
    // More than 100 mark pixels are needed, or the check that the mark never changes would test
    // little.
    ASSERT_GT(std::count(exact.begin(), exact.end(), 1), 100);
    uint32_t reference_length = picture::stream_length_of(reference);

    for (bool mono : {false, true}) {
        picture::ScreenColours colours = picture::screen_colours(palette.data(), mono);
        // Squared thresholds from none to wide; at 0 the grey case may still merge entries that
        // show alike.
        for (uint32_t threshold : {0u, 60u, 400u, 3000u}) {
            SCOPED_TRACE(testing::Message() << "threshold " << threshold << " mono " << mono);
            picture::FitChoice matched = picture::match_near_colours(reference, colours, exact, threshold);
            ASSERT_EQ(matched.pixels.size(), reference.size());
            std::size_t changed = 0;
            for (std::size_t i = 0; i < reference.size(); ++i) {
                if (matched.pixels[i] == reference[i]) continue;
                ++changed;
                EXPECT_FALSE(exact[i]) << "the mark changed at " << i;
                // Every changed pixel lies outside the mark and within the threshold of its
                // original colour.
                EXPECT_LE(squared_distance(colours, reference[i], matched.pixels[i]), threshold) << i;
            }
            // The viewer decodes what the real coder writes of these pixels.
            EXPECT_EQ(picture_test::stream_length_of(matched.pixels), matched.stream_length);
            if (threshold == 0 && !mono) {
                EXPECT_EQ(changed, 0u);  // no two entries of the ramp look alike
                EXPECT_EQ(matched.stream_length, reference_length);
            } else if (threshold >= 400) {
                EXPECT_LT(matched.stream_length, reference_length * 9 / 10);
                EXPECT_LT(matched.psnr, INFINITY);
            }
        }
    }
}

TEST(FitSearch, KeepsTheClosestFittingChoiceAndFindsTheLeastBlendingLevel) {
    Palette palette = ramp_palette();
    std::vector<uint8_t> frame = slope_with_noise(5, 31);
    for (bool given_blend : {false, true}) {
        SCOPED_TRACE(given_blend ? "with -x2" : "no blending given");
        run::RunSettings settings;
        // The comma expression turns blending on with tolerance 2 and period 320, the settings -x2
        // stands for.
        if (given_blend) settings.blend_flag = 1, settings.blend_tolerance = 2, settings.blend_period = 320;
        picture::FitPicture fit{settings, palette.data(), 255, frame};
        std::vector<uint8_t> reference = fit.reference();
        uint32_t length = picture::stream_length_of(reference);
        for (uint32_t over : {200u, 4000u}) {
            SCOPED_TRACE(over);
            // Limits 200 and 4000 bytes under the reference's own length.
            uint32_t limit = length - over;
            picture::FitSearch search = picture::search_fit(fit, reference, length, limit);
            ASSERT_TRUE(search.best);
            EXPECT_LE(search.best->stream_length, limit);
            EXPECT_EQ(picture_test::stream_length_of(search.best->pixels), search.best->stream_length);

            ASSERT_TRUE(search.baseline);
            EXPECT_LE(search.baseline->stream_length, limit);
            // The chosen best must look at least as close as the blending baseline.
            EXPECT_GE(search.best->psnr, search.baseline->psnr);
            // "blended with -y6": that level fits, the one below it does not.
            const std::string& what = search.baseline->what;
            ASSERT_EQ(what.rfind("blended with -", 0), 0u) << what;
            // Index 14 is the letter after "blended with -"; x stands for period 320, y for 321.
            char shift = what[14];
            int level = std::stoi(what.substr(15));
            uint16_t period = shift == 'x' ? 320 : 321;
            if (given_blend) {
                EXPECT_EQ(shift, 'x');
                // A given -x2 keeps its shift and may only be raised.
                EXPECT_GT(level, 2);
            }
            picture::BlendSetting named{true, static_cast<uint8_t>(level), period};
            EXPECT_EQ(fit.fed(named), search.baseline->pixels);
            // The least level the search may use, above the given 2 or else 0; only a level above
            // it has one below whose missing the limit can be checked.
            int lowest = given_blend ? 3 : 0;
            if (level > lowest) {
                picture::BlendSetting below{true, static_cast<uint8_t>(level - 1), period};
                EXPECT_GT(picture::stream_length_of(fit.fed(below)), limit);
            }
        }
    }
}

}  // namespace
