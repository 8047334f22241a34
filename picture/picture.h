// The picture program on the converter's side.
#pragma once

#include "converter/run_state.h"

namespace picture {

// Picks the brightest-looking palette entry of the header block copy.
void choose_highlight_colour(converter::Run& run);

// Compresses the framed picture and writes the .COM picture program.
void write_picture_program(converter::Run& run);

}  // namespace picture
