// MLT text files: the printable encoding and the file around it.
#pragma once

#include <cstdint>

#include "converter/run_state.h"

namespace text {

// Encodes n program bytes as character pairs in lines of `line_width` pairs,
// then '~'. Returns the text length; adds one to `line_counter` per line end.
uint16_t encode_text(const uint8_t* program, uint16_t n, uint16_t line_width, uint8_t* out,
                     uint16_t& line_counter);

// Writes the MLT text file of the finished picture program, or records why
// none is made (too big, or -n).
void write_mlt_file(converter::Run& run);

}  // namespace text
