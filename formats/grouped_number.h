// Numbers as every program of ours prints them in messages: a comma before
// each group of three digits counted from the right ("134,217,728").
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace formats {

// The digits and commas of one number, made without allocating (for the
// carried programs' fixed message texts too).
struct GroupedNumber {
    char text[27] = {};  // 20 digits, 6 commas and the closing zero at most
    std::size_t size = 0;
    constexpr std::string_view view() const { return {text, size}; }
};

constexpr GroupedNumber grouped_number(uint64_t value) {
    char reversed[26] = {};
    std::size_t count = 0;
    unsigned digits = 0;
    do {
        if (digits > 0 && digits % 3 == 0) reversed[count++] = ',';
        reversed[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
        ++digits;
    } while (value != 0);
    GroupedNumber number;
    for (std::size_t i = 0; i < count; ++i) number.text[i] = reversed[count - 1 - i];
    number.size = count;
    return number;
}

inline std::string grouped(uint64_t value) { return std::string(grouped_number(value).view()); }

static_assert(grouped_number(0).view() == "0");
static_assert(grouped_number(999).view() == "999");
static_assert(grouped_number(1000).view() == "1,000");
static_assert(grouped_number(134217728).view() == "134,217,728");
static_assert(grouped_number(UINT64_MAX).view() == "18,446,744,073,709,551,615");

}  // namespace formats
