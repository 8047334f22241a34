// A read picture on its way to a made GIF, by the rules every converter
// program of ours keeps: a palette picture keeps its palette and indexes;
// a full-colour picture of at most 256 colours keeps exactly those colours;
// any other is quantized by libimagequant to 256 with Floyd-Steinberg
// dithering. Transparency is laid over a background colour first.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "madegif/byte_sink.h"
#include "madegif/quantize.h"
#include "madegif/rgba_picture.h"

namespace madegif {

using Colour = std::array<uint8_t, 3>;  // red, green, blue

// libimagequant's speed for a source's picture: the library's own default,
// between its fastest and its most thorough search.
inline constexpr QuantizeEffort source_effort{4};

// `colour` laid over `background` with opacity `alpha` (0-255), rounded,
// in the file's own (not linear) values.
uint8_t over_background(uint8_t colour, uint8_t alpha, uint8_t background);

// How a picture's colours stand to its alpha: as they are (straight), or
// already multiplied by it (premultiplied, as TIFF's associated alpha).
enum class Alpha : uint8_t { straight, premultiplied };

// Every pixel of `picture` that is not opaque laid over `background`; the
// picture is opaque afterwards.
void lay_over_background(RgbaPicture& picture, const Colour& background, Alpha alpha = Alpha::straight);

// What a made GIF holds, before encoding: its colour table, background
// index and pixels.
struct MadePicture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> palette;  // (red, green, blue) per entry, 1 to 256 entries
    uint8_t background_index = 0;
    std::vector<uint8_t> pixels;
};

// The entry of `palette` nearest `colour` (the first of equals).
uint8_t nearest_entry(const std::vector<uint8_t>& palette, const Colour& colour);

// A palette picture as it stands. Indexes past the palette show black, as
// in other readers: the table then reaches the largest index used. The
// background index is `background_index` when the file names one, else the
// entry nearest `background`.
MadePicture from_palette(uint32_t width, uint32_t height, std::vector<uint8_t> palette, std::vector<uint8_t> indexes,
                         std::optional<uint8_t> background_index, const Colour& background);

// An opaque full-colour picture in at most 256 colours (its own, when it has
// no more); the background index is the entry nearest `background`. Takes
// the picture's pixels. Empty only when the quantizer fails.
std::optional<MadePicture> from_full_colour(RgbaPicture&& picture, const Colour& background);

// Encodes the made picture as a GIF into `gif` (whose finish is called).
// Empty on success, else what went wrong in a few words.
std::string encode_made_picture(const MadePicture& picture, ByteSink& gif);

// The bounds a source's picture is held to before anything is allocated.
struct PictureBounds {
    uint64_t max_pixels;  // the GIF decoder program's bound on a screen, by default
    uint32_t max_side;    // a GIF's sides are 16-bit
};
bool within(const PictureBounds& bounds, uint64_t width, uint64_t height);
// "the picture is WxH pixels; at most 134,217,728 pixels and 65,535 a side can be converted"
std::string too_large_message(uint64_t width, uint64_t height, const PictureBounds& bounds);

}  // namespace madegif
