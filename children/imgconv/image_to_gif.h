// The picture converter program's work: a WebP, HEIC, AVIF, TIFF or BMP
// in, a GIF the GIF decoder program accepts out, by the made GIF's rules
// (madegif/made_picture.h): a palette TIFF or BMP keeps its palette and
// indexes; a picture of at most 256 colours keeps its colours; any other is
// quantized by libimagequant to at most 256 colours with Floyd-Steinberg
// dithering.
#pragma once

#include <string>

#include "children/imgconv/image_reader.h"
#include "formats/exit_codes.h"
#include "madegif/byte_sink.h"

namespace imgconv {

// The program's exit codes (formats/exit_codes.h).
using ExitCode = imgconv_exit::Code;
using enum imgconv_exit::Code;

struct Conversion {
    ExitCode code = converted;
    std::string message;  // for any other code: what went wrong, in a few words
};

// Converts the picture and writes the GIF into `gif` (whose finish is called).
Conversion convert_image(ImageInput input, madegif::ByteSink& gif, const ImageLimits& limits);

}  // namespace imgconv
