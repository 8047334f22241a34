// The conversion report: sources, outputs and sizes; -k and -c deletions.
#pragma once

#include "converter/run_state.h"

namespace converter {

[[noreturn]] void print_conversion_report(Run& run);

}  // namespace converter
