// The nearest entry of a palette to a colour, exactly and fast: what the
// remapping (remap.h) asks twice for every pixel of a large picture.
#pragma once

#include <cstdint>
#include <vector>

namespace madegif {

// Cells of the colour cube, `shift` bits of each channel dropped, each
// with its candidates: every palette entry that can be nearest to some
// colour in it. A cell is listed when first met.
class CellLists {
public:
    explicit CellLists(int shift);

    uint32_t cell_of(int r, int g, int b) const {
        return uint32_t(r >> shift_) << 2 * bits_ | uint32_t(g >> shift_) << bits_ | uint32_t(b >> shift_);
    }
    bool listed(uint32_t cell) const { return lists_[cell] != unlisted; }
    const uint8_t* begin(uint32_t cell) const { return &candidates_[lists_[cell] >> count_bits]; }
    const uint8_t* end(uint32_t cell) const { return begin(cell) + (lists_[cell] & count_mask); }

    // Lists, of `entries` (indexes into `palette`, 3 bytes an entry), those
    // whose least distance to the cell is at most the least greatest
    // distance to it of any of them: the nearest entry to a colour in the
    // cell is no farther than that.
    void list(uint32_t cell, const uint8_t* entries, const uint8_t* entries_end, const uint8_t* palette);

private:
    // A cell's list: where its candidates start, and how many (1 to 256).
    static constexpr int count_bits = 9;
    static constexpr uint32_t count_mask = (1u << count_bits) - 1;
    static constexpr uint32_t unlisted = ~uint32_t{0};

    int shift_, bits_;
    std::vector<uint32_t> lists_;
    std::vector<uint8_t> candidates_;
};

// The nearest palette entry to a colour: least squared distance in red,
// green and blue, the lowest index on a tie. A search looks only at the
// candidates of the colour's cell, 4 levels a side; those are found among
// the candidates of the coarser cell around it, 16 levels a side, which
// are found among all entries. One a thread: the lists grow as it works.
class NearestColour {
public:
    // `palette`: `colours` entries (1 to 256) of red, green, blue; it must
    // outlive the search.
    NearestColour(const uint8_t* palette, unsigned colours);

    // The entry, and its squared distance to the colour (channels 0 to 255).
    uint8_t find(int r, int g, int b, int& best_distance) {
        const uint32_t cell = fine_.cell_of(r, g, b);
        if (!fine_.listed(cell)) list_fine(r, g, b, cell);
        const uint8_t* candidate = fine_.begin(cell);
        const uint8_t* const end = fine_.end(cell);
        uint8_t best = *candidate;
        best_distance = distance(best, r, g, b);
        for (++candidate; candidate != end; ++candidate) {
            const int d = distance(*candidate, r, g, b);
            if (d < best_distance) {
                best_distance = d;
                best = *candidate;
            }
        }
        return best;
    }

    uint8_t find(int r, int g, int b) {
        int distance = 0;
        return find(r, g, b, distance);
    }

private:
    int distance(unsigned entry, int r, int g, int b) const {
        const uint8_t* colour = &palette_[3 * entry];
        const int dr = colour[0] - r, dg = colour[1] - g, db = colour[2] - b;
        return dr * dr + dg * dg + db * db;
    }

    void list_fine(int r, int g, int b, uint32_t cell);

    const uint8_t* palette_;
    std::vector<uint8_t> all_;
    CellLists coarse_{4}, fine_{2};
};

}  // namespace madegif
