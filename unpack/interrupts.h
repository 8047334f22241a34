// What to undo when SIGINT, SIGTERM or SIGHUP ends the tool: temporary
// output files to remove and a terminal whose echo is off. The handler
// undoes them and ends the process by the same signal.
#pragma once

#include <termios.h>

#include <string>

namespace unpack_tool {

void install_interrupt_handlers();

// A temporary file to remove on an interrupt, until it is forgotten.
void remove_on_interrupt(const std::string& path);
void forget_removal(const std::string& path);

// Terminal settings to restore on an interrupt, until they are forgotten.
void restore_on_interrupt(int terminal, const termios& settings);
void forget_terminal();

}  // namespace unpack_tool
