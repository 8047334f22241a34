// Interrupt clean-up with async-signal-safe calls only: the paths live in
// fixed buffers filled before the handler can need them.
#include "unpack/interrupts.h"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <cstring>

namespace unpack_tool {
namespace {

constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP};

struct Removal {
    volatile sig_atomic_t active = 0;
    char path[PATH_MAX] = {};
};
std::array<Removal, 4> removals;  // a GIF, a PNG or a program at a time

volatile sig_atomic_t terminal_saved = 0;
int saved_terminal = -1;
termios saved_settings{};

void on_signal(int number) {
    if (terminal_saved) tcsetattr(saved_terminal, TCSANOW, &saved_settings);
    for (Removal& removal : removals)
        if (removal.active) unlink(removal.path);
    signal(number, SIG_DFL);
    raise(number);
}

}  // namespace

void install_interrupt_handlers() {
    for (int number : handled_signals) {
        struct sigaction current{};
        if (sigaction(number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;  // as nohup left it
        struct sigaction action{};
        action.sa_handler = on_signal;
        sigemptyset(&action.sa_mask);
        for (int other : handled_signals) sigaddset(&action.sa_mask, other);
        sigaction(number, &action, nullptr);
    }
}

void remove_on_interrupt(const std::string& path) {
    for (Removal& removal : removals) {
        if (removal.active || path.size() >= sizeof removal.path) continue;
        std::memcpy(removal.path, path.c_str(), path.size() + 1);
        removal.active = 1;
        return;
    }
}

void forget_removal(const std::string& path) {
    for (Removal& removal : removals)
        if (removal.active && path == removal.path) removal.active = 0;
}

void restore_on_interrupt(int terminal, const termios& settings) {
    saved_terminal = terminal;
    saved_settings = settings;
    terminal_saved = 1;
}

void forget_terminal() { terminal_saved = 0; }

}  // namespace unpack_tool
