// Code page 437, the character set of every text the converter prints,
// mapped to Unicode so a host terminal shows box lines and accents.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dos {

// Unicode code point of a code-page-437 character 128-255.
char32_t cp437_high_to_unicode(uint8_t character);

// Appends one console character as the host terminal expects it: 0-127
// unchanged (control characters included), 128-255 as UTF-8.
void append_cp437_as_utf8(std::string& out, uint8_t character);

// The code-page-437 character of a Unicode code point, if the code page has
// one (0-127 map to themselves).
std::optional<uint8_t> unicode_to_cp437(char32_t code);

// One character decoded from UTF-8 at the front of `text`: its code point and
// how many bytes it took. Empty for a byte that does not start a valid,
// shortest-form sequence.
struct Utf8Character {
    char32_t code;
    std::size_t length;
};
std::optional<Utf8Character> decode_utf8(std::string_view text);

// Host text (UTF-8) as code-page-437 bytes. Bytes that are not valid UTF-8
// pass unchanged (the host may already speak a DOS code page); empty when a
// valid character has no place in code page 437.
std::optional<std::string> utf8_to_cp437(std::string_view text);

// Code-page-437 bytes as UTF-8, for host names.
std::string cp437_to_utf8(std::string_view text);

}  // namespace dos
