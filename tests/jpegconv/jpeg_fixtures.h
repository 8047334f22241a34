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
    double seconds = 0;      // from start to end, wall clock
    double cpu_seconds = 0;  // user and system time
    long peak_kib = 0;       // the largest resident set it reached
};

// Bounds a program runs under (0: none), set in the child before it starts
// and so inherited by the programs it runs: the address space each process
// may take, and the CPU time after which the system stops it (a guard
// against a hang, not a measure).
struct RunBounds {
    uint64_t address_space_bytes = 0;
    unsigned cpu_seconds = 0;
};

// Runs `program` with `arguments` in `directory`, without a shell, with
// standard input from /dev/null, and waits for it.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory, const RunBounds& bounds = {});

// ImageMagick's convert with these arguments; fails the test if it fails.
void imagemagick(const std::vector<std::string>& arguments, const std::string& directory);

// A photo-like JPEG made by ImageMagick: a plasma of `width` x `height`
// pixels from a fixed seed, with the extra options (sampling, greyscale,
// progressive, quality) placed before the output name.
Bytes make_jpeg(const TempDir& folder, const std::string& name, int width, int height,
                const std::vector<std::string>& options);

// JPEGs made by the JPEG library for the resource bounds: a picture of one
// flat colour, so its scans hold next to no data. Colour pictures have
// 2 x 2 subsampled chroma. A progressive one has a DC scan of all
// components, then one AC scan (coefficients 1-63, full precision) a
// component, the luminance last.
Bytes flat_jpeg(int width, int height, bool grey, bool progressive);
// `jpeg` whose frame header claims `width` x `height`: the data stays that
// of the smaller picture.
Bytes with_claimed_size(Bytes jpeg, uint16_t width, uint16_t height);
// `jpeg` with its last scan repeated until it holds `scans` scans. Repeats
// of a full-precision first scan are valid: each one decodes again, and
// the library has nothing to warn about. As refinements (`refining`), the
// repeats claim to refine a bit no scan sent: corrupt data, one warning a
// coefficient.
Bytes with_repeated_last_scan(const Bytes& jpeg, int scans, bool refining = false);
// The number of scans (start-of-scan markers) in `jpeg`.
int scan_count(const Bytes& jpeg);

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
