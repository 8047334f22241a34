/*
 * Builds, on demand, the candidate lists behind NearestColour::find. A fine cell's candidates are
 * chosen from its coarse cell's candidates, which are chosen from all entries. Each list is packed
 * into one word as a start and count into a shared candidate array.
 */
#include "madegif/nearest_colour.h"

#include <algorithm>
#include <cstddef>

namespace madegif {

// Every cell starts unlisted: shift 4 gives 4,096 coarse cells, and shift 2 gives 262,144 fine
// ones.
CellLists::CellLists(int shift) : shift_(shift), bits_(8 - shift), lists_(std::size_t{1} << 3 * bits_, unlisted) {}

void CellLists::list(uint32_t cell, const uint8_t* entries, const uint8_t* entries_end, const uint8_t* palette) {
    const int side = 1 << shift_, mask = (1 << bits_) - 1;
    const int low[3] = {int(cell >> 2 * bits_) << shift_, int(cell >> bits_ & mask) << shift_,
                        int(cell & mask) << shift_};
    int bound = 3 * 255 * 255 + 1;
    int least[256];
    const auto count = static_cast<std::size_t>(entries_end - entries);
    for (std::size_t i = 0; i < count; ++i) {
        const uint8_t* colour = &palette[3 * entries[i]];
        int near = 0, far = 0;
        for (int c = 0; c < 3; ++c) {
            // Per channel, this is the gap to the cell's box (0 inside it) and to its farther
            // face. For the cell 16 to 31 and a value of 20, the gap is 0 and the farther face is
            // 11 away.
            const int below = low[c] - colour[c], above = colour[c] - (low[c] + side - 1);
            const int outside = std::max(std::max(below, above), 0);
            const int across = std::max(-below, -above);  // to the farther face
            near += outside * outside;
            far += across * across;
        }
        least[i] = near;
        bound = std::min(bound, far);
    }
    const auto start = static_cast<uint32_t>(candidates_.size());
    for (std::size_t i = 0; i < count; ++i)
        if (least[i] <= bound) candidates_.push_back(entries[i]);
    // The count, 1 to 256, takes the 9 low bits, and the start fills the rest.
    lists_[cell] = start << count_bits | (static_cast<uint32_t>(candidates_.size()) - start);
}

NearestColour::NearestColour(const uint8_t* palette, unsigned colours) : palette_(palette) {
    for (unsigned entry = 0; entry < colours; ++entry) all_.push_back(static_cast<uint8_t>(entry));
}

void NearestColour::list_fine(int r, int g, int b, uint32_t cell) {
    const uint32_t around = coarse_.cell_of(r, g, b);
    if (!coarse_.listed(around)) coarse_.list(around, all_.data(), all_.data() + all_.size(), palette_);
    // A fine cell lies inside its coarse cell, so every entry that can be nearest in it is among
    // the coarse candidates.
    fine_.list(cell, coarse_.begin(around), coarse_.end(around), palette_);
}

}  // namespace madegif
