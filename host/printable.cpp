#include "host/printable.h"

#include <cstdint>

namespace host {

namespace {

void escape(std::string& out, uint8_t byte) {
    constexpr char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0x0F];
}

// The length of the well-formed UTF-8 character of two to four bytes at
// the start of `text` (no overlong forms, no surrogates, at most U+10FFFF),
// its code point in `code`; 0 when there is none.
std::size_t utf8_length(std::string_view text, uint32_t& code) {
    const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    const uint8_t lead = byte(0);
    std::size_t length = 0;
    uint32_t lowest = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        code = lead & 0x1Fu;
        lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        code = lead & 0x0Fu;
        lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        code = lead & 0x07u;
        lowest = 0x10000;
    } else {
        return 0;
    }
    if (text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
        code = (code << 6) | (byte(i) & 0x3Fu);
    }
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    while (!text.empty()) {
        const auto lead = static_cast<uint8_t>(text.front());
        std::size_t taken = 1;
        if (lead < 0x80) {
            if (lead < 0x20 || lead == 0x7F)
                escape(out, lead);
            else
                out += static_cast<char>(lead);
        } else {
            uint32_t code = 0;
            const std::size_t length = utf8_length(text, code);
            if (length == 0) {
                escape(out, lead);
            } else if (code <= 0x9F) {  // C1 controls: the terminal's CSI, OSC, ...
                for (std::size_t i = 0; i < length; ++i) escape(out, static_cast<uint8_t>(text[i]));
                taken = length;
            } else {
                out.append(text.substr(0, length));
                taken = length;
            }
        }
        text.remove_prefix(taken);
    }
    return out;
}

}  // namespace host
