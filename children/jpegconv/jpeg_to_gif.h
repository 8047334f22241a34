// The conversion core of the JPEG converter program: the JPEG library
// decodes the JPEG and reduces its colours to a palette, and the GIF writer
// codes the palette indices. The program runs it on files; the tests, the
// fuzzer and the benchmark run it in memory.
//
// Defaults when no option is given: RGB output quantized in two passes to
// at most 256 colours with Floyd-Steinberg dithering, the accurate integer
// DCT, smooth upsampling; greyscale JPEGs keep their 256 grey levels.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "children/jpegconv/command_line.h"
#include "children/jpegconv/gif_writer.h"

namespace jpegconv {

// Where the program's messages go.
class Console {
public:
    // One message line of the error stream, without its line end.
    virtual void line(std::string_view text) = 0;
    // Progress display text (carriage returns included), shown at once.
    virtual void progress(std::string_view text) = 0;

protected:
    ~Console() = default;
};

using Rgb = std::array<uint8_t, 3>;

// Everything a conversion needs besides its input and output.
struct Conversion {
    std::vector<Option> options;  // in the order typed
    int trace_level = 0;
    bool progress_display = false;  // the program shows it unless tracing
    std::vector<Rgb> map_colours;   // the -map file's colours (read beforehand)
};

// The JPEG: an open file of `file_size` bytes, or bytes in memory.
struct JpegInput {
    std::FILE* file = nullptr;
    std::span<const uint8_t> bytes;
    uint64_t file_size = 0;
    uint64_t size() const { return file ? file_size : bytes.size(); }
};

enum class Outcome : uint8_t {
    converted,                // GIF written
    converted_with_warnings,  // GIF written; the library warned about corrupt data
    failed,                   // an error was reported; the GIF is incomplete
};

// 0, 2 and 1.
int exit_code(Outcome outcome);

// Bounds that keep the work proportional to the data a JPEG holds; every
// conversion runs with them, the program's and the fuzzer's alike. A picture
// of more pixels than the GIF decoder program takes is refused from its
// header. A scan costs a pass over the whole picture however few bytes it
// holds, so a progressive JPEG may have this many: encoders write about ten
// (six for greyscale), custom scripts a few dozen. Each corrupt-data warning
// marks data the library could not use; a damaged photo gives a handful.
// A JPEG of several scans must hold at least a bit for each block of its
// picture, the least its first scans code, or it is refused from its
// header (memory in proportion to the file).
inline constexpr int max_scans = 100;
inline constexpr long max_corrupt_data_warnings = 100;

// Converts the JPEG into a GIF written to `gif`. Every error is reported
// once, as one line on `console`.
Outcome convert_jpeg(const Conversion& conversion, JpegInput input, ByteSink& gif, Console& console);

// The program's own messages, registered with the library's error handler
// as codes from `first_message_code` on.
enum class Message : int {
    unsupported_format = 1000,
    too_many_colours,  // %d colormap entries
    not_grey_or_rgb,
    confused,
    bad_colour_map_file,
    too_large_for_gif,      // %u x %u
    output_is_input,        // %s
    too_many_pixels,        // %s: the bound, written out
    too_many_scans,         // %d: the bound
    too_much_corrupt_data,  // %d: the bound
    turned_upright,         // %d: the Exif orientation (trace level 1)
    cmyk_made_rgb,          // %s: the kind of samples (trace level 1)
    too_little_data,        // %s: the file's size and the picture's
};
inline constexpr int first_message_code = 1000;
const char* message_text(Message message);

// The library's own version banner lines (shown by -debug / -verbose).
std::vector<std::string> library_banner();

}  // namespace jpegconv
