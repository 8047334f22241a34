// The two-pass quantizer: the histogram, the median cut, the inverse colour
// map and the mapping, step for step as the JPEG library takes them, so the
// integer arithmetic and the order of ties are the library's.
#include "children/jpegconv/quantizer.h"

#include <algorithm>

namespace jpegconv {

namespace {

// Distances in the colour cube are scaled so that green counts most.
constexpr int red_scale = 2, green_scale = 3, blue_scale = 1;

// The inverse colour map is filled a box of 4 x 8 x 4 cells at a time.
constexpr int box_red_log = 2, box_green_log = 3, box_blue_log = 2;
constexpr int box_red_cells = 1 << box_red_log, box_green_cells = 1 << box_green_log,
              box_blue_cells = 1 << box_blue_log;
constexpr int box_cells = box_red_cells * box_green_cells * box_blue_cells;

// The error limiter: errors pass unchanged up to 16, at half their size
// from 16 to 48, and stop at 32 beyond. Index: the error + 255, for errors
// of -255 to 255.
struct ErrorLimit {
    std::array<int16_t, 511> table{};
    constexpr ErrorLimit() {
        for (int in = 0; in <= 255; ++in) {
            const int out = in < 16 ? in : std::min((in + 16) >> 1, 32);
            table[std::size_t(255 + in)] = int16_t(out);
            table[std::size_t(255 - in)] = int16_t(-out);
        }
    }
};
constexpr ErrorLimit error_limit;

// Moves the bounds of one axis in to its first and last planes with pixels;
// a bound that meets the other stays where the search ended (the library's
// loops).
template <class PlaneUsed>
void shrink_axis(int& low, int& high, PlaneUsed used) {
    if (high > low)
        for (int i = low; i <= high; ++i)
            if (used(i)) {
                low = i;
                break;
            }
    if (high > low)
        for (int i = high; i >= low; --i)
            if (used(i)) {
                high = i;
                break;
            }
}

}  // namespace

struct TwoPassQuantizer::Box {
    // Bounds, inclusive, in cells.
    int red_min, red_max, green_min, green_max, blue_min, blue_max;
    int64_t volume;    // squared scaled diagonal: above 0 when the box can be split
    int64_t occupied;  // cells with pixels
};

TwoPassQuantizer::TwoPassQuantizer() : cells_(std::size_t(red_cells) * green_cells * blue_cells, 0) {}

void TwoPassQuantizer::count(const uint8_t* rgb, std::size_t pixels) {
    uint16_t* cells = cells_.data();
    for (std::size_t i = 0; i < pixels; ++i, rgb += 3) {
        uint16_t& n = cells[cell_of(rgb[0], rgb[1], rgb[2])];
        if (n != UINT16_MAX) ++n;
    }
}

// Shrinks the box to the cells with pixels, then sets its volume and count.
void TwoPassQuantizer::shrink_box(Box& box) {
    int& r0 = box.red_min;
    int& r1 = box.red_max;
    int& g0 = box.green_min;
    int& g1 = box.green_max;
    int& b0 = box.blue_min;
    int& b1 = box.blue_max;
    auto red_plane_used = [&](int r) {
        for (int g = g0; g <= g1; ++g)
            for (int b = b0; b <= b1; ++b)
                if (cell(r, g, b) != 0) return true;
        return false;
    };
    auto green_plane_used = [&](int g) {
        for (int r = r0; r <= r1; ++r)
            for (int b = b0; b <= b1; ++b)
                if (cell(r, g, b) != 0) return true;
        return false;
    };
    auto blue_plane_used = [&](int b) {
        for (int r = r0; r <= r1; ++r)
            for (int g = g0; g <= g1; ++g)
                if (cell(r, g, b) != 0) return true;
        return false;
    };
    shrink_axis(r0, r1, red_plane_used);
    shrink_axis(g0, g1, green_plane_used);
    shrink_axis(b0, b1, blue_plane_used);

    const int64_t red = int64_t((r1 - r0) << red_shift) * red_scale;
    const int64_t green = int64_t((g1 - g0) << green_shift) * green_scale;
    const int64_t blue = int64_t((b1 - b0) << blue_shift) * blue_scale;
    box.volume = red * red + green * green + blue * blue;
    int64_t occupied = 0;
    for (int r = r0; r <= r1; ++r)
        for (int g = g0; g <= g1; ++g)
            for (int b = b0; b <= b1; ++b)
                if (cell(r, g, b) != 0) ++occupied;
    box.occupied = occupied;
}

// Splits boxes until `wanted` exist or none can be split; answers how many.
int TwoPassQuantizer::cut_boxes(std::vector<Box>& boxes, int wanted) {
    int count = 1;
    while (count < wanted) {
        // By population for the first half of the boxes, then by volume.
        Box* chosen = nullptr;
        if (count * 2 <= wanted) {
            int64_t most = 0;
            for (int i = 0; i < count; ++i)
                if (boxes[std::size_t(i)].occupied > most && boxes[std::size_t(i)].volume > 0) {
                    chosen = &boxes[std::size_t(i)];
                    most = chosen->occupied;
                }
        } else {
            int64_t most = 0;
            for (int i = 0; i < count; ++i)
                if (boxes[std::size_t(i)].volume > most) {
                    chosen = &boxes[std::size_t(i)];
                    most = chosen->volume;
                }
        }
        if (!chosen) break;
        Box& lower = *chosen;
        Box& upper = boxes[std::size_t(count)];
        upper = lower;
        // Across the longest scaled side; ties go to green, then red.
        const int red = ((lower.red_max - lower.red_min) << red_shift) * red_scale;
        const int green = ((lower.green_max - lower.green_min) << green_shift) * green_scale;
        const int blue = ((lower.blue_max - lower.blue_min) << blue_shift) * blue_scale;
        int side = 1;
        int longest = green;
        if (red > longest) {
            longest = red;
            side = 0;
        }
        if (blue > longest) side = 2;
        switch (side) {
        case 0:
            lower.red_max = (lower.red_max + lower.red_min) / 2;
            upper.red_min = lower.red_max + 1;
            break;
        case 1:
            lower.green_max = (lower.green_max + lower.green_min) / 2;
            upper.green_min = lower.green_max + 1;
            break;
        default:
            lower.blue_max = (lower.blue_max + lower.blue_min) / 2;
            upper.blue_min = lower.blue_max + 1;
            break;
        }
        shrink_box(lower);
        shrink_box(upper);
        ++count;
    }
    return count;
}

// The box's colour: the mean of its cells' centres weighted by their counts,
// rounded to nearest.
void TwoPassQuantizer::set_box_colour(const Box& box, int index) {
    int64_t total = 0, red_total = 0, green_total = 0, blue_total = 0;
    for (int r = box.red_min; r <= box.red_max; ++r)
        for (int g = box.green_min; g <= box.green_max; ++g)
            for (int b = box.blue_min; b <= box.blue_max; ++b) {
                const int64_t n = cell(r, g, b);
                if (n == 0) continue;
                total += n;
                red_total += ((r << red_shift) + ((1 << red_shift) >> 1)) * n;
                green_total += ((g << green_shift) + ((1 << green_shift) >> 1)) * n;
                blue_total += ((b << blue_shift) + ((1 << blue_shift) >> 1)) * n;
            }
    // A picture has pixels, so every box holds a counted cell: the first is
    // shrunk to the counted cells, and a cut (only of a box with some
    // length) leaves counted cells on both of its sides.
    // cppcheck-suppress zerodiv ; total > 0, as above
    const auto mean = [total](int64_t sum) { return uint8_t((sum + (total >> 1)) / total); };
    palette_[0][std::size_t(index)] = mean(red_total);
    palette_[1][std::size_t(index)] = mean(green_total);
    palette_[2][std::size_t(index)] = mean(blue_total);
}

int TwoPassQuantizer::choose_colours(int wanted) {
    wanted = std::clamp(wanted, fewest_colours, most_colours);
    std::vector<Box> boxes(static_cast<std::size_t>(wanted));
    boxes[0] = Box{0, red_cells - 1, 0, green_cells - 1, 0, blue_cells - 1, 0, 0};
    shrink_box(boxes[0]);
    colours_ = cut_boxes(boxes, wanted);
    for (int i = 0; i < colours_; ++i) set_box_colour(boxes[std::size_t(i)], i);
    return colours_;
}

void TwoPassQuantizer::use_colours(const std::array<uint8_t, 3>* colours, int count) {
    colours_ = std::clamp(count, 1, most_colours);
    for (int i = 0; i < colours_; ++i)
        for (std::size_t c = 0; c < 3; ++c) palette_[c][std::size_t(i)] = colours[i][c];
}

std::array<uint8_t, 3> TwoPassQuantizer::colour(int index) const {
    const auto i = std::size_t(index);
    return {palette_[0][i], palette_[1][i], palette_[2][i]};
}

void TwoPassQuantizer::fill_nearest_colours(int r, int g, int b) {
    // The box's first cell, and the centre of that cell and of its last.
    const int box_r = r >> box_red_log << box_red_log;
    const int box_g = g >> box_green_log << box_green_log;
    const int box_b = b >> box_blue_log << box_blue_log;
    const int min_r = (box_r << red_shift) + ((1 << red_shift) >> 1);
    const int min_g = (box_g << green_shift) + ((1 << green_shift) >> 1);
    const int min_b = (box_b << blue_shift) + ((1 << blue_shift) >> 1);
    const int max_r = min_r + ((box_red_cells - 1) << red_shift);
    const int max_g = min_g + ((box_green_cells - 1) << green_shift);
    const int max_b = min_b + ((box_blue_cells - 1) << blue_shift);

    // Candidates: the colours that can be nearest to some cell of the box,
    // those no farther from the box than the nearest farthest corner.
    // Distances from one side of the box to a colour along one axis: the
    // least (0 inside) and the greatest, to the far side; a colour inside
    // takes the side farther from it (its "<=" against the rounded-down
    // centre is the library's).
    int64_t least[most_colours];
    int64_t nearest_farthest = 0x7FFFFFFF;
    auto add_axis = [](int x, int low, int high, int scale, int64_t& near, int64_t& far) {
        int64_t to_near = 0, to_far;
        if (x < low) {
            to_near = int64_t(x - low) * scale;
            to_far = int64_t(x - high) * scale;
        } else if (x > high) {
            to_near = int64_t(x - high) * scale;
            to_far = int64_t(x - low) * scale;
        } else {
            to_far = int64_t(x <= ((low + high) >> 1) ? x - high : x - low) * scale;
        }
        near += to_near * to_near;
        far += to_far * to_far;
    };
    for (int i = 0; i < colours_; ++i) {
        int64_t near = 0, far = 0;
        add_axis(palette_[0][std::size_t(i)], min_r, max_r, red_scale, near, far);
        add_axis(palette_[1][std::size_t(i)], min_g, max_g, green_scale, near, far);
        add_axis(palette_[2][std::size_t(i)], min_b, max_b, blue_scale, near, far);
        least[i] = near;
        nearest_farthest = std::min(nearest_farthest, far);
    }

    // Each candidate's distance to every cell centre of the box, by steps.
    constexpr int step_r = (1 << red_shift) * red_scale;
    constexpr int step_g = (1 << green_shift) * green_scale;
    constexpr int step_b = (1 << blue_shift) * blue_scale;
    int64_t best_distance[box_cells];
    uint8_t best[box_cells];
    std::fill(std::begin(best_distance), std::end(best_distance), int64_t{0x7FFFFFFF});
    std::fill(std::begin(best), std::end(best), uint8_t{0});
    for (int i = 0; i < colours_; ++i) {
        if (least[i] > nearest_farthest) continue;
        int64_t inc_r = int64_t(min_r - palette_[0][std::size_t(i)]) * red_scale;
        int64_t inc_g = int64_t(min_g - palette_[1][std::size_t(i)]) * green_scale;
        int64_t inc_b = int64_t(min_b - palette_[2][std::size_t(i)]) * blue_scale;
        int64_t distance_r = inc_r * inc_r + inc_g * inc_g + inc_b * inc_b;
        inc_r = inc_r * (2 * step_r) + step_r * step_r;
        inc_g = inc_g * (2 * step_g) + step_g * step_g;
        inc_b = inc_b * (2 * step_b) + step_b * step_b;
        int at = 0;
        int64_t xr = inc_r;
        for (int cr = 0; cr < box_red_cells; ++cr) {
            int64_t distance_g = distance_r;
            int64_t xg = inc_g;
            for (int cg = 0; cg < box_green_cells; ++cg) {
                int64_t distance_b = distance_g;
                int64_t xb = inc_b;
                for (int cb = 0; cb < box_blue_cells; ++cb, ++at) {
                    if (distance_b < best_distance[at]) {
                        best_distance[at] = distance_b;
                        best[at] = uint8_t(i);
                    }
                    distance_b += xb;
                    xb += 2 * step_b * step_b;
                }
                distance_g += xg;
                xg += 2 * step_g * step_g;
            }
            distance_r += xr;
            xr += 2 * step_r * step_r;
        }
    }

    int at = 0;
    for (int cr = 0; cr < box_red_cells; ++cr)
        for (int cg = 0; cg < box_green_cells; ++cg)
            for (int cb = 0; cb < box_blue_cells; ++cb, ++at)
                nearest_[cell_index(box_r + cr, box_g + cg, box_b + cb)] = packed_colour(best[at]);
}

uint32_t TwoPassQuantizer::packed_colour(int index) const {
    const auto i = std::size_t(index);
    return uint32_t(index) | uint32_t(palette_[0][i]) << 8 | uint32_t(palette_[1][i]) << 16 |
           uint32_t(palette_[2][i]) << 24;
}

void TwoPassQuantizer::start_mapping(std::size_t width, bool dither) {
    unfilled_ = unfilled_entry();
    nearest_.assign(cells_.size(), unfilled_);
    width_ = width;
    dither_ = dither;
    right_to_left_ = false;
    errors_.assign((width + 2) * 3, 0);
}

void TwoPassQuantizer::map_row(const uint8_t* rgb, uint8_t* indices, const uint8_t* coded, GifWriter& writer) {
    if (!dither_) {
        map_row_plain(rgb, indices);
        if (coded) writer.put_pixels(coded, width_);
    } else if (right_to_left_) {
        map_row_dithered<-1>(rgb, indices, coded, writer);
    } else {
        map_row_dithered<1>(rgb, indices, coded, writer);
    }
    right_to_left_ = !right_to_left_;
}

void TwoPassQuantizer::map_row_plain(const uint8_t* rgb, uint8_t* indices) {
    for (std::size_t x = 0; x < width_; ++x, rgb += 3) {
        const std::size_t at = cell_of(rgb[0], rgb[1], rgb[2]);
        if (nearest_[at] == unfilled_)
            fill_nearest_colours(rgb[0] >> red_shift, rgb[1] >> green_shift, rgb[2] >> blue_shift);
        indices[x] = uint8_t(nearest_[at]);
    }
}

// One row of Floyd-Steinberg dithering in the direction `step` (+1: left to
// right). Each pixel takes 7/16 of the error of the pixel before it and the
// errors the row above left below it (3/16, 5/16, 1/16 of its neighbours').
// The cell's entry holds the nearest colour itself beside its index, so a
// pixel waits for one load, not two.
template <int step>
void TwoPassQuantizer::map_row_dithered(const uint8_t* __restrict rgb, uint8_t* __restrict indices,
                                        const uint8_t* coded, GifWriter& writer) {
    // `error` points at the entry of the pixel before the current one.
    int16_t* __restrict error = errors_.data();
    if (step < 0) {
        rgb += (width_ - 1) * 3;
        indices += width_ - 1;
        error += (width_ + 1) * 3;
    }
    // Pointer-wide values, so no step of the chain from one pixel's error
    // to the next widens an index.
    intptr_t cur0 = 0, cur1 = 0, cur2 = 0;
    intptr_t below0 = 0, below1 = 0, below2 = 0;
    intptr_t before0 = 0, before1 = 0, before2 = 0;
    const uint32_t* const nearest = nearest_.data();
    const uint32_t unfilled = unfilled_;  // a local: the stores through `indices` may alias a member
    const int16_t* const limit = error_limit.table.data() + 255;
    auto carried = [limit](intptr_t cur, intptr_t above, intptr_t sample) {
        const intptr_t value = limit[(cur + above + 8) >> 4] + sample;
        // cppcheck-suppress compareBoolExpressionWithInt ; misread: value is a number, clamped to 0..255
        return value < 0 ? 0 : value > 255 ? 255 : value;
    };
    GifWriter::Coding coding = writer.coding();
    for (std::size_t x = 0; x < width_; ++x) {
        if (coded) writer.put_pixel(coding, coded[x]);
        const intptr_t v0 = carried(cur0, error[3 * step + 0], rgb[0]);
        const intptr_t v1 = carried(cur1, error[3 * step + 1], rgb[1]);
        const intptr_t v2 = carried(cur2, error[3 * step + 2], rgb[2]);
        const std::size_t at = cell_of(int(v0), int(v1), int(v2));
        uint32_t entry = nearest[at];
        if (entry == unfilled) [[unlikely]] {
            fill_nearest_colours(int(v0 >> red_shift), int(v1 >> green_shift), int(v2 >> blue_shift));
            entry = nearest_[at];
        }
        *indices = uint8_t(entry);
        const intptr_t e0 = v0 - intptr_t((entry >> 8) & 0xFF);
        const intptr_t e1 = v1 - intptr_t((entry >> 16) & 0xFF);
        const intptr_t e2 = v2 - intptr_t(entry >> 24);
        error[0] = int16_t(before0 + e0 * 3);
        error[1] = int16_t(before1 + e1 * 3);
        error[2] = int16_t(before2 + e2 * 3);
        before0 = below0 + e0 * 5;
        before1 = below1 + e1 * 5;
        before2 = below2 + e2 * 5;
        below0 = e0;
        below1 = e1;
        below2 = e2;
        cur0 = e0 * 7;
        cur1 = e1 * 7;
        cur2 = e2 * 7;
        rgb += 3 * step;
        indices += step;
        error += 3 * step;
    }
    error[0] = int16_t(before0);
    error[1] = int16_t(before1);
    error[2] = int16_t(before2);
    writer.resume(coding);
}

}  // namespace jpegconv
