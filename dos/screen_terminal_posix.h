// The screen drawn in the terminal on standard output: mode 13h as half
// blocks in 24-bit colour scaled to the terminal, the text modes as cells in
// ANSI colours (a 40-column cell as two terminal columns). While it lives it
// holds the terminal's alternate screen with the cursor hidden; the bytes
// that give the terminal back are registered with the clean-up, so a signal
// restores them too.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dos/vga_state.h"

namespace dos {

// The escape sequences the terminal screen writes. Named here so the
// clean-up and the tests see the same bytes.
namespace terminal_codes {
inline constexpr char take_over[] = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
inline constexpr char give_back[] = "\x1b[0m\x1b[?1049l\x1b[?25h";
}  // namespace terminal_codes

class TerminalScreen {
public:
    // Standard output is a terminal that can show colours (TERM set, not "dumb").
    static bool available();

    TerminalScreen();
    ~TerminalScreen();
    TerminalScreen(const TerminalScreen&) = delete;
    TerminalScreen& operator=(const TerminalScreen&) = delete;

    // Draws what changed since the last call (everything after a change of
    // mode or of the terminal's size).
    void draw(const VgaState& state);

private:
    void draw_graphics(const VgaState& state, bool everything);
    void draw_text(const VgaState& state, bool everything);
    void send(const std::string& bytes);

    int columns_ = 0;
    int rows_ = 0;
    int drawn_mode_ = -1;
    uint64_t drawn_version_ = 0;
    std::vector<uint32_t> pixels_;
    std::vector<uint64_t> drawn_cells_;  // what each terminal cell shows now
    std::vector<uint8_t> drawn_memory_;
    std::array<uint8_t, VgaState::dac_size> drawn_dac_{};
    uint8_t drawn_overscan_ = 0;
};

// The SGR parameters of a text attribute: foreground from the low four
// bits, background from bits 4-6 (bit 7, blink, is not shown), in the
// ANSI order of colours.
std::string ansi_colours_of(uint8_t attribute);

}  // namespace dos
