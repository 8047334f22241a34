// Placeholder entry points until intake lands; remove with the real ones.
#include "converter/run.h"
#include "intake/intake.h"

namespace intake {
void take_source(converter::Run& run) { converter::stage_not_built(run, "Source intake"); }
void decode_source(converter::Run& run) { converter::stage_not_built(run, "GIF decoding"); }
void scale_picture(converter::Run& run) { converter::stage_not_built(run, "Scaling"); }
void frame_picture(converter::Run& run, bool) { converter::stage_not_built(run, "Framing"); }
FitSize fit_to_screen(uint16_t, uint16_t) { return {320, 200}; }
}  // namespace intake
