// Test JPEGs made by ImageMagick, an independent decode by the JPEG library
// with its own default settings, and the programs the tests run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace jpeg_fixtures {

using Bytes = std::vector<uint8_t>;

// A fresh folder under the system's temporary folder, removed with its files.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

struct ProgramRun {
    int exit_code = -1;  // -1: did not end normally
    int signal = 0;      // the signal that ended it, if one did
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Runs `program` with `arguments` in `directory`, without a shell, with
// standard input from /dev/null, and waits for it.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory);

// ImageMagick's convert with these arguments; fails the test if it fails.
void imagemagick(const std::vector<std::string>& arguments, const std::string& directory);

// A photo-like JPEG made by ImageMagick: a plasma of `width` x `height`
// pixels from a fixed seed, with the extra options (sampling, greyscale,
// progressive, quality) placed before the output name.
Bytes make_jpeg(const TempDir& folder, const std::string& name, int width, int height,
                const std::vector<std::string>& options);

// The JPEG library's own reading of a JPEG.
struct Decoded {
    bool ok = false;
    std::string error;
    int width = 0, height = 0, components = 0;  // of the output
    int jpeg_components = 0;                    // in the file
    bool progressive = false;
    int h_sampling = 0, v_sampling = 0;         // of the first component
    Bytes colormap;                             // RGB triples when quantized
    Bytes pixels;                               // indices, or samples
};

// Quantized as the library does by default: two passes, 256 colours,
// Floyd-Steinberg dithering, accurate integer DCT, smooth upsampling.
// Greyscale files are read unquantized.
Decoded decode_quantized(const Bytes& jpeg);
// Full colour (or grey) samples, no quantizing.
Decoded decode_plain(const Bytes& jpeg);

// Peak signal-to-noise ratio of RGB pixels against a reference, in dB.
double psnr(const Bytes& reference_rgb, const Bytes& rgb);

// The colour a picture program stamps its mark in: the brightest-looking
// entry of a 256-entry palette (green counts most), the last of equals.
uint8_t highlight_entry(const Bytes& palette);

// A run of the converter, as the source tests read it.
struct Outcome {
    int exit_code = -1;
    std::vector<std::string> lines;  // standard output (a pipe: LF line ends), without line ends
    std::string errors;              // the carried converter program's progress and messages
};

// Runs the converter `program` in `folder` (as run_program does) and splits
// its output into lines.
Outcome run_converter(const std::string& program, const TempDir& folder, const std::vector<std::string>& arguments);
// The names of a folder's entries, sorted.
std::vector<std::string> names_in(const std::string& folder);
// The run's last `count` lines (all of them when it has fewer).
std::vector<std::string> last(const Outcome& run, std::size_t count);
bool has_line(const Outcome& run, const std::string& line);

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);

}  // namespace jpeg_fixtures
