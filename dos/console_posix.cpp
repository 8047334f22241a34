// The POSIX layer's console and keyboard (see dos_posix.h): DOS characters
// out as UTF-8 on standard output, keys from a terminal in raw mode or from
// standard input, the preview window's keys first while it shows.
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>

#include "dos/bios_keys.h"
#include "dos/cleanup_posix.h"
#include "dos/cp437.h"
#include "dos/dos_posix.h"
#include "host/files.h"

namespace dos {

// --- Console ------------------------------------------------------------------------

void PosixDos::write_char(uint8_t character) {
    if (video_.takes_console()) return video_.console_char(character);  // the 40-column screen
    if (console_is_file_) {
        constexpr uint8_t bell = 7;
        if (character == bell) return;
        if (carriage_return_waiting_ && character != '\n') console_.push_back('\r');
        carriage_return_waiting_ = character == '\r';
        if (carriage_return_waiting_) return;
    }
    append_cp437_as_utf8(console_, character);
    if (console_.size() >= 4096) flush_console();
}

void PosixDos::flush_console() {
    host::write_all(STDOUT_FILENO, console_);  // output gone (closed pipe): nothing more to do
    console_.clear();
}

// --- Keyboard -----------------------------------------------------------------------

namespace {

// The terminal state before raw mode, put back when raw mode ends.
termios saved_terminal;
bool terminal_saved = false;

}  // namespace

void PosixDos::enter_raw_mode() {
    if (!keyboard_is_terminal_ || raw_mode_) return;
    termios current;
    if (::tcgetattr(STDIN_FILENO, &current) != 0) return;
    if (!terminal_saved) {
        saved_terminal = current;
        terminal_saved = true;
    }
    cleanup::set_saved_terminal(&saved_terminal);
    termios raw = current;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) raw_mode_ = true;
}

void PosixDos::leave_raw_mode() {
    if (!raw_mode_) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    cleanup::set_saved_terminal(nullptr);
    raw_mode_ = false;
}

void PosixDos::fetch_keys(int timeout_ms) {
    if (input_ended_) return;
    enter_raw_mode();
    pollfd waiting{STDIN_FILENO, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&waiting, 1, timeout_ms)) < 0 && errno == EINTR) {
    }
    if (ready <= 0) return;

    uint8_t bytes[64];
    ssize_t n;
    while ((n = ::read(STDIN_FILENO, bytes, sizeof bytes)) < 0 && errno == EINTR) {
    }
    if (n <= 0) {
        input_ended_ = true;
        return;
    }
    std::string chunk(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
    // A terminal sends a cursor key as ESC [ ... final; a lone ESC is the key.
    if (keyboard_is_terminal_ && chunk.back() == 0x1B) {
        pollfd more{STDIN_FILENO, POLLIN, 0};
        if (::poll(&more, 1, 30) > 0) {
            ssize_t extra = ::read(STDIN_FILENO, bytes, sizeof bytes);
            if (extra > 0) chunk.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(extra));
        }
    }
    for (KeyWord key : keys_of_input(chunk, keyboard_is_terminal_)) keys_.push_back(key);
}

bool PosixDos::key_waiting() {
    if (auto window = video_.key_waiting()) return *window;  // the preview window has the keyboard
    flush_console();                                         // a prompt must show while its loop polls
    if (keys_.empty()) fetch_keys(0);
    // At the end of input no key will ever come; a wait for a key ends.
    return !keys_.empty() || input_ended_;
}

std::optional<KeyWord> PosixDos::read_key() {
    if (video_.draw_then_has_keyboard()) return video_.read_key();  // the preview window
    flush_console();
    while (keys_.empty() && !input_ended_) fetch_keys(-1);
    if (keys_.empty()) return std::nullopt;
    KeyWord key = keys_.front();
    keys_.pop_front();
    return key;
}

}  // namespace dos
