// Option parsing: the option groups at the head of the command tail fill the
// run settings and some fields of the stub template; every consumed
// character is blanked so that file naming sees only the names.
#pragma once

#include <cstdint>
#include <string_view>

#include "formats/raw_picture.h"
#include "run/run_state.h"

namespace converter {

// The most lines -t and -b may crop, each alone and both together: at least
// one row of the 200 must stay.
inline constexpr uint16_t max_cropped_lines = 199;
inline constexpr uint16_t bytes_per_line = raw_picture::frame_width;

// Parses the options of the NUL-terminated command tail in place. Returns
// when file naming should follow (first token that is not an option, or
// right after -u); help requests, refusals, -s and "#" end the run.
void parse_options(run::Run& run);

// The one long option of the converter's own (a word, so that no DOS
// option letter changes meaning).
inline constexpr std::string_view fit_option = "--fit";

// "--fit has nothing to do with -G" and the like, for an option that makes
// no picture program.
void note_fit_unused(run::Run& run, char letter);

// Puts the picture offset and length of the stub template and the crop
// settings back to their start values (the re-run parses the crops again).
void reset_crop_values(run::Run& run);

}  // namespace converter
