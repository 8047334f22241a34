// --fit: when the picture program would be too big for its MLT text (or for
// a program at all), the lightest change to the pixels that makes it fit.
// Everything here works in memory on the pixels the feed hands out, with a
// coder that only counts bits, so that many settings can be tried quickly.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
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

// The kinds of change --fit tries, each with a setting that changes more
// as it grows: a blending level of -y or of -x, or the greatest distance
// near-colour matching may go.
enum class ChangeKind : uint8_t { plain_blend, interlaced_blend, near_colours };

// What one way of fitting gives.
struct FitChoice {
    ChangeKind kind = ChangeKind::near_colours;
    int setting = 0;              // the blending level, or the distance
    int top_rows = 0;             // matching to that distance only in these rows from the top (0: all)
    std::string what;             // for the report: "blended with -y6"
    std::vector<uint8_t> pixels;  // as they go to the coder
    uint32_t stream_length = 0;
    double psnr = 0;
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
    std::vector<uint32_t> mark_list_;  // the same places, in order
    // The widest channel difference of every pair of palette entries.
    std::vector<uint8_t> channel_gaps_;
};

// The least blending level that brings the stream to at most `stream_limit`
// bytes, of -y and of -x (only the options' own shift, above their level,
// when they give -x or -y), each found by `least_fitting_setting`; the
// lower of the two, -y on a tie, as a person trying levels by hand would
// keep it. `fitting` gets the least level of each shift that fits.
std::optional<FitChoice> least_blending_that_fits(const FitPicture& picture, std::span<const uint8_t> reference,
                                                  uint32_t reference_length, uint32_t stream_limit,
                                                  std::vector<FitChoice>* fitting = nullptr);

// Near-colour matching inside the coder: where the string being extended
// has no continuation with the next pixel's own colour, the continuation
// whose colour lies nearest, within `threshold` (squared distance of the
// shown 8-bit colours; the lower index on a tie), is taken instead, so
// strings grow longer where the eye notices least. Positions not 0 in
// `exact` (the mark) always keep their colour. With `below`, from pixel
// `below->from` on the threshold is `below->threshold`, or nothing is
// matched there when that is unset. The pixels it returns give, coded
// exactly, the same stream again.
struct MatchBelow {
    std::size_t from;
    std::optional<uint32_t> threshold;
};
FitChoice match_near_colours(std::span<const uint8_t> reference, const ScreenColours& colours,
                             std::span<const uint8_t> exact, uint32_t threshold,
                             std::optional<MatchBelow> below = std::nullopt);

// The distances near-colour matching goes by: whole steps of the shown
// colours' distance, from 0 (only colours that show alike) to one that
// reaches every colour (sqrt(3 x 255^2) = 441.7).
inline constexpr int widest_distance = 442;

// The least setting in [first, last] whose stream is at most `limit` bytes,
// for a change that shortens the stream as its setting grows; setting
// first - 1 stands for the picture unchanged, whose stream (`unchanged`) is
// over the limit. `length_of(setting)` codes one setting. The search tries
// `start`, then its neighbour on the side the answer lies, then where the
// line through the last two lengths meets the limit (a little further while
// nothing fits), halving the gap between the greatest setting known to miss
// and the least known to fit whenever a guess did not. It ends only when
// the setting it returns has been coded and the one below it too (or is
// the picture unchanged), or when `last` misses.
template <class LengthOf>
std::optional<int> least_fitting_setting(int first, int last, int start, uint32_t unchanged, uint32_t limit,
                                         LengthOf length_of);

// Outcome of the search for a picture whose reference stream is too long.
struct FitSearch {
    std::optional<FitChoice> baseline;  // least blending level that fits
    std::vector<FitChoice> fitting;     // the least fitting setting of each kind that has one
    std::optional<FitChoice> best;      // of those, the highest PSNR
};

// Finds the least fitting setting of each kind of change and keeps the one
// whose screen is closest to the reference.
FitSearch search_fit(const FitPicture& picture, std::span<const uint8_t> reference, uint32_t reference_length,
                     uint32_t stream_limit);

template <class LengthOf>
std::optional<int> least_fitting_setting(int first, int last, int start, uint32_t unchanged, uint32_t limit,
                                         LengthOf length_of) {
    if (first > last) return std::nullopt;
    struct Tried {
        int setting;
        double length;
    };
    int misses = first - 1, fits = last + 1;  // no fit known while `fits` is past `last`
    Tried before{misses, double(unchanged)}, latest = before;
    int probe = std::clamp(start, first, last);
    enum class Step { start, neighbour, line, halving } step = Step::start;
    for (;;) {
        const int gap = fits - misses;
        const uint32_t length = length_of(probe);
        (length <= limit ? fits : misses) = probe;
        before = latest;
        latest = {probe, double(length)};
        if (misses == last) return std::nullopt;
        if (fits == misses + 1) return fits;
        const bool bracketed = fits <= last;
        int guess;
        if (step == Step::start) {
            guess = length <= limit ? probe - 1 : probe + 1;  // the neighbour on the answer's side
            step = Step::neighbour;
        } else if (bracketed && step == Step::line && 2 * (fits - misses) > gap) {
            guess = misses + (fits - misses) / 2;  // the last guess did not halve the gap
            step = Step::halving;
        } else {
            // Where the line through the last two lengths meets the limit,
            // a quarter further while none fits so as to pass it; twice the
            // last step on where the lengths do not fall.
            const double slope = (latest.length - before.length) / (latest.setting - before.setting);
            if (slope < 0) {
                double ahead = (double(limit) - latest.length) / slope;
                if (!bracketed) ahead *= 1.25;
                guess = static_cast<int>(std::ceil(std::min<double>(latest.setting + ahead, last + 1)));
            } else {
                guess =
                    bracketed ? misses + (fits - misses) / 2 : misses + 2 * std::abs(latest.setting - before.setting);
            }
            step = Step::line;
        }
        probe = std::clamp(guess, misses + 1, std::min(fits - 1, last));
    }
}

}  // namespace picture
