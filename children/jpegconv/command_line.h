// The JPEG converter program's command line: options first, then the JPEG
// file name and the GIF file name. Option keywords may be shortened to any
// prefix at least as long as their shortest form, in either letter case.
// The options are kept in the order typed, because they are applied to the
// decompression settings in that order after the JPEG header is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jpegconv {

// The program's name in its texts (the converter writes it out under that name).
inline constexpr char program_name[] = "VAZAVIZ";

enum class DctMethod : uint8_t { integer, fast, floating };
enum class DitherMode : uint8_t { floyd_steinberg, none, ordered };

// One option as typed, with its value. Plain data: the decompression code
// reads these between setjmp and longjmp.
struct Option {
    enum class Kind : uint8_t {
        colours,       // -colors N
        fast,          // -fast
        mono,          // -mono
        dct,           // -dct int/fast/float
        dither,        // -dither fs/none/ordered
        scale,         // -scale M/N
        map,           // -map FILE (the file is read before decompression)
        no_smooth,     // -nosmooth
        one_pass,      // -onepass
        max_memory,    // -maxmemory N[m]
        other_format,  // -bmp, -os2, -pnm, -ppm, -rle, -targa
    };
    Kind kind;
    uint8_t choice = 0;   // DctMethod or DitherMode
    uint32_t first = 0;   // colours, scale numerator
    uint32_t second = 0;  // scale denominator
    uint64_t bytes = 0;   // memory limit in bytes
};

struct CommandLine {
    bool usage_error = false;  // print the usage text, exit code 1
    std::vector<Option> options;
    int trace_level = 0;   // one per -debug or -verbose
    std::string map_file;  // the last -map's file; empty: none
    std::string input;     // the JPEG
    std::string output;    // the GIF (-outfile or the second name)
};

// Reads argv[1..]. Any other option, an option without its value, a value
// that does not parse, or a wrong number of file names is a usage error.
CommandLine parse_command_line(const std::vector<std::string>& arguments);

// The usage text, line by line, each ended by a line feed.
std::string usage_text();

}  // namespace jpegconv
