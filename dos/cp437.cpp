/*
 * Converts between code page 437 and Unicode: bytes below 80h are the same in both, and the upper
 * half goes through one 128-entry table, read forward for output and searched for input. Output
 * builds the UTF-8 bytes by hand; input decodes UTF-8 strictly first.
 */
#include "dos/cp437.h"

#include <array>

namespace dos {

namespace {
// Characters 128-255 of code page 437.
constexpr std::array<char16_t, 128> high_half = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80h
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90h
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0h
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0h
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0h
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0h
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0h
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0h
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};
}  // namespace

// The index is the byte minus 80h, so 80h reads entry 0 and FFh entry 127.
char32_t cp437_high_to_unicode(uint8_t character) { return character < 0x80 ? character : high_half[character - 0x80]; }

void append_cp437_as_utf8(std::string& out, uint8_t character) {
    char32_t code = cp437_high_to_unicode(character);
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

std::optional<uint8_t> unicode_to_cp437(char32_t code) {
    if (code < 0x80) return static_cast<uint8_t>(code);
    // A linear search of the 128 entries; the first match wins.
    for (std::size_t i = 0; i < high_half.size(); ++i)
        if (high_half[i] == code) return static_cast<uint8_t>(0x80 + i);
    return std::nullopt;
}

std::optional<Utf8Character> decode_utf8(std::string_view text) {
    if (text.empty()) return std::nullopt;
    auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(0);
    if (lead < 0x80) return Utf8Character{lead, 1};
    // Bytes 80h-BFh continue a sequence and cannot lead one, so they get length 0 and are refused.
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || text.size() < length) return std::nullopt;
    // Keeps the lead byte's payload bits: mask 1Fh for two bytes, 0Fh for three, 07h for four.
    char32_t code = lead & (0x3F >> (length - 1));
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    constexpr char32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms (C0h 80h decodes to 0, below the two-byte minimum 80h), values past
    // 10FFFFh and UTF-16 surrogates.
    if (code < shortest[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    return Utf8Character{code, length};
}

std::optional<std::string> utf8_to_cp437(std::string_view text) {
    std::string out;
    while (!text.empty()) {
        auto character = decode_utf8(text);
        // An undecodable byte is copied as it is and decoding resumes at the next byte.
        if (!character) {
            out.push_back(text.front());
            text.remove_prefix(1);
            continue;
        }
        auto mapped = unicode_to_cp437(character->code);
        // One valid character without a code-page-437 place fails the whole text.
        if (!mapped) return std::nullopt;
        out.push_back(static_cast<char>(*mapped));
        text.remove_prefix(character->length);
    }
    return out;
}

std::string cp437_to_utf8(std::string_view text) {
    std::string out;
    for (char c : text) append_cp437_as_utf8(out, static_cast<uint8_t>(c));
    return out;
}

}  // namespace dos
