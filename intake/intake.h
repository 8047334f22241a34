// Picture intake: from the source file to a framed 320x200 raw picture.
// Called by the run sequence in this order.
#pragma once

#include <string>

#include "run/run_state.h"

namespace intake {

// The temporary file the carried GIF decoder program runs from.
inline constexpr char decoder_program_file[] = "$MOXLAR$.$$$";

// The temporary file the carried JPEG converter program runs from.
inline constexpr char jpeg_converter_file[] = "VAZAVIZ.$$$";

// The temporary file the carried PNG converter program runs from.
inline constexpr char png_converter_file[] = "MXLR-PNG.$$$";

// The temporary file the carried picture converter program (WebP, HEIC,
// AVIF, TIFF, BMP) runs from, and the GIF it writes for -i, whose screen is
// the picture's size as it is seen.
inline constexpr char image_converter_file[] = "MXLR-IMG.$$$";
inline constexpr char image_report_gif_file[] = "MXLR-INF.$$$";

// Converts the JPEG `jpeg_name` into the made GIF with the carried JPEG
// converter program and takes both sizes. With -i it reports on the JPEG
// header instead, with -g it ends after the GIF; both end the run. A JPEG
// that does not open ends the run ("NAME JPEG file not found").
void convert_jpeg(run::Run& run, const std::string& jpeg_name);

// Converts the PNG `png_name` into the made GIF with the carried PNG
// converter program and takes both sizes, as for a JPEG. With -i it reports
// the PNG's size and picture size instead, with -g it ends after the GIF;
// both end the run.
void convert_png(run::Run& run, const std::string& png_name);

// Converts a WebP, HEIC, AVIF, TIFF or BMP picture into the made GIF with the
// carried picture converter program and takes both sizes, as for a PNG.
// With -i it reports the picture's size and its picture size as converted
// (upright, its first frame or page) instead, with -g it ends after the
// GIF; both end the run.
void convert_image(run::Run& run, const std::string& picture_name);

// Finds and opens the source among its candidates, tells its kind by its
// content (any picture but a GIF goes through its conversion, the made GIF
// is then the source), takes its size and screen, applies the -r/-q early exits and
// the border colour. A source of no kind it reads ends the run.
void take_source(run::Run& run);

// Writes the carried GIF decoder program, runs it on the opened source and
// opens the raw picture file it wrote (left open in run.picture.raw_handle).
void decode_source(run::Run& run);

// -q and -r: writes the decoded picture to the HSI file (reduced to at most
// 640 x 480 first) and runs the external converter on it, which writes the
// quantized (.MQB) or reduced (.RIF) picture file. Returns after it ran and
// the scratch files are gone (unless kept); the work buffers are released
// and the raw picture file closed. Every failure ends the run.
void scale_externally(run::Run& run);

// Point-samples a large picture down to the fit-to-screen size, into work
// buffer A (header block first).
void scale_picture(run::Run& run);

// Frames the picture in work buffer A (read from the raw picture file first
// unless `scaled`) to 320x200, writes it back and loads the header block copy.
void frame_picture(run::Run& run, bool scaled);

struct FitSize {
    uint16_t width;
    uint16_t height;
};
// Target size of a picture larger than the screen: the picture program's
// pixels are 1.2 times as high as wide, so w x h square pixels take
// w x 240 / h columns on 200 rows, or h x 266 / w rows on 320 columns.
// A source with a side of 0 gives 0 x 0; any other gives at least 1 x 1.
FitSize fit_to_screen(uint16_t width, uint16_t height);

// Point-sampling steps in hundredths of a source pixel (target sides > 0).
struct SampleSteps {
    uint16_t column;
    uint16_t row;
};
SampleSteps sample_steps(FitSize source, FitSize target);

}  // namespace intake
