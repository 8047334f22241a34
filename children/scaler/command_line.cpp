/*
 * Parses the words the converter passes to the scaling program into a CommandLine. Each option may
 * appear only once, and an option that needs a value must have one. -g and an input and an output
 * are required. The two sizes come together or not at all, and whether they were given sets
 * resize.
 */
#include "children/scaler/command_line.h"

#include <charconv>

namespace scaler {

namespace {

// The whole word must be decimal digits that fit in uint32_t and lie in 1..largest_side. For
// example "320" gives 320, while "320x", "0", "5000" and an empty word all give nothing.
std::optional<uint32_t> side_of(const std::string& word) {
    uint32_t value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc() || end != word.data() + word.size() || value == 0 || value > largest_side)
        return std::nullopt;
    return value;
}

bool is_size_option(const std::string& word, char axis) {
    // The word is exactly three characters: '-', the axis letter in upper or lower case (adding
    // 'a' - 'A' turns 'X' into 'x'), then any letter. So "-Xb" and "-ya" match, but "-X" does not.
    return word.size() == 3 && word[0] == '-' && (word[1] == axis || word[1] == axis + ('a' - 'A'));
}

}  // namespace

// Any letter at or before 'a' in char order, upper case included, gets the fastest setting.
madegif::QuantizeEffort effort_of_letter(char letter) {
    // "a" (no -q) fastest; each further -q one letter on: "b" balanced,
    // "c" and beyond the slowest search for the best palette.
    if (letter <= 'a') return {10};
    if (letter == 'b') return {4};
    return {1};
}

std::optional<CommandLine> parse_command_line(std::span<const std::string> words) {
    CommandLine line;
    bool gif = false, width_given = false, height_given = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        const bool has_value = i + 1 < words.size();
        // A repeated size option, or one that is the last word, skips its branch and falls to the
        // else, which refuses the whole line. Only -X's letter is kept; -Y's letter is ignored.
        if (is_size_option(word, 'X') && has_value && !width_given) {
            auto side = side_of(words[++i]);
            if (!side) return std::nullopt;
            line.width = *side;
            line.letter = word[2];
            width_given = true;
        } else if (is_size_option(word, 'Y') && has_value && !height_given) {
            auto side = side_of(words[++i]);
            if (!side) return std::nullopt;
            line.height = *side;
            height_given = true;
        } else if (word == "-g") {
            gif = true;
        } else if (word == "-o" && has_value && line.output.empty()) {
            line.output = words[++i];
        } else if (!word.empty() && word[0] != '-' && line.input.empty()) {
            line.input = word;
        } else {
            return std::nullopt;
        }
    }
    if (!gif || line.input.empty() || line.output.empty() || width_given != height_given) return std::nullopt;
    line.resize = width_given;
    return line;
}

}  // namespace scaler
