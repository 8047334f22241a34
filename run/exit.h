// The ends of a run that every stage may take.
#pragma once

#include "run/run_state.h"

namespace run {

// Deletes the raw picture file (unless kept), pauses under Windows, ends
// with exit code 0.
[[noreturn]] void common_exit(Run& run);

// A stage whose piece is not built yet ends the run plainly through this.
[[noreturn]] void stage_not_built(Run& run, const char* stage);

}  // namespace run
