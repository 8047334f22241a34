// --fit: blending levels and near-colour matching tried in memory, the
// closest fitting screen kept.
#include "picture/fit.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "children/gifdecode/raw_picture.h"
#include "picture/lzw_coder.h"
#include "picture/mark.h"

namespace picture {
namespace {

constexpr uint16_t root_count = 256;
constexpr uint16_t none = 0;  // no string code is below first_string_code
constexpr uint8_t max_level = 63;
constexpr uint16_t interlaced_period = 320;
constexpr uint16_t plain_period = 321;
// Squared distance of black and white: every colour lies within it.
constexpr uint32_t widest_radius = 442;  // > sqrt(3 x 255^2)

// The coder's dictionary as a direct table of (string, pixel) -> code, with
// sibling lists for near-colour matching; cleared entry by entry on a clear
// code. Counts the bits the real coder writes, code by code.
class CountingCoder {
public:
    CountingCoder() : child_(std::size_t{table_entries} * root_count, none) {}

    // Codes the reference; with `distance` set, near continuations within
    // `threshold` are taken where `exact` allows and `shown` gets the pixels
    // the viewer will show.
    uint32_t code(std::span<const uint8_t> reference, const uint32_t* distance, uint32_t threshold,
                  std::span<const uint8_t> exact, std::vector<uint8_t>* shown);

private:
    void reset() {
        for (uint32_t slot : made_) child_[slot] = none;
        made_.clear();
        for (uint16_t root = 0; root < root_count; ++root) first_child_[root] = none;
        width_ = first_code_width;
        limit_ = 1u << first_code_width;
        next_free_ = first_string_code;
    }
    uint16_t nearest_child(uint16_t current, uint8_t pixel, const uint32_t* distance, uint32_t threshold) const {
        const uint32_t* row = distance + std::size_t{pixel} * root_count;
        uint16_t nearest = none;
        uint32_t nearest_distance = threshold;
        for (uint16_t child = first_child_[current]; child != none; child = next_sibling_[child]) {
            uint32_t d = row[suffix_[child]];
            if (d <= nearest_distance && (nearest == none || d < nearest_distance)) {
                nearest = child;
                nearest_distance = d;
            }
        }
        return nearest;
    }

    std::vector<uint16_t> child_;
    std::vector<uint32_t> made_;
    std::array<uint16_t, table_entries> first_child_{};
    std::array<uint16_t, table_entries> next_sibling_{};
    std::array<uint8_t, table_entries> suffix_{};
    uint16_t next_free_ = first_string_code;
    uint8_t width_ = first_code_width;
    uint32_t limit_ = 1u << first_code_width;
};

uint32_t CountingCoder::code(std::span<const uint8_t> reference, const uint32_t* distance, uint32_t threshold,
                             std::span<const uint8_t> exact, std::vector<uint8_t>* shown) {
    reset();
    uint64_t bits = width_;  // the clear code
    if (shown) shown->assign(reference.begin(), reference.end());
    // As compress_picture: a source without pixels still codes one pixel 0.
    uint16_t current = reference.empty() ? 0 : reference[0];
    for (std::size_t i = 1; i < reference.size(); ++i) {
        uint8_t pixel = reference[i];
        uint16_t next = child_[std::size_t{current} * root_count + pixel];
        if (next == none && distance && !exact[i]) {
            next = nearest_child(current, pixel, distance, threshold);
            if (next != none) (*shown)[i] = suffix_[next];
        }
        if (next != none) {
            current = next;
            continue;
        }
        uint32_t created = table_entries;
        if (next_free_ < table_entries) {
            created = next_free_++;
            std::size_t slot = std::size_t{current} * root_count + pixel;
            child_[slot] = static_cast<uint16_t>(created);
            made_.push_back(static_cast<uint32_t>(slot));
            first_child_[created] = none;
            suffix_[created] = pixel;
            next_sibling_[created] = first_child_[current];
            first_child_[current] = static_cast<uint16_t>(created);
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

// The least tolerance from `from` on at which this shift fits, by halving
// (a higher tolerance merges a superset of pairs, so longer streams are rare
// above a fitting level).
std::optional<BlendSetting> least_level(const FitPicture& picture, uint16_t period, uint8_t from,
                                        uint32_t stream_limit, CountingCoder& coder) {
    auto fits = [&](uint8_t level) {
        return coder.code(picture.fed({true, level, period}), nullptr, 0, {}, nullptr) <= stream_limit;
    };
    if (from > max_level || !fits(max_level)) return std::nullopt;
    uint8_t low = from, high = max_level;  // high fits
    while (low < high) {
        auto middle = static_cast<uint8_t>((low + high) / 2);
        if (fits(middle))
            high = middle;
        else
            low = static_cast<uint8_t>(middle + 1);
    }
    return BlendSetting{true, high, period};
}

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
                             std::span<const uint8_t> exact, uint32_t radius, const ScreenColours& colours,
                             CountingCoder& coder) {
    FitChoice choice;
    choice.stream_length = coder.code(reference, distance.data(), radius * radius, exact, &choice.pixels);
    choice.psnr = screen_psnr(reference, choice.pixels, colours);
    choice.what = "matched near colours (up to " + std::to_string(radius) + " apart) in the compressor";
    return choice;
}

// The smallest radius whose matching fits, by halving over the radius.
std::optional<FitChoice> least_near_colour_matching(std::span<const uint8_t> reference,
                                                    const ScreenColours& colours, std::span<const uint8_t> exact,
                                                    uint32_t stream_limit, CountingCoder& coder) {
    std::vector<uint32_t> distance = distance_table(colours);
    FitChoice widest = near_colour_choice(reference, distance, exact, widest_radius, colours, coder);
    if (widest.stream_length > stream_limit) return std::nullopt;
    std::optional<FitChoice> fitting = std::move(widest);
    uint32_t low = 1, high = widest_radius;  // high fits
    while (low < high) {
        uint32_t middle = (low + high) / 2;
        FitChoice tried = near_colour_choice(reference, distance, exact, middle, colours, coder);
        if (tried.stream_length <= stream_limit) {
            high = middle;
            fitting = std::move(tried);
        } else {
            low = middle + 1;
        }
    }
    return fitting;
}

}  // namespace

ScreenColours screen_colours(const uint8_t* palette, bool mono) {
    ScreenColours colours{};
    auto eight_bit = [](unsigned level) { return static_cast<uint8_t>((level * 255 + 31) / 63); };
    for (unsigned i = 0; i < root_count; ++i) {
        const uint8_t* entry = palette + 3 * i;
        if (mono) {
            unsigned grey = std::min(63u, (77u * entry[0] + 151u * entry[1] + 28u * entry[2] + 128u) / 256u);
            colours[i] = {eight_bit(grey), eight_bit(grey), eight_bit(grey)};
        } else {
            colours[i] = {eight_bit(entry[0]), eight_bit(entry[1]), eight_bit(entry[2])};
        }
    }
    return colours;
}

uint32_t stream_length_of(std::span<const uint8_t> pixels) {
    CountingCoder coder;
    return coder.code(pixels, nullptr, 0, {}, nullptr);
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

std::vector<uint8_t> FitPicture::fed(BlendSetting blend) const {
    PixelFeed feed(settings, palette, highlight_colour, kept, blend);
    std::vector<uint8_t> pixels;
    pixels.reserve(raw_picture::frame_pixels);
    for (int pixel = feed.next_pixel(); pixel != PixelSource::end; pixel = feed.next_pixel())
        pixels.push_back(static_cast<uint8_t>(pixel));
    return pixels;
}

std::optional<FitChoice> least_blending_that_fits(const FitPicture& picture, std::span<const uint8_t> reference,
                                                  uint32_t stream_limit) {
    CountingCoder coder;
    BlendSetting given = BlendSetting::of(picture.settings);
    std::vector<BlendSetting> found;
    if (given.on) {
        if (auto level = least_level(picture, given.period, static_cast<uint8_t>(given.tolerance + 1), stream_limit,
                                     coder))
            found.push_back(*level);
    } else {
        for (uint16_t period : {plain_period, interlaced_period})
            if (auto level = least_level(picture, period, 0, stream_limit, coder)) found.push_back(*level);
    }
    if (found.empty()) return std::nullopt;
    uint8_t least = std::min_element(found.begin(), found.end(), [](const auto& a, const auto& b) {
                        return a.tolerance < b.tolerance;
                    })->tolerance;
    ScreenColours colours = screen_colours(picture.palette, picture.settings.mono);
    std::optional<FitChoice> best;
    for (BlendSetting blend : found) {
        if (blend.tolerance != least) continue;
        FitChoice choice;
        choice.pixels = picture.fed(blend);
        choice.stream_length = coder.code(choice.pixels, nullptr, 0, {}, nullptr);
        choice.psnr = screen_psnr(reference, choice.pixels, colours);
        choice.what = "blended with " + blend_name(blend);
        if (!best || choice.psnr > best->psnr) best = std::move(choice);
    }
    return best;
}

std::vector<uint8_t> mark_places(const FitPicture& picture, std::size_t count) {
    std::vector<uint8_t> exact(count, 0);
    if (picture.settings.no_mark) return exact;
    MarkPositions mark = place_mark(picture.settings.bottom_crop_offset);
    for (uint16_t i = 0; i < mark.count; ++i) {
        uint32_t position = mark.positions[i];
        if (position < picture.settings.top_crop_offset) continue;
        std::size_t index = position - picture.settings.top_crop_offset;
        if (index < count) exact[index] = 1;
    }
    return exact;
}

FitChoice match_near_colours(std::span<const uint8_t> reference, const ScreenColours& colours,
                             std::span<const uint8_t> exact, uint32_t threshold) {
    CountingCoder coder;
    std::vector<uint32_t> distance = distance_table(colours);
    FitChoice choice;
    choice.stream_length = coder.code(reference, distance.data(), threshold, exact, &choice.pixels);
    choice.psnr = screen_psnr(reference, choice.pixels, colours);
    return choice;
}

FitSearch search_fit(const FitPicture& picture, std::span<const uint8_t> reference, uint32_t stream_limit) {
    FitSearch search;
    search.baseline = least_blending_that_fits(picture, reference, stream_limit);
    ScreenColours colours = screen_colours(picture.palette, picture.settings.mono);
    std::vector<uint8_t> exact = mark_places(picture, reference.size());
    CountingCoder coder;
    auto matched = least_near_colour_matching(reference, colours, exact, stream_limit, coder);
    for (const auto* choice : {&search.baseline, &matched})
        if (*choice && (!search.best || (*choice)->psnr > search.best->psnr)) search.best = **choice;
    return search;
}

}  // namespace picture
