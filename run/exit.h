// The ends of a run that every stage may take.
#pragma once

#include "run/run_state.h"

namespace run {

// The exit code of a run that ended after an error message. DOS ends those
// runs with 0 too; on the host a caller must be able to tell.
inline constexpr uint8_t failure_exit_code = 1;

// Deletes the raw picture file (unless kept), pauses under Windows, ends
// with exit code 0.
[[noreturn]] void common_exit(Run& run);

// The same ending after a stage reported an error: exit code
// `failure_exit_code`.
[[noreturn]] void error_exit(Run& run);

// The same ending with a code of the caller's (a batch hands on the
// highest code of its runs).
[[noreturn]] void exit_with_code(Run& run, uint8_t exit_code);

}  // namespace run
