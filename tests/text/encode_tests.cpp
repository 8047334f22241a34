// The printable encoding: worked examples, size figures, round trips
// through an independent reader, and the shape of the text.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "mlt_reader.h"
#include "text/mlt.h"
#include "layout/mlt_layout.h"

namespace {

// Filler for the output buffer: any other value after the returned length is a byte written past
// the end.
constexpr uint8_t guard = 0xEE;

struct Encoded {
    std::string text;
    // What the encoder added to the counter, which starts at 8.
    uint16_t lines_added = 0;
};

// Encodes `program` from a buffer whose bytes behind the program are 0xFF,
// so that anything read past the end would show in the padding, and checks
// that nothing is written past the returned length.
Encoded encode(const std::vector<uint8_t>& program, uint16_t line_width) {
    std::vector<uint8_t> input(program);
    input.resize(program.size() + 16, 0xFF);
    // 70000 bytes is more than the longest text the tests expect, 64,353 bytes for 50,700 bytes at
    // width 32.
    std::vector<uint8_t> out(70000, guard);
    // A non-zero start shows that the encoder adds to the counter rather than setting it.
    uint16_t counter = 8;
    uint16_t length =
        text::encode_text(input.data(), static_cast<uint16_t>(program.size()), line_width, out.data(), counter);
    for (std::size_t i = length; i < out.size(); ++i) {
        if (out[i] != guard) {
            ADD_FAILURE() << "byte written at " << i << " behind the text's length " << length;
            break;
        }
    }
    return {std::string(out.begin(), out.begin() + length), static_cast<uint16_t>(counter - 8)};
}

std::vector<uint8_t> random_bytes(std::size_t n, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<uint8_t>(generator());
    return bytes;
}

// Full lines of exactly 2 x width alphabet characters, each with CR LF;
// a last line of fewer pairs, then '~' as the very last character.
void expect_shape(const std::string& text, uint16_t line_width) {
    ASSERT_FALSE(text.empty());
    ASSERT_EQ(text.back(), '~');
    std::size_t line_start = 0;
    for (;;) {
        // When no CR LF is left (npos), this is the last line, the one holding the end marker.
        std::size_t end = text.find("\r\n", line_start);
        std::string line = text.substr(line_start, end == std::string::npos ? std::string::npos : end - line_start);
        bool last = end == std::string::npos;
        if (last) {
            ASSERT_EQ(line.back(), '~');
            line.pop_back();
            // Fewer than a full line: when the pairs fill the last line, a CR LF follows and '~'
            // stands alone on the next line.
            EXPECT_LT(line.size(), 2u * line_width);
            EXPECT_EQ(line.size() % 2, 0u);
        } else {
            EXPECT_EQ(line.size(), 2u * line_width) << "line at " << line_start;
        }
        // '!' to '{' are 91 characters, the alphabet the pairs are drawn from.
        for (char c : line) ASSERT_TRUE(c >= '!' && c <= '{') << "character " << int(static_cast<unsigned char>(c));
        if (last) break;
        line_start = end + 2;
    }
}

// The text decodes back to the program, the padding bits are zero and the
// number of groups is floor(8n/13) + 1.
void expect_round_trip(const std::vector<uint8_t>& program, uint16_t line_width) {
    Encoded encoded = encode(program, line_width);
    expect_shape(encoded.text, line_width);
    auto decoded = text_test::decode_mlt_text(encoded.text);
    ASSERT_TRUE(decoded.has_value());
    ASSERT_EQ(decoded->consumed, encoded.text.size());
    // 13 bits per group. For example, n = 3 gives 24 bits, floor(24/13) + 1 = 2 groups and 26
    // bits, the last 2 of them padding.
    std::size_t groups = 8 * program.size() / 13 + 1;
    ASSERT_EQ(decoded->bits.size(), 13 * groups);
    ASSERT_GE(decoded->bytes.size(), program.size());
    ASSERT_TRUE(std::equal(program.begin(), program.end(), decoded->bytes.begin()))
        << "n = " << program.size() << ", width " << line_width;
    for (std::size_t bit = 8 * program.size(); bit < decoded->bits.size(); ++bit)
        ASSERT_FALSE(decoded->bits[bit]) << "padding bit " << bit << " for n = " << program.size();
    // One line end per full line of line_width groups: 6154 groups at width 32 give 192.
    EXPECT_EQ(encoded.lines_added, groups / line_width);
}

// No case reaches 32 pairs, so both widths must give the same text.
TEST(EncodeText, ReproducesTheWorkedExamples) {
    struct Case {
        std::vector<uint8_t> program;
        std::string text;
    };
    const std::vector<Case> cases = {
        {{0x00}, "!!~"},
        {{0x61, 0x62, 0x63}, "C7;o~"},
        {std::vector<uint8_t>(13, 0x00), std::string(18, '!') + "~"},
        // All ones: eight groups of 8,191, the largest value, then padding.
        {std::vector<uint8_t>(13, 0xFF), "{\"{\"{\"{\"{\"{\"{\"{\"!!~"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(encode(c.program, 32).text, c.text);
        EXPECT_EQ(encode(c.program, 36).text, c.text);
    }
}

TEST(EncodeText, MatchesTheSizeFiguresForBothLineWidths) {
    struct Case {
        uint16_t n;
        uint16_t width;
        std::size_t length;
        uint16_t lines_added;
        std::size_t last_line_pairs;
    };
    // Length is 2 × groups + 2 × line ends + 1. For n = 51, 408 bits give 32 groups: at width 32
    // that is one full line, CR LF and '~', 67 characters; at width 36 there is no line end, 65
    // characters.
    const Case cases[] = {
        {1, 32, 3, 0, 1},
        {1, 36, 3, 0, 1},
        {3, 32, 5, 0, 2},
        {3, 36, 5, 0, 2},
        {13, 32, 19, 0, 9},
        {13, 36, 19, 0, 9},
        {51, 32, 67, 1, 0},
        {51, 36, 65, 0, 32},
        {10000, 32, 12693, 192, 10},
        {10000, 36, 12649, 170, 34},
        {50700, 32, 64353, 975, 1},
        {50700, 36, 64135, 866, 25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n) + ", width " + std::to_string(c.width));
        // The seed equals n, so each case's program is fixed.
        Encoded encoded = encode(random_bytes(c.n, c.n), c.width);
        EXPECT_EQ(encoded.text.size(), c.length);
        EXPECT_EQ(encoded.lines_added, c.lines_added);
        std::size_t last_line = encoded.text.rfind("\r\n");
        std::size_t last_start = last_line == std::string::npos ? 0 : last_line + 2;
        // Characters between the last CR LF and the '~', halved.
        EXPECT_EQ((encoded.text.size() - 1 - last_start) / 2, c.last_line_pairs);
        EXPECT_EQ(text::encoded_length(c.n, c.width), c.length);
    }
}

TEST(EncodeText, EndMarkerStandsAloneWhenPairsFillTheLastLine) {
    Encoded encoded = encode(random_bytes(51, 7), 32);
    ASSERT_EQ(encoded.text.size(), 67u);
    // Offset 64 lies just after the 32 pairs that fill the first line.
    EXPECT_EQ(encoded.text.substr(64), "\r\n~");
}

TEST(EncodeText, DecodesBackEveryProgramLengthUpToThreeThousand) {
    std::vector<uint8_t> pool = random_bytes(3000, 1);
    for (std::size_t n = 1; n <= pool.size(); ++n) {
        std::vector<uint8_t> program(pool.begin(), pool.begin() + static_cast<std::ptrdiff_t>(n));
        expect_round_trip(program, 32);
        expect_round_trip(program, 36);
        // Stops at the first fatal failure rather than repeating it for thousands of lengths.
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(EncodeText, DecodesBackTheLargestProgram) {
    std::vector<uint8_t> program = random_bytes(text::mlt_size_limit, 2);
    expect_round_trip(program, 32);
    expect_round_trip(program, 36);
}

}  // namespace
