// Wildcard batch runs: a command tail with "*" or "?" runs the converter
// once for every matching file through the command shell.
#pragma once

#include "run/run_state.h"

namespace converter {

// Takes over the run from the mode choice, with the untouched command tail.
// Never returns.
[[noreturn]] void run_batch(run::Run& run);

}  // namespace converter
