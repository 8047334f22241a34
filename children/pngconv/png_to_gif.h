// The PNG converter program's work: a PNG in, a GIF the GIF decoder
// program accepts out. A palette PNG keeps its palette and its indexes; a
// picture of at most 256 colours keeps its colours; any other is quantized
// by libimagequant to at most 256 colours with Floyd-Steinberg dithering.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "madegif/byte_sink.h"
#include "madegif/quantize.h"
#include "children/pngconv/png_reader.h"
#include "formats/exit_codes.h"

namespace pngconv {

// The program's exit codes (formats/exit_codes.h), and what each
// conversion ends with.
using ExitCode = pngconv_exit::Code;
using enum pngconv_exit::Code;

// libimagequant's speed: the library's own default, between its fastest
// and its most thorough search.
inline constexpr madegif::QuantizeEffort quantize_effort{4};

struct Conversion {
    ExitCode code = converted;
    std::string message;  // for any other code: what went wrong, in a few words
};

// Converts the PNG and writes the GIF into `gif` (whose finish is called).
Conversion convert_png(PngInput input, madegif::ByteSink& gif, const PngLimits& limits);

// What the GIF of a read PNG holds, before encoding: its colour table
// (a palette PNG's own, entries past it black up to the largest index
// used), background index (the bKGD entry, else the entry nearest the
// background colour) and pixels.
struct MadePicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> palette;  // (red, green, blue) per entry, 1 to 256 entries
    uint8_t background_index = 0;
    std::vector<uint8_t> pixels;
};
// Empty only when the quantizer fails. Takes the picture's pixels.
std::optional<MadePicture> make_picture(PngPicture&& png);

// The entry of `palette` nearest `colour` (the first of equals).
uint8_t nearest_entry(const std::vector<uint8_t>& palette, const std::array<uint8_t, 3>& colour);

}  // namespace pngconv
