// The hidden game on the in-memory DOS machine. The fake reports a retrace
// at every read of port 3DAh, so each read is one frame; a hook at each read
// sees the screen as the previous frame left it and can queue keys or lay
// landed cells on the board.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "converter/run.h"
#include "dos/dos_fake.h"
#include "game/hidden_game.h"

namespace {

using Cell = std::pair<int, int>;  // row, column
using Cells = std::set<Cell>;

constexpr dos::KeyWord escape = 0x011B;
constexpr dos::KeyWord space = 0x3920;
constexpr dos::KeyWord left = 0x4B00;
constexpr dos::KeyWord right = 0x4D00;
constexpr dos::KeyWord down = 0x5000;
constexpr char title_line[] = "This is MOXLAR not. Have fun!\r\n";

class GameTest : public ::testing::Test {
protected:
    dos::FakeDos machine;
    std::optional<int> exit_code;
    // Frames in which the piece was taken off the screen (moved, landed, or
    // a key was handled), seen as hooks without any falling cell.
    std::vector<uint32_t> erased_frames;
    std::function<void(uint32_t frame)> each_frame = [](uint32_t) {};
    uint32_t frames_cap = 20000;

    void play() {
        machine.on_retrace([this](dos::FakeDos&, uint32_t frame) {
            if (cells_with(game::cell::falling).empty()) erased_frames.push_back(frame - 1);
            each_frame(frame);
            if (frame == frames_cap) machine.queue_key(escape);  // no test game runs for ever
        });
        try {
            game::play_hidden_game(machine);
        } catch (const dos::ProgramEnd& end) {
            exit_code = end.exit_code;
        }
    }

    // Cells with this attribute anywhere on the screen.
    Cells cells_with(uint8_t attribute) const {
        Cells found;
        for (int row = 0; row < 25; ++row)
            for (int column = 0; column < 40; ++column)
                if (machine.vga().cell(row, column).attribute == attribute) found.insert({row, column});
        return found;
    }
    void lay(const Cells& cells, uint8_t attribute = game::cell::landed) {
        for (auto [row, column] : cells) {
            machine.vga().set_cursor(static_cast<uint8_t>(row), static_cast<uint8_t>(column));
            machine.vga().write_char_attribute(' ', attribute, 1);
        }
    }
    static Cells whole_rows(int first, int last, const std::set<int>& gaps = {}) {
        Cells cells;
        for (int row = first; row <= last; ++row)
            for (int column = game::board::first_column; column <= game::board::last_column; ++column)
                if (!gaps.count(column)) cells.insert({row, column});
        return cells;
    }
    std::string text(int row, int column, int length) const {
        std::string out;
        for (int i = 0; i < length; ++i)
            out.push_back(static_cast<char>(machine.vga().cell(row, column + i).character));
        return out;
    }
    bool ended_with(const std::string& score) const {
        const std::string& console = machine.console();
        std::string tail = "You scored " + score;
        return console.size() >= tail.size() && console.compare(console.size() - tail.size(), tail.size(), tail) == 0;
    }
    // Frames between the piece's moves from `from` on.
    std::vector<uint32_t> gaps_after(uint32_t from, std::size_t count) const {
        std::vector<uint32_t> gaps;
        for (std::size_t i = 1; i < erased_frames.size() && gaps.size() < count; ++i)
            if (erased_frames[i - 1] >= from) gaps.push_back(erased_frames[i] - erased_frames[i - 1]);
        return gaps;
    }
};

TEST_F(GameTest, EscapeAtOnceScoresNothingOnTheNormalScreen) {
    machine.queue_key(escape);
    play();
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(machine.console(), std::string(title_line) + "You scored 0");
    EXPECT_EQ(machine.vga().mode(), 0x03);
    EXPECT_EQ(machine.retrace_reads(), 1u);
    EXPECT_TRUE(machine.file_names().empty());
}

// The web page's converter: no one could play, so no game starts.
TEST_F(GameTest, WithoutAKeyboardNoGameStartsAndTheRunSaysWhy) {
    machine.remove_keyboard();
    play();
    EXPECT_EQ(exit_code, 1);
    EXPECT_EQ(machine.console(), "Sorry, the game needs a keyboard: play it with moxlar -# in a terminal\r\n");
    EXPECT_TRUE(machine.video_modes_set().empty()) << "the screen is left alone";
    EXPECT_EQ(machine.retrace_reads(), 0u);
}

TEST_F(GameTest, StartShowsTitleWallsAndFloorWithTheCursorHidden) {
    each_frame = [this](uint32_t frame) {
        if (frame != 2) return;
        EXPECT_EQ(machine.vga().mode(), 0x01);
        EXPECT_TRUE(machine.vga().cursor_hidden());
        EXPECT_EQ(text(0, 0, 29), "This is MOXLAR not. Have fun!");
        for (int row = 0; row < 25; ++row) {
            for (int column = 0; column < 40; ++column) {
                bool wall = ((column == 13 || column == 24) && row >= 2 && row <= 22) ||
                            (row == 23 && column >= 13 && column <= 24);
                bool piece = row >= 2 && row <= 3 && column >= 19 && column <= 20;  // shape 0
                uint8_t expected = wall ? 0x40 : piece ? 0x30 : 0x07;
                EXPECT_EQ(machine.vga().cell(row, column).attribute, expected) << row << "," << column;
            }
        }
        machine.queue_key(escape);
    };
    play();
    EXPECT_EQ(exit_code, 0);
}

// A piece that cannot leave its first row ends the game; one that moved a
// row lands, and the game goes on.
struct StartCase {
    int blocked_row;
    bool game_ends;
};

class BlockedStart : public GameTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(BlockedStart, EndsTheGameOnlyFromTheTopRow) {
    each_frame = [this](uint32_t frame) {
        if (frame == 1) lay({{GetParam().blocked_row, 19}, {GetParam().blocked_row, 20}});
        if (frame == 70) machine.queue_key(escape);
    };
    play();
    EXPECT_EQ(exit_code, 0);
    EXPECT_TRUE(ended_with("0"));
    if (GetParam().game_ends) {
        EXPECT_EQ(machine.retrace_reads(), 30u);  // at the first fall, speed 30
        for (const std::string& call : machine.video_calls()) EXPECT_NE(call, "write 20 20 1") << "nothing landed";
    } else {
        EXPECT_EQ(machine.retrace_reads(), 70u);  // landed at frame 62, Escape at 70
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, BlockedStart, ::testing::Values(StartCase{4, true}, StartCase{5, false}));

TEST_F(GameTest, LandingOnTheBottomFillsRows) {
    Cells landed;
    each_frame = [&](uint32_t) {
        if (landed.empty()) landed = cells_with(game::cell::landed);
        if (!landed.empty()) machine.queue_key(escape);
    };
    play();
    EXPECT_EQ(landed, (Cells{{21, 19}, {21, 20}, {22, 19}, {22, 20}}));
}

TEST_F(GameTest, TwoRowsScoreTwoAndSpeedTheGameUpByTwo) {
    uint32_t landed_at = 0;
    Cells after_landing;
    each_frame = [&](uint32_t frame) {
        if (frame == 1) lay(whole_rows(21, 22, {19, 20}));
        if (!landed_at && text(3, 3, 1) == "2") {
            landed_at = frame - 1;
            after_landing = cells_with(game::cell::landed);
        }
        if (landed_at && frame == landed_at + 100) machine.queue_key(escape);
    };
    play();
    ASSERT_NE(landed_at, 0u);
    EXPECT_TRUE(after_landing.empty()) << "both rows went";
    // 19 rows down, the first after 30 frames and then every 32 (the base
    // + 2), and the landing 32 frames later.
    EXPECT_EQ(landed_at, 30u + 32 * 19);
    EXPECT_EQ(gaps_after(landed_at, 2), (std::vector<uint32_t>{28, 30}));  // speed 28: 28, then every 30
    EXPECT_TRUE(ended_with("2"));
}

TEST_F(GameTest, SpeedOneMovesAfterOneFrameThenEveryThree) {
    // While a square falls down columns 19-20, the well is kept full around
    // it and above it, so its landing completes all 21 rows. Twice, and the
    // speed is down to 1.
    uint32_t second_landing = 0;
    each_frame = [&](uint32_t frame) {
        if (text(3, 3, 2) == "42") {
            if (!second_landing) second_landing = frame - 1;
            if (frame == second_landing + 20) machine.queue_key(escape);
            return;
        }
        Cells piece = cells_with(game::cell::falling);
        if (piece.empty()) return;
        int piece_top = piece.begin()->first;
        Cells around;
        for (auto cell : whole_rows(game::board::top_row, game::board::bottom_row))
            if (cell.first < piece_top || (cell.second != 19 && cell.second != 20)) around.insert(cell);
        lay(around);
    };
    play();
    ASSERT_NE(second_landing, 0u);
    EXPECT_EQ(gaps_after(second_landing, 4), (std::vector<uint32_t>{1, 3, 3, 3}));
    EXPECT_TRUE(ended_with("42"));
}

TEST_F(GameTest, DropFallsEveryOtherFrameAndTakesNoArrows) {
    Cells landed;
    each_frame = [&](uint32_t frame) {
        if (frame == 5) machine.queue_key(space);
        if (frame > 5 && frame < 20) machine.queue_key(frame % 2 ? left : down);
        if (landed.empty()) landed = cells_with(game::cell::landed);
        if (!landed.empty()) machine.queue_key(escape);
    };
    play();
    EXPECT_EQ(landed, (Cells{{21, 19}, {21, 20}, {22, 19}, {22, 20}}));
    // Dropped at frame 5, one row every two frames: 19 rows, the landing at
    // frame 45, Escape read in the next.
    EXPECT_EQ(machine.retrace_reads(), 46u);
}

TEST_F(GameTest, EscapeStillEndsADrop) {
    each_frame = [this](uint32_t frame) {
        if (frame == 3) machine.queue_key(space);
        if (frame == 8) machine.queue_key(escape);
    };
    play();
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(machine.retrace_reads(), 8u);
    EXPECT_TRUE(cells_with(game::cell::landed).empty());
    EXPECT_TRUE(ended_with("0"));
}

// Keys at frames 2, 3, ... before the first fall; the falling cells as the
// next frames show them.
struct MoveCase {
    const char* name;
    uint32_t ticks;  // the new piece's shape is the tick count's low four bits
    Cells landed;
    std::vector<dos::KeyWord> keys;
    Cells expected;
};

class Moves : public GameTest, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(Moves, TakeTheNewPlaceOnlyWhenItIsFree) {
    const MoveCase& c = GetParam();
    machine.set_ticks(c.ticks);
    Cells seen;
    each_frame = [&](uint32_t frame) {
        if (frame == 1) lay(c.landed);
        if (frame >= 2 && frame - 2 < c.keys.size()) machine.queue_key(c.keys[frame - 2]);
        if (frame == 20) {
            seen = cells_with(game::cell::falling);
            machine.queue_key(escape);
        }
    };
    play();
    EXPECT_EQ(seen, c.expected) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, Moves,
    ::testing::Values(
        MoveCase{"bar left to the wall", 1, {}, {left, left, left, left, left}, {{2, 14}, {2, 15}, {2, 16}, {2, 17}}},
        MoveCase{
            "bar right to the wall", 1, {}, {right, right, right, right, right}, {{2, 20}, {2, 21}, {2, 22}, {2, 23}}},
        MoveCase{"square stopped by a landed cell", 0, {{3, 18}}, {left}, {{2, 19}, {2, 20}, {3, 19}, {3, 20}}},
        MoveCase{"bar turns upright", 1, {}, {down}, {{1, 19}, {2, 19}, {3, 19}, {4, 19}}},
        MoveCase{"bar cannot turn into a landed cell", 1, {{4, 19}}, {down}, {{2, 17}, {2, 18}, {2, 19}, {2, 20}}},
        MoveCase{"upright bar cannot pass or turn into the wall",
                 1,
                 {},
                 {down, left, left, left, left, left, left, down},
                 {{1, 14}, {2, 14}, {3, 14}, {4, 14}}},
        MoveCase{"square turns into itself", 0, {}, {down, down}, {{2, 19}, {2, 20}, {3, 19}, {3, 20}}},
        MoveCase{"tick 16 gives shape 0", 16, {}, {}, {{2, 19}, {2, 20}, {3, 19}, {3, 20}}},
        MoveCase{"tick 17 gives shape 1", 17, {}, {}, {{2, 17}, {2, 18}, {2, 19}, {2, 20}}},
        MoveCase{"tick 18 gives shape 2", 18, {}, {}, {{2, 18}, {2, 19}, {3, 19}, {2, 20}}},
        MoveCase{"shape 9 turns into 16", 9, {}, {down}, {{2, 18}, {1, 19}, {2, 19}, {3, 19}}},
        MoveCase{"shape 14 turns into 17", 14, {}, {down}, {{3, 18}, {3, 19}, {2, 19}, {1, 19}}},
        MoveCase{"shape 15 turns into 18", 15, {}, {down}, {{1, 18}, {1, 19}, {2, 19}, {3, 19}}},
        MoveCase{"shape 16 turns back into 2", 9, {}, {down, down}, {{2, 18}, {2, 19}, {3, 19}, {2, 20}}}));

// The option parser starts the game, alone or in front of a name; the run
// then ends without the common exit (no Windows pause).
class GameRoute : public ::testing::TestWithParam<const char*> {};

TEST_P(GameRoute, StartsTheGameAndEndsWithoutTheCommonExit) {
    dos::FakeDos machine;
    machine.set_command_tail(GetParam());
    machine.set_multiplex_answer(0x4680, 0);  // Windows present
    machine.queue_key(escape);
    uint8_t code = converter::run_converter(machine);
    EXPECT_EQ(code, 0);
    const std::string& console = machine.console();
    ASSERT_NE(console.find(title_line), std::string::npos) << console;
    EXPECT_EQ(console.substr(console.size() - 12), "You scored 0");
    EXPECT_EQ(console.find("Press any key"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Tails, GameRoute, ::testing::Values("-#", "/#", "-# pic.gif", "-n# pic"));

}  // namespace
