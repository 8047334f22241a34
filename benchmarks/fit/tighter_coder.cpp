// The tighter coder: a table of the decoder's own making, strings chosen
// with one step of look-ahead, blocks ended where the bits are fewest.
#include "tighter_coder.h"

#include <algorithm>
#include <array>
#include <limits>

#include "picture/lzw_coder.h"

namespace fit_benchmark {
namespace {

using picture::clear_code;
using picture::end_code;
using picture::first_string_code;
constexpr uint32_t table_codes = picture::table_entries;
// After this many codes of a block the decoder's table holds 4,096 entries:
// the clear code must come next.
constexpr uint32_t most_codes_in_block = table_codes - first_string_code + 1;
constexpr std::size_t clear_step = 160;  // pixels between the places a clear code may go

// The width of the code a decoder reads while its next free code is this.
uint8_t width_at(uint32_t next_free) {
    return next_free < 512 ? 9 : next_free < 1024 ? 10 : next_free < 2048 ? 11 : 12;
}
// The k-th code after a clear code (k from 1), and the code after the k-th.
uint8_t width_of_code(uint32_t k) { return width_at(256 + k); }
uint8_t width_after(uint32_t k) { return width_at(257 + k); }

// Bits of a block of n codes with the clear or end code that closes it.
class BlockBits {
public:
    BlockBits() {
        for (uint32_t n = 1; n <= most_codes_in_block; ++n) codes_[n] = codes_[n - 1] + width_of_code(n);
    }
    uint64_t operator()(uint32_t n) const { return codes_[n] + width_after(n); }

private:
    std::array<uint64_t, most_codes_in_block + 1> codes_{};
};

// The table as the decoder builds it: one entry per code after the first of
// a block, the previous string and the first pixel of this one, counted
// even when that string is in the table already (the first code is kept).
class Table {
public:
    void reset() {
        slots_.fill(0);
        next_free_ = first_string_code;
    }
    bool full() const { return next_free_ >= table_codes; }
    uint16_t child(uint16_t prefix, uint8_t pixel) const {
        const uint32_t key = uint32_t{prefix} << 8 | pixel;
        for (uint32_t at = home(key);; at = (at + 1) % slot_count) {
            if (slots_[at] == 0) return 0;
            if (slots_[at] >> 12 == key) return static_cast<uint16_t>(slots_[at] & 0xFFF);
        }
    }
    void add(uint16_t prefix, uint8_t pixel) {
        if (full()) return;
        const uint32_t code = next_free_++;
        const uint32_t key = uint32_t{prefix} << 8 | pixel;
        uint32_t at = home(key);
        for (; slots_[at] != 0; at = (at + 1) % slot_count)
            if (slots_[at] >> 12 == key) return;
        slots_[at] = key << 12 | code;
    }

private:
    static constexpr uint32_t slot_count = 8192;
    static uint32_t home(uint32_t key) { return (key * 2654435761u) >> 19; }
    std::array<uint32_t, slot_count> slots_{};
    uint32_t next_free_ = first_string_code;
};

using Path = std::array<uint16_t, table_codes + 1>;  // path[l]: the code of the first l pixels

// The longest string in the table at `at`, its codes by length in `path`.
std::size_t longest_match(std::span<const uint8_t> pixels, std::size_t at, const Table& table, Path& path) {
    uint16_t code = pixels[at];
    path[1] = code;
    std::size_t length = 1;
    while (at + length < pixels.size()) {
        const uint16_t next = table.child(code, pixels[at + length]);
        if (next == 0) break;
        code = next;
        path[++length] = code;
    }
    return length;
}

// The longest string at `at` once the string ending there (`before`) has
// been written: the table then also holds `before` and the pixel at `at`.
std::size_t match_after(std::span<const uint8_t> pixels, std::size_t at, uint16_t before, const Table& table) {
    if (at >= pixels.size()) return 0;
    uint16_t code = pixels[at];
    std::size_t length = 1;
    while (at + length < pixels.size()) {
        const uint8_t pixel = pixels[at + length];
        const uint16_t next = table.child(code, pixel);
        if (next == 0) return length + (code == before && pixel == pixels[at] && !table.full());
        code = next;
        ++length;
    }
    return length;
}

// One block from `start`: strings until `cut` (the one that crosses it
// ends there), the picture's end or a full table. After each string,
// `on_string(end, count, code)`; it returns false to stop. The look-ahead
// sees past `cut`, so a block cut short parses as the same block run on.
template <class OnString>
void parse_block(std::span<const uint8_t> pixels, std::size_t start, std::size_t cut, Table& table,
                 OnString&& on_string) {
    table.reset();
    Path path;
    int previous = -1;
    uint32_t count = 0;
    for (std::size_t at = start; at < cut;) {
        if (previous >= 0) table.add(static_cast<uint16_t>(previous), pixels[at]);
        const std::size_t longest = longest_match(pixels, at, table, path);
        std::size_t take = longest;
        if (longest > 1 && at + longest < pixels.size()) {
            std::size_t reach = 0;
            for (std::size_t length = longest; length >= 1; --length) {
                const std::size_t both = length + match_after(pixels, at + length, path[length], table);
                if (both > reach) reach = both, take = length;
            }
        }
        take = std::min(take, cut - at);
        previous = path[take];
        at += take;
        if (!on_string(at, ++count, path[take])) return;
        if (count == most_codes_in_block) return;
    }
}

// How the least bits up to a clear code at a place were reached: a block
// from `from`, through a block ended by a full table at `through` when set.
struct Step {
    uint64_t bits = std::numeric_limits<uint64_t>::max();
    std::size_t from = 0;
    std::size_t through = 0;  // 0: one block
};

class BitWriter {
public:
    void put(uint32_t code, uint8_t width) {
        for (uint8_t bit = 0; bit < width; ++bit, ++position_) {
            if (position_ % 8 == 0) bytes_.push_back(0);
            if (code >> bit & 1) bytes_.back() |= static_cast<uint8_t>(1u << (position_ % 8));
        }
    }
    std::vector<uint8_t> bytes() && { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
    std::size_t position_ = 0;
};

}  // namespace

std::vector<uint8_t> tighter_stream(std::span<const uint8_t> pixels) {
    const std::size_t count = pixels.size();
    const BlockBits block_bits;
    Table table;
    // steps[g / clear_step]: a clear code at g; the last entry is the end.
    const std::size_t places = (count + clear_step - 1) / clear_step;
    std::vector<Step> steps(places + 1);
    steps[0].bits = picture::first_code_width;  // the first clear code
    auto reach = [&](std::size_t place, uint64_t bits, std::size_t from, std::size_t through) {
        if (bits < steps[place].bits) steps[place] = {bits, from, through};
    };
    for (std::size_t place = 0; place < places; ++place) {
        if (steps[place].bits == std::numeric_limits<uint64_t>::max()) continue;
        const std::size_t from = place * clear_step;
        uint64_t base = steps[place].bits;
        std::size_t block_start = from, through = 0;
        // Up to two blocks: the second when a full table ends the first.
        for (int block = 0; block < 2; ++block) {
            std::size_t end = block_start;
            uint32_t codes = 0;
            parse_block(pixels, block_start, count, table, [&](std::size_t string_end, uint32_t n, uint16_t) {
                // Every place this string reaches can end the block, the string cut short there.
                for (std::size_t next = end / clear_step + 1; next * clear_step <= string_end && next < places; ++next)
                    reach(next, base + block_bits(n), from, through);
                if (string_end == count) reach(places, base + block_bits(n), from, through);
                end = string_end;
                codes = n;
                return true;
            });
            if (end == count || codes < most_codes_in_block) break;
            base += block_bits(codes);
            block_start = through = end;
        }
    }

    // The places chosen, back from the end.
    std::vector<std::size_t> chosen{places};
    while (chosen.back() != 0) chosen.push_back(steps[chosen.back()].from / clear_step);
    std::reverse(chosen.begin(), chosen.end());

    BitWriter stream;
    stream.put(clear_code, picture::first_code_width);
    for (std::size_t i = 1; i < chosen.size(); ++i) {
        const Step& step = steps[chosen[i]];
        const std::size_t stop = chosen[i] == places ? count : chosen[i] * clear_step;
        std::size_t block_start = step.from;
        for (std::size_t block_end : {step.through, stop}) {
            if (block_end == 0) continue;
            uint32_t codes = 0;
            parse_block(pixels, block_start, block_end, table, [&](std::size_t, uint32_t n, uint16_t code) {
                stream.put(code, width_of_code(n));
                codes = n;
                return true;
            });
            const bool last = block_end == count;
            stream.put(last ? end_code : clear_code, width_after(codes));
            block_start = block_end;
        }
    }
    return std::move(stream).bytes();
}

}  // namespace fit_benchmark
