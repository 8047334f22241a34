// The window screen through SDL2 (see screen_sdl_posix.h).
#include "dos/screen_sdl_posix.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dos/bios_keys.h"
#include "dos/screen_image.h"

namespace dos {

namespace {

bool named(const char* variable) {
    const char* value = std::getenv(variable);
    return value && *value;
}

// Drivers that open no visible window.
bool shows_nothing(const char* driver) {
    return !driver || std::strcmp(driver, "dummy") == 0 || std::strcmp(driver, "offscreen") == 0;
}

constexpr uint8_t ctrl_mask = 0x1F;
constexpr uint8_t letter_case_bit = 0x20;

// The character a key gives, or 0 for keys without one.
uint8_t character_of(const SDL_Keysym& key) {
    if (key.sym <= 0 || key.sym >= 127) return 0;
    auto character = static_cast<uint8_t>(key.sym);
    bool letter = character >= 'a' && character <= 'z';
    if (letter && (key.mod & KMOD_CTRL)) return character & ctrl_mask;
    if (letter && (((key.mod & KMOD_SHIFT) != 0) != ((key.mod & KMOD_CAPS) != 0)))
        return static_cast<uint8_t>(character & ~letter_case_bit);
    return character;
}

}  // namespace

KeyWord bios_key_of_sdl_scancode(int scancode) {
    switch (scancode) {
    case SDL_SCANCODE_UP: return key_word(scan_up);
    case SDL_SCANCODE_DOWN: return key_word(scan_down);
    case SDL_SCANCODE_LEFT: return key_word(scan_left);
    case SDL_SCANCODE_RIGHT: return key_word(scan_right);
    case SDL_SCANCODE_HOME: return key_word(scan_home);
    case SDL_SCANCODE_END: return key_word(scan_end);
    case SDL_SCANCODE_PAGEUP: return key_word(scan_page_up);
    case SDL_SCANCODE_PAGEDOWN: return key_word(scan_page_down);
    case SDL_SCANCODE_INSERT: return key_word(scan_insert);
    case SDL_SCANCODE_DELETE: return key_word(scan_delete);
    case SDL_SCANCODE_KP_ENTER: return key_enter;
    case SDL_SCANCODE_F11: return key_word(scan_f11);
    case SDL_SCANCODE_F12: return key_word(scan_f12);
    default: break;
    }
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F10)
        return key_word(static_cast<uint8_t>(scan_f1 + scancode - SDL_SCANCODE_F1));
    return 0;
}

struct SdlScreen::Window {
    SDL_Window* window = nullptr;
    PictureFrame frame;
    std::vector<uint32_t> pixels;
    bool uncovered = true;
    // What the window shows now.
    std::vector<uint8_t> drawn_memory;
    std::array<uint8_t, VgaState::dac_size> drawn_dac{};
    uint8_t drawn_overscan = 0;

    ~Window() {
        if (window) SDL_DestroyWindow(window);
    }
    bool shows(const VgaState& state) const {
        return !uncovered && drawn_memory.size() == VgaState::memory_size &&
               std::memcmp(drawn_memory.data(), state.memory(), VgaState::memory_size) == 0 &&
               drawn_dac == state.dac() && drawn_overscan == state.overscan();
    }
    void draw(const VgaState& state) {
        if (shows(state)) return;
        drawn_memory.assign(state.memory(), state.memory() + VgaState::memory_size);
        drawn_dac = state.dac();
        drawn_overscan = state.overscan();
        uncovered = false;
        render_graphics(state, frame, pixels);
        SDL_Surface* target = SDL_GetWindowSurface(window);
        SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(pixels.data(), frame.width, frame.height, 32,
                                                                 frame.width * 4, SDL_PIXELFORMAT_RGB888);
        if (target && source) {
            SDL_BlitSurface(source, nullptr, target, nullptr);
            SDL_UpdateWindowSurface(window);
        }
        if (source) SDL_FreeSurface(source);
    }
};

std::unique_ptr<SdlScreen> SdlScreen::start() {
    // Without a desktop to talk to, SDL would only probe and complain.
    if (!named("DISPLAY") && !named("WAYLAND_DISPLAY") && !named("SDL_VIDEODRIVER")) return nullptr;
    // Our own handlers restore the terminal on SIGINT; SDL keeps out of it.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return nullptr;
    if (shows_nothing(SDL_GetCurrentVideoDriver())) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        SDL_Quit();
        return nullptr;
    }
    return std::unique_ptr<SdlScreen>(new SdlScreen());
}

SdlScreen::~SdlScreen() {
    window_.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

bool SdlScreen::open_window(std::string_view title) {
    if (window_) return true;
    SDL_Rect display{0, 0, 1024, 768};
    SDL_GetDisplayUsableBounds(0, &display);
    auto window = std::make_unique<Window>();
    window->frame = window_frame(window_scale_for(display.w, display.h));
    window->window = SDL_CreateWindow(std::string(title).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                      window->frame.width, window->frame.height, SDL_WINDOW_SHOWN);
    if (!window->window) return false;
    SDL_RaiseWindow(window->window);
    window_ = std::move(window);
    return true;
}

void SdlScreen::set_title(std::string_view title) {
    if (window_) SDL_SetWindowTitle(window_->window, std::string(title).c_str());
}

void SdlScreen::pump(const VgaState& state, std::deque<KeyWord>& keys) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_KEYDOWN: {
            KeyWord key = bios_key_of_sdl_scancode(event.key.keysym.scancode);
            if (!key) {
                uint8_t character = character_of(event.key.keysym);
                if (character) key = key_word_of(character);
            }
            if (key) keys.push_back(key);
            break;
        }
        case SDL_QUIT: keys.push_back(key_escape); break;  // closing the window: Escape
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN ||
                event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                if (window_) window_->uncovered = true;
            break;
        default: break;
        }
    }
    if (window_) window_->draw(state);
}

uint16_t SdlScreen::mouse_buttons() const {
    uint32_t state = SDL_GetMouseState(nullptr, nullptr);
    uint16_t buttons = 0;
    if (state & SDL_BUTTON_LMASK) buttons |= 1;
    if (state & SDL_BUTTON_RMASK) buttons |= 2;
    if (state & SDL_BUTTON_MMASK) buttons |= 4;
    return buttons;
}

// A plain pause after taking in the window's events, not SDL's wait for an
// event: while SDL waits, every event that comes makes it send a wake-up
// message to the window over a second X connection; a window closed just
// then can be gone before the server delivers it, and the refusal reaches
// Xlib's default handler as SDL shuts down, which ends the run with 1.
void SdlScreen::idle(int milliseconds) {
    SDL_PumpEvents();
    if (!SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) SDL_Delay(static_cast<Uint32>(milliseconds));
}

}  // namespace dos
