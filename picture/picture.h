// The picture program on the converter's side.
#pragma once

#include "run/run_state.h"

namespace picture {

// Picks the brightest-looking palette entry of the header block copy.
void choose_highlight_colour(run::Run& run);

// Compresses the framed picture and writes the .COM picture program.
void write_picture_program(run::Run& run);

}  // namespace picture
