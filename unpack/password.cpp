// Passwords typed at the host, turned into the keys a DOS keyboard gives.
#include "unpack/password.h"

#include <algorithm>
#include <optional>

#include "dos/cp437.h"

namespace unpack {
namespace {

// Enter gives CR, the last of a program's stored password keys.
constexpr uint8_t carriage_return = 0x0D;
constexpr char32_t first_high_character = 0x80;

// The next code point of UTF-8 text, or nothing when the bytes are not
// well-formed UTF-8 (overlong forms and surrogates included).
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& at) {
    // Example: "é" is C3 A9. The lead C3 gives length 2 and code 3, then (3 << 6) | 0x29 = 0xE9,
    // which is at least 0x80 and so accepted. The overlong C0 80 gives 0, below 0x80, and is
    // refused.
    auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
    uint8_t lead = byte(at);
    if (lead < 0x80) {
        ++at;
        return lead;
    }
    std::size_t length;
    char32_t code, smallest;
    // Leads F5 to F7 pass this test but decode above 0x10FFFF and are refused below; continuation
    // bytes and leads from F8 up have no form here.
    if ((lead & 0xE0) == 0xC0)
        length = 2, code = lead & 0x1F, smallest = 0x80;
    else if ((lead & 0xF0) == 0xE0)
        length = 3, code = lead & 0x0F, smallest = 0x800;
    else if ((lead & 0xF8) == 0xF0)
        length = 4, code = lead & 0x07, smallest = 0x10000;
    else
        return std::nullopt;
    // A sequence cut off by the end of the text is malformed.
    if (at + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
        code = (code << 6) | (byte(at + i) & 0x3F);
    }
    if (code < smallest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return std::nullopt;
    at += length;
    return code;
}

std::optional<uint8_t> cp437_character(char32_t code) {
    // Code points below 80h, control characters included, are their own key; higher ones need a
    // linear search of the 128 high code page 437 characters.
    if (code < first_high_character) return static_cast<uint8_t>(code);
    for (unsigned c = first_high_character; c <= 0xFF; ++c)
        if (dos::cp437_high_to_unicode(static_cast<uint8_t>(c)) == code) return static_cast<uint8_t>(c);
    return std::nullopt;
}

std::string code_point_name(char32_t code) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string name = "U+";
    // At least four hex digits: 0xE9 gives "U+00E9" and 0x1F600 gives "U+1F600".
    int places = code > 0xFFFFF ? 6 : code > 0xFFFF ? 5 : 4;
    for (int shift = 4 * (places - 1); shift >= 0; shift -= 4) name += digits[(code >> shift) & 0xF];
    return name;
}

}  // namespace

DosKeys dos_keys_from_utf8(std::string_view typed) {
    DosKeys result;
    // Conversion stops at the first bad character, with `error` set; empty text gives no keys and
    // no error.
    for (std::size_t at = 0; at < typed.size();) {
        std::size_t start = at;
        std::optional<char32_t> code = next_code_point(typed, at);
        if (!code) {
            result.error = "the password is not UTF-8 text";
            return result;
        }
        std::optional<uint8_t> key = cp437_character(*code);
        if (!key) {
            // The message quotes the character's own bytes as typed.
            result.error = "the password holds \"" + std::string(typed.substr(start, at - start)) + "\" (" +
                           code_point_name(*code) + "), which code page 437 lacks: no DOS keyboard types it";
            return result;
        }
        result.keys.push_back(*key);
    }
    return result;
}

bool password_accepted(const ProgramFacts& facts, std::span<const uint8_t> keys) {
    if (facts.password_keys.empty()) return true;
    // The stored keys must be the typed keys followed by CR. For "ab" they are 'a', 'b', 0Dh. The
    // size test comes first, so std::equal stays inside both ranges.
    return keys.size() + 1 == facts.password_keys.size() &&
           std::equal(keys.begin(), keys.end(), facts.password_keys.begin()) &&
           facts.password_keys.back() == carriage_return;
}

}  // namespace unpack
