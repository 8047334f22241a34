// Interrupt clean-up: the host's signal clean-up removes the unfinished
// outputs; its first step here restores the terminal, with
// async-signal-safe calls only (the settings are saved before the handler
// can need them).
#include "unpack/interrupts.h"

#include <signal.h>
#include <unistd.h>

#include "host/safe_output.h"

namespace unpack_tool {
namespace {

volatile sig_atomic_t terminal_saved = 0;
int saved_terminal = -1;
termios saved_settings{};

void restore_terminal() {
    if (terminal_saved) tcsetattr(saved_terminal, TCSANOW, &saved_settings);
}

}  // namespace

void install_interrupt_handlers() {
    host::set_signal_cleanup_step(restore_terminal);
    host::install_unfinished_cleanup();
}

void restore_on_interrupt(int terminal, const termios& settings) {
    saved_terminal = terminal;
    saved_settings = settings;
    terminal_saved = 1;
}

void forget_terminal() { terminal_saved = 0; }

}  // namespace unpack_tool
