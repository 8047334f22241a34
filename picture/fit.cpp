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

std::vector<uint32_t> distance_table(const ScreenColours& colours) {
    std::array<std::array<int32_t, root_count>, 3> levels{};  // channel by channel, for the loops below
    for (unsigned i = 0; i < root_count; ++i)
        for (int c = 0; c < 3; ++c) levels[c][i] = colours[i][c];
    std::vector<uint32_t> table(std::size_t{root_count} * root_count);
    for (unsigned a = 0; a < root_count; ++a) {
        uint32_t* row = table.data() + std::size_t{a} * root_count;
        for (int c = 0; c < 3; ++c) {
            const int32_t level = levels[c][a];
            for (unsigned b = 0; b < root_count; ++b) {
                const int32_t d = levels[c][b] - level;
                row[b] += static_cast<uint32_t>(d * d);
            }
        }
    }
    return table;
}

// Where near-colour matching may take another colour than the pixel's own:
// within `threshold` of it (squared distances of the shown colours, 256 x
// 256), and never where `exact` is not 0 (the mark). From pixel `split` on,
// within `threshold_below` instead, or nowhere when it is unset.
struct NearMatch {
    const std::vector<uint32_t>& distance;
    uint32_t threshold;
    std::span<const uint8_t> exact;
    std::size_t split = SIZE_MAX;
    std::optional<uint32_t> threshold_below{};

    std::optional<uint32_t> threshold_at(std::size_t position) const {
        if (exact[position]) return std::nullopt;
        return position < split ? std::optional(threshold) : threshold_below;
    }
};

// The coder's dictionary as a small hash table of (string, pixel) -> code,
// which stays in the processor's cache, with sibling lists for near-colour
// matching. Counts the bits the real coder writes, code by code.
class CountingCoder {
public:
    // Codes the reference; with `near` set, near continuations are taken
    // where it allows and `shown` gets the pixels the viewer will show.
    // `row_bits` gets the bits written before each row's first pixel, and
    // all of them last.
    uint32_t code(std::span<const uint8_t> reference, const NearMatch& near, std::vector<uint8_t>& shown,
                  std::vector<uint64_t>* row_bits = nullptr) {
        return code<true>(reference, &near, &shown, row_bits);
    }
    uint32_t code(std::span<const uint8_t> pixels, std::vector<uint64_t>* row_bits = nullptr) {
        return code<false>(pixels, nullptr, nullptr, row_bits);
    }

private:
    // Without matching, the children's lists are not kept.
    template <bool matching>
    uint32_t code(std::span<const uint8_t> reference, const NearMatch* near, std::vector<uint8_t>* shown,
                  std::vector<uint64_t>* row_bits);

    // A slot holds (string << 8 | pixel) << 12 | code; 0 is empty, since
    // no string code is below first_string_code.
    static constexpr uint32_t slot_count = 8192;  // over twice the strings a table holds
    static constexpr uint32_t code_bits = 12;
    static constexpr uint32_t code_mask = (1u << code_bits) - 1;

    static uint32_t home_slot(uint32_t key) { return (key * 2654435761u) >> (32 - 13); }
    // The code of `current` followed by `pixel`, or none; then `free_slot`
    // is where add_child puts it.
    uint16_t child(uint16_t current, uint8_t pixel, uint32_t& free_slot) const {
        const uint32_t key = uint32_t{current} << 8 | pixel;
        for (uint32_t at = home_slot(key);; at = (at + 1) & (slot_count - 1)) {
            const uint32_t slot = slots_[at];
            if (slot == 0) {
                free_slot = at;
                return none;
            }
            if (slot >> code_bits == key) return static_cast<uint16_t>(slot & code_mask);
        }
    }
    template <bool matching>
    void add_child(uint16_t current, uint8_t pixel, uint16_t code, uint32_t free_slot) {
        slots_[free_slot] = (uint32_t{current} << 8 | pixel) << code_bits | code;
        if (!matching) return;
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
    // The continuation of `current` whose colour lies nearest to `pixel`
    // within the threshold, the lower pixel value on a tie: one look at
    // each child, however wide the threshold.
    uint16_t nearest_child(uint16_t current, uint8_t pixel, const std::vector<uint32_t>& distances,
                           uint32_t threshold) const {
        const uint32_t* row = distances.data() + std::size_t{pixel} * root_count;
        uint16_t nearest = none;
        uint32_t nearest_distance = threshold;
        for (uint16_t code = first_child_[current]; code != none; code = next_sibling_[code]) {
            uint32_t distance = row[suffix_[code]];
            if (distance < nearest_distance ||
                (distance == nearest_distance && (nearest == none || suffix_[code] < suffix_[nearest]))) {
                nearest = code;
                nearest_distance = distance;
            }
        }
        return nearest;
    }

    std::array<uint32_t, slot_count> slots_{};
    std::array<uint16_t, table_entries> first_child_{};
    std::array<uint16_t, table_entries> next_sibling_{};
    std::array<uint8_t, table_entries> suffix_{};
    uint16_t next_free_ = first_string_code;
    uint8_t width_ = first_code_width;
    uint32_t limit_ = 1u << first_code_width;
};

template <bool matching>
uint32_t CountingCoder::code(std::span<const uint8_t> reference, const NearMatch* near, std::vector<uint8_t>* shown,
                             std::vector<uint64_t>* row_bits) {
    reset();
    uint64_t bits = width_;  // the clear code
    if (shown) shown->assign(reference.begin(), reference.end());
    if (row_bits) row_bits->assign(1, bits);
    uint16_t row_left = raw_picture::frame_width;
    // As compress_picture: a source without pixels still codes one pixel 0.
    uint16_t current = reference.empty() ? 0 : reference[0];
    for (std::size_t i = 1; i < reference.size(); ++i) {
        if (row_bits && --row_left == 0) {
            row_bits->push_back(bits);
            row_left = raw_picture::frame_width;
        }
        uint8_t pixel = reference[i];
        uint32_t free_slot = 0;
        uint16_t next = child(current, pixel, free_slot);
        if (matching && next == none) {
            if (auto threshold = near->threshold_at(i)) {
                next = nearest_child(current, pixel, near->distance, *threshold);
                if (next != none) (*shown)[i] = suffix_[next];
            }
        }
        if (next != none) {
            current = next;
            continue;
        }
        uint32_t created = table_entries;
        if (next_free_ < table_entries) {
            created = next_free_++;
            add_child<matching>(current, pixel, static_cast<uint16_t>(created), free_slot);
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
    if (row_bits) row_bits->push_back(bits);
    return static_cast<uint32_t>((bits + 7) / 8);
}

std::string blend_name(BlendSetting blend) {
    return std::string(blend.period == run::blend_period_interlaced ? "-x" : "-y") + std::to_string(blend.tolerance);
}

// How far over the limit a stream is, as a fraction of the limit: the
// starting guess of the searches below.
double excess_of(uint32_t length, uint32_t stream_limit) {
    return length > stream_limit ? double(length - stream_limit) / stream_limit : 0.0;
}

// Near-colour matching's pixels, stream length and bits before each row;
// its PSNR is left for the one choice kept.
FitChoice near_colour_choice(std::span<const uint8_t> reference, const NearMatch& near, CountingCoder& coder,
                             std::vector<uint64_t>* row_bits = nullptr) {
    FitChoice choice;
    choice.kind = ChangeKind::near_colours;
    choice.stream_length = coder.code(reference, near, choice.pixels, row_bits);
    return choice;
}

// The whole distances at which matching can change something: those at
// which another pair of the picture's colours comes within reach. Between
// two of them matching does the same.
std::vector<int> distances_that_matter(std::span<const uint8_t> reference, const std::vector<uint32_t>& distance) {
    std::array<bool, root_count> used{};
    for (uint8_t pixel : reference) used[pixel] = true;
    std::array<bool, widest_distance + 1> reached{};
    for (unsigned a = 0; a < root_count; ++a)
        for (unsigned b = a + 1; b < root_count; ++b) {
            if (!used[a] || !used[b]) continue;
            const uint32_t squared = distance[a * root_count + b];
            auto whole = static_cast<int>(std::sqrt(double(squared)));
            while (uint32_t(whole * whole) < squared) ++whole;
            reached[whole] = true;
        }
    std::vector<int> distances;
    for (int apart = 0; apart <= widest_distance; ++apart)
        if (reached[apart]) distances.push_back(apart);
    return distances;
}

// The least blending level of one shift that fits, in [first, 63].
std::optional<FitChoice> least_blending_level(const FitPicture& picture, std::span<const uint8_t> reference,
                                              uint32_t reference_length, uint32_t stream_limit, uint16_t period,
                                              int first, int start, CountingCoder& coder) {
    std::array<uint32_t, max_level + 1> lengths{};
    auto level = least_fitting_setting(first, max_level, start, reference_length, stream_limit, [&](int tried) {
        return lengths[tried] = coder.code(picture.fed({true, static_cast<uint8_t>(tried), period}));
    });
    if (!level) return std::nullopt;
    BlendSetting blend{true, static_cast<uint8_t>(*level), period};
    FitChoice choice;
    choice.kind = period == run::blend_period_interlaced ? ChangeKind::interlaced_blend : ChangeKind::plain_blend;
    choice.setting = *level;
    choice.pixels = picture.fed(blend);
    choice.stream_length = lengths[*level];
    choice.psnr = screen_psnr(reference, choice.pixels, screen_colours(picture.palette, picture.settings.mono));
    choice.what = "blended with " + blend_name(blend);
    return choice;
}

// Matching goes by whole distances, and where those are far apart (few
// colours, or grey) the least that fits may leave much of the limit unused.
// Then only the rows from the top that need it are matched to it, the rest
// to the distance below it (or not at all). Worth its passes when more than
// this share of the limit is left; the rows are found to within one of
// about as many steps.
constexpr double unused_worth_splitting = 0.02;
constexpr int row_steps = 25;

class NearColourSearch {
public:
    NearColourSearch(std::span<const uint8_t> reference, const ScreenColours& colours, std::span<const uint8_t> exact,
                     uint32_t reference_length, uint32_t stream_limit, CountingCoder& coder)
        : reference_(reference),
          exact_(exact),
          reference_length_(reference_length),
          stream_limit_(stream_limit),
          coder_(coder),
          distance_(distance_table(colours)),
          distances_(distances_that_matter(reference, distance_)),
          row_bits_(distances_.size()) {}

    // The least distance whose matching fits, tried from the least
    // distance that matters from `start` on, each distance coded once.
    std::optional<FitChoice> least_distance(int start) {
        const auto start_at = std::lower_bound(distances_.begin(), distances_.end(), start) - distances_.begin();
        std::optional<FitChoice> least;
        found_ = least_fitting_setting(0, static_cast<int>(distances_.size()) - 1, static_cast<int>(start_at),
                                       reference_length_, stream_limit_, [&](int at) {
                                           FitChoice choice =
                                               near_colour_choice(reference_, matching(at), coder_, &row_bits_[at]);
                                           choice.setting = distances_[at];
                                           const uint32_t length = choice.stream_length;
                                           if (length <= stream_limit_ && (!least || choice.setting < least->setting))
                                               least = std::move(choice);
                                           return length;
                                       });
        return found_ ? least : std::nullopt;
    }

    // The fewest rows from the top (in steps) that, matched to the distance
    // found, with the one below it in the rest, still fit; nothing when only
    // all rows do.
    std::optional<FitChoice> fewest_rows(const FitChoice& least) {
        const auto rows = static_cast<int>(reference_.size() / raw_picture::frame_width);
        const int step = (rows + row_steps - 1) / row_steps, steps = (rows + step - 1) / step;
        if (steps < 2) return std::nullopt;
        const int at = *found_;
        NearMatch split = matching(at);
        std::vector<uint64_t> below_bits;
        if (at > 0) {
            split.threshold_below = matching(at - 1).threshold;
            below_bits = row_bits_[at - 1];
        } else {
            coder_.code(reference_, &below_bits);
        }
        // The first guess from the two passes' bits row by row: those of the
        // distance above the split, those of the one below after it.
        const std::vector<uint64_t>& above_bits = row_bits_[at];
        int guess = steps - 1;
        for (int tried = 1; tried < steps; ++tried) {
            const std::size_t row = std::size_t(tried) * step;
            if (above_bits[row] + below_bits.back() - below_bits[row] <= uint64_t{stream_limit_} * 8) {
                guess = tried;
                break;
            }
        }
        std::optional<FitChoice> fewest;
        const uint32_t below_length = static_cast<uint32_t>((below_bits.back() + 7) / 8);
        auto found = least_fitting_setting(1, steps - 1, guess, below_length, stream_limit_, [&](int tried) {
            split.split = std::size_t(tried) * step * raw_picture::frame_width;
            FitChoice choice = near_colour_choice(reference_, split, coder_);
            choice.setting = least.setting;
            choice.top_rows = tried * step;
            const uint32_t length = choice.stream_length;
            if (length <= stream_limit_ && (!fewest || choice.top_rows < fewest->top_rows)) fewest = std::move(choice);
            return length;
        });
        return found ? fewest : std::nullopt;
    }

    // The distance next below the one found, or -1 for none.
    int distance_below() const { return *found_ > 0 ? distances_[*found_ - 1] : -1; }

private:
    NearMatch matching(int at) const {
        const auto apart = static_cast<uint32_t>(distances_[at]);
        return NearMatch{distance_, apart * apart, exact_};
    }

    std::span<const uint8_t> reference_;
    std::span<const uint8_t> exact_;
    uint32_t reference_length_, stream_limit_;
    CountingCoder& coder_;
    std::vector<uint32_t> distance_;
    std::vector<int> distances_;                   // the distances that matter, ascending
    std::vector<std::vector<uint64_t>> row_bits_;  // of each distance coded
    std::optional<int> found_;                     // the least fitting, as its place in `distances_`
};

// The least distance whose near-colour matching fits, from a first guess,
// then, where much is left, the fewest rows from the top that need it.
std::optional<FitChoice> least_near_colour_matching(std::span<const uint8_t> reference, const ScreenColours& colours,
                                                    std::span<const uint8_t> exact, uint32_t reference_length,
                                                    uint32_t stream_limit, int start, CountingCoder& coder) {
    NearColourSearch search(reference, colours, exact, reference_length, stream_limit, coder);
    std::optional<FitChoice> least = search.least_distance(start);
    if (!least) return std::nullopt;
    least->what = "matched near colours (up to " + std::to_string(least->setting) + " apart";
    // Distance 0 changes nothing on the screen: nothing to spare.
    if (least->setting > 0 && least->stream_length < stream_limit * (1 - unused_worth_splitting)) {
        if (auto split = search.fewest_rows(*least)) {
            split->what = least->what + " in the top " + std::to_string(split->top_rows) + " rows";
            if (int below = search.distance_below(); below >= 0)
                split->what += ", up to " + std::to_string(below) + " below";
            least = std::move(split);
        }
    }
    least->what += ") in the compressor";
    least->psnr = screen_psnr(reference, least->pixels, colours);
    return least;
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
        if (reference[i] == shown[i]) continue;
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
            if (position < top || position - top >= fed_count_) continue;
            mark_places_[position - top] = 1;
            mark_list_.push_back(position - top);
        }
    }

    std::array<std::array<uint8_t, root_count>, 3> levels{};  // channel by channel, for the loops below
    for (unsigned i = 0; i < root_count; ++i)
        for (int c = 0; c < 3; ++c) levels[c][i] = palette[3 * i + c];
    channel_gaps_.assign(std::size_t{root_count} * root_count, 0);
    for (unsigned a = 0; a < root_count; ++a) {
        uint8_t* row = channel_gaps_.data() + std::size_t{a} * root_count;
        for (int c = 0; c < 3; ++c) {
            const uint8_t level = levels[c][a];
            for (unsigned b = 0; b < root_count; ++b) {
                const uint8_t other = levels[c][b];
                row[b] = std::max<uint8_t>(row[b], std::max(level, other) - std::min(level, other));
            }
        }
    }
}

std::vector<uint8_t> FitPicture::fed(BlendSetting blend) const {
    std::vector<uint8_t> pixels(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(fed_count_));
    if (blend.on) blend_pairs(pixels, blend);
    for (uint32_t place : mark_list_) pixels[place] = highlight_colour;
    return pixels;
}

// The feed's pair blending over the whole kept picture at once: the same
// countdown window and arming, each pixel compared with the (possibly
// already replaced) one after it. The countdown runs from 319 down to 1 for
// the first pixels, then from the period down to 1 over and over; the
// pixels that take part are those where it shows 5 to 315, one stretch of
// each run.
void FitPicture::blend_pairs(std::vector<uint8_t>& pixels, BlendSetting blend) const {
    uint8_t* pixel = pixels.data();
    const std::size_t count = pixels.size();
    const uint8_t* gaps = channel_gaps_.data();
    bool armed = true;
    uint32_t run_length = blend_countdown_start - 1;  // the first run starts at 319
    for (std::size_t run = 0; run < count; run += run_length, run_length = blend.period) {
        // Pixel run + k shows run_length - k.
        const std::size_t first = run + run_length - std::min<uint32_t>(run_length, blend_last_count);
        const std::size_t last = std::min(run + run_length - blend_first_count, count - 1);
        for (std::size_t i = first; i <= last && run_length >= blend_first_count; ++i) {
            if (!armed) {
                armed = true;
                continue;
            }
            if (i + 1 == count || gaps[std::size_t{pixel[i]} * root_count + pixel[i + 1]] > blend.tolerance) continue;
            pixel[i + 1] = pixel[i];
            armed = false;
        }
    }
}

std::optional<FitChoice> least_blending_that_fits(const FitPicture& picture, std::span<const uint8_t> reference,
                                                  uint32_t reference_length, uint32_t stream_limit,
                                                  std::vector<FitChoice>* fitting) {
    CountingCoder coder;
    auto guess = static_cast<int>(std::min<double>(max_level, 3 + 20 * excess_of(reference_length, stream_limit)));
    BlendSetting given = BlendSetting::of(picture.settings);
    std::vector<FitChoice> found;
    if (given.on) {
        // Higher levels of the shift the options give.
        if (auto level = least_blending_level(picture, reference, reference_length, stream_limit, given.period,
                                              given.tolerance + 1, given.tolerance + guess, coder))
            found.push_back(std::move(*level));
    } else {
        auto y = least_blending_level(picture, reference, reference_length, stream_limit, run::blend_period_plain, 0,
                                      guess, coder);
        // -x fits at about the level -y does.
        auto x = least_blending_level(picture, reference, reference_length, stream_limit, run::blend_period_interlaced,
                                      0, y ? y->setting : guess, coder);
        for (auto* level : {&y, &x})
            if (*level) found.push_back(std::move(**level));
    }
    if (found.empty()) return std::nullopt;
    // The lower level; the -y level first on a tie, as the one a person tries first.
    auto least = std::min_element(found.begin(), found.end(),
                                  [](const FitChoice& a, const FitChoice& b) { return a.setting < b.setting; });
    FitChoice baseline = *least;
    if (fitting) fitting->insert(fitting->end(), found.begin(), found.end());
    return baseline;
}

FitChoice match_near_colours(std::span<const uint8_t> reference, const ScreenColours& colours,
                             std::span<const uint8_t> exact, uint32_t threshold, std::optional<MatchBelow> below) {
    CountingCoder coder;
    std::vector<uint32_t> distance = distance_table(colours);
    NearMatch near{distance, threshold, exact};
    if (below) near.split = below->from, near.threshold_below = below->threshold;
    FitChoice choice = near_colour_choice(reference, near, coder);
    choice.psnr = screen_psnr(reference, choice.pixels, colours);
    return choice;
}

FitSearch search_fit(const FitPicture& picture, std::span<const uint8_t> reference, uint32_t reference_length,
                     uint32_t stream_limit) {
    FitSearch search;
    search.baseline = least_blending_that_fits(picture, reference, reference_length, stream_limit, &search.fitting);
    ScreenColours colours = screen_colours(picture.palette, picture.settings.mono);
    CountingCoder coder;
    // The first distance to try. In grey many colours show alike, so
    // matching only those may be enough; on photo-like colour pictures the
    // least distance follows the least blending level closely (level 3:
    // 12, level 8: 22-28), else the excess.
    double start = 11 + 50 * excess_of(reference_length, stream_limit);
    if (picture.settings.mono)
        start = 0;
    else if (!BlendSetting::of(picture.settings).on && search.baseline)
        start = 4.5 + 2.5 * search.baseline->setting;
    if (auto matched = least_near_colour_matching(reference, colours, picture.mark_places(), reference_length,
                                                  stream_limit, static_cast<int>(start), coder))
        search.fitting.push_back(std::move(*matched));
    for (const FitChoice& choice : search.fitting)
        if (!search.best || choice.psnr > search.best->psnr) search.best = choice;
    return search;
}

}  // namespace picture
