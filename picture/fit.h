// --fit: when the picture program would be too big for its MLT text (or for
// a program at all), the lightest change to the pixels that makes it fit.
// Everything here works in memory on the pixels the feed hands out, with a
// coder that only counts bits, so that many settings can be tried quickly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "picture/pixel_feed.h"
#include "run/run_state.h"

namespace picture {

// The 8-bit colours the viewer shows for the 256 palette entries: the DAC's
// 6-bit levels scaled, summed to grey as the VGA BIOS does under -m.
using ScreenColours = std::array<std::array<uint8_t, 3>, 256>;
ScreenColours screen_colours(const uint8_t* palette, bool mono);

// The byte count compress_picture gives for these pixels, without writing
// the stream or printing progress.
uint32_t stream_length_of(std::span<const uint8_t> pixels);

// PSNR in dB of the shown pixels against the reference over the whole
// 320x200 screen: rows the crops leave out show the same on both and count
// as equal. Equal pixels give infinity.
double screen_psnr(std::span<const uint8_t> reference, std::span<const uint8_t> shown, const ScreenColours& colours);

// What one way of fitting gives.
struct FitChoice {
    std::string what;             // for the report: "blended with -y6"
    std::vector<uint8_t> pixels;  // as they go to the coder
    uint32_t stream_length = 0;
    double psnr = 0;
    std::optional<BlendSetting> blend;  // the blending level, for a blending choice
};

// The picture as the feed sees it, from the raw pixels in memory (the raw
// picture file's pixels from the first kept row on).
class FitPicture {
public:
    FitPicture(const run::RunSettings& settings, const uint8_t* palette, uint8_t highlight_colour,
               std::span<const uint8_t> kept);

    run::RunSettings settings;  // crops, blending, mark, grey
    const uint8_t* palette;     // 768 levels of 0-63
    uint8_t highlight_colour;
    std::span<const uint8_t> kept;

    // What the pixel feed hands out with the options' own settings: the
    // feed itself, reading from memory.
    std::vector<uint8_t> reference() const;
    // The same with another blend, worked on the whole picture at once: the
    // quick form for trying many levels.
    std::vector<uint8_t> fed(BlendSetting blend) const;
    // The mark's places among the fed pixels (1), for near-colour matching.
    const std::vector<uint8_t>& mark_places() const { return mark_places_; }

private:
    void blend_pairs(std::vector<uint8_t>& pixels, BlendSetting blend) const;

    std::size_t fed_count_;
    std::vector<uint8_t> mark_places_;
    // The widest channel difference of every pair of palette entries.
    std::vector<uint8_t> channel_gaps_;
};

// The least blending level that brings the stream to at most `stream_limit`
// bytes: tolerance raised one step at a time (from the options' level, with
// their shift when they give -x or -y; otherwise -y and -x both, -y on a
// tie), as a person would try them by hand. Found from a guess by widening
// steps and halving, each level counted in memory.
std::optional<FitChoice> least_blending_that_fits(const FitPicture& picture, std::span<const uint8_t> reference,
                                                  uint32_t reference_length, uint32_t stream_limit);

// Near-colour matching inside the coder: where the string being extended
// has no continuation with the next pixel's own colour, a continuation
// whose colour lies within `threshold` (squared distance of the shown 8-bit
// colours) is taken instead, so strings grow longer where the eye notices
// least. Positions not 0 in `exact` (the mark) always keep their colour.
// The pixels it returns give, coded exactly, the same stream again.
FitChoice match_near_colours(std::span<const uint8_t> reference, const ScreenColours& colours,
                             std::span<const uint8_t> exact, uint32_t threshold);

// Outcome of the search for a picture whose reference stream is too long.
struct FitSearch {
    std::optional<FitChoice> baseline;  // least blending level that fits
    std::optional<FitChoice> best;      // highest PSNR of all that fit
};

// Tries blending levels and near-colour matching and keeps whichever fitting
// choice shows the screen closest to the reference.
FitSearch search_fit(const FitPicture& picture, std::span<const uint8_t> reference, uint32_t reference_length,
                     uint32_t stream_limit);

}  // namespace picture
