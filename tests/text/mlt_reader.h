// A reader of MLT encoded text for the tests, written from the decoding
// rule alone (no code shared with the encoder): skip CR and LF, take the
// characters two at a time up to '~', each pair gives 13 bits, most
// significant first.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace text_test {

struct DecodedText {
    std::vector<uint8_t> bytes;  // every whole byte of the bit stream
    std::vector<bool> bits;      // the bit stream itself
    std::size_t consumed = 0;    // characters up to and including '~'
};

// Empty when the text breaks the rule: a character outside '!'..'{' in a
// pair, a pair value above 8,191, a pair cut by '~', or no '~' at all.
inline std::optional<DecodedText> decode_mlt_text(std::string_view text) {
    DecodedText out;
    int pending = -1;  // first character of an open pair
    for (std::size_t i = 0; i < text.size(); ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') continue;
        if (c == '~') {
            if (pending >= 0) return std::nullopt;
            out.consumed = i + 1;
            for (std::size_t b = 0; b + 8 <= out.bits.size(); b += 8) {
                uint8_t byte = 0;
                for (std::size_t k = 0; k < 8; ++k) byte = static_cast<uint8_t>(byte << 1 | out.bits[b + k]);
                out.bytes.push_back(byte);
            }
            return out;
        }
        if (c < 33 || c > 123) return std::nullopt;
        if (pending < 0) {
            pending = c;
            continue;
        }
        int value = (pending - 33) * 91 + (c - 33);
        pending = -1;
        if (value > 8191) return std::nullopt;
        for (int k = 12; k >= 0; --k) out.bits.push_back((value >> k) & 1);
    }
    return std::nullopt;
}

}  // namespace text_test
