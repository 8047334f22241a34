// --fit: blending levels and near-colour matching tried in memory, the
// closest fitting screen kept.
#include "picture/fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "formats/raw_picture.h"
#include "formats/vga_dac.h"
#include "picture/lzw_coder.h"
#include "picture/mark.h"

namespace picture {
namespace {

constexpr uint16_t root_count = 256;
constexpr uint16_t none = 0;  // no string code is below first_string_code
constexpr uint8_t max_level = 63;
constexpr uint16_t interlaced_period = 320;
constexpr uint16_t plain_period = 321;
// A radius beyond black to white (sqrt(3 x 255^2) = 441.7): every colour
// lies within it.
constexpr uint32_t widest_radius = 442;

// For each palette index, the other indices whose shown colour lies within
// the threshold, nearest first (equal distances by index).
class NearColours {
public:
    NearColours(const std::vector<uint32_t>& distance, uint32_t threshold) {
        for (unsigned pixel = 0; pixel < root_count; ++pixel) {
            starts_[pixel] = static_cast<uint32_t>(list_.size());
            const uint32_t* row = distance.data() + std::size_t{pixel} * root_count;
            std::size_t first = list_.size();
            for (unsigned other = 0; other < root_count; ++other)
                if (other != pixel && row[other] <= threshold) list_.push_back(static_cast<uint8_t>(other));
            std::stable_sort(list_.begin() + static_cast<std::ptrdiff_t>(first), list_.end(),
                             [row](uint8_t a, uint8_t b) { return row[a] < row[b]; });
        }
        starts_[root_count] = static_cast<uint32_t>(list_.size());
    }
    std::span<const uint8_t> of(uint8_t pixel) const {
        return {list_.data() + starts_[pixel], starts_[pixel + 1] - starts_[pixel]};
    }

private:
    std::vector<uint8_t> list_;
    std::array<uint32_t, root_count + 1> starts_{};
};

// The coder's dictionary as a small hash table of (string, pixel) -> code,
// which stays in the processor's cache, with sibling lists for near-colour
// matching. Counts the bits the real coder writes, code by code.
class CountingCoder {
public:
    // Codes the reference; with `distance` set, near continuations within
    // `threshold` are taken where `exact` allows and `shown` gets the pixels
    // the viewer will show.
    uint32_t code(std::span<const uint8_t> reference, const NearColours* near, std::span<const uint8_t> exact,
                  std::vector<uint8_t>* shown);
    uint32_t code(std::span<const uint8_t> pixels) { return code(pixels, nullptr, {}, nullptr); }

private:
    // A slot holds (string << 8 | pixel) << 12 | code; 0 is empty, since
    // no string code is below first_string_code.
    static constexpr uint32_t slot_count = 8192;  // over twice the strings a table holds
    static constexpr uint32_t code_bits = 12;
    static constexpr uint32_t code_mask = (1u << code_bits) - 1;

    static uint32_t home_slot(uint32_t key) { return (key * 2654435761u) >> (32 - 13); }
    uint16_t child(uint16_t current, uint8_t pixel) const {
        uint32_t key = uint32_t{current} << 8 | pixel;
        for (uint32_t at = home_slot(key);; at = (at + 1) & (slot_count - 1)) {
            uint32_t slot = slots_[at];
            if (slot == 0) return none;
            if (slot >> code_bits == key) return static_cast<uint16_t>(slot & code_mask);
        }
    }
    void add_child(uint16_t current, uint8_t pixel, uint16_t code) {
        uint32_t key = uint32_t{current} << 8 | pixel;
        uint32_t at = home_slot(key);
        while (slots_[at] != 0) at = (at + 1) & (slot_count - 1);
        slots_[at] = key << code_bits | code;
        suffix_[code] = pixel;
        first_child_[code] = none;
        next_sibling_[code] = first_child_[current];
        first_child_[current] = code;
    }
    void reset() {
        slots_.fill(0);
        for (uint16_t root = 0; root < root_count; ++root) first_child_[root] = none;
        width_ = first_code_width;
        limit_ = 1u << first_code_width;
        next_free_ = first_string_code;
    }
    uint16_t nearest_child(uint16_t current, uint8_t pixel, const NearColours& near) const {
        for (uint8_t other : near.of(pixel))
            if (uint16_t found = child(current, other); found != none) return found;
        return none;
    }

    std::array<uint32_t, slot_count> slots_{};
    std::array<uint16_t, table_entries> first_child_{};
    std::array<uint16_t, table_entries> next_sibling_{};
    std::array<uint8_t, table_entries> suffix_{};
    uint16_t next_free_ = first_string_code;
    uint8_t width_ = first_code_width;
    uint32_t limit_ = 1u << first_code_width;
};

uint32_t CountingCoder::code(std::span<const uint8_t> reference, const NearColours* near,
                             std::span<const uint8_t> exact, std::vector<uint8_t>* shown) {
    reset();
    uint64_t bits = width_;  // the clear code
    if (shown) shown->assign(reference.begin(), reference.end());
    // As compress_picture: a source without pixels still codes one pixel 0.
    uint16_t current = reference.empty() ? 0 : reference[0];
    for (std::size_t i = 1; i < reference.size(); ++i) {
        uint8_t pixel = reference[i];
        uint16_t next = child(current, pixel);
        if (next == none && near && !exact[i]) {
            next = nearest_child(current, pixel, *near);
            if (next != none) (*shown)[i] = suffix_[next];
        }
        if (next != none) {
            current = next;
            continue;
        }
        uint32_t created = table_entries;
        if (next_free_ < table_entries) {
            created = next_free_++;
            add_child(current, pixel, static_cast<uint16_t>(created));
        }
        bits += width_;
        current = pixel;
        if (created >= limit_) {
            if (width_ < last_code_width) {
                ++width_;
                limit_ *= 2;
            } else {
                bits += width_;
                reset();
            }
        }
    }
    bits += 2 * uint64_t{width_};  // the last string, the end code
    return static_cast<uint32_t>((bits + 7) / 8);
}

std::string blend_name(BlendSetting blend) {
    return std::string(blend.period == interlaced_period ? "-x" : "-y") + std::to_string(blend.tolerance);
}

// How far over the limit a stream is, as a fraction of the limit: the
// starting guess of both searches below.
double excess_of(uint32_t length, uint32_t stream_limit) {
    return length > stream_limit ? double(length - stream_limit) / stream_limit : 0.0;
}

// Whether blending at each level of one shift fits, each level coded once.
class BlendLevels {
public:
    BlendLevels(const FitPicture& picture, uint16_t period, uint32_t stream_limit, CountingCoder& coder)
        : picture_(picture), period_(period), stream_limit_(stream_limit), coder_(coder) {}

    bool fits(uint8_t level) {
        if (!known_[level]) {
            known_[level] = true;
            lengths_[level] = coder_.code(picture_.fed({true, level, period_}));
        }
        return lengths_[level] <= stream_limit_;
    }
    uint32_t length(uint8_t level) const { return lengths_[level]; }

    // The least level in [low, high] that fits, from a guess: steps of
    // doubling width away from it until the answer is bracketed, then
    // halving (a higher tolerance merges a superset of pairs, so a longer
    // stream above a fitting level is rare and not looked for).
    std::optional<uint8_t> least(uint8_t low, uint8_t high, uint8_t guess) {
        if (low > high) return std::nullopt;
        guess = std::clamp(guess, low, high);
        int below = low - 1, above = high + 1;  // below fails, above fits (bounds unknown yet)
        bool above_known = false;
        int probe = guess, step = 1;
        if (fits(static_cast<uint8_t>(probe))) {
            above = probe;
            for (probe = guess - 1; probe >= low; probe = above - step, step *= 2) {
                if (!fits(static_cast<uint8_t>(probe))) {
                    below = probe;
                    break;
                }
                above = probe;
            }
        } else {
            below = probe;
            for (probe = guess + 1; probe <= high; probe = std::min<int>(high, below + step), step *= 2) {
                if (fits(static_cast<uint8_t>(probe))) {
                    above = probe, above_known = true;
                    break;
                }
                below = probe;
                if (probe == high) break;
            }
            if (!above_known) return std::nullopt;
        }
        while (above - below > 1) {
            int middle = (above + below) / 2;
            if (fits(static_cast<uint8_t>(middle)))
                above = middle;
            else
                below = middle;
        }
        return static_cast<uint8_t>(above);
    }

private:
    const FitPicture& picture_;
    uint16_t period_;
    uint32_t stream_limit_;
    CountingCoder& coder_;
    std::array<bool, max_level + 1> known_{};
    std::array<uint32_t, max_level + 1> lengths_{};
};

std::vector<uint32_t> distance_table(const ScreenColours& colours) {
    std::vector<uint32_t> table(std::size_t{root_count} * root_count);
    for (unsigned a = 0; a < root_count; ++a)
        for (unsigned b = 0; b < root_count; ++b) {
            uint32_t sum = 0;
            for (int c = 0; c < 3; ++c) {
                int d = colours[a][c] - colours[b][c];
                sum += static_cast<uint32_t>(d * d);
            }
            table[a * root_count + b] = sum;
        }
    return table;
}

FitChoice near_colour_choice(std::span<const uint8_t> reference, const std::vector<uint32_t>& distance,
                             std::span<const uint8_t> exact, uint32_t threshold, const ScreenColours& colours,
                             CountingCoder& coder) {
    FitChoice choice;
    NearColours near(distance, threshold);
    choice.stream_length = coder.code(reference, &near, exact, &choice.pixels);
    choice.psnr = screen_psnr(reference, choice.pixels, colours);
    auto apart = static_cast<uint32_t>(std::lround(std::sqrt(double(threshold))));
    choice.what = "matched near colours (up to " + std::to_string(apart) + " apart) in the compressor";
    return choice;
}

// Near-colour matching passes allowed; the step between thresholds tried
// (the stream length falls in steps, as whole distances between palette
// colours come within the threshold, so finer steps seldom pay); how close
// under the limit a first guess may land to be kept at once.
constexpr int matching_passes = 6;
constexpr double threshold_step = 1.25;
constexpr double close_enough = 0.005;
constexpr double worth_a_look = 0.015;

// The least threshold whose matching fits, to within one step: a guess
// (`radius`, the square root of the threshold), then steps up while it
// fails or down while it fits, and one look between the last two when the
// stream falls well short.
std::optional<FitChoice> least_near_colour_matching(std::span<const uint8_t> reference, const ScreenColours& colours,
                                                    std::span<const uint8_t> exact, uint32_t stream_limit,
                                                    double radius, CountingCoder& coder) {
    std::vector<uint32_t> distance = distance_table(colours);
    double threshold = std::min<double>(radius * radius, widest_radius * widest_radius);
    std::optional<FitChoice> fitting;
    double fit_threshold = 0, fail_threshold = -1;
    int pass = 0;
    for (; pass < matching_passes; ++pass) {
        FitChoice tried =
            near_colour_choice(reference, distance, exact, static_cast<uint32_t>(threshold), colours, coder);
        if (tried.stream_length <= stream_limit) {
            bool close = tried.stream_length >= stream_limit * (1 - close_enough);
            fitting = std::move(tried);
            fit_threshold = threshold;
            if (fail_threshold >= 0 || close) break;  // bracketed within a step
            threshold /= threshold_step;
        } else {
            fail_threshold = threshold;
            if (fitting || threshold >= widest_radius * widest_radius) break;
            threshold = std::min<double>(threshold * threshold_step, widest_radius * widest_radius);
        }
    }
    // One look between the two ends when the fitting one leaves much unused.
    if (fitting && fail_threshold >= 0 && pass < matching_passes &&
        fitting->stream_length < stream_limit * (1 - worth_a_look)) {
        auto between = static_cast<uint32_t>(std::sqrt(fit_threshold * fail_threshold));
        if (between > static_cast<uint32_t>(fail_threshold) && between < static_cast<uint32_t>(fit_threshold)) {
            FitChoice tried = near_colour_choice(reference, distance, exact, between, colours, coder);
            if (tried.stream_length <= stream_limit) fitting = std::move(tried);
        }
    }
    if (!fitting) {
        FitChoice widest =
            near_colour_choice(reference, distance, exact, widest_radius * widest_radius, colours, coder);
        if (widest.stream_length <= stream_limit) fitting = std::move(widest);
    }
    return fitting;
}

}  // namespace

ScreenColours screen_colours(const uint8_t* palette, bool mono) {
    ScreenColours colours{};
    for (unsigned i = 0; i < root_count; ++i) {
        const uint8_t* entry = palette + 3 * i;
        if (mono) {
            const uint8_t grey = vga_dac::to_8bit(vga_dac::grey(entry[0], entry[1], entry[2]));
            colours[i] = {grey, grey, grey};
        } else {
            colours[i] = {vga_dac::to_8bit(entry[0]), vga_dac::to_8bit(entry[1]), vga_dac::to_8bit(entry[2])};
        }
    }
    return colours;
}

uint32_t stream_length_of(std::span<const uint8_t> pixels) {
    CountingCoder coder;
    return coder.code(pixels);
}

double screen_psnr(std::span<const uint8_t> reference, std::span<const uint8_t> shown, const ScreenColours& colours) {
    uint64_t squared = 0;
    std::size_t count = std::min(reference.size(), shown.size());
    for (std::size_t i = 0; i < count; ++i) {
        const auto& a = colours[reference[i]];
        const auto& b = colours[shown[i]];
        for (int c = 0; c < 3; ++c) {
            int d = a[c] - b[c];
            squared += static_cast<uint64_t>(d * d);
        }
    }
    if (squared == 0) return std::numeric_limits<double>::infinity();
    double mean = static_cast<double>(squared) / (3.0 * raw_picture::frame_pixels);
    return 10.0 * std::log10(255.0 * 255.0 / mean);
}

std::vector<uint8_t> FitPicture::reference() const {
    PixelFeed feed(settings, palette, highlight_colour, kept, BlendSetting::of(settings));
    std::vector<uint8_t> pixels;
    pixels.reserve(raw_picture::frame_pixels);
    for (int pixel = feed.next_pixel(); pixel != PixelSource::end; pixel = feed.next_pixel())
        pixels.push_back(static_cast<uint8_t>(pixel));
    return pixels;
}

FitPicture::FitPicture(const run::RunSettings& settings, const uint8_t* palette, uint8_t highlight_colour,
                       std::span<const uint8_t> kept)
    : settings(settings), palette(palette), highlight_colour(highlight_colour), kept(kept) {
    uint32_t top = settings.top_crop_offset;
    uint32_t feed_end =
        raw_picture::frame_pixels - std::min<uint32_t>(settings.bottom_crop_offset, raw_picture::frame_pixels);
    fed_count_ = feed_end > top ? std::min<std::size_t>(feed_end - top, kept.size()) : 0;

    mark_places_.assign(fed_count_, 0);
    if (!settings.no_mark) {
        MarkPositions mark = place_mark(settings.bottom_crop_offset);
        for (uint16_t i = 0; i < mark.count; ++i) {
            uint32_t position = mark.positions[i];
            if (position >= top && position - top < fed_count_) mark_places_[position - top] = 1;
        }
    }

    channel_gaps_.resize(std::size_t{root_count} * root_count);
    for (unsigned a = 0; a < root_count; ++a)
        for (unsigned b = 0; b < root_count; ++b) {
            int gap = 0;
            for (int c = 0; c < 3; ++c) gap = std::max(gap, std::abs(palette[3 * a + c] - palette[3 * b + c]));
            channel_gaps_[a * root_count + b] = static_cast<uint8_t>(gap);
        }
}

std::vector<uint8_t> FitPicture::fed(BlendSetting blend) const {
    std::vector<uint8_t> pixels(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(fed_count_));
    if (blend.on) blend_pairs(pixels, blend);
    for (std::size_t i = 0; i < fed_count_; ++i)
        if (mark_places_[i]) pixels[i] = highlight_colour;
    return pixels;
}

// The feed's pair blending over the whole kept picture at once: the same
// countdown window and arming, each pixel compared with the (possibly
// already replaced) one after it.
void FitPicture::blend_pairs(std::vector<uint8_t>& pixels, BlendSetting blend) const {
    uint16_t countdown = blend_countdown_start;
    bool armed = true;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (--countdown == 0) countdown = blend.period;
        if (countdown < blend_first_count || countdown > blend_last_count) continue;
        if (!armed) {
            armed = true;
            continue;
        }
        if (i + 1 >= pixels.size()) continue;
        if (channel_gaps_[std::size_t{pixels[i]} * root_count + pixels[i + 1]] > blend.tolerance) continue;
        pixels[i + 1] = pixels[i];
        armed = false;
    }
}

std::optional<FitChoice> least_blending_that_fits(const FitPicture& picture, std::span<const uint8_t> reference,
                                                  uint32_t reference_length, uint32_t stream_limit) {
    CountingCoder coder;
    double excess = excess_of(reference_length, stream_limit);
    auto guess = static_cast<uint8_t>(std::min<double>(max_level, 3 + 20 * excess));
    BlendSetting given = BlendSetting::of(picture.settings);
    std::vector<BlendSetting> found;
    BlendLevels plain(picture, plain_period, stream_limit, coder);
    BlendLevels interlaced(picture, interlaced_period, stream_limit, coder);
    if (given.on) {
        BlendLevels& levels = given.period == interlaced_period ? interlaced : plain;
        auto from = static_cast<uint8_t>(std::min<int>(given.tolerance + 1, max_level + 1));
        if (auto level = levels.least(from, max_level, static_cast<uint8_t>(given.tolerance + guess)))
            found.push_back({true, *level, given.period});
    } else {
        // -y first; -x counts only when it fits at a lower level (on a tie
        // the -y level stands, as the one a person tries first).
        std::optional<uint8_t> y = plain.least(0, max_level, guess);
        if (y) found.push_back({true, *y, plain_period});
        if (!y) {
            if (auto x = interlaced.least(0, max_level, guess)) found.push_back({true, *x, interlaced_period});
        } else if (*y > 0 && interlaced.fits(static_cast<uint8_t>(*y - 1))) {
            if (auto x = interlaced.least(0, static_cast<uint8_t>(*y - 1), static_cast<uint8_t>(*y - 1)))
                found.push_back({true, *x, interlaced_period});
        }
    }
    if (found.empty()) return std::nullopt;
    BlendSetting least = *std::min_element(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.tolerance < b.tolerance;  // the -y level first on a tie
    });
    FitChoice choice;
    choice.pixels = picture.fed(least);
    choice.stream_length = (least.period == plain_period ? plain : interlaced).length(least.tolerance);
    choice.psnr = screen_psnr(reference, choice.pixels, screen_colours(picture.palette, picture.settings.mono));
    choice.what = "blended with " + blend_name(least);
    choice.blend = least;
    return choice;
}

FitChoice match_near_colours(std::span<const uint8_t> reference, const ScreenColours& colours,
                             std::span<const uint8_t> exact, uint32_t threshold) {
    CountingCoder coder;
    std::vector<uint32_t> distance = distance_table(colours);
    FitChoice choice;
    NearColours near(distance, threshold);
    choice.stream_length = coder.code(reference, &near, exact, &choice.pixels);
    choice.psnr = screen_psnr(reference, choice.pixels, colours);
    return choice;
}

FitSearch search_fit(const FitPicture& picture, std::span<const uint8_t> reference, uint32_t reference_length,
                     uint32_t stream_limit) {
    FitSearch search;
    search.baseline = least_blending_that_fits(picture, reference, reference_length, stream_limit);
    ScreenColours colours = screen_colours(picture.palette, picture.settings.mono);
    const std::vector<uint8_t>& exact = picture.mark_places();
    CountingCoder coder;
    // The first radius to try: on photo-like pictures it follows the least
    // blending level closely (level 3: 12, level 8: 22-28), else the excess.
    bool blended_from_start = !BlendSetting::of(picture.settings).on && search.baseline;
    double radius = blended_from_start ? 4.5 + 2.5 * search.baseline->blend->tolerance
                                       : 11 + 50 * excess_of(reference_length, stream_limit);
    auto matched = least_near_colour_matching(reference, colours, exact, stream_limit, radius, coder);
    for (const auto* choice : {&search.baseline, &matched})
        if (*choice && (!search.best || (*choice)->psnr > search.best->psnr)) search.best = **choice;
    return search;
}

}  // namespace picture
