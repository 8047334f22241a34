// --fit's pieces in memory: the counting coder against the real one, the
// quick blend against the pixel feed, near-colour matching's promises, the
// search for the least fitting setting, and the search's choice.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <set>

#include "formats/vga_dac.h"
#include "picture/fit.h"
#include "picture_fixture.h"

namespace {

using picture_test::Palette;
using picture_test::PictureRun;

// A ramp of 256 distinct colours: red and blue follow the index closely,
// green its low bits, so near indices are near colours but not all.
Palette ramp_palette() {
    // Entry 100 gets red 25, green 6 and blue 38; green tops out at 63 because (i & 3) * 16 + (i
    // >> 4) is at most 48 + 15.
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
            // Jitter is uniform over [-noise, noise]; noise 0 draws nothing, so the frame is the
            // bare slope.
            int jitter = noise ? static_cast<int>(random() % (2 * noise + 1)) - noise : 0;
            // The index x * 3 / 5 + y / 4 climbs to 191 + 49 = 240 at the bottom right; the clamp
            // keeps the jitter inside a byte.
            frame[320 * y + x] = static_cast<uint8_t>(std::clamp(x * 3 / 5 + y / 4 + jitter, 0, 255));
        }
    return frame;
}

// Sums the squared channel differences of two indices' screen colours; every threshold in these
// tests is in these squared units, 85 * 85 for a distance of 85.
uint32_t squared_distance(const picture::ScreenColours& colours, uint8_t a, uint8_t b) {
    uint32_t sum = 0;
    for (int c = 0; c < 3; ++c) {
        int d = colours[a][c] - colours[b][c];
        sum += static_cast<uint32_t>(d * d);
    }
    return sum;
}

// The distance a near-colour choice names ("up to 126 apart").
int named_distance(const std::string& what) {
    // Returns -1 when the text names no distance, so a caller's check for a positive distance
    // fails; otherwise std::stoi reads the digits after "up to " and stops at the next space.
    const auto at = what.find("up to ");
    return at == std::string::npos ? -1 : std::stoi(what.substr(at + 6));
}

// 64 colours on a coarse grid (levels 0, 21, 42, 63), so the distances
// that matter lie far apart (one grid step 85 apart, two 120), as in grey
// or a 64-colour GIF, in noise.
struct GridNoisePicture {
    Palette palette = Palette(768);
    std::vector<uint8_t> frame = std::vector<uint8_t>(64000);
    GridNoisePicture() {
        for (int i = 0; i < 64; ++i)
            for (int c = 0; c < 3; ++c) palette[3 * i + c] = static_cast<uint8_t>(((i >> (2 * c)) & 3) * 21);
        std::mt19937 random(61);
        // Pixels use only the 64 grid entries, each picked at random with seed 61.
        for (auto& pixel : frame) pixel = static_cast<uint8_t>(random() % 64);
    }
};

// Random colours over random pixels: a stream far over any limit, which
// only a wide distance brings down.
struct NoisePicture {
    Palette palette = Palette(768);
    std::vector<uint8_t> frame = picture_test::noise_pixels(64000, 41);
    NoisePicture() {
        std::mt19937 random(43);
        // Every level of all 256 entries is random in 0..63 (seed 43), under pixels from
        // noise_pixels with seed 41.
        for (auto& level : palette) level = static_cast<uint8_t>(random() % 64);
    }
};

// The counting coder must match the real one on empty input, one pixel, a short run, a single
// colour, a four-colour pattern, large and small noise, and the noisy slope.
TEST(FitCoder, CountsExactlyTheBytesTheCoderWrites) {
    std::vector<uint8_t> single_colour(64000, 9), four_colours(64000);
    // i * 7 / 3 % 4 repeats a short pattern over four indices.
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
    // Holds the crop rows at top and bottom, whether to blend, the tolerance and period (320 or
    // 321), and whether the mark is left out.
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
        // Highlight colour 200 is set on the fixture before feeding; FitPicture below is given 200
        // as well.
        fixture.run.picture.highlight_colour = 200;
        fixture.run.settings.no_mark = c.no_mark;
        if (c.blend) fixture.blend(c.tolerance, c.period);
        std::vector<uint8_t> from_file = fixture.feed_all();

        // The top crop rows are cut from the frame first: a top crop of 10 starts it at pixel
        // 3200.
        picture::FitPicture fit{fixture.run.settings, palette.data(), 200,
                                std::span<const uint8_t>(frame).subspan(320u * c.top)};
        // Both the plain reference and the feed at the fixture's blend setting must equal what the
        // pixel feed produced.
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
    // mark_places lines up pixel for pixel with the reference and holds 1 where a pixel is part of
    // the mark.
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

TEST(NearColourMatching, GoesByTheThresholdBelowFromTheSplitOnAndCodesBackToItsOwnLength) {
    // The top split_rows rows are matched at threshold; rows below are matched at below, or left
    // as they are when it is empty.
    struct Case {
        int split_rows;
        uint32_t threshold;
        std::optional<uint32_t> below;
    };
    // A split of 0 leaves no rows above and 200 leaves none below; 85 and 120 squared are the one-
    // and two-step grid distances named above, 147 squared wider still.
    const Case cases[] = {
        {0, 85 * 85, std::nullopt}, {100, 85 * 85, std::nullopt}, {168, 85 * 85, std::nullopt},
        {100, 120 * 120, 85 * 85},  {8, 147 * 147, 120 * 120},    {200, 85 * 85, std::nullopt},
    };
    GridNoisePicture grid;
    picture::FitPicture fit{run::RunSettings{}, grid.palette.data(), 63, grid.frame};
    std::vector<uint8_t> reference = fit.reference();
    const picture::ScreenColours colours = picture::screen_colours(grid.palette.data(), false);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.split_rows << " rows at " << c.threshold << ", below "
                                        << (c.below ? int(*c.below) : -1));
        // The split as a pixel offset: 100 rows is pixel 32000.
        const std::size_t split = 320u * c.split_rows;
        picture::FitChoice matched = picture::match_near_colours(reference, colours, fit.mark_places(), c.threshold,
                                                                 picture::MatchBelow{split, c.below});
        std::size_t changed_above = 0, changed_below = 0;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            if (matched.pixels[i] == reference[i]) continue;
            (i < split ? changed_above : changed_below) += 1;
            // Below the split the allowed distance is `below`, or 0 when none is given; the check
            // after the loop then requires no change below at all.
            const uint32_t allowed = i < split ? c.threshold : c.below.value_or(0);
            ASSERT_LE(squared_distance(colours, reference[i], matched.pixels[i]), allowed) << i;
        }
        // Changes appear above the split exactly when there are rows above it, and below it
        // exactly when a below threshold is given.
        EXPECT_EQ(changed_above > 0, c.split_rows > 0);
        EXPECT_EQ(changed_below > 0, c.below.has_value());
        // Coded again, exactly, by the real coder and by the counting one.
        EXPECT_EQ(picture_test::stream_length_of(matched.pixels), matched.stream_length);
        EXPECT_EQ(picture::stream_length_of(matched.pixels), matched.stream_length);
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
                // A given -x2 keeps its shift and may only be raised above 2.
                EXPECT_GT(level, 2);
            }
            picture::BlendSetting named{true, static_cast<uint8_t>(level), period};
            EXPECT_EQ(fit.fed(named), search.baseline->pixels);
            // Each shift tried came with its least fitting level.
            const int lowest = given_blend ? 3 : 0;
            std::set<picture::ChangeKind> shifts;
            for (const picture::FitChoice& choice : search.fitting) {
                // Near-colour choices name a distance, not a blending level, so only blend choices
                // are checked here.
                if (choice.kind == picture::ChangeKind::near_colours) continue;
                shifts.insert(choice.kind);
                SCOPED_TRACE(choice.what);
                // An interlaced blend is fed with period 320, the other kind with 321.
                const uint16_t choice_period = choice.kind == picture::ChangeKind::interlaced_blend ? 320 : 321;
                picture::BlendSetting at{true, static_cast<uint8_t>(choice.setting), choice_period};
                // The recorded length must be what feeding at that level alone codes to.
                EXPECT_EQ(picture::stream_length_of(fit.fed(at)), choice.stream_length);
                EXPECT_LE(choice.stream_length, limit);
                EXPECT_LE(level, choice.setting);  // the baseline is the lower
                // A level above the lowest must rest on the one below it missing the limit.
                if (choice.setting > lowest) {
                    picture::BlendSetting below{true, static_cast<uint8_t>(choice.setting - 1), choice_period};
                    EXPECT_GT(picture::stream_length_of(fit.fed(below)), limit);
                }
            }
            // With -x2 only its own shift is tried; with no blending given both shifts are.
            EXPECT_EQ(shifts.size(), given_blend ? 1u : 2u);
        }
    }
}

TEST(LeastFittingSetting, FindsTheLeastFittingSettingWhereLengthsFallWithTheSetting) {
    // Each curve never rises as the setting grows, the shape the search relies on.
    struct Curve {
        const char* name;
        int first, last;
        std::function<uint32_t(int)> length;
    };
    const Curve curves[] = {
        {"straight", 0, 63, [](int s) { return uint32_t(70000 - 400 * s); }},
        {"steep, then flat", 0, 63, [](int s) { return uint32_t(40000 + 30000 * std::exp(-s / 6.0)); }},
        {"flat, then steep", 0, 442, [](int s) { return uint32_t(s < 300 ? 70000 - s : 69700 - 300 * (s - 300)); }},
        {"in steps", 0, 24, [](int s) { return uint32_t(70000 - 4000 * (s / 5)); }},
        {"levels above a given one", 4, 63, [](int s) { return uint32_t(60000 - 500 * s); }},
        {"a single setting", 7, 7, [](int) { return uint32_t(45000); }},
    };
    for (const Curve& curve : curves) {
        for (uint32_t limit : {30000u, 48508u, 55000u, 69000u, 69990u}) {
            std::optional<int> least;  // by trying every setting
            // The loop stops at the first setting that fits.
            for (int s = curve.first; s <= curve.last && !least; ++s)
                if (curve.length(s) <= limit) least = s;
            // The length just below the range, raised to at least limit + 1 so it never counts as
            // fitting: for the straight curve at limit 69990 it is max(70400, 69991) = 70400.
            const uint32_t unchanged = std::max(curve.length(curve.first - 1), limit + 1);
            // Starts cover both ends, the middle, around the answer and outside the range; for the
            // straight curve at limit 55000 the answer is 38, as 70000 - 400 * 38 = 54800 while 37
            // gives 55200.
            for (int start : {curve.first, curve.last, (curve.first + curve.last) / 2, least.value_or(0) - 1,
                              least.value_or(0), least.value_or(0) + 1, curve.first - 5, curve.last + 5}) {
                SCOPED_TRACE(testing::Message() << curve.name << ", limit " << limit << ", from " << start);
                std::set<int> tried;
                auto found =
                    picture::least_fitting_setting(curve.first, curve.last, start, unchanged, limit, [&](int setting) {
                        // Each setting may be coded only once, and only inside [first, last].
                        EXPECT_TRUE(tried.insert(setting).second) << setting << " tried twice";
                        EXPECT_GE(setting, curve.first);
                        EXPECT_LE(setting, curve.last);
                        return curve.length(setting);
                    });
                EXPECT_EQ(found, least);
                // The answer rests on coded lengths: it and the one below it.
                if (found) {
                    EXPECT_TRUE(tried.count(*found));
                    if (*found > curve.first) {
                        EXPECT_TRUE(tried.count(*found - 1));
                    }
                } else {
                    // With nothing fitting, the last setting, the shortest, must have been tried.
                    EXPECT_TRUE(tried.count(curve.last));
                }
            }
        }
    }
}

TEST(FitSearch, FindsTheLeastDistanceThatFitsFarFromItsFirstGuess) {
    // Random colours over random pixels, as `convert xc: +noise Random`
    // makes them: only matching up to a third of the widest distance brings
    // the stream to the MLT limit, far above the first guess.
    NoisePicture noise;
    picture::FitPicture fit{run::RunSettings{}, noise.palette.data(), 255, noise.frame};
    std::vector<uint8_t> reference = fit.reference();
    const uint32_t length = picture::stream_length_of(reference);
    const uint32_t limit = 48508;
    // 48508 * 3 / 2 is 72762: the noise must code longer than that before the search starts.
    ASSERT_GT(length, limit * 3 / 2);
    picture::FitSearch search = picture::search_fit(fit, reference, length, limit);
    ASSERT_TRUE(search.best);
    const picture::FitChoice& best = *search.best;
    EXPECT_LE(best.stream_length, limit);
    EXPECT_EQ(picture_test::stream_length_of(best.pixels), best.stream_length);

    ASSERT_EQ(best.what.rfind("matched near colours", 0), 0u) << best.what;
    const int apart = named_distance(best.what);
    // A positive distance below the widest one: a match was needed, but not the widest.
    ASSERT_GT(apart, 0) << best.what;
    EXPECT_LT(apart, picture::widest_distance) << best.what;
    // That distance fits over the whole picture, one less does not.
    const picture::ScreenColours colours = picture::screen_colours(noise.palette.data(), false);
    // Matching at apart squared over the whole picture fits and at (apart - 1) squared it misses,
    // so apart is the least whole distance that fits.
    picture::FitChoice whole = picture::match_near_colours(reference, colours, fit.mark_places(), apart * apart);
    EXPECT_LE(whole.stream_length, limit);
    EXPECT_GT(
        picture::match_near_colours(reference, colours, fit.mark_places(), (apart - 1) * (apart - 1)).stream_length,
        limit);
    // The chosen match must look at least as close as the whole-picture match at that distance.
    EXPECT_GE(best.psnr, whole.psnr);
    // Within a twentieth of the limit: no whole-picture jump to a far distance.
    EXPECT_GT(best.stream_length, limit * 19 / 20);
}

TEST(FitSearch, InGreyMatchesOnlyColoursThatShowAlikeWhenThatIsEnough) {
    // Pairs of entries: a grey, and a colour that the VGA's grey summing
    // shows as the same grey. The picture picks either of each pair at
    // random along a slope, which only coding them as one makes short.
    Palette palette(768);
    // Pair p fills entries 2p and 2p + 1; its grey level is p / 2, so each grey from 0 to 63
    // serves two pairs.
    for (int pair = 0; pair < 128; ++pair) {
        const uint8_t grey = static_cast<uint8_t>(pair / 2);
        for (int c = 0; c < 3; ++c) palette[6 * pair + c] = grey;
        bool found = false;
        // Red is searched upwards, blue downwards, green upwards, and the first hit with red
        // unlike blue is kept, so the second entry of a pair is never a plain grey.
        for (int red = 0; red < 64 && !found; ++red)
            for (int blue = 63; blue >= 0 && !found; --blue)
                for (int green = 0; green < 64 && !found; ++green)
                    if (vga_dac::grey(uint8_t(red), uint8_t(green), uint8_t(blue)) == grey && red != blue) {
                        palette[6 * pair + 3] = uint8_t(red), palette[6 * pair + 4] = uint8_t(green);
                        palette[6 * pair + 5] = uint8_t(blue);
                        found = true;
                    }
        // Fails if some grey level has no such colour.
        ASSERT_TRUE(found) << pair;
    }
    std::mt19937 random(51);
    std::vector<uint8_t> frame(64000);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            frame[320 * y + x] =
                static_cast<uint8_t>(2 * std::min(127, (x + y) * 128 / 520 + int(random() % 3)) + random() % 2);
    run::RunSettings settings;
    settings.mono = true;
    picture::FitPicture fit{settings, palette.data(), 255, frame};
    std::vector<uint8_t> reference = fit.reference();
    const picture::ScreenColours grey = picture::screen_colours(palette.data(), true);
    const uint32_t length = picture::stream_length_of(reference);
    // Matching at distance 0 in grey merges only entries that show the same grey; that alone must
    // save more than a tenth.
    const uint32_t alike = picture::match_near_colours(reference, grey, fit.mark_places(), 0).stream_length;
    ASSERT_LT(alike, length * 9 / 10);
    // The limit lies halfway between the plain length and the merged one, so distance 0 is enough
    // to reach it.
    const uint32_t limit = (length + alike) / 2;

    picture::FitSearch search = picture::search_fit(fit, reference, length, limit);
    ASSERT_TRUE(search.best);
    EXPECT_LE(search.best->stream_length, limit);
    EXPECT_EQ(search.best->what, "matched near colours (up to 0 apart) in the compressor");
    // An infinite PSNR: no pixel shows a different grey.
    EXPECT_EQ(search.best->psnr, INFINITY);
    EXPECT_NE(search.best->pixels, reference);
    for (std::size_t i = 0; i < reference.size(); ++i)
        ASSERT_EQ(grey[search.best->pixels[i]], grey[reference[i]]) << "pixel " << i << " shows another grey";
}

TEST(FitSearch, WhereWholeDistancesLeaveMuchUnusedMatchesOnlyTheTopRowsThatNeedIt) {
    GridNoisePicture grid;
    const Palette& palette = grid.palette;
    const std::vector<uint8_t>& frame = grid.frame;
    picture::FitPicture fit{run::RunSettings{}, palette.data(), 63, frame};
    std::vector<uint8_t> reference = fit.reference();
    const picture::ScreenColours colours = picture::screen_colours(palette.data(), false);
    const uint32_t length = picture::stream_length_of(reference);
    // A limit between the first two distances that matter, near the first.
    const uint32_t one_step = picture::match_near_colours(reference, colours, fit.mark_places(), 85 * 85).stream_length;
    ASSERT_LT(one_step, length * 9 / 10);
    // One fifth of the way from one_step up to the plain length, so a whole-picture match at 85
    // shrinks far more than needed.
    const uint32_t limit = one_step + (length - one_step) / 5;

    picture::FitSearch search = picture::search_fit(fit, reference, length, limit);
    ASSERT_TRUE(search.best);
    const picture::FitChoice& best = *search.best;
    SCOPED_TRACE(best.what);
    ASSERT_EQ(best.kind, picture::ChangeKind::near_colours);
    // 85 is the least distance that changes anything on this grid, and matching it in fewer than
    // all 200 rows must be enough.
    EXPECT_EQ(best.setting, 85);
    ASSERT_GT(best.top_rows, 0);
    ASSERT_LT(best.top_rows, 200);
    EXPECT_EQ(best.what, "matched near colours (up to 85 apart in the top " + std::to_string(best.top_rows) +
                             " rows) in the compressor");
    EXPECT_LE(best.stream_length, limit);
    EXPECT_EQ(picture_test::stream_length_of(best.pixels), best.stream_length);
    EXPECT_EQ(picture::stream_length_of(best.pixels), best.stream_length);
    // Below the rows named nothing changes; above them only near colours.
    const std::size_t split = 320u * best.top_rows;
    for (std::size_t i = 0; i < reference.size(); ++i) {
        // Below the split nothing may change; the distance check after it holds above and below
        // alike, unchanged pixels being 0 apart.
        if (i >= split) {
            ASSERT_EQ(best.pixels[i], reference[i]) << "pixel " << i << " below the rows named";
        }
        EXPECT_LE(squared_distance(colours, reference[i], best.pixels[i]), 85u * 85u) << i;
    }
    // The same matching over fewer rows misses; the whole picture shows less alike.
    picture::FitChoice fewer = picture::match_near_colours(reference, colours, fit.mark_places(), 85 * 85,
                                                           picture::MatchBelow{split - 8 * 320, std::nullopt});
    EXPECT_GT(fewer.stream_length, limit);
    // Matching fewer rows keeps more pixels exact, so the PSNR must beat the whole-picture match
    // at the same distance.
    EXPECT_GT(best.psnr, picture::match_near_colours(reference, colours, fit.mark_places(), 85 * 85).psnr);
}

}  // namespace
