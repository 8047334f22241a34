#include "tests/bootstrap/mlt_program.h"

#include <cstdio>
#include <random>
#include <stdexcept>

#include "text/bootstrap/bootstrap_block.h"

namespace bootstrap_test {

std::string encode_pairs(std::span<const uint8_t> program, std::size_t line_pairs) {
    const std::size_t bits = 8 * program.size();
    const std::size_t groups = bits / 13 + 1;
    std::string text;
    std::size_t in_line = 0;
    for (std::size_t group = 0; group < groups; ++group) {
        unsigned value = 0;
        for (std::size_t bit = 13 * group; bit < 13 * group + 13; ++bit) {
            unsigned b = bit < bits ? (program[bit / 8] >> (7 - bit % 8)) & 1u : 0u;
            value = value << 1 | b;
        }
        text += static_cast<char>(33 + value / 91);
        text += static_cast<char>(33 + value % 91);
        if (++in_line == line_pairs) {
            text += "\r\n";
            in_line = 0;
        }
    }
    text += '~';
    return text;
}

std::vector<uint8_t> mlt_program(std::span<const uint8_t> program, std::size_t line_pairs, std::string_view base_name,
                                 std::string_view after_marker) {
    if (program.size() > 0xFFFF) throw std::invalid_argument("program too long for the size field");
    std::vector<uint8_t> file(text::bootstrap_block, text::bootstrap_block + text::bootstrap_size);
    for (std::size_t i = 0; i < base_name.size() && i < text::bootstrap_name_field_size; ++i)
        file[text::bootstrap_name_field + i] = static_cast<uint8_t>(base_name[i]);
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(program.size()));
    for (std::size_t i = 0; i < text::bootstrap_size_field_size; ++i)
        file[text::bootstrap_size_field + i] = static_cast<uint8_t>(digits[i]);
    const std::string text = encode_pairs(program, line_pairs);
    file.insert(file.end(), text.begin(), text.end());
    file.insert(file.end(), after_marker.begin(), after_marker.end());
    return file;
}

std::vector<uint8_t> random_bytes(std::size_t count, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(generator());
    return bytes;
}

}  // namespace bootstrap_test
