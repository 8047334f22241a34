// What the host must get back when a run ends, whether it ends normally or
// by SIGINT, SIGTERM or SIGHUP: the running child stopped, unfinished
// outputs and the private scratch folder removed, the terminal restored.
//
// Everything a signal handler needs is kept in fixed static storage, and
// the handler does only async-signal-safe work before it ends the process
// by the same signal (a shell then reports 128 + signal). SIGPIPE is
// ignored: a closed console is not a reason to die.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <string_view>

namespace dos::cleanup {

// Installs the handlers once per process; later calls do nothing.
void install_signal_handlers();

// The run's private scratch folder; its files and the folder itself go on a
// signal. An empty path clears it.
void set_scratch_folder(std::string_view path);

// An output being written under a temporary name: removed on a signal until
// forgotten. Returns a slot for `forget_unfinished`, or -1 when the fixed
// table is full (the write then goes on, unguarded).
int register_unfinished(std::string_view path);
void forget_unfinished(int slot);

// The terminal state to put back (raw keyboard mode); null clears it.
void set_saved_terminal(const termios* state);

// Bytes that put the screen back, written to standard output before the
// terminal state (for example: show the cursor, leave the alternate screen,
// plain colours). Empty clears them.
void set_screen_restore(std::string_view bytes);

// Puts screen and terminal back now (a normal end), then forgets both.
void restore_terminal_now();

}  // namespace dos::cleanup
