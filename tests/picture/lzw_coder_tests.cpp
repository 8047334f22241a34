// The LZW coder: exact bytes for known inputs, code widths and clear codes
// seen by an independent reader, progress dots.
#include <gtest/gtest.h>

#include <algorithm>

#include "picture/lzw_coder.h"
#include "picture_fixture.h"

namespace {

using picture_test::decode_stream;
using picture_test::VectorSource;

struct Compressed {
    std::vector<uint8_t> stream;
    uint32_t length;
    std::string console;
};

Compressed compress(const std::vector<uint8_t>& pixels) {
    dos::FakeDos dos;
    run::Run run(dos);
    run.buffer_a = dos.allocate(run::work_buffer_paragraphs);
    run.buffer_b = dos.allocate(run::work_buffer_paragraphs);
    VectorSource source(pixels);
    uint32_t length = picture::compress_picture(run, source);
    std::size_t kept = std::min<std::size_t>(length, run::work_buffer_size);
    return {std::vector<uint8_t>(run.buffer_b, run.buffer_b + kept), length, dos.console()};
}

TEST(LzwCoder, WorkedExamplesGiveTheirExactBytes) {
    EXPECT_EQ(compress({7, 7, 7, 7}).stream, (std::vector<uint8_t>{0x00, 0x0F, 0x08, 0x3C, 0x10, 0x10}));
    EXPECT_EQ(compress({65, 66, 65, 66, 65, 66, 65}).stream,
              (std::vector<uint8_t>{0x00, 0x83, 0x08, 0x11, 0x48, 0x30, 0x20}));
}

TEST(LzwCoder, SinglePixelGivesClearPixelEnd) {
    auto result = compress({200});
    auto decoded = decode_stream(result.stream);
    ASSERT_TRUE(decoded.fault.empty()) << decoded.fault;
    EXPECT_EQ(decoded.pixels, std::vector<uint8_t>{200});
    EXPECT_EQ(result.length, 4u);  // 27 bits
}

// A source that fails the test when asked again after it reported the end.
class CountingSource : public picture::PixelSource {
public:
    explicit CountingSource(std::size_t count) : left_(count) {}
    int next_pixel() override {
        EXPECT_FALSE(ended_) << "asked for a pixel after the end";
        if (left_ == 0) {
            ended_ = true;
            return end;
        }
        --left_;
        return 9;
    }

private:
    std::size_t left_;
    bool ended_ = false;
};

TEST(LzwCoder, NeverAsksAgainAfterTheEnd) {
    for (std::size_t count : {0u, 1u, 2u, 1000u}) {
        dos::FakeDos dos;
        run::Run run(dos);
        run.buffer_a = dos.allocate(run::work_buffer_paragraphs);
        run.buffer_b = dos.allocate(run::work_buffer_paragraphs);
        CountingSource source(count);
        picture::compress_picture(run, source);
    }
}

TEST(LzwCoder, SingleColourScreenGives418BytesWithinTenBitCodes) {
    std::vector<uint8_t> pixels(64000, 42);
    auto result = compress(pixels);
    EXPECT_EQ(result.length, 418u);
    auto decoded = decode_stream(result.stream);
    ASSERT_TRUE(decoded.fault.empty()) << decoded.fault;
    EXPECT_EQ(decoded.pixels, pixels);
    auto widest =
        std::max_element(decoded.codes.begin(), decoded.codes.end(), [](auto a, auto b) { return a.width < b.width; });
    EXPECT_EQ(widest->width, 10);
    EXPECT_EQ(result.console, ".");
}

TEST(LzwCoder, NoiseFillsTheTableClearsAt12BitsAndRoundTrips) {
    // 256-colour noise over 125 rows: about 54 KB of stream.
    auto pixels = picture_test::noise_pixels(40000, 1);
    auto result = compress(pixels);
    ASSERT_LE(result.length, run::work_buffer_size);
    auto decoded = decode_stream(result.stream);
    ASSERT_TRUE(decoded.fault.empty()) << decoded.fault;
    EXPECT_EQ(decoded.pixels, pixels);
    EXPECT_EQ(decoded.bytes_used, result.length);
    EXPECT_TRUE(decoded.padding_zero);

    // Every clear code after the first is 12 bits wide, follows a 12-bit
    // code, and is followed by 9-bit codes.
    int clears = 0;
    for (std::size_t i = 1; i < decoded.codes.size(); ++i) {
        if (decoded.codes[i].code != picture::clear_code) continue;
        ++clears;
        EXPECT_EQ(decoded.codes[i].width, 12);
        EXPECT_EQ(decoded.codes[i - 1].width, 12);
        ASSERT_LT(i + 2, decoded.codes.size());
        EXPECT_EQ(decoded.codes[i + 1].width, 9);
        EXPECT_EQ(decoded.codes[i + 2].width, 9);
    }
    EXPECT_GE(clears, 2);
    // A clear code comes exactly when the table is full: right behind the
    // code with which the reader makes entry 4,095, the 3,839th after a clear.
    std::size_t previous_clear = 0;
    for (std::size_t i = 1; i < decoded.codes.size(); ++i) {
        if (decoded.codes[i].code != picture::clear_code) continue;
        EXPECT_EQ(i - previous_clear - 1, 3839u) << "codes between the clears at " << previous_clear << " and " << i;
        previous_clear = i;
    }
    EXPECT_EQ(result.length, 54700u);  // this picture's stream, byte for byte as long
    // Widths only step up by one until a clear brings them back to 9.
    for (std::size_t i = 1; i < decoded.codes.size(); ++i) {
        int step = decoded.codes[i].width - decoded.codes[i - 1].width;
        EXPECT_TRUE(step == 0 || step == 1 || (step < 0 && decoded.codes[i - 1].code == picture::clear_code))
            << "code " << i;
    }
}

TEST(LzwCoder, StreamsOfManyShapesRoundTrip) {
    // Lengths around the staging buffer's flush point and the width changes.
    for (std::size_t count : {2u, 3u, 255u, 256u, 257u, 511u, 512u, 513u, 1400u, 2000u, 5000u, 20000u}) {
        for (uint32_t seed : {1u, 2u}) {
            auto pixels = picture_test::noise_pixels(count, seed);
            for (auto& p : pixels) p &= static_cast<uint8_t>(seed == 1 ? 0xFF : 0x03);  // noise and few colours
            auto result = compress(pixels);
            auto decoded = decode_stream(result.stream);
            ASSERT_TRUE(decoded.fault.empty()) << decoded.fault << " at " << count;
            EXPECT_EQ(decoded.pixels, pixels) << count;
            EXPECT_EQ(decoded.bytes_used, result.length) << count;
            EXPECT_TRUE(decoded.padding_zero) << count;
        }
    }
}

TEST(LzwCoder, StreamEndingOnAByteBoundaryHasNoExtraByte) {
    // Six different pixels: clear, six codes, end, all 9 bits: 72 bits.
    auto result = compress({1, 2, 3, 4, 5, 6});
    EXPECT_EQ(result.length, 9u);
    auto decoded = decode_stream(result.stream);
    EXPECT_EQ(decoded.bytes_used, 9u);
    EXPECT_EQ(decoded.pixels, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST(LzwCoder, ProgressShowsOneDotPerFlushAndAMarkAfterThe51st) {
    auto result = compress(picture_test::noise_pixels(64000, 3));
    const std::string& line = result.console;
    auto dots = static_cast<std::size_t>(std::count(line.begin(), line.end(), '.'));
    ASSERT_GT(dots, 51u);
    EXPECT_EQ(line.find('<'), 51u);
    EXPECT_EQ(std::count(line.begin(), line.end(), '<'), 1);
    EXPECT_EQ(line.size(), dots + 1);
    // Every flush but the last moves 1,020 or 1,021 bytes.
    EXPECT_GE(result.length, 1020 * (dots - 1) + 1);
    EXPECT_LE(result.length, 1021 * (dots - 1) + 1021);
}

TEST(LzwCoder, StreamsBeyondTheBufferAreCountedInFull) {
    // Noise over 90,000 pixels gives well over 64 KB of stream.
    auto pixels = picture_test::noise_pixels(90000, 4);
    dos::FakeDos dos;
    run::Run run(dos);
    run.buffer_a = dos.allocate(run::work_buffer_paragraphs);
    run.buffer_b = dos.allocate(run::work_buffer_paragraphs);
    VectorSource source(pixels);
    uint32_t length = picture::compress_picture(run, source);
    EXPECT_GT(length, run::work_buffer_size);
    // The kept part is the stream's true beginning: a stream of the first
    // 40,000 pixels agrees with it up to its last few codes.
    auto prefix = compress(std::vector<uint8_t>(pixels.begin(), pixels.begin() + 40000));
    std::size_t agreed = prefix.stream.size() - 8;
    EXPECT_TRUE(std::equal(prefix.stream.begin(), prefix.stream.begin() + agreed, run.buffer_b));
}

}  // namespace
