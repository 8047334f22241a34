// The printable encoding: 13 bits of the program in each pair of characters
// from the 91-character alphabet '!'..'{'.
#include "text/mlt.h"
#include "text/mlt_layout.h"

namespace text {

namespace {
constexpr uint32_t group_mask = (1u << group_bits) - 1;
constexpr uint8_t cr = 13;
constexpr uint8_t lf = 10;
}  // namespace

uint16_t encode_text(const uint8_t* program, uint16_t n, uint16_t line_width, uint8_t* out, uint16_t& line_counter) {
    const uint32_t groups = group_count(n);
    // Bits not yet used, most significant first; at most 7 wait between
    // groups, so 20 bits are the most it ever holds.
    uint32_t pending = 0;
    unsigned pending_bits = 0;
    uint16_t next_byte = 0;
    uint32_t length = 0;
    uint16_t pairs_in_line = 0;

    for (uint32_t group = 0; group < groups; ++group) {
        while (pending_bits < group_bits) {
            // Bits beyond the program are padding: zero.
            uint8_t byte = next_byte < n ? program[next_byte] : 0;
            ++next_byte;
            pending = (pending << 8) | byte;
            pending_bits += 8;
        }
        pending_bits -= group_bits;
        uint32_t value = (pending >> pending_bits) & group_mask;
        pending &= (1u << pending_bits) - 1;

        out[length++] = static_cast<uint8_t>(alphabet_first + value / alphabet_size);
        out[length++] = static_cast<uint8_t>(alphabet_first + value % alphabet_size);
        if (++pairs_in_line == line_width) {
            out[length++] = cr;
            out[length++] = lf;
            ++line_counter;
            pairs_in_line = 0;
        }
    }
    out[length++] = end_marker;
    return static_cast<uint16_t>(length);
}

}  // namespace text
