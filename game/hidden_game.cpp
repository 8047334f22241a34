// The hidden game (see hidden_game.h). The board lives only on the screen:
// every test of a cell reads its attribute back through the video BIOS.
#include "game/hidden_game.h"

#include <array>

#include "run/console.h"
#include "run/exit.h"

namespace game {
namespace {

// A piece shape: four cells, each one byte with the row offset in the upper
// four bits and the column offset in the lower four (both signed), and the
// shape a turn makes of it.
struct Shape {
    std::array<uint8_t, 4> cells;
    uint8_t turns_into;
};

constexpr uint8_t at(int column, int row) { return static_cast<uint8_t>((row & 0x0F) << 4 | (column & 0x0F)); }
constexpr int column_offset(uint8_t cell) { return static_cast<int8_t>(static_cast<uint8_t>(cell << 4)) >> 4; }
constexpr int row_offset(uint8_t cell) { return static_cast<int8_t>(cell) >> 4; }

static_assert(column_offset(at(-2, 0)) == -2 && row_offset(at(-2, 0)) == 0);
static_assert(column_offset(at(1, -1)) == 1 && row_offset(at(1, -1)) == -1);

constexpr std::size_t shape_count = 19;
constexpr std::array<Shape, shape_count> shapes = {{
    {{at(0, 0), at(1, 0), at(0, 1), at(1, 1)}, 0},      // 0
    {{at(-2, 0), at(-1, 0), at(0, 0), at(1, 0)}, 7},    // 1
    {{at(-1, 0), at(0, 0), at(0, 1), at(1, 0)}, 8},     // 2
    {{at(-1, 1), at(0, 1), at(0, 0), at(1, 0)}, 11},    // 3
    {{at(-1, 0), at(0, 0), at(0, 1), at(1, 1)}, 12},    // 4
    {{at(-1, 0), at(0, 0), at(1, 0), at(1, 1)}, 13},    // 5
    {{at(-1, 1), at(-1, 0), at(0, 0), at(1, 0)}, 10},   // 6
    {{at(0, -1), at(0, 0), at(0, 1), at(0, 2)}, 1},     // 7
    {{at(0, -1), at(0, 0), at(1, 0), at(0, 1)}, 9},     // 8
    {{at(-1, 0), at(0, 0), at(0, -1), at(1, 0)}, 16},   // 9
    {{at(0, -1), at(0, 0), at(0, 1), at(1, 1)}, 15},    // 10
    {{at(0, -1), at(0, 0), at(1, 0), at(1, 1)}, 3},     // 11
    {{at(0, 1), at(0, 0), at(1, 0), at(1, -1)}, 4},     // 12
    {{at(0, 1), at(0, 0), at(0, -1), at(1, -1)}, 14},   // 13
    {{at(-1, -1), at(-1, 0), at(0, 0), at(1, 0)}, 17},  // 14
    {{at(-1, 0), at(0, 0), at(1, 0), at(1, -1)}, 18},   // 15
    {{at(-1, 0), at(0, -1), at(0, 0), at(0, 1)}, 2},    // 16
    {{at(-1, 1), at(0, 1), at(0, 0), at(0, -1)}, 5},    // 17
    {{at(-1, -1), at(0, -1), at(0, 0), at(0, 1)}, 6},   // 18
}};

// A new piece takes one of the first 16 shapes: 16-18 come only from turns.
constexpr uint8_t new_piece_shape_mask = 0x0F;
static_assert(shapes.size() > new_piece_shape_mask);

constexpr char title[] = "This is MOXLAR not. Have fun!";
constexpr char score_text[] = "You scored ";
constexpr char no_keyboard_text[] = "Sorry, the game needs a keyboard: play it with moxlar -# in a terminal";
constexpr uint8_t blank = ' ';
constexpr uint8_t hidden_cursor_start = 0x5F;  // bit 5: no cursor
constexpr uint8_t hidden_cursor_end = 0x1F;

constexpr uint8_t start_speed = 30;
constexpr uint8_t slowest_fall_base_step = 2;  // the counter reloads with the base + 2
constexpr uint8_t dropping_base = 0;
constexpr uint8_t dropping_counter = 2;

// BIOS scan codes of the keys the game knows.
enum class ScanCode : uint8_t {
    escape = 0x01,
    space = 0x39,
    left = 0x4B,
    right = 0x4D,
    down = 0x50,  // turns the piece
};

class HiddenGame {
public:
    explicit HiddenGame(dos::Dos& dos) : dos_(dos) {}
    [[noreturn]] void play();

private:
    void draw_board();
    void new_piece();
    void wait_for_retrace();
    void put_cell(int row, int column, uint8_t attribute);
    bool occupied(int row, int column);
    bool fits(uint8_t shape, int row, int column);
    void draw_piece(uint8_t attribute);
    void try_place(uint8_t shape, int row, int column);
    void handle_key();
    void land();
    bool row_complete(int row);
    void count_row();
    [[noreturn]] void end();

    dos::Dos& dos_;
    int row_ = board::top_row;
    int column_ = board::start_column;
    uint8_t shape_ = 0;
    uint8_t speed_ = start_speed;
    uint8_t fall_counter_ = 0;
    uint8_t fall_base_ = 0;
    uint16_t score_ = 0;
};

void HiddenGame::play() {
    dos_.set_video_mode(dos::video_mode_text_40);
    run::print_text(dos_, title);
    run::print_line_end(dos_);
    dos_.set_cursor_shape(hidden_cursor_start, hidden_cursor_end);
    draw_board();
    new_piece();
    for (;;) {
        wait_for_retrace();
        draw_piece(cell::falling);
        if (--fall_counter_ != 0) {
            if (dos_.key_waiting()) handle_key();
            continue;
        }
        fall_counter_ = static_cast<uint8_t>(fall_base_ + slowest_fall_base_step);
        draw_piece(cell::empty);
        if (fits(shape_, row_ + 1, column_)) {
            ++row_;
            continue;
        }
        land();
    }
}

void HiddenGame::draw_board() {
    for (int row = board::top_row; row <= board::bottom_row; ++row) {
        put_cell(row, board::left_wall, cell::wall);
        put_cell(row, board::right_wall, cell::wall);
    }
    for (int column = board::left_wall; column <= board::right_wall; ++column)
        put_cell(board::floor_row, column, cell::wall);
}

void HiddenGame::new_piece() {
    shape_ = static_cast<uint8_t>(dos_.tick_count() & new_piece_shape_mask);
    row_ = board::top_row;
    column_ = board::start_column;
    fall_counter_ = fall_base_ = speed_;
}

void HiddenGame::wait_for_retrace() {
    while ((dos_.read_input_status() & dos::input_status_retrace) == 0) {
    }
}

void HiddenGame::put_cell(int row, int column, uint8_t attribute) {
    dos_.set_cursor_position(static_cast<uint8_t>(row), static_cast<uint8_t>(column));
    dos_.write_char_attribute(blank, attribute, 1);
}

bool HiddenGame::occupied(int row, int column) {
    dos_.set_cursor_position(static_cast<uint8_t>(row), static_cast<uint8_t>(column));
    uint8_t attribute = static_cast<uint8_t>(dos_.read_char_attribute() >> 8);
    return (attribute & cell::background_bits) != 0;
}

bool HiddenGame::fits(uint8_t shape, int row, int column) {
    for (uint8_t c : shapes[shape].cells)
        if (occupied(row + row_offset(c), column + column_offset(c))) return false;
    return true;
}

void HiddenGame::draw_piece(uint8_t attribute) {
    for (uint8_t c : shapes[shape_].cells) put_cell(row_ + row_offset(c), column_ + column_offset(c), attribute);
}

// The new shape or place is taken only when all four cells are free.
void HiddenGame::try_place(uint8_t shape, int row, int column) {
    if (!fits(shape, row, column)) return;
    shape_ = shape;
    row_ = row;
    column_ = column;
}

void HiddenGame::handle_key() {
    draw_piece(cell::empty);  // drawn again at the next frame
    auto key = dos_.read_key();
    if (!key) return;  // the end of the input is no key
    auto scan = static_cast<ScanCode>(*key >> 8);
    if (scan == ScanCode::escape) end();
    if (fall_base_ == dropping_base) return;  // a dropping piece takes no orders
    switch (scan) {
    case ScanCode::down: try_place(shapes[shape_].turns_into, row_, column_); break;
    case ScanCode::left: try_place(shape_, row_, column_ - 1); break;
    case ScanCode::right: try_place(shape_, row_, column_ + 1); break;
    case ScanCode::space:
        fall_counter_ = dropping_counter;
        fall_base_ = dropping_base;
        break;
    default: break;
    }
}

// A piece that cannot leave the top row ends the game; any other lands,
// and the rows it completed go, from the top down.
void HiddenGame::land() {
    if (row_ <= board::top_row) end();
    draw_piece(cell::landed);
    for (int row = board::top_row; row <= board::bottom_row; ++row) {
        if (!row_complete(row)) continue;
        count_row();
        dos_.scroll_down(1, cell::empty, board::top_row, board::first_column, static_cast<uint8_t>(row),
                         board::last_column);
    }
    new_piece();
}

bool HiddenGame::row_complete(int row) {
    for (int column = board::first_column; column <= board::last_column; ++column)
        if (!occupied(row, column)) return false;
    return true;
}

// One point, shown at its place beside the well; the speed goes up one step.
void HiddenGame::count_row() {
    ++score_;
    uint16_t cursor = dos_.cursor_position();
    dos_.set_cursor_position(board::score_row, board::score_column);
    run::print_decimal(dos_, score_);
    dos_.set_cursor_position(static_cast<uint8_t>(cursor >> 8), static_cast<uint8_t>(cursor & 0xFF));
    if (speed_ > 1) --speed_;
}

void HiddenGame::end() {
    dos_.set_video_mode(dos::video_mode_text_80);
    run::print_text(dos_, score_text);
    run::print_decimal(dos_, score_);
    dos_.terminate(0);
}

}  // namespace

void play_hidden_game(dos::Dos& dos) {
    if (!dos.keyboard_present()) {
        run::print_text(dos, no_keyboard_text);
        run::print_line_end(dos);
        dos.terminate(run::failure_exit_code);
    }
    HiddenGame(dos).play();
}

}  // namespace game
