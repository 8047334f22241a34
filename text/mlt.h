// MLT text files: the printable encoding and the file around it.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "run/run_state.h"
#include "dos/dos.h"

namespace text {

// Encodes n program bytes as character pairs in lines of `line_width` pairs,
// then '~'. Returns the text length; adds one to `line_counter` per line end.
// Needs n <= mlt_size_limit (layout/mlt_layout.h) so that the text fits 16 bits
// and one work buffer; `out` must hold encoded_length(n, line_width) bytes.
uint16_t encode_text(const uint8_t* program, uint16_t n, uint16_t line_width, uint8_t* out, uint16_t& line_counter);

// The check value the bootstrap block's check field carries for these
// program bytes: with n and the values of all the encoded text's pairs it
// adds up to a multiple of check_modulus (layout/mlt_layout.h). The block runs
// the program only when the text it finds adds up so.
uint16_t mlt_check_value(const uint8_t* program, uint16_t n);

// Writes the MLT text file of the finished picture program, or records why
// none is made (too big, or -n).
void write_mlt_file(run::Run& run);

// The whole MLT text file for these program bytes, as write_mlt_file writes
// it: for tests and tools that need an MLT file without a run. The program
// must be at most mlt_size_limit bytes (std::invalid_argument otherwise).
std::vector<uint8_t> build_mlt_bytes(std::span<const uint8_t> program, std::string_view base, uint16_t line_width,
                                     bool with_instructions);

// Prints "Error in MLT routine at #", the step digit (none when `step` is 0)
// and a line end. (No character follows the line: a lone error digit there
// would run into the caller's prompt.)
void print_mlt_routine_error(run::Run& run, char step);
// The same line, then the end through error_exit.
[[noreturn]] void mlt_routine_error(run::Run& run, char step);

// Removes an older MLT of the program's name, which no longer matches the
// new program, and notes for the report whether it went or stays (a file
// that cannot be removed, or a symbolic link on the host).
void remove_older_mlt(run::Run& run);
// The line on that older MLT: "Moxlar: older NAME.MLT deleted", or why it
// stays; nothing when there was none.
void print_older_mlt(run::Run& run);

}  // namespace text
