// Test JPEGs made by ImageMagick, an independent decode by the JPEG library
// with its own default settings, and the programs the tests run.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/pictures.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace jpeg_fixtures {

using Bytes = std::vector<uint8_t>;

using moxlar_test::has_line;
using moxlar_test::highlight_entry;
using moxlar_test::imagemagick;
using moxlar_test::last;
using moxlar_test::names_in;
using moxlar_test::Outcome;
using moxlar_test::ProgramRun;
using moxlar_test::psnr;
using moxlar_test::read_file;
using moxlar_test::run_converter;
using moxlar_test::run_program;
using moxlar_test::RunBounds;
using moxlar_test::TempFolder;
using moxlar_test::write_file;

// A photo-like JPEG made by ImageMagick: a plasma of `width` x `height`
// pixels from a fixed seed, with the extra options (sampling, greyscale,
// progressive, quality) placed before the output name.
Bytes make_jpeg(const TempFolder& folder, const std::string& name, int width, int height,
                const std::vector<std::string>& options);

// JPEGs made by the JPEG library for the resource bounds: a picture of one
// flat colour, so its scans hold next to no data. Colour pictures have
// 2 x 2 subsampled chroma unless `full_chroma` (4:4:4). A progressive one
// has a DC scan of all components, then one AC scan (coefficients 1-63,
// full precision) a component, the luminance last; a sequential one has
// one scan of all components, or one a component (`scan_a_component`).
// Huffman-coded (one bit a block in the DC scan) unless `arithmetic`.
struct FlatCoding {
    bool full_chroma = false;
    bool arithmetic = false;
    bool scan_a_component = false;
};
Bytes flat_jpeg(int width, int height, bool grey, bool progressive, FlatCoding coding = {});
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

// Exif orientations as the world writes them, set by the distribution's
// Exif tool (exiftool) in the JPEG `name` in `folder`: the tag in IFD0 with
// the numbers in `byte_order` ("II" low byte first, "MM" high byte first).
// A phone's (`phone`) also carries a maker, a model, the time taken and a
// preview picture in IFD1, as phones write them.
void tag_orientation(const TempFolder& folder, const std::string& name, int orientation,
                     const std::string& byte_order = "MM", bool phone = false);

// Where pixel (x, y) of a picture as it is seen stands in the stored
// picture of `width` x `height` that Exif orientation `orientation`
// (1 to 8) turns: by the tag's definition, the stored first row and first
// column are seen at the sides it names.
struct Position {
    int column, row;
};
Position stored_position(int orientation, int x, int y, int width, int height);
// `pixels` (`width` x `height`, `bytes` each, as stored) as they are seen;
// the seen sides are swapped for orientations 5 to 8.
Bytes seen_picture(const Bytes& pixels, int width, int height, int bytes, int orientation);
// The stored picture that orientation `orientation` shows as `seen`
// (`seen_width` x `seen_height`, `bytes` a pixel).
Bytes stored_picture(const Bytes& seen, int seen_width, int seen_height, int bytes, int orientation);

// JPEGs made by the JPEG library from samples given: RGB stored as RGB
// (no YCbCr), 4:4:4 at quality 100, whose decode is exactly the samples
// when they are flat in every 8 x 8 block; CMYK stored as CMYK or YCCK,
// with Adobe's segment or without.
Bytes exact_rgb_jpeg(int width, int height, const Bytes& rgb);
enum class InkJpeg { cmyk_adobe, ycck_adobe, cmyk_without_adobe };
Bytes cmyk_jpeg(int width, int height, const Bytes& cmyk, InkJpeg kind);
// The Adobe segment's colour transform byte of `jpeg` (0 CMYK or RGB, 1
// YCbCr, 2 YCCK), or -1 when it has none.
int adobe_transform(const Bytes& jpeg);

// ImageMagick's reading of `name` in `folder`, after `options`, as 8-bit
// RGB samples.
Bytes imagemagick_rgb(const TempFolder& folder, const std::string& name, const std::vector<std::string>& options = {});

// The JPEG library's own reading of a JPEG.
struct Decoded {
    bool ok = false;
    std::string error;
    int width = 0, height = 0, components = 0;  // of the output
    int jpeg_components = 0;                    // in the file
    bool progressive = false;
    int h_sampling = 0, v_sampling = 0;  // of the first component
    Bytes colormap;                      // RGB triples when quantized
    Bytes pixels;                        // indices, or samples
};

// Quantized as the library does by default: two passes, 256 colours,
// Floyd-Steinberg dithering, accurate integer DCT, smooth upsampling.
// Greyscale files are read unquantized.
Decoded decode_quantized(const Bytes& jpeg);
// The same with `colours` colours, dithered or not.
Decoded decode_quantized(const Bytes& jpeg, int colours, bool dither);
// Mapped to the colours of `map`, as the library maps to a colour map
// file's colours, dithered or not.
Decoded decode_mapped(const Bytes& jpeg, const std::vector<std::array<uint8_t, 3>>& map, bool dither);
// Full colour (or grey, or CMYK) samples, no quantizing.
Decoded decode_plain(const Bytes& jpeg);

}  // namespace jpeg_fixtures
