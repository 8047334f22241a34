// The screen in a terminal, under a tmux server of the test's own: the
// preview drawn in half blocks where no window can open, and the hidden
// game played with keys until the well fills. tmux's capture of the pane
// (with its colours) is what a person would see.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gif_fixtures.h"
#include "host_support.h"

namespace {

using screen_test::Environment;
using screen_test::TempFolder;
using screen_test::TerminalCell;
using screen_test::TerminalGrid;
using screen_test::Tmux;

constexpr int columns = 80;
constexpr int rows = 24;
constexpr char half_block[] = "\xE2\x96\x80";

// No window can open: the terminal it is.
const Environment no_display = {
    {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}};

// Four quarters of four colours on a fifth as the border. 8-bit values
// whose top six bits widen back to themselves.
constexpr uint32_t quarter_colours[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};  // tl, tr, bl, br
constexpr uint32_t border_colour = 0x8282FF;                                       // 130 = 32 << 2 | 32 >> 4

void write_quarters_gif(const std::string& path) {
    gif_fixtures::Picture picture;
    picture.width = 320;
    picture.height = 200;
    picture.palette.assign(8 * 3, 0);
    auto put = [&](int index, uint32_t colour) {
        picture.palette[3 * index] = static_cast<uint8_t>(colour >> 16);
        picture.palette[3 * index + 1] = static_cast<uint8_t>(colour >> 8);
        picture.palette[3 * index + 2] = static_cast<uint8_t>(colour);
    };
    for (int i = 0; i < 4; ++i) put(i + 1, quarter_colours[i]);
    put(5, border_colour);
    picture.background = 5;
    gif_fixtures::Image image;
    image.width = 320;
    image.height = 200;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) image.pixels.push_back(static_cast<uint8_t>(1 + (x >= 160) + 2 * (y >= 100)));
    picture.images.push_back(image);
    gif_fixtures::write_file(path, gif_fixtures::encode_with_giflib(picture));
}

uint32_t rgb(uint32_t colour) { return colour & 0xFFFFFF; }
bool is_rgb(uint32_t colour) { return (colour & screen_test::rgb_colour) != 0; }

// The pane as half-block pixels: two a cell, the top one in the foreground
// colour. Nothing when a cell is not a half block in 24-bit colours.
std::optional<std::vector<std::vector<uint32_t>>> half_block_pixels(const TerminalGrid& grid) {
    std::vector<std::vector<uint32_t>> pixels;
    for (const auto& line : grid) {
        std::vector<uint32_t> top, bottom;
        for (const TerminalCell& cell : line) {
            if (cell.text != half_block || !is_rgb(cell.foreground) || !is_rgb(cell.background)) return std::nullopt;
            top.push_back(rgb(cell.foreground));
            bottom.push_back(rgb(cell.background));
        }
        pixels.push_back(top);
        pixels.push_back(bottom);
    }
    return pixels;
}

bool wait_for(const std::function<bool()>& condition, double seconds) {
    struct timespec start = screen_test::now();
    while (screen_test::seconds_since(start) < seconds) {
        if (condition()) return true;
        ::usleep(50000);
    }
    return condition();
}

// The pane's program has ended.
bool ended(const Tmux& tmux) { return tmux.exit_status().has_value(); }

TEST(TerminalPreview, DrawsThePictureInHalfBlocksAndGivesTheTerminalBack) {
    TempFolder folder;
    write_quarters_gif(folder.file("pic.gif"));
    Tmux tmux;
    tmux.start(columns, rows, {MOXLAR_BINARY, "-d", "pic.gif"}, no_display, folder.path());
    // The whole pane drawn: half blocks with the border in the first and the
    // last cell, and the same in two captures in a row (a busy machine can
    // let a capture fall in the middle of the drawing).
    std::optional<std::vector<std::vector<uint32_t>>> pixels, before;
    ASSERT_TRUE(wait_for(
        [&] {
            before = pixels;
            pixels = half_block_pixels(screen_test::parse_capture(tmux.capture(true), columns));
            return pixels && pixels->size() == 2 * rows && (*pixels)[0][0] == border_colour &&
                   pixels->back().back() == border_colour && pixels == before;
        },
        15))
        << tmux.capture(false);
    EXPECT_EQ(tmux.show("#{alternate_on} #{cursor_flag}"), "1 0");

    // The picture: where it lies, and its colours there.
    int left = columns, right = -1, top = 2 * rows, bottom = -1;
    std::set<uint32_t> colours;
    for (int y = 0; y < 2 * rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            uint32_t p = (*pixels)[y][x];
            colours.insert(p);
            if (p == border_colour) continue;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    }
    EXPECT_EQ(colours, (std::set<uint32_t>{border_colour, quarter_colours[0], quarter_colours[1], quarter_colours[2],
                                           quarter_colours[3]}));
    int picture_width = right - left + 1, picture_height = bottom - top + 1;
    std::cout << "picture of " << picture_width << " x " << picture_height << " half-block pixels at " << left << ","
              << top << " in " << columns << " x " << 2 * rows << std::endl;
    EXPECT_GE(left, 2);  // a border all round
    EXPECT_GE(top, 2);
    EXPECT_LE(std::abs(left - (columns - 1 - right)), 1);  // centred
    EXPECT_LE(std::abs(top - (2 * rows - 1 - bottom)), 1);
    EXPECT_NEAR(static_cast<double>(picture_width) / picture_height, 4.0 / 3.0, 0.05);  // the monitor's shape
    EXPECT_GE(picture_height, 2 * rows - 8);  // as large as the terminal allows
    // Each quarter in its place, changing colour half way across and down.
    int misplaced = 0;
    for (int y = top; y <= bottom; ++y) {
        for (int x = left; x <= right; ++x) {
            int quarter = (2 * (x - left) >= picture_width) + 2 * (2 * (y - top) >= picture_height);
            bool edge = std::abs(2 * (x - left) - picture_width) <= 1 || std::abs(2 * (y - top) - picture_height) <= 1;
            if (!edge && (*pixels)[y][x] != quarter_colours[quarter]) ++misplaced;
        }
    }
    EXPECT_EQ(misplaced, 0);

    tmux.send_keys({"Space"});
    ASSERT_TRUE(wait_for([&] { return ended(tmux); }, 10)) << "a key did not end the preview";
    EXPECT_EQ(tmux.exit_status(), 0);
    EXPECT_EQ(tmux.show("#{alternate_on} #{cursor_flag}"), "0 1");
}

// The falling cells of the game's screen: cyan backgrounds, in terminal
// columns (a 40-column cell is two of them).
std::set<std::pair<int, int>> falling_cells(const TerminalGrid& grid) {
    std::set<std::pair<int, int>> cells;
    for (std::size_t row = 0; row < grid.size(); ++row)
        for (std::size_t column = 0; column < grid[row].size(); ++column)
            if (grid[row][column].background == screen_test::indexed_colour + 6)
                cells.insert({static_cast<int>(row), static_cast<int>(column)});
    return cells;
}

int leftmost(const std::set<std::pair<int, int>>& cells) {
    int column = 1000;
    for (auto [row, c] : cells) column = std::min(column, c);
    return column;
}

TEST(TerminalGame, PlaysWithKeysUntilTheWellFillsAndScoresOnTheRestoredScreen) {
    Tmux tmux;
    tmux.start(columns, 25, {MOXLAR_BINARY, "-#"}, no_display);
    TerminalGrid grid;
    ASSERT_TRUE(wait_for(
        [&] {
            grid = screen_test::parse_capture(tmux.capture(true), columns);
            return !falling_cells(grid).empty();
        },
        15))
        << tmux.capture(false);
    EXPECT_EQ(tmux.show("#{alternate_on} #{cursor_flag}"), "1 0");

    // The board: the title, red walls of two terminal columns a cell, the floor.
    std::string title;
    for (int column = 0; column < 58; column += 2) title += grid[0][column].text;
    EXPECT_EQ(title, "This is MOXLAR not. Have fun!");
    const uint32_t red = screen_test::indexed_colour + 1;
    for (int row = 2; row <= 22; ++row) {
        for (int column : {26, 27, 48, 49}) EXPECT_EQ(grid[row][column].background, red) << row << "," << column;
        EXPECT_NE(grid[row][28].background, red);
    }
    for (int column = 26; column <= 49; ++column) EXPECT_EQ(grid[23][column].background, red) << column;

    // A left arrow moves the piece one cell (two terminal columns) to the left.
    int before = leftmost(falling_cells(grid));
    tmux.send_keys({"Left"});
    EXPECT_TRUE(wait_for(
        [&] { return leftmost(falling_cells(screen_test::parse_capture(tmux.capture(true), columns))) == before - 2; },
        5));

    // Drop piece after piece until one cannot leave the top row.
    int drops = 0;
    bool finished = wait_for(
        [&] {
            if (ended(tmux)) return true;
            tmux.send_keys({"Space"});
            ++drops;
            ::usleep(250000);
            return false;
        },
        90);
    ASSERT_TRUE(finished) << "the well never filled\n" << tmux.capture(false);
    std::cout << "the well filled after " << drops << " spaces" << std::endl;
    EXPECT_EQ(tmux.exit_status(), 0);
    EXPECT_EQ(tmux.show("#{alternate_on} #{cursor_flag}"), "0 1");
    std::string screen = tmux.capture(false);
    EXPECT_NE(screen.find("You scored "), std::string::npos) << screen;
}

TEST(TerminalGame, CtrlCGivesTheTerminalBack) {
    Tmux tmux;
    tmux.start(columns, 25, {"sh"}, no_display);  // a shell to type into
    tmux.send_keys({"'" MOXLAR_BINARY "' -#", "Enter"});
    ASSERT_TRUE(wait_for([&] { return tmux.show("#{alternate_on}") == "1"; }, 15)) << tmux.capture(false);
    tmux.send_keys({"C-c"});
    ASSERT_TRUE(wait_for([&] { return tmux.show("#{alternate_on} #{cursor_flag}") == "0 1"; }, 10));
    tmux.send_keys({"echo ended $?", "Enter"});
    EXPECT_TRUE(wait_for([&] { return tmux.capture(false).find("ended 130") != std::string::npos; }, 10))
        << tmux.capture(false);
    // The keyboard is back in its usual mode: typed text shows again.
    tmux.send_keys({"echo typed", "Enter"});
    EXPECT_TRUE(wait_for([&] { return tmux.capture(false).find("echo typed") != std::string::npos; }, 10));
}

}  // namespace
