// The steps the conversions of every picture but a GIF share: the carried converter
// program written to its scratch file, run on the picture with the made
// GIF's name while the work buffers are released, its answer checked, the
// made GIF measured, and the -g report.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "run/run_state.h"

namespace intake::detail {

struct CarriedConverter {
    const char* program_file;              // the scratch file it runs from
    std::span<const unsigned char> image;  // its executable
    std::string_view format;               // "JPEG", "PNG", "picture": in the file messages
    std::string_view cannot_run;           // the message when it cannot be started
    std::string_view failed_lead;          // leads the picture's name when it failed
    std::string_view converting_lead;      // leads the progress line
    uint8_t also_converted;                // an answer besides 0 that means the GIF was written
    bool tells_free_memory = false;        // "Available memory: NK bytes" before it runs
};

// -i on a picture of a kind: its report, on the opened picture; ends the run.
using PictureReport = void (*)(run::Run& run, const std::string& name, dos::Handle handle);

// Opens the picture, takes its size into `size` and names it the picture
// converted; with -i `report` takes over. A picture that cannot be opened
// ends the run with "<name> <format> file not found", one that cannot be
// measured with "Seek to end of file error".
void take_picture(run::Run& run, const std::string& name, std::string_view format, uint64_t& size,
                  PictureReport report);

// The conversion of the picture: the program written out and run on it
// while the work buffers are released, its answer checked, the made GIF
// measured; with -g the run ends on the report of the two sizes. `title`
// names the picture's format where the made GIF is named apart from it.
void convert_picture(run::Run& run, const CarriedConverter& converter, const std::string& picture,
                     std::string_view title, uint64_t picture_size);

// Writes a carried program's image to its scratch file in as few DOS writes
// as it needs. A file that cannot be made ends the run with `cannot_create`;
// a short write removes the file and ends it with `cannot_write`.
void write_program_file(run::Run& run, const char* program_file, std::span<const unsigned char> image,
                        const std::string& cannot_create, const std::string& cannot_write);

// The converter program to its scratch file, as write_program_file.
void write_converter_program(run::Run& run, const CarriedConverter& converter);

// The converter program gets the work buffers' memory while it runs.
void release_work_buffers(run::Run& run);
void reserve_work_buffers(run::Run& run);

// The made GIF is never written over the picture it is made from (a PNG or
// JPEG saved under a .GIF name, converted into its own folder): it then
// takes the first of BASE~1.GIF, BASE~2.GIF, ... (the base cut to keep
// eight characters) that is not the picture, and the console says so,
// naming the picture's format ("holds a PNG picture").
void name_made_gif_apart_from(run::Run& run, std::string_view picture_format, const std::string& picture);

// The progress line: `lead`, the picture's name, then " to " and the made
// GIF's name unless -k alone makes it a passing file.
void print_converting(run::Run& run, std::string_view lead, const std::string& picture);

// Runs the program with the tail "picture made-GIF", then deletes its file
// unless "$" keeps it. Not started: the DOS error, and the run ends at once
// with exit code 255. Otherwise the program's exit code.
uint8_t run_converter_program(run::Run& run, const CarriedConverter& converter, const std::string& picture);

// The same with another GIF than the made GIF: "picture gif".
uint8_t run_converter_program_into(run::Run& run, const CarriedConverter& converter, const std::string& picture,
                                   const std::string& gif);

// The program's answer was not one that means it wrote the GIF: an older
// GIF of that name is no result of this run, so the run ends.
[[noreturn]] void refuse_failed_conversion(run::Run& run, const CarriedConverter& converter, const std::string& picture,
                                           uint8_t exit_code);

// Takes the made GIF's size; a missing made GIF ends the run.
void take_made_gif_size(run::Run& run);

// -g: the picture's and the made GIF's names and sizes; ends with exit code 0.
[[noreturn]] void report_gif_only(run::Run& run, const std::string& picture, uint64_t picture_size);

}  // namespace intake::detail
