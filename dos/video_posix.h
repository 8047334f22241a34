// The video BIOS, the VGA ports and video memory on a POSIX host: one VGA
// state, shown where the host can show it.
//
// - Mode 13h goes to a window (SDL2) when a display answers; otherwise, when
//   standard output is a colour terminal, to the terminal in half blocks;
//   otherwise nowhere, and the display combination call answers as an
//   adapter without VGA. SDL is started only by the display combination
//   call or a mode 13h set, so a conversion never touches it.
// - Mode 01h is a 40 x 25 cell screen in the terminal (when standard output
//   is one); DOS character output writes into it at the cursor.
// - Mode 03h is the terminal as it was: the window closes, the terminal
//   screen gives the terminal back, console output flows as before.
// - Port 3DAh reports one vertical retrace per frame of a 70 Hz clock, and
//   each new frame draws what changed.
//
// The window, while open, has the keyboard and the mouse.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "dos/dos.h"
#include "dos/vga_state.h"

namespace dos {

class SdlScreen;
class TerminalScreen;

class HostVideo {
public:
    HostVideo();
    ~HostVideo();
    HostVideo(const HostVideo&) = delete;
    HostVideo& operator=(const HostVideo&) = delete;

    // The video services, as Dos names them.
    uint8_t display_combination();
    uint8_t video_mode() const { return state_.mode(); }
    void set_video_mode(uint8_t mode);
    void load_dac_block(uint8_t first, uint16_t count, const uint8_t* rgb) { state_.load_dac_block(first, count, rgb); }
    void sum_dac_to_grey(uint8_t first, uint16_t count) { state_.sum_dac_to_grey(first, count); }
    void set_overscan(uint8_t colour) { state_.set_overscan(colour); }
    void set_cursor_shape(uint8_t start, uint8_t end) { state_.set_cursor_shape(start, end); }
    void set_cursor_position(uint8_t row, uint8_t column) { state_.set_cursor(row, column); }
    uint16_t cursor_position() const { return state_.cursor_word(); }
    uint16_t read_char_attribute() const { return state_.char_attribute_word(); }
    void write_char_attribute(uint8_t character, uint8_t attribute, uint16_t count) {
        state_.write_char_attribute(character, attribute, count);
    }
    void scroll_down(uint8_t lines, uint8_t attribute, uint8_t top, uint8_t left, uint8_t bottom, uint8_t right) {
        state_.scroll_down(lines, attribute, top, left, bottom, right);
    }
    uint8_t read_input_status();
    uint8_t* video_memory() { return state_.memory(); }
    void name_screen(std::string_view title);

    // DOS character output goes to the screen in mode 01h.
    bool takes_console() const { return state_.mode() == VgaState::text_40_mode; }
    void console_char(uint8_t character) { state_.teletype(character); }

    // The keyboard: the window's while it is open. `key_waiting` answers
    // only then (after drawing what changed); otherwise it draws the screen
    // and leaves the answer to the terminal's keyboard.
    bool has_keyboard() const;
    bool draw_then_has_keyboard() {
        present();
        return has_keyboard();
    }
    std::optional<bool> key_waiting();
    std::optional<KeyWord> read_key();  // waits; the window's keyboard only
    uint16_t mouse_buttons();           // the window's buttons; 0 without one

    // Draws what changed, wherever the screen is shown.
    void present();

    const VgaState& state() const { return state_; }

private:
    enum class Place { undecided, window, terminal, nowhere };
    void decide_place();
    void show_graphics();
    void show_text();
    void close_screens();

    VgaState state_;
    Place place_ = Place::undecided;
    std::unique_ptr<SdlScreen> sdl_;
    std::unique_ptr<TerminalScreen> terminal_;
    std::deque<KeyWord> window_keys_;
    std::string title_ = "MOXLAR";
    std::chrono::steady_clock::time_point clock_start_ = std::chrono::steady_clock::now();
    int64_t reported_frame_ = -1;
};

}  // namespace dos
