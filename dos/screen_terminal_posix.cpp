// The terminal screen (see screen_terminal_posix.h).
#include "dos/screen_terminal_posix.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "dos/cleanup_posix.h"
#include "dos/cp437.h"
#include "dos/screen_image.h"
#include "host/files.h"

namespace dos {

namespace {

// A cell shows two stacked pixels: this block in the foreground colour for the top one, and the
// background colour for the bottom one. That is why the frame is 2 x rows pixels high.
constexpr char upper_half_block[] = "\xE2\x96\x80";  // U+2580: top pixel in the foreground colour
constexpr int fallback_columns = 80;
constexpr int fallback_rows = 24;

// The PC's colour order (blue, green, red bits) in ANSI's (red, green, blue).
constexpr uint8_t ansi_of_pc_colour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Falls back to 80 x 24 when the ioctl fails or reports a zero size, so the sizes used later are
// never 0.
void terminal_size(int& columns, int& rows) {
    winsize size{};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    } else {
        columns = fallback_columns;
        rows = fallback_rows;
    }
}

// The terminal counts from 1, so row 0, column 11 becomes ESC [1;12H.
void append_move(std::string& out, int row, int column) {
    out += "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

// Appends one SGR colour, such as 38;2;255;0;0 for a foreground of 0xFF0000; the caller writes the
// ESC [ before it and the m after it.
void append_rgb(std::string& out, const char* layer, uint32_t colour) {
    out += layer;
    out += ";2;" + std::to_string(colour >> 16 & 0xFF) + ";" + std::to_string(colour >> 8 & 0xFF) + ";" +
           std::to_string(colour & 0xFF);
}

}  // namespace

// For attribute 0x1E, foreground 14 has bit 3 set, so it gives 90 + ansi_of_pc_colour[6] = 93;
// background 1 gives 40 + 4 = 44; the result is 93;44.
std::string ansi_colours_of(uint8_t attribute) {
    uint8_t foreground = attribute & 0x0F;
    uint8_t background = (attribute >> 4) & 0x07;
    int foreground_code = (foreground & 8 ? 90 : 30) + ansi_of_pc_colour[foreground & 7];
    int background_code = 40 + ansi_of_pc_colour[background];
    return std::to_string(foreground_code) + ";" + std::to_string(background_code);
}

bool TerminalScreen::available() {
    if (::isatty(STDOUT_FILENO) != 1) return false;
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

// The restore bytes are registered before the take-over is sent, so a signal at any point after
// the take-over still gives the terminal back.
TerminalScreen::TerminalScreen() {
    cleanup::set_screen_restore(terminal_codes::give_back);
    send(terminal_codes::take_over);
}

TerminalScreen::~TerminalScreen() {
    send(terminal_codes::give_back);
    cleanup::set_screen_restore({});
}

void TerminalScreen::send(const std::string& bytes) {
    host::write_all(STDOUT_FILENO, bytes);  // the terminal gone: nothing more to show
}

void TerminalScreen::draw(const VgaState& state) {
    int columns, rows;
    terminal_size(columns, rows);
    // drawn_cells_ is refilled with all ones, a value neither encoding can make (text uses 16
    // bits, graphics two 24-bit colours), so every cell is drawn again after the clear.
    bool everything = columns != columns_ || rows != rows_ || state.mode() != drawn_mode_;
    if (everything) {
        columns_ = columns;
        rows_ = rows;
        drawn_mode_ = state.mode();
        drawn_cells_.assign(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows), ~uint64_t{0});
        send("\x1b[0m\x1b[2J");
    }
    if (state.graphics())
        draw_graphics(state, everything);
    else
        draw_text(state, everything);
}

void TerminalScreen::draw_graphics(const VgaState& state, bool everything) {
    const uint8_t* memory = state.memory();
    // Compares the whole video memory rather than the version, because direct writes to memory are
    // not counted in the version.
    bool same = !everything && drawn_memory_.size() == VgaState::memory_size &&
                std::memcmp(drawn_memory_.data(), memory, VgaState::memory_size) == 0 && drawn_dac_ == state.dac() &&
                drawn_overscan_ == state.overscan();
    if (same) return;
    drawn_memory_.assign(memory, memory + VgaState::memory_size);
    drawn_dac_ = state.dac();
    drawn_overscan_ = state.overscan();

    // The frame is exactly columns_ x 2 rows_ pixels, so the indexes below stay inside pixels_.
    PictureFrame frame = terminal_frame(columns_, rows_);
    render_graphics(state, frame, pixels_);
    std::string out;
    for (int row = 0; row < rows_; ++row) {
        bool placed = false;
        for (int column = 0; column < columns_; ++column) {
            uint32_t top = pixels_[static_cast<std::size_t>(2 * row * frame.width + column)];
            uint32_t bottom = pixels_[static_cast<std::size_t>((2 * row + 1) * frame.width + column)];
            uint64_t shown = uint64_t{top} << 32 | bottom;
            uint64_t& drawn = drawn_cells_[static_cast<std::size_t>(row * columns_ + column)];
            // A skipped cell leaves the terminal cursor behind, so the next changed cell needs its
            // own move. Runs of changed cells rely on the cursor advancing one column per block.
            if (drawn == shown) {
                placed = false;
                continue;
            }
            drawn = shown;
            if (!placed) append_move(out, row, column);
            placed = true;
            out += "\x1b[";
            append_rgb(out, "38", top);
            out += ";";
            append_rgb(out, "48", bottom);
            out += "m";
            out += upper_half_block;
        }
    }
    out += "\x1b[0m";
    send(out);
}

void TerminalScreen::draw_text(const VgaState& state, bool everything) {
    // Text changes all go through calls that bump the version, so the version alone tells when
    // nothing changed.
    if (!everything && state.version() == drawn_version_) return;
    drawn_version_ = state.version();
    const int text_columns = state.text_columns();
    const int width = text_columns == 40 ? 2 : 1;  // terminal columns per cell
    // The cursor stays hidden while cells are written and is shown again at the end only where it
    // belongs.
    std::string out = "\x1b[?25l";
    for (int row = 0; row < VgaState::text_rows && row < rows_; ++row) {
        bool placed = false;
        // A 40-column cell is drawn only if both of its terminal columns fit, and drawn_cells_
        // records it at its left terminal column.
        for (int column = 0; column < text_columns && (column + 1) * width <= columns_; ++column) {
            TextCell cell = state.cell(row, column);
            uint64_t shown = uint64_t{cell.character} << 8 | cell.attribute;
            uint64_t& drawn = drawn_cells_[static_cast<std::size_t>(row * columns_ + column * width)];
            if (drawn == shown) {
                placed = false;
                continue;
            }
            drawn = shown;
            if (!placed) append_move(out, row, column * width);
            placed = true;
            out += "\x1b[0;" + ansi_colours_of(cell.attribute) + "m";
            // Control characters show as blanks: a terminal would act on them.
            uint8_t character = cell.character < ' ' || cell.character == 127 ? ' ' : cell.character;
            append_cp437_as_utf8(out, character);
            if (width == 2) out += ' ';
        }
    }
    out += "\x1b[0m";
    int cursor_row = state.cursor_row(), cursor_column = state.cursor_column();
    // A hidden cursor, or one off the text screen, stays hidden, as the start of the output left
    // it.
    if (!state.cursor_hidden() && cursor_row < VgaState::text_rows && cursor_column < text_columns) {
        append_move(out, cursor_row, cursor_column * width);
        out += "\x1b[?25h";
    }
    send(out);
}

}  // namespace dos
