// The VGA adapter state and the video BIOS calls on it (see vga_state.h).
#include "dos/vga_state.h"

#include "formats/vga_dac.h"

#include <algorithm>

namespace dos {

// clang-format off
const std::array<std::array<uint8_t, 3>, 16> standard_colours = {{
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  // black, blue, green, cyan
    {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42}, // red, magenta, brown, light grey
    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, // dark grey and the light ones
    {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}, // ... yellow, white
}};
// clang-format on

namespace {
constexpr uint8_t carriage_return = '\r';
constexpr uint8_t line_feed = '\n';
constexpr uint8_t backspace = 8;
constexpr uint8_t bell = 7;
}  // namespace

// Every VgaState starts as a mode set of 03h leaves it, with the version at 1.
VgaState::VgaState() { set_mode(text_80_mode); }

void VgaState::set_mode(uint8_t mode) {
    // An unsupported mode such as 12h becomes 03h.
    mode_ = (mode == text_40_mode || mode == graphics_mode) ? mode : text_80_mode;
    memory_.fill(0);
    cells_.fill(TextCell{});
    // The DAC is zeroed first, then registers 0-15 get the 48 bytes of standard_colours.
    dac_.fill(0);
    for (std::size_t i = 0; i < standard_colours.size(); ++i)
        std::copy(standard_colours[i].begin(), standard_colours[i].end(),
                  dac_.begin() + static_cast<std::ptrdiff_t>(3 * i));
    overscan_ = 0;
    cursor_row_ = cursor_column_ = 0;
    cursor_start_ = 6;
    cursor_end_ = 7;
    // The bump lets a text screen redraw after a mode set to the same mode, where the mode number
    // alone would show no change.
    ++version_;
}

void VgaState::load_dac_block(uint8_t first, uint16_t count, const uint8_t* rgb) {
    // The block stops at register 255, so first 250 with count 10 loads 6 registers. Each value
    // keeps only its low 6 bits, so 64 becomes 0.
    for (uint16_t i = 0; i < count && first + i < 256; ++i)
        for (int c = 0; c < 3; ++c) dac_[static_cast<std::size_t>(3 * (first + i) + c)] = rgb[3 * i + c] & 63;
    ++version_;
}

void VgaState::sum_dac_to_grey(uint8_t first, uint16_t count) {
    for (uint16_t i = 0; i < count && first + i < 256; ++i) {
        uint8_t* entry = dac_.data() + 3 * (first + i);
        entry[0] = entry[1] = entry[2] = vga_dac::grey(entry[0], entry[1], entry[2]);
    }
    ++version_;
}

void VgaState::set_cursor(uint8_t row, uint8_t column) {
    cursor_row_ = row;
    cursor_column_ = column;
    ++version_;
}

void VgaState::set_cursor_shape(uint8_t start, uint8_t end) {
    cursor_start_ = start;
    cursor_end_ = end;
    ++version_;
}

// Start 6 with end 7 shows the cursor; start 0x26 (bit 5), start 16, or start 8 with end 7 hides
// it. Only the low five bits of each take part in the line test.
bool VgaState::cursor_hidden() const {
    constexpr uint8_t disable_bit = 0x20;
    constexpr uint8_t line_bits = 0x1F;
    constexpr uint8_t cell_lines = 16;
    uint8_t start = cursor_start_ & line_bits;
    return (cursor_start_ & disable_bit) || start >= cell_lines || start > (cursor_end_ & line_bits);
}

void VgaState::draw_glyph(int row, int column, uint8_t character, uint8_t colour) {
    const uint8_t* glyph = vga_font_8x8.data() + character * glyph_size;
    for (int y = 0; y < glyph_size; ++y) {
        uint8_t* line = memory_.data() + (row * glyph_size + y) * graphics_width + column * glyph_size;
        // Bit 7 is the leftmost pixel; clear bits write colour 0 rather than keeping what was
        // there.
        for (int x = 0; x < glyph_size; ++x) line[x] = (glyph[y] & (0x80 >> x)) ? colour : 0;
    }
}

void VgaState::write_char_attribute(uint8_t character, uint8_t attribute, uint16_t count) {
    // Mode 13h holds 320 / 8 = 40 characters per row.
    const int columns = graphics() ? graphics_width / glyph_size : text_columns();
    if (cursor_column_ >= columns) return;  // past the right edge: nothing to write
    // Repeats run on along the row and into the next ones, up to the last.
    int place = cursor_row_ * columns + cursor_column_;
    for (uint16_t i = 0; i < count && place < text_rows * columns; ++i, ++place) {
        int row = place / columns;
        int column = place % columns;
        if (graphics())
            draw_glyph(row, column, character, attribute);
        else
            cell_at(row, column) = TextCell{character, attribute};
    }
    ++version_;
}

TextCell VgaState::read_char_attribute() const {
    if (graphics() || !on_screen(cursor_row_, cursor_column_)) return TextCell{' ', 0};
    // Cells are stored 80 to a row in every mode, so a 40-column row uses the first half of its
    // stretch.
    return cells_[static_cast<std::size_t>(cursor_row_ * max_text_columns + cursor_column_)];
}

void VgaState::scroll_down(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
    if (graphics()) return;
    int last_row = std::min<int>(bottom, text_rows - 1);
    int last_column = std::min<int>(right, text_columns() - 1);
    if (top > last_row || left > last_column) return;
    int height = last_row - top + 1;
    int shift = (lines == 0 || lines > height) ? height : lines;
    // Going bottom up reads each source row before it is overwritten.
    for (int row = last_row; row >= top; --row) {
        for (int column = left; column <= last_column; ++column) {
            cell_at(row, column) = row - shift >= top ? cell_at(row - shift, column) : TextCell{' ', attribute};
        }
    }
    ++version_;
}

void VgaState::scroll_screen_up() {
    const int columns = text_columns();
    for (int row = 0; row + 1 < text_rows; ++row)
        for (int column = 0; column < columns; ++column) cell_at(row, column) = cell_at(row + 1, column);
    // The new last row is a default cell (space, 07h); the caller bumps the version.
    for (int column = 0; column < columns; ++column) cell_at(text_rows - 1, column) = TextCell{};
}

void VgaState::teletype(uint8_t character) {
    const int columns = graphics() ? graphics_width / glyph_size : text_columns();
    // A cursor set past the screen is clamped before it is used.
    int row = std::min<int>(cursor_row_, text_rows - 1);
    int column = std::min<int>(cursor_column_, columns - 1);
    switch (character) {
    case carriage_return: column = 0; break;
    case line_feed: ++row; break;
    case backspace:
        if (column > 0) --column;
        break;
    case bell: break;
    default:
        // Only the character changes, so the cell keeps its attribute; mode 13h draws nothing.
        if (!graphics()) cell_at(row, column).character = character;
        if (++column >= columns) {
            column = 0;
            ++row;
        }
    }
    // A line feed on the last row, or a wrap past it, scrolls the text; in mode 13h the row is
    // only clamped.
    if (row >= text_rows) {
        if (!graphics()) scroll_screen_up();
        row = text_rows - 1;
    }
    cursor_row_ = static_cast<uint8_t>(row);
    cursor_column_ = static_cast<uint8_t>(column);
    ++version_;
}

TextCell VgaState::cell(int row, int column) const {
    // In 40-column mode, columns 40-79 count as off the screen.
    if (!on_screen(row, column)) return TextCell{' ', 0};
    return cells_[static_cast<std::size_t>(row * max_text_columns + column)];
}

}  // namespace dos
