// The password of a picture program, compared the way its viewer compares
// it: key by key as a DOS keyboard delivers them, code page 437 bytes, then
// Enter (CR). A password typed at the host arrives as UTF-8 and is turned
// into those bytes first, so "é" typed here is the key 82h there.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "unpack/unpack.h"

namespace unpack {

struct DosKeys {
    std::vector<uint8_t> keys;  // code page 437 characters
    std::string error;          // why the text cannot be typed on DOS; empty when it can
    bool ok() const { return error.empty(); }
};

// The keys for text typed at the host (UTF-8). Characters outside code
// page 437, and bytes that are not UTF-8, have no key.
DosKeys dos_keys_from_utf8(std::string_view typed);

// True when these keys, then Enter, are the keys the program's viewer waits
// for (always true for a program without a password).
bool password_accepted(const ProgramFacts& facts, std::span<const uint8_t> keys);

}  // namespace unpack
