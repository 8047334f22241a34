// Assembles a small NASM source into a flat binary at test time, so machine
// tests can state their programs inline. Throws when NASM reports an error.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace test_machine {
std::vector<uint8_t> assemble(std::string_view source);
}  // namespace test_machine
