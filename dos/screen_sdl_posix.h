// Mode 13h in a window of the desktop, through SDL2: the picture stretched
// to 4:3 at a whole-number scale that suits the display, the overscan colour
// as a border around it, a title naming the picture. Keys and the closing of
// the window come back as BIOS key words, the buttons as the mouse state.
//
// The only file that talks to SDL; its types stay in the .cpp.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string_view>

#include "dos/dos.h"
#include "dos/vga_state.h"

namespace dos {

class SdlScreen {
public:
    // Starts SDL's video. Null without a desktop (neither DISPLAY nor
    // WAYLAND_DISPLAY set, and no SDL_VIDEODRIVER asked for), when no display
    // answers, or when the driver is one that shows nothing (dummy, offscreen).
    static std::unique_ptr<SdlScreen> start();
    ~SdlScreen();
    SdlScreen(const SdlScreen&) = delete;
    SdlScreen& operator=(const SdlScreen&) = delete;

    // Opens the window (once); false when it cannot be made.
    bool open_window(std::string_view title);
    bool has_window() const { return window_ != nullptr; }
    void set_title(std::string_view title);
    // Takes the window's events: keys and a request to close (as Escape)
    // join `keys`. Then draws the picture if it changed or was uncovered.
    void pump(const VgaState& state, std::deque<KeyWord>& keys);
    // Left, right and middle button as bits 0, 1, 2 (the mouse driver's order).
    uint16_t mouse_buttons() const;
    // Gives the processor away for this long unless an event is waiting.
    void idle(int milliseconds);

private:
    struct Window;
    SdlScreen() = default;
    std::unique_ptr<Window> window_;
};

// The BIOS key word of a key that has no character (cursor block, function
// keys), from SDL's scan code; 0 for keys the BIOS does not report.
KeyWord bios_key_of_sdl_scancode(int scancode);

}  // namespace dos
