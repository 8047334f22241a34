// The printable encoding: 13 bits of the program in each pair of characters
// from the 91-character alphabet '!'..'{'.
#include "text/mlt.h"
#include "layout/mlt_layout.h"

namespace text {

namespace {
constexpr uint32_t group_mask = (1u << group_bits) - 1;
constexpr uint8_t cr = 13;
constexpr uint8_t lf = 10;

// The program's 13-bit groups in order, most significant bit first; bits
// beyond the program are padding: zero.
class GroupReader {
public:
    GroupReader(const uint8_t* program, uint16_t n) : program_(program), n_(n) {}

    uint32_t next() {
        while (pending_bits_ < group_bits) {
            uint8_t byte = next_byte_ < n_ ? program_[next_byte_] : 0;
            ++next_byte_;
            pending_ = (pending_ << 8) | byte;
            pending_bits_ += 8;
        }
        pending_bits_ -= group_bits;
        uint32_t value = (pending_ >> pending_bits_) & group_mask;
        pending_ &= (1u << pending_bits_) - 1;
        return value;
    }

private:
    const uint8_t* program_;
    uint16_t n_;
    // Bits not yet used; at most 7 wait between groups, so 20 bits are the
    // most it ever holds.
    uint32_t pending_ = 0;
    unsigned pending_bits_ = 0;
    uint16_t next_byte_ = 0;
};
}  // namespace

uint16_t encode_text(const uint8_t* program, uint16_t n, uint16_t line_width, uint8_t* out, uint16_t& line_counter) {
    const uint32_t groups = group_count(n);
    GroupReader reader(program, n);
    uint32_t length = 0;
    uint16_t pairs_in_line = 0;

    for (uint32_t group = 0; group < groups; ++group) {
        uint32_t value = reader.next();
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

uint16_t mlt_check_value(const uint8_t* program, uint16_t n) {
    const uint32_t groups = group_count(n);
    GroupReader reader(program, n);
    uint32_t sum = n;
    for (uint32_t group = 0; group < groups; ++group) sum += reader.next();
    return static_cast<uint16_t>((check_modulus - sum % check_modulus) % check_modulus);
}

}  // namespace text
