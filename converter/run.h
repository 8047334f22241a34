// Run control: the program entry, the common exit and the re-run.
#pragma once

#include <cstdint>

#include "dos/dos.h"
#include "run/exit.h"
#include "run/run_state.h"

namespace converter {

using run::common_exit;
using run::error_exit;
using run::Run;

// The converter's version, as the banner and --version give it.
inline constexpr char program_version[] = MOXLAR_VERSION;

// Runs the converter on the machine's command tail; returns the exit code.
uint8_t run_converter(dos::Dos& dos);

// The first pass's start-up: banner, stub template, saved command tail,
// Windows test.
void start_up(Run& run);

// The choice of mode on the command tail: a wildcard hands over to the batch
// run, an empty tail shows the help screen, an option letter alone its
// detailed help. Returns when the run converts (the tail then NUL-ended).
void choose_mode(Run& run);

// From the memory step through the mode choice and the whole pipeline; used
// by the first pass and by the re-run. Ends only by ending the run or by
// RestartRequest.
[[noreturn]] void run_sequence(Run& run);

// Thrown by restart_after_quantizing once the re-run is prepared; the
// program entry catches it and enters run_sequence again.
struct RestartRequest {};

// Starts the whole sequence again on the quantized picture file: resets
// the settings and per-picture values, restores the saved command tail,
// names the quantized file as the source, then throws RestartRequest.
[[noreturn]] void restart_after_quantizing(Run& run);

// The help screen and the detailed help of one option letter; both end
// through common_exit.
[[noreturn]] void show_help_screen(Run& run);
[[noreturn]] void show_option_help(Run& run, uint8_t letter);

}  // namespace converter
