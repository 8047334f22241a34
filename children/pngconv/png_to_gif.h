// The PNG converter program's work: a PNG in, a GIF the GIF decoder
// program accepts out. A palette PNG keeps its palette and its indexes; a
// picture of at most 256 colours keeps its colours; any other is quantized
// by libimagequant to at most 256 colours with Floyd-Steinberg dithering.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "madegif/byte_sink.h"
#include "madegif/made_picture.h"
#include "children/pngconv/png_reader.h"
#include "formats/exit_codes.h"

namespace pngconv {

// The program's exit codes (formats/exit_codes.h), and what each
// conversion ends with.
using ExitCode = pngconv_exit::Code;
using enum pngconv_exit::Code;

struct Conversion {
    ExitCode code = converted;
    std::string message;  // for any other code: what went wrong, in a few words
};

// Converts the PNG and writes the GIF into `gif` (whose finish is called).
Conversion convert_png(PngInput input, madegif::ByteSink& gif, const PngLimits& limits);

// What the GIF of a read PNG holds (madegif/made_picture.h): a palette
// PNG's own table (entries past it black up to the largest index used) and
// background index (the bKGD entry, else the entry nearest the background
// colour); any other PNG's own colours or a quantized palette. Empty only
// when the quantizer fails. Takes the picture's pixels.
std::optional<madegif::MadePicture> make_picture(PngPicture&& png);

}  // namespace pngconv
