// Numbers in messages, written as the converter writes them: a comma every
// three digits.
#pragma once

#include <cstdint>
#include <string>

namespace unpack {

inline std::string grouped(uint64_t number) {
    std::string digits = std::to_string(number);
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
    return digits;
}

}  // namespace unpack
