// The frame of a converter program the converter carries and runs as a
// child (children/pngconv, children/imgconv): `PROGRAM INFILE OUTFILE.GIF`,
// the source opened as the user named it, the GIF written beside its target
// and renamed over it only when complete, one line on the error stream
// ("PROGRAM: NAME: what went wrong") for a failure, and an exit code.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "madegif/byte_sink.h"

namespace madegif {

struct ConverterProgram {
    const char* name;   // as the messages begin
    const char* usage;  // printed for a wrong command line
    // The program's own numbers for the failures met here.
    uint8_t bad_command_line;
    uint8_t input_unreadable;
    uint8_t output_failed;
};

// How a conversion ended: `code` 0 when the GIF was written, else the
// program's exit code and what went wrong in a few words.
struct ConversionEnd {
    uint8_t code = 0;
    std::string message;
};

// Converts the opened source into `gif` (and calls its finish).
using Convert = std::function<ConversionEnd(std::FILE* source, ByteSink& gif)>;

// The whole program: the exit code main returns. Installs the clean-up
// that removes the unfinished GIF on SIGINT, SIGTERM or SIGHUP.
int run_converter_program(int argc, char** argv, const ConverterProgram& program, const Convert& convert);

}  // namespace madegif
