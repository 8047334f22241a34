// The host's screen for the video services (see video_posix.h).
#include "dos/video_posix.h"

#include <thread>

#include "dos/cp437.h"
#include "dos/screen_sdl_posix.h"
#include "dos/screen_terminal_posix.h"

namespace dos {

namespace {
// One frame of the VGA's 320 x 200 and text modes: 70.086 a second.
constexpr std::chrono::microseconds frame_period{14268};
// How long a poll of the window's keyboard gives the processor away when
// no key waits: the callers poll in busy loops, as on DOS.
constexpr int idle_milliseconds = 1;
constexpr int read_key_wait_milliseconds = 10;
constexpr uint8_t no_vga_answer = 0x00;  // AL as the call left it
constexpr uint8_t retrace_and_display_off = input_status_retrace | 0x01;
}  // namespace

HostVideo::HostVideo() = default;

HostVideo::~HostVideo() { close_screens(); }

void HostVideo::decide_place() {
    if (place_ != Place::undecided) return;
    sdl_ = SdlScreen::start();
    if (sdl_)
        place_ = Place::window;
    else
        place_ = TerminalScreen::available() ? Place::terminal : Place::nowhere;
}

uint8_t HostVideo::display_combination() {
    decide_place();
    return place_ == Place::nowhere ? no_vga_answer : display_combination_vga;
}

void HostVideo::set_video_mode(uint8_t mode) {
    state_.set_mode(mode);
    if (state_.graphics())
        show_graphics();
    else if (state_.mode() == VgaState::text_40_mode)
        show_text();
    else
        close_screens();
    present();
}

void HostVideo::show_graphics() {
    decide_place();
    if (place_ == Place::window && !sdl_->open_window(title_)) {
        sdl_.reset();
        place_ = TerminalScreen::available() ? Place::terminal : Place::nowhere;
    }
    if (place_ == Place::terminal && !terminal_) terminal_ = std::make_unique<TerminalScreen>();
}

void HostVideo::show_text() {
    sdl_.reset();
    window_keys_.clear();
    place_ = Place::undecided;
    if (!terminal_ && TerminalScreen::available()) terminal_ = std::make_unique<TerminalScreen>();
}

void HostVideo::close_screens() {
    sdl_.reset();
    terminal_.reset();
    window_keys_.clear();
    place_ = Place::undecided;
}

uint8_t HostVideo::read_input_status() {
    using std::chrono::steady_clock;
    steady_clock::time_point now = steady_clock::now();
    int64_t frame = (now - clock_start_) / frame_period;
    if (frame != reported_frame_) {
        reported_frame_ = frame;
        present();
        return retrace_and_display_off;
    }
    // Between retraces: nothing changes until the next frame begins.
    std::this_thread::sleep_until(clock_start_ + (frame + 1) * frame_period);
    return 0;
}

void HostVideo::name_screen(std::string_view title) {
    title_.clear();
    for (char c : title) append_cp437_as_utf8(title_, static_cast<uint8_t>(c));
    title_ += " - MOXLAR";
    if (sdl_) sdl_->set_title(title_);
}

bool HostVideo::has_keyboard() const { return sdl_ && sdl_->has_window(); }

std::optional<bool> HostVideo::key_waiting() {
    present();
    if (!has_keyboard()) {
        // The terminal's keyboard answers; a screen shown there should not
        // make its callers' busy loops take a whole processor.
        if (terminal_) std::this_thread::sleep_for(std::chrono::milliseconds(idle_milliseconds));
        return std::nullopt;
    }
    if (window_keys_.empty()) {
        sdl_->idle(idle_milliseconds);
        present();
    }
    return !window_keys_.empty();
}

std::optional<KeyWord> HostVideo::read_key() {
    while (has_keyboard() && window_keys_.empty()) {
        present();
        if (window_keys_.empty()) sdl_->idle(read_key_wait_milliseconds);
    }
    if (window_keys_.empty()) return std::nullopt;
    KeyWord key = window_keys_.front();
    window_keys_.pop_front();
    return key;
}

uint16_t HostVideo::mouse_buttons() {
    if (!has_keyboard()) return 0;
    present();
    return sdl_->mouse_buttons();
}

void HostVideo::present() {
    if (sdl_) sdl_->pump(state_, window_keys_);
    if (terminal_) terminal_->draw(state_);
}

}  // namespace dos
