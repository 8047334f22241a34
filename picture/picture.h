// The picture program on the converter's side.
#pragma once

#include "run/run_state.h"

namespace picture {

// Picks the brightest-looking palette entry of the header block copy.
void choose_highlight_colour(run::Run& run);

// Compresses the framed picture and writes the .COM picture program.
void write_picture_program(run::Run& run);

// The run control's help screen, which ends the run.
using HelpScreen = void (&)(run::Run&);

// Shows the framed picture on the VGA screen (-d, -f) until a key or the
// display time, returns to text mode and ends through common_exit. Without
// a VGA it shows the help screen instead.
[[noreturn]] void show_preview(run::Run& run, HelpScreen show_help_screen);

}  // namespace picture
