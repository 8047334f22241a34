// Placeholder entry points until the MLT writer lands.
#include "converter/run.h"
#include "text/mlt.h"

namespace text {
uint16_t encode_text(const uint8_t*, uint16_t, uint16_t, uint8_t*, uint16_t&) { return 0; }
void write_mlt_file(converter::Run& run) { converter::stage_not_built(run, "MLT writer"); }
}  // namespace text
