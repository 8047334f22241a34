// File naming: turns what the options left in the command tail (the source
// name and an optional output path) into every file name of the run, and
// puts the base name into the stub template's name field.
#pragma once

#include "run/run_state.h"

namespace converter {

// The extensions of the outputs and of the first source candidate; the
// pictures' own (.GIF, .JPG, .PNG, ...) are intake's (intake/picture_kinds.h).
inline constexpr char extension_mqb[] = ".MQB";
inline constexpr char extension_rif[] = ".RIF";
inline constexpr char extension_gif[] = ".GIF";
inline constexpr char extension_com[] = ".COM";
inline constexpr char extension_mlt[] = ".MLT";
inline constexpr char extension_uue[] = ".UUE";

// Builds run.names from the NUL-terminated command tail (upper-casing it in
// place). An output path that does not exist ends the run with exit code 255.
void name_files(run::Run& run);

}  // namespace converter
