// Code page 437, the character set of every text the converter prints,
// mapped to Unicode so a host terminal shows box lines and accents.
#pragma once

#include <cstdint>
#include <string>

namespace dos {

// Unicode code point of a code-page-437 character 128-255.
char32_t cp437_high_to_unicode(uint8_t character);

// Appends one console character as the host terminal expects it: 0-127
// unchanged (control characters included), 128-255 as UTF-8.
void append_cp437_as_utf8(std::string& out, uint8_t character);

}  // namespace dos
