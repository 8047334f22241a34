#include "tests/bootstrap/mlt_program.h"

#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>

#include "text/bootstrap/bootstrap_block.h"

namespace bootstrap_test {

namespace {

// The 13-bit groups of the program, padding bits zero.
std::vector<unsigned> group_values(std::span<const uint8_t> program) {
    const std::size_t bits = 8 * program.size();
    const std::size_t groups = bits / 13 + 1;
    std::vector<unsigned> values;
    for (std::size_t group = 0; group < groups; ++group) {
        unsigned value = 0;
        for (std::size_t bit = 13 * group; bit < 13 * group + 13; ++bit) {
            unsigned b = bit < bits ? (program[bit / 8] >> (7 - bit % 8)) & 1u : 0u;
            value = value << 1 | b;
        }
        values.push_back(value);
    }
    return values;
}

}  // namespace

unsigned check_value(std::span<const uint8_t> program) {
    unsigned sum = static_cast<unsigned>(program.size());
    for (unsigned value : group_values(program)) sum += value;
    return (8192 - sum % 8192) % 8192;
}

std::string encode_pairs(std::span<const uint8_t> program, std::size_t line_pairs) {
    std::string text;
    std::size_t in_line = 0;
    for (unsigned value : group_values(program)) {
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
    const unsigned check = check_value(program);
    file[text::bootstrap_check_field] = static_cast<uint8_t>(33 + check / 91);
    file[text::bootstrap_check_field + 1] = static_cast<uint8_t>(33 + check % 91);
    const std::string text = encode_pairs(program, line_pairs);
    file.insert(file.end(), text.begin(), text.end());
    file.insert(file.end(), after_marker.begin(), after_marker.end());
    return file;
}

const char* line_ends_name(LineEnds ends) {
    switch (ends) {
    case LineEnds::crlf: return "CrLf";
    case LineEnds::lf: return "Lf";
    case LineEnds::cr: return "Cr";
    case LineEnds::mixed: return "Mixed";
    }
    return "?";
}

std::vector<uint8_t> with_line_ends(const std::vector<uint8_t>& bytes, LineEnds ends) {
    std::vector<uint8_t> out;
    std::size_t line = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r' || i + 1 == bytes.size() || bytes[i + 1] != '\n') {
            out.push_back(bytes[i]);
            continue;
        }
        LineEnds here = ends == LineEnds::mixed ? every_line_end[line % 3] : ends;
        if (here != LineEnds::lf) out.push_back('\r');
        if (here != LineEnds::cr) out.push_back('\n');
        ++line;
        ++i;
    }
    return out;
}

namespace {

constexpr std::size_t text_start = 462;  // behind the seven block lines (CR LF)

// Offset of the first character of text line `line` (from 0).
std::size_t text_line(const std::vector<uint8_t>& mlt, std::size_t line) {
    std::size_t at = text_start;
    for (std::size_t l = 0; l < line; ++l)
        at = static_cast<std::size_t>(std::find(mlt.begin() + static_cast<std::ptrdiff_t>(at), mlt.end(), '\n') -
                                      mlt.begin()) +
             1;
    return at;
}

std::vector<uint8_t> change_text(std::vector<uint8_t> mlt, uint8_t to) {
    mlt[text_line(mlt, 2) + 11] = to;
    return mlt;
}

}  // namespace

const std::vector<Damage>& damages() {
    static const std::vector<Damage> list = {
        {"LostLine",
         [](std::vector<uint8_t> m) {
             m.erase(m.begin() + static_cast<std::ptrdiff_t>(text_line(m, 1)),
                     m.begin() + static_cast<std::ptrdiff_t>(text_line(m, 2)));
             return m;
         }},
        {"DoubledLine",
         [](std::vector<uint8_t> m) {
             const std::vector<uint8_t> line(m.begin() + static_cast<std::ptrdiff_t>(text_line(m, 1)),
                                             m.begin() + static_cast<std::ptrdiff_t>(text_line(m, 2)));
             m.insert(m.begin() + static_cast<std::ptrdiff_t>(text_line(m, 1)), line.begin(), line.end());
             return m;
         }},
        {"BarInsteadOfACharacter", [](std::vector<uint8_t> m) { return change_text(std::move(m), '|'); }},
        {"DelInsteadOfACharacter", [](std::vector<uint8_t> m) { return change_text(std::move(m), 0x7F); }},
        {"LatinLetterInsteadOfACharacter", [](std::vector<uint8_t> m) { return change_text(std::move(m), 0xE9); }},
        {"BlankInsteadOfACharacter", [](std::vector<uint8_t> m) { return change_text(std::move(m), ' '); }},
        {"OtherCharacterOfTheAlphabet",
         [](std::vector<uint8_t> m) {
             uint8_t& c = m[text_line(m, 2) + 11];
             c = c == '!' ? '"' : static_cast<uint8_t>(c - 1);
             return m;
         }},
        {"PairSwapped",
         [](std::vector<uint8_t> m) {
             // The first pair of line 3 whose characters differ.
             std::size_t at = text_line(m, 3);
             while (m[at] == m[at + 1]) at += 2;
             std::swap(m[at], m[at + 1]);
             return m;
         }},
        {"CutOffEnd",
         [](std::vector<uint8_t> m) {
             m.resize(text_line(m, 3) + 20);
             return m;
         }},
        {"SizeFieldOneMore",
         [](std::vector<uint8_t> m) {
             uint8_t& last = m[text::bootstrap_size_field + 3];
             last = last == '9' ? 'A' : last == 'F' ? '0' : static_cast<uint8_t>(last + 1);
             return m;
         }},
        {"CheckFieldChanged",
         [](std::vector<uint8_t> m) {
             uint8_t& c = m[text::bootstrap_check_field + 1];
             c = c == '!' ? '"' : static_cast<uint8_t>(c - 1);
             return m;
         }},
    };
    return list;
}

std::vector<uint8_t> random_bytes(std::size_t count, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(count);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(generator());
    return bytes;
}

}  // namespace bootstrap_test
