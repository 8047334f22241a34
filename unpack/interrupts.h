// What to undo when SIGINT, SIGTERM or SIGHUP ends the tool: a terminal
// whose echo is off, then the unfinished output files (host/safe_output.h
// removes those). The program ends by the same signal.
#pragma once

#include <termios.h>

namespace unpack_tool {

void install_interrupt_handlers();

// Terminal settings to restore on an interrupt, until they are forgotten.
void restore_on_interrupt(int terminal, const termios& settings);
void forget_terminal();

}  // namespace unpack_tool
