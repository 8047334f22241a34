// Clean ends on a POSIX host (see cleanup_posix.h). The signal handler reads
// only the static tables below and calls only async-signal-safe functions.
#include "dos/cleanup_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>

#include "host/files.h"
#include "host/launch.h"
#include "host/safe_output.h"

namespace dos::cleanup {

namespace {

constexpr std::size_t path_room = PATH_MAX;
constexpr std::size_t terminal_bytes_room = 256;

// A path in fixed storage, NUL-terminated; empty when unused.
struct PathSlot {
    std::array<char, path_room> text{};
    volatile std::sig_atomic_t used = 0;
};

PathSlot scratch_folder;

termios terminal_state;
volatile std::sig_atomic_t terminal_state_saved = 0;
std::array<char, terminal_bytes_room> terminal_bytes{};
volatile std::sig_atomic_t terminal_bytes_length = 0;

bool store(PathSlot& slot, std::string_view path) {
    slot.used = 0;
    if (path.empty() || path.size() >= path_room) return false;
    std::memcpy(slot.text.data(), path.data(), path.size());
    slot.text[path.size()] = '\0';
    slot.used = 1;
    return true;
}

void restore_terminal_unlocked() {
    if (terminal_bytes_length > 0) {
        ssize_t ignored =
            ::write(STDOUT_FILENO, terminal_bytes.data(), static_cast<std::size_t>(terminal_bytes_length));
        (void)ignored;
    }
    if (terminal_state_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &terminal_state);
}

extern "C" void end_by_signal(int signal_number) {
    host::stop_running_child_now();
    host::remove_unfinished_now();
    if (scratch_folder.used) host::remove_folder_now(scratch_folder.text.data());
    restore_terminal_unlocked();
    // End by the same signal, so the caller sees how the run ended.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
    ::_exit(128 + signal_number);
}

}  // namespace

void install_signal_handlers() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = end_by_signal;
    ::sigemptyset(&action.sa_mask);
    // One clean-up at a time: the other ending signals wait.
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaddset(&action.sa_mask, s);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(s, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    // A file size limit then fails the write (EFBIG) instead of killing the run.
    ::signal(SIGXFSZ, SIG_IGN);
}

void set_scratch_folder(std::string_view path) { store(scratch_folder, path); }

int register_unfinished(std::string_view path) { return host::remember_unfinished(std::string(path)); }

void forget_unfinished(int slot) { host::forget_unfinished(slot); }

void set_saved_terminal(const termios* state) {
    terminal_state_saved = 0;
    if (!state) return;
    terminal_state = *state;
    terminal_state_saved = 1;
}

void set_screen_restore(std::string_view bytes) {
    terminal_bytes_length = 0;
    std::size_t length = std::min(bytes.size(), terminal_bytes.size());
    std::memcpy(terminal_bytes.data(), bytes.data(), length);
    terminal_bytes_length = static_cast<std::sig_atomic_t>(length);
}

void restore_terminal_now() {
    restore_terminal_unlocked();
    set_screen_restore({});
    set_saved_terminal(nullptr);
}

}  // namespace dos::cleanup
