// The scaling program's command line, as the converter writes it:
//     -X<letter> W -Y<letter> H HSI-FILE.$$$ -g -o NAME    (scale and re-quantize)
//     HSI-FILE.$$$ -g -o NAME                              (no sizes: keep size and colours)
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "madegif/quantize.h"

namespace scaler {

struct CommandLine {
    bool resize = false;  // sizes given
    char letter = 'a';    // the letter behind -X: the quantizing effort
    uint32_t width = 0;
    uint32_t height = 0;
    std::string input;
    std::string output;
};

// The largest side we make (the converter asks for at most 320 x 200).
inline constexpr uint32_t largest_side = 4096;

// What the letter sets: libimagequant's effort.
madegif::QuantizeEffort effort_of_letter(char letter);

// Empty for a line of any other form.
std::optional<CommandLine> parse_command_line(std::span<const std::string> words);

}  // namespace scaler
