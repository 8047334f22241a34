// Placeholder entry points until the picture program writer lands.
#include "converter/report.h"
#include "converter/run.h"
#include "picture/picture.h"

namespace picture {
void choose_highlight_colour(converter::Run&) {}
void write_picture_program(converter::Run& run) { converter::stage_not_built(run, "Picture program writer"); }
}  // namespace picture

namespace converter {
void print_conversion_report(Run& run) { stage_not_built(run, "Conversion report"); }
}  // namespace converter
