// The VGA adapter as the video BIOS leaves it: the mode, the video memory
// of mode 13h, the 256 DAC registers, the overscan register, and the text
// screen of modes 01h and 03h with its cursor. No host in here: the fake
// keeps one for tests, the POSIX screen draws one.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace dos {

struct TextCell {
    uint8_t character = ' ';
    uint8_t attribute = 0x07;  // light grey on black, what a mode set leaves
    bool operator==(const TextCell&) const = default;
};

class VgaState {
public:
    static constexpr int graphics_width = 320;
    static constexpr int graphics_height = 200;
    static constexpr std::size_t memory_size = 65536;  // segment A000h
    static constexpr int text_rows = 25;
    static constexpr int max_text_columns = 80;
    static constexpr int glyph_size = 8;          // the 8 x 8 character set of mode 13h
    static constexpr std::size_t dac_size = 768;  // 256 x red, green, blue (0-63)

    // A PC after start-up: 80-column text, an empty screen.
    VgaState();

    // 00h: clears the screen and video memory, puts the cursor home and
    // shows it, loads the standard colours 0-15 into the DAC (the rest
    // black), sets the overscan to 0. Other modes than 01h, 03h, 13h are
    // taken as 03h.
    void set_mode(uint8_t mode);
    uint8_t mode() const { return mode_; }
    bool graphics() const { return mode_ == graphics_mode; }
    int text_columns() const { return mode_ == text_40_mode ? 40 : 80; }

    void load_dac_block(uint8_t first, uint16_t count, const uint8_t* rgb);
    // The BIOS's weighting: (77 red + 151 green + 28 blue + 128) / 256,
    // that is about 0.30, 0.59 and 0.11, into all three of each register.
    void sum_dac_to_grey(uint8_t first, uint16_t count);
    const std::array<uint8_t, dac_size>& dac() const { return dac_; }
    void set_overscan(uint8_t colour) { overscan_ = colour; }
    uint8_t overscan() const { return overscan_; }

    uint8_t* memory() { return memory_.data(); }
    const uint8_t* memory() const { return memory_.data(); }

    void set_cursor(uint8_t row, uint8_t column);
    uint8_t cursor_row() const { return cursor_row_; }
    uint8_t cursor_column() const { return cursor_column_; }
    // The cursor shows from its start to its end scan line of the 16-line
    // character cell: bit 5 of the start, a start below the cell, or a start
    // after the end hide it.
    void set_cursor_shape(uint8_t start, uint8_t end);
    bool cursor_hidden() const;

    // 09h at the cursor, `count` times onward; the cursor stays. In mode
    // 13h each character is its 8 x 8 glyph: set bits in the attribute's
    // colour, the rest colour 0. A cursor past the right edge writes nothing.
    void write_char_attribute(uint8_t character, uint8_t attribute, uint16_t count);
    // 08h at the cursor (text modes; a blank in mode 13h).
    TextCell read_char_attribute() const;
    // The two answers as the BIOS gives them in registers: the cursor as
    // DH (row) and DL (column) of 03h, the cell as AH (attribute) and AL
    // (character) of 08h.
    uint16_t cursor_word() const { return static_cast<uint16_t>(cursor_row_ << 8 | cursor_column_); }
    uint16_t char_attribute_word() const {
        const TextCell cell = read_char_attribute();
        return static_cast<uint16_t>(cell.attribute << 8 | cell.character);
    }
    // 07h in the text modes; the window is clipped to the screen.
    void scroll_down(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right);
    // DOS character output on a text screen, as the BIOS teletype writes it:
    // CR, LF, backspace and bell act; other characters keep the attribute
    // of their cell and move the cursor on, to the next row at the edge; the
    // screen scrolls up below the last row. In mode 13h only the cursor moves.
    void teletype(uint8_t character);

    TextCell cell(int row, int column) const;
    // Counts every change made through the calls above (not direct writes
    // to video memory), so a screen can tell when to draw again.
    uint64_t version() const { return version_; }

    static constexpr uint8_t text_40_mode = 0x01;
    static constexpr uint8_t text_80_mode = 0x03;
    static constexpr uint8_t graphics_mode = 0x13;

private:
    TextCell& cell_at(int row, int column) { return cells_[static_cast<std::size_t>(row) * max_text_columns + column]; }
    bool on_screen(int row, int column) const {
        return row >= 0 && row < text_rows && column >= 0 && column < text_columns();
    }
    void draw_glyph(int row, int column, uint8_t character, uint8_t colour);
    void scroll_screen_up();

    uint8_t mode_ = text_80_mode;
    std::array<uint8_t, memory_size> memory_{};
    std::array<uint8_t, dac_size> dac_{};
    uint8_t overscan_ = 0;
    std::array<TextCell, static_cast<std::size_t>(text_rows* max_text_columns)> cells_{};
    uint8_t cursor_row_ = 0;
    uint8_t cursor_column_ = 0;
    uint8_t cursor_start_ = 6;
    uint8_t cursor_end_ = 7;
    uint64_t version_ = 0;
};

// The 8 x 8 VGA character set (code page 437), eight rows of a glyph per
// character, the leftmost pixel in the top bit. Made at build time from a
// console font of the distribution.
extern const std::array<uint8_t, 256 * 8> vga_font_8x8;

// The 16 colours of the text attributes (and DAC registers 0-15 after a
// mode set), as 6-bit red, green, blue.
extern const std::array<std::array<uint8_t, 3>, 16> standard_colours;

}  // namespace dos
