// Picture intake: from the source file to a framed 320x200 raw picture.
// Called by the run sequence in this order.
#pragma once

#include "converter/run_state.h"

namespace intake {

// Finds and opens the source among its candidates, tests it as a GIF, takes
// its size and screen, applies the -r/-q early exits and the border colour.
// Hands over to the uuencoder or the JPEG conversion where asked.
void take_source(converter::Run& run);

// Writes the carried GIF decoder program, runs it on the opened source and
// opens the raw picture file it wrote (left open in run.picture.raw_handle).
void decode_source(converter::Run& run);

// Point-samples a large picture down to the fit-to-screen size, into work
// buffer A (header block first).
void scale_picture(converter::Run& run);

// Frames the picture in work buffer A (read from the raw picture file first
// unless `scaled`) to 320x200, writes it back and loads the header block copy.
void frame_picture(converter::Run& run, bool scaled);

struct FitSize {
    uint16_t width;
    uint16_t height;
};
// Target size of a picture larger than the screen.
FitSize fit_to_screen(uint16_t width, uint16_t height);

}  // namespace intake
