// The VGA state behind the video services: mode sets, grey summing, the
// 8 x 8 character set in mode 13h, the text screen's write, scroll and
// teletype rules.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "dos/vga_state.h"

namespace {

using dos::TextCell;
using dos::VgaState;

// Each character has 8 bytes, one per pixel row from the top, and bit 0x80 is the leftmost pixel,
// so 'A' (65) starts at byte 520.
const uint8_t* glyph(int character) { return dos::vga_font_8x8.data() + character * 8; }

TEST(VgaFont, IsTheCodePage437CharacterSet) {
    auto rows = [](int c) { return std::vector<uint8_t>(glyph(c), glyph(c) + 8); };
    EXPECT_EQ(rows(0), std::vector<uint8_t>(8, 0x00));
    EXPECT_EQ(rows(' '), std::vector<uint8_t>(8, 0x00));
    EXPECT_EQ(rows(219), std::vector<uint8_t>(8, 0xFF));                               // full block
    EXPECT_EQ(rows(220), (std::vector<uint8_t>{0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF}));  // lower half
    EXPECT_EQ(rows(221), std::vector<uint8_t>(8, 0xF0));                               // left half
    EXPECT_EQ(rows(196)[3] | rows(196)[4], 0xFF);                                      // a line across the middle
    // Every printable ASCII character has a glyph of its own.
    std::set<std::vector<uint8_t>> seen;
    // This covers 94 characters, from '!' (33) through '~' (126); insert's second is false when an
    // identical bitmap came earlier.
    for (int c = '!'; c <= '~'; ++c) {
        EXPECT_NE(rows(c), std::vector<uint8_t>(8, 0x00)) << c;
        EXPECT_TRUE(seen.insert(rows(c)).second) << c;
    }
}

TEST(VgaState, ModeSetClearsTheScreenAndLoadsTheStandardColours) {
    VgaState vga;
    // The second mode set must undo each change made here: the video memory, the overscan and the
    // cursor shape.
    vga.set_mode(0x13);
    vga.memory()[100] = 5;
    vga.set_overscan(4);
    vga.set_cursor_shape(0x20, 0);
    vga.set_mode(0x01);
    EXPECT_EQ(vga.mode(), 0x01);
    // Mode 01h is the 40 x 25 text mode, so (24, 39) below is its last cell.
    EXPECT_EQ(vga.text_columns(), 40);
    EXPECT_EQ(vga.memory()[100], 0);
    EXPECT_EQ(vga.overscan(), 0);
    EXPECT_FALSE(vga.cursor_hidden());
    EXPECT_EQ(vga.cell(24, 39), (TextCell{' ', 0x07}));
    const uint8_t* dac = vga.dac().data();
    // The DAC holds three 6-bit levels per entry, so entry 4 starts at byte 12 and entry 16, the
    // first past the 16 standard colours, at byte 48.
    EXPECT_EQ(std::vector<uint8_t>(dac + 3 * 4, dac + 3 * 4 + 3), (std::vector<uint8_t>{42, 0, 0}));  // red
    EXPECT_EQ(std::vector<uint8_t>(dac + 3 * 15, dac + 3 * 15 + 3), (std::vector<uint8_t>{63, 63, 63}));
    EXPECT_EQ(dac[3 * 16], 0);
}

TEST(VgaState, GreySummingWeighsRedGreenAndBlueLikeTheBios) {
    VgaState vga;
    // Five entries of three bytes each go to entries 100 to 104: pure red, green and blue, then
    // white, then a mix.
    const uint8_t colours[] = {63, 0, 0, 0, 63, 0, 0, 0, 63, 63, 63, 63, 10, 20, 30};
    vga.load_dac_block(100, 5, colours);
    vga.sum_dac_to_grey(100, 4);  // the fifth stays in colour
    // These fit (77 R + 151 G + 28 B + 128) / 256: red gives (4851 + 128) / 256 = 19, and white
    // gives (16128 + 128) / 256 = 63.
    const uint8_t expected[] = {19, 37, 7, 63};
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(vga.dac()[3 * (100 + i) + c], expected[i]) << i;
    EXPECT_EQ(vga.dac()[3 * 104 + 2], 30);
}

TEST(VgaState, GraphicsCharactersAreGlyphsInTheAttributeColourOnColourZero) {
    VgaState vga;
    vga.set_mode(0x13);
    // With all 64000 bytes of the 320 x 200 screen set to 9, pixels the write leaves alone stay 9,
    // while cleared glyph bits become 0.
    std::fill(vga.memory(), vga.memory() + 64000, 9);
    // Cells are 8 pixels square in 40 columns, so text row 2, column 39 is pixel row 16, pixel
    // column 312.
    vga.set_cursor(2, 39);
    vga.write_char_attribute('A', 200, 2);  // the second lands at the start of row 3
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            uint8_t expected = (glyph('A')[y] & (0x80 >> x)) ? 200 : 0;
            EXPECT_EQ(vga.memory()[(16 + y) * 320 + 312 + x], expected);
            EXPECT_EQ(vga.memory()[(24 + y) * 320 + x], expected);
        }
    }
    EXPECT_EQ(vga.memory()[16 * 320 + 311], 9);
    // Writing characters leaves the cursor where it was.
    EXPECT_EQ(vga.cursor_row(), 2);
    EXPECT_EQ(vga.cursor_column(), 39);
    vga.set_cursor(0, 40);  // past the right edge: nothing
    vga.write_char_attribute('A', 200, 1);
    // Only the first 8 pixel rows, those of text row 0, are checked to stay at 9.
    EXPECT_EQ(std::count(vga.memory(), vga.memory() + 8 * 320, 9), 8 * 320);
}

TEST(VgaState, ScrollDownMovesTheWindowAndBlanksItsTop) {
    VgaState vga;
    vga.set_mode(0x01);
    // Each row is filled across all 40 columns with its own letter, 'a' on row 0, so a moved cell
    // shows where it came from.
    for (int row = 0; row < 25; ++row) {
        vga.set_cursor(static_cast<uint8_t>(row), 0);
        vga.write_char_attribute(static_cast<uint8_t>('a' + row), 0x20, 40);
    }
    // The checks show the arguments: one row, blank attribute 0, and a window from row 2, column
    // 14 to row 5, column 23. Row 2's 'c' moves to row 3, and row 4's 'e' to row 5.
    vga.scroll_down(1, 0x00, 2, 14, 5, 23);
    EXPECT_EQ(vga.cell(2, 14), (TextCell{' ', 0x00}));
    EXPECT_EQ(vga.cell(2, 23), (TextCell{' ', 0x00}));
    EXPECT_EQ(vga.cell(3, 14).character, 'c');
    EXPECT_EQ(vga.cell(5, 23).character, 'e');
    EXPECT_EQ(vga.cell(6, 14).character, 'g');  // below the window
    EXPECT_EQ(vga.cell(2, 13).character, 'c');  // beside it
    EXPECT_EQ(vga.cell(2, 24).character, 'c');
    EXPECT_EQ(vga.cell(1, 14).character, 'b');  // above it
}

TEST(VgaState, TeletypeWritesAtTheCursorAndKeepsTheCellColour) {
    VgaState vga;
    vga.set_mode(0x01);
    vga.set_cursor(3, 3);
    // The cell is coloured first so that teletype can be seen to keep its attribute, 0x40.
    vga.write_char_attribute(' ', 0x40, 1);
    vga.teletype('1');
    EXPECT_EQ(vga.cell(3, 3), (TextCell{'1', 0x40}));
    EXPECT_EQ(vga.cursor_column(), 4);
    // Carriage return sets the column to 0, and line feed adds a row.
    vga.teletype('\r');
    vga.teletype('\n');
    EXPECT_EQ(vga.cursor_row(), 4);
    EXPECT_EQ(vga.cursor_column(), 0);
    vga.set_cursor(24, 39);
    vga.teletype('z');  // the last cell: the screen moves up a row
    // After the scroll, 'z' is one row up and row 3's '1' is on row 2. The cursor ends at the
    // start of the new bottom row.
    EXPECT_EQ(vga.cell(23, 39).character, 'z');
    EXPECT_EQ(vga.cell(2, 3).character, '1');
    EXPECT_EQ(vga.cursor_row(), 24);
    EXPECT_EQ(vga.cursor_column(), 0);
}

}  // namespace
