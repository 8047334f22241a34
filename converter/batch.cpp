// Placeholder until batch runs are built: the mode choice already routes
// here, and the run ends with a plain message.
#include "converter/batch.h"

#include "converter/run.h"

namespace converter {

using run::Run;
using run::stage_not_built;

void run_batch(Run& run) { stage_not_built(run, "The batch run over wildcard names"); }

}  // namespace converter
