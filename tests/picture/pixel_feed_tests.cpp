// The pixel feed: crops, both blend periods, look-ahead across 1 KB reads,
// and the mark with its shift under a bottom crop.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "picture/mark.h"
#include "picture/pixel_feed.h"
#include "picture_fixture.h"

namespace {

using picture_test::expected_feed;
using picture_test::expected_mark;
using picture_test::PictureRun;

constexpr uint8_t highlight = 255;  // white at the top of the palette below

picture_test::Palette test_palette() {
    auto palette = picture_test::distinct_palette();
    for (int channel = 0; channel < 3; ++channel) palette[3 * 255 + channel] = 63;
    return palette;
}

std::vector<uint8_t> rows_numbered() {
    std::vector<uint8_t> pixels(64000);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i / 320);
    return pixels;
}

std::set<uint32_t> positions_of(const std::vector<uint8_t>& pixels, uint8_t value, uint32_t first_position = 0) {
    std::set<uint32_t> found;
    for (std::size_t i = 0; i < pixels.size(); ++i)
        if (pixels[i] == value) found.insert(static_cast<uint32_t>(i + first_position));
    return found;
}

TEST(MarkTable, FramesItsBoxAndHoldsAWordInside) {
    auto table = picture::mark_table();
    EXPECT_TRUE(std::is_sorted(table.begin(), table.end()));
    EXPECT_EQ(std::adjacent_find(table.begin(), table.end()), table.end());
    int frame = 0, word = 0;
    for (uint16_t position : table) {
        int row = position / 320, column = position % 320;
        ASSERT_TRUE(row >= 181 && row <= 193 && column >= 251 && column <= 309) << position;
        if (row == 181 || row == 193 || column == 251 || column == 309) {
            ++frame;
        } else {
            ++word;
            EXPECT_TRUE(row >= 183 && row <= 191 && column >= 254 && column <= 306) << position;
        }
    }
    EXPECT_EQ(frame, 140);
    EXPECT_GT(word, 60);  // six letters
    EXPECT_GE(table.front(), viewer::mark_start_position);
}

TEST(PixelFeed, WithoutBlendOrMarkHandsOutTheFileUnchanged) {
    auto pixels = picture_test::noise_pixels(64000, 7);
    PictureRun p(test_palette(), pixels);
    p.run.settings.no_mark = true;
    EXPECT_EQ(p.feed_all(), pixels);
}

TEST(PixelFeed, CropsLeaveOutTopAndBottomRows) {
    PictureRun p(test_palette(), rows_numbered(), 10, 5);
    p.run.settings.no_mark = true;
    auto fed = p.feed_all();
    ASSERT_EQ(fed.size(), 59200u);
    EXPECT_EQ(fed.front(), 10);
    EXPECT_EQ(fed.back(), 194);
    EXPECT_EQ(fed[320], 11);
}

TEST(PixelFeed, ShortFileEndsThePicture) {
    PictureRun p(test_palette(), std::vector<uint8_t>(1500, 9));
    EXPECT_EQ(p.feed_all(), std::vector<uint8_t>(1500, 9));
}

TEST(PixelFeed, MarkKeepsItsDistanceFromTheBottomEdge) {
    struct Case {
        int top_rows, bottom_rows, first_row, last_row;
    };
    for (Case c : {Case{0, 0, 181, 193}, Case{0, 20, 161, 173}, Case{0, 185, 0, 8}, Case{185, 0, 185, 193},
                   Case{5, 20, 161, 173}}) {
        PictureRun p(test_palette(), std::vector<uint8_t>(64000, 0), static_cast<uint8_t>(c.top_rows),
                     static_cast<uint8_t>(c.bottom_rows));
        p.run.picture.highlight_colour = highlight;
        auto fed = p.feed_all();
        ASSERT_EQ(fed.size(), 64000u - 320u * (c.top_rows + c.bottom_rows));
        auto marked = positions_of(fed, highlight, 320 * c.top_rows);
        EXPECT_EQ(marked, expected_mark(c.bottom_rows, c.top_rows)) << c.top_rows << "/" << c.bottom_rows;
        ASSERT_FALSE(marked.empty());
        EXPECT_EQ(*marked.begin() / 320, static_cast<uint32_t>(c.first_row));
        EXPECT_EQ(*marked.rbegin() / 320, static_cast<uint32_t>(c.last_row));
    }
    // Bottom crop of 185 rows: the mark's rows 185-193 are drawn as rows 0-8
    // (the frame's bottom row is row 8 in full).
    PictureRun p(test_palette(), std::vector<uint8_t>(64000, 0), 0, 185);
    p.run.picture.highlight_colour = highlight;
    auto fed = p.feed_all();
    for (int column = 251; column <= 309; ++column) EXPECT_EQ(fed[8 * 320 + column], highlight);
}

TEST(PixelFeed, NoMarkOptionDrawsNoMark) {
    PictureRun p(test_palette(), std::vector<uint8_t>(64000, 0));
    p.run.picture.highlight_colour = highlight;
    p.run.settings.no_mark = true;
    EXPECT_TRUE(positions_of(p.feed_all(), highlight).empty());
}

// Blending on a picture where no neighbours are close, but for one pair of
// equal colours under different indices at (row, column) and the pixel after.
struct BlendCase {
    uint16_t period;
    int row, column;
    bool merged;
};

TEST(PixelFeed, BlendTakesPartOnlyInsideTheCountdownWindow) {
    auto palette = test_palette();
    // Indices 2 and 3 show the same grey; 0 is black, 1 is white.
    for (int channel = 0; channel < 3; ++channel) {
        palette[0 + channel] = 0;
        palette[3 + channel] = 63;
        palette[6 + channel] = 30;
        palette[9 + channel] = 30;
    }
    // clang-format off
    const BlendCase cases[] = {
        // -x: columns 4 to 314 of every row take part.
        {320, 0, 4, true}, {320, 1, 4, true}, {320, 1, 314, true}, {320, 1, 315, false}, {320, 1, 3, false},
        {320, 7, 4, true}, {320, 10, 319, false},
        // The pair straddles the first 1 KB read (pixels 1023 and 1024).
        {320, 3, 63, true},
        // -y: the window moves one column right per row and wraps.
        {321, 0, 4, true}, {321, 0, 314, true}, {321, 0, 315, false}, {321, 1, 4, false}, {321, 1, 5, true},
        {321, 1, 315, true}, {321, 2, 5, false}, {321, 2, 6, true}, {321, 2, 316, true},
        {321, 10, 319, true},  // across the row end
        {321, 3, 63, true},
    };
    // clang-format on
    for (const BlendCase& c : cases) {
        std::vector<uint8_t> pixels(64000);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 2);
        std::size_t at = 320u * c.row + c.column;
        pixels[at] = 2;
        pixels[at + 1] = 3;
        PictureRun p(palette, pixels);
        p.run.settings.no_mark = true;
        p.blend(0, c.period);
        auto fed = p.feed_all();
        std::vector<uint8_t> expected = pixels;
        if (c.merged) expected[at + 1] = 2;
        EXPECT_EQ(fed, expected) << "period " << c.period << " row " << c.row << " column " << c.column;
    }
}

TEST(PixelFeed, BlendMergesPairsOfEqualColoursAndLeavesTheEdgesAlone) {
    // Indices 1 and 2 show the same colour; rows alternate them.
    auto palette = test_palette();
    for (int channel = 0; channel < 3; ++channel) palette[6 + channel] = palette[3 + channel];
    std::vector<uint8_t> pixels(64000);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(1 + i % 2);
    PictureRun p(palette, pixels);
    p.run.settings.no_mark = true;
    p.blend(0, 320);
    auto fed = p.feed_all();
    // Row 0 pairs columns 4+5 ... 314+315 and leaves the flag disarmed over
    // the row end, so row 1 re-arms at column 4 and pairs 5+6 ... 313+314,
    // ending armed: the rows alternate.
    for (int row = 0; row < 200; ++row) {
        for (int column = 0; column < 320; ++column) {
            bool replaced = row % 2 == 0 ? column % 2 == 1 && column >= 5 && column <= 315
                                         : column % 2 == 0 && column >= 6 && column <= 314;
            uint8_t expected = replaced ? static_cast<uint8_t>(row % 2 == 0 ? 1 : 2) : pixels[row * 320 + column];
            ASSERT_EQ(fed[row * 320 + column], expected) << row << "," << column;
        }
    }
}

TEST(PixelFeed, ToleranceCountsPerChannel) {
    auto palette = test_palette();
    auto set = [&](int index, int r, int g, int b) {
        palette[3 * index] = static_cast<uint8_t>(r);
        palette[3 * index + 1] = static_cast<uint8_t>(g);
        palette[3 * index + 2] = static_cast<uint8_t>(b);
    };
    set(0, 0, 0, 0);
    set(1, 63, 63, 63);
    set(2, 20, 20, 20);
    set(3, 23, 17, 20);  // three off in red and green
    for (auto [tolerance, merged] : {std::pair{2, false}, std::pair{3, true}, std::pair{63, true}}) {
        std::vector<uint8_t> pixels(64000);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 2);
        pixels[1000] = 2;
        pixels[1001] = 3;
        PictureRun p(palette, pixels);
        p.run.settings.no_mark = true;
        p.blend(static_cast<uint8_t>(tolerance), 320);
        auto fed = p.feed_all();
        if (tolerance < 63)
            EXPECT_EQ(fed[1001], merged ? 2 : 3) << tolerance;
        else
            EXPECT_EQ(fed[4], fed[5]);  // everything merges in pairs
    }
}

TEST(PixelFeed, AgreesWithAWholePictureStatementOfTheRule) {
    auto palette = test_palette();
    // Few colours close to each other, so that pairs merge often.
    auto pixels = picture_test::noise_pixels(64000, 11);
    for (auto& p : pixels) p = static_cast<uint8_t>(p % 6);
    struct Case {
        int top, bottom, tolerance, period;
        bool mark;
    };
    for (Case c : {Case{0, 0, 1, 320, true}, Case{0, 0, 2, 321, true}, Case{7, 13, 3, 321, true},
                   Case{3, 0, 63, 320, false}, Case{0, 40, 0, 321, true}}) {
        PictureRun p(palette, pixels, static_cast<uint8_t>(c.top), static_cast<uint8_t>(c.bottom));
        p.run.settings.no_mark = !c.mark;
        p.run.picture.highlight_colour = highlight;
        p.blend(static_cast<uint8_t>(c.tolerance), static_cast<uint16_t>(c.period));
        EXPECT_EQ(p.feed_all(),
                  expected_feed(pixels, palette, c.top, c.bottom, c.tolerance, c.period, c.mark, highlight))
            << c.top << "/" << c.bottom << " tolerance " << c.tolerance << " period " << c.period;
    }
}

TEST(PixelFeed, BlendCopiesThePixelAsReadNotItsMark) {
    // Row 182: column 251 is on the frame, column 252 is not.
    auto palette = test_palette();
    std::vector<uint8_t> pixels(64000, 0);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 2);
    pixels[182 * 320 + 251] = 4;
    pixels[182 * 320 + 252] = 4;
    PictureRun p(palette, pixels);
    p.run.picture.highlight_colour = highlight;
    p.blend(0, 320);
    auto fed = p.feed_all();
    EXPECT_EQ(fed[182 * 320 + 251], highlight);
    EXPECT_EQ(fed[182 * 320 + 252], 4);
}

}  // namespace
