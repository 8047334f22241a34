// Console characters as the host terminal gets them.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "dos/cp437.h"

namespace {

// The C library's own code-page-437 converter, as an independent reference.
std::string reference_utf8(uint8_t character) {
    // Opens a converter for each call; if the C library has no CP437 table, iconv_open fails and
    // the empty result lets the caller skip the test.
    iconv_t convert = iconv_open("UTF-8", "CP437");
    // NOLINTNEXTLINE(performance-no-int-to-ptr): iconv_open's failure value
    if (convert == reinterpret_cast<iconv_t>(-1)) return {};
    char in[1] = {static_cast<char>(character)};
    // Eight bytes are more than the longest UTF-8 form of one character, which is four bytes.
    char out[8] = {};
    char* in_at = in;
    char* out_at = out;
    std::size_t in_left = 1, out_left = sizeof out;
    iconv(convert, &in_at, &in_left, &out_at, &out_left);
    iconv_close(convert);
    return std::string(out, static_cast<std::size_t>(out_at - out));
}

TEST(Cp437, HighHalfMatchesTheReferenceTable) {
    // One high character checks that a converter exists, so a C library without one skips the test
    // instead of failing all 128 comparisons below.
    if (reference_utf8(0xC9).empty()) GTEST_SKIP() << "no CP437 converter in this C library";
    for (int c = 0x80; c <= 0xFF; ++c) {
        std::string ours;
        dos::append_cp437_as_utf8(ours, static_cast<uint8_t>(c));
        EXPECT_EQ(ours, reference_utf8(static_cast<uint8_t>(c))) << "character " << c;
    }
}

TEST(Cp437, BoxCharactersAndControlCharacters) {
    std::string out;
    for (uint8_t c : {uint8_t{201}, uint8_t{205}, uint8_t{254}, uint8_t{'A'}, uint8_t{7}, uint8_t{13}, uint8_t{10},
                      uint8_t{0}, uint8_t{127}})
        dos::append_cp437_as_utf8(out, c);
    // Only the box bytes become multi-byte UTF-8 forms; the letter, BEL, CR, LF, NUL and 127 pass
    // through as the same single bytes.
    EXPECT_EQ(out, std::string("\u2554\u2550\u25A0A\a\r\n") + '\0' + '\x7F');
}

}  // namespace
