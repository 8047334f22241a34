// The conversion report: sources, outputs and sizes; -k and -c deletions.
#pragma once

#include "run/run_state.h"

namespace converter {

[[noreturn]] void print_conversion_report(run::Run& run);

}  // namespace converter
