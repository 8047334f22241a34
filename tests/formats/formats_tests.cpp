// The helpers of formats/: each byte-order helper reads and writes the
// order its name says, the picture formats are known by their first bytes,
// and the DAC levels come out as a VGA shows them.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/byte_order.h"
#include "formats/image_head.h"
#include "formats/vga_dac.h"

namespace {

TEST(ByteOrder, EachHelperReadsAndWritesTheOrderItsNameSays) {
    const std::array<uint8_t, 6> bytes = {0xAA, 0x12, 0x34, 0x56, 0x78, 0xBB};
    EXPECT_EQ(formats::le16(bytes.data(), 1), 0x3412);
    EXPECT_EQ(formats::be16(bytes.data(), 1), 0x1234);
    EXPECT_EQ(formats::be32(bytes.data(), 1), 0x12345678u);
    EXPECT_EQ(formats::le32(bytes.data(), 1), 0x78563412u);

    std::array<uint8_t, 4> written = {0xEE, 0xEE, 0xEE, 0xEE};
    formats::put_le16(written.data(), 1, 0xC0DE);
    EXPECT_EQ(written, (std::array<uint8_t, 4>{0xEE, 0xDE, 0xC0, 0xEE}));
    formats::put_be16(written.data(), 1, 0xC0DE);
    EXPECT_EQ(written, (std::array<uint8_t, 4>{0xEE, 0xC0, 0xDE, 0xEE}));
    // Highest bits: no sign extension on the way in.
    const std::array<uint8_t, 4> high = {0xFF, 0xFE, 0xFD, 0xFC};
    EXPECT_EQ(formats::le16(high.data(), 0), 0xFEFF);
    EXPECT_EQ(formats::be32(high.data(), 0), 0xFFFEFDFCu);
    EXPECT_EQ(formats::le32(high.data(), 0), 0xFCFDFEFFu);
}

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST(ImageHead, EachFormatIsKnownByItsFirstBytesAndNearMissesAreNot) {
    using image_head::Kind;
    const std::string box = std::string("\0\0\0\x18", 4) + "ftyp";
    const std::string bmp_head = std::string("BM") + std::string(12, '\0');
    const struct {
        const char* what;
        std::string head;
        Kind kind;
    } cases[] = {
        {"WebP", std::string("RIFF\x10\0\0\0WEBPVP8L", 16), Kind::webp},
        {"a RIFF wave", std::string("RIFF\x10\0\0\0WAVEfmt ", 16), Kind::unknown},
        {"HEIC", box + "heic" + std::string(4, '\0') + "mif1heic", Kind::heif},
        {"AVIF", box + "avif" + std::string(4, '\0') + "mif1miaf", Kind::heif},
        {"a HEIF brand only among the compatible ones", box + "MA1B" + std::string(4, '\0') + "msf1iso8", Kind::heif},
        {"a compatible brand past the box's end", std::string("\0\0\0\x10", 4) + "ftypisom\0\0\0\0heic", Kind::unknown},
        {"an MP4 video", box + "isom" + std::string(4, '\0') + "isomiso2", Kind::unknown},
        {"TIFF, little-endian", std::string("II*\0\x08\0\0\0", 8), Kind::tiff},
        {"TIFF, big-endian", std::string("MM\0*\0\0\0\x08", 8), Kind::tiff},
        {"BigTIFF", std::string("II+\0\x08\0\0\0", 8), Kind::tiff},
        {"II with another number", std::string("II\x2b\x01", 4), Kind::unknown},
        {"BMP, Windows 3 header", bmp_head + std::string("\x28\0\0\0", 4), Kind::bmp},
        {"BMP, OS/2 1.x header", bmp_head + std::string("\x0c\0\0\0", 4), Kind::bmp},
        {"BMP, Windows 5 header", bmp_head + std::string("\x7c\0\0\0", 4), Kind::bmp},
        {"BM and no known header size", bmp_head + std::string("\x29\0\0\0", 4), Kind::unknown},
        {"BM alone", "BM", Kind::unknown},
        {"empty", "", Kind::unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> head = bytes_of(c.head);
        EXPECT_EQ(image_head::kind_of(head), c.kind);
    }
}

// The DAC's output is linear: level v shows v/63 of full brightness, what
// our DOSBox screenshots and the back-converter's tests compare against.
TEST(VgaDac, LevelsScaleLinearlyToEightBits) {
    for (unsigned level = 0; level < 64; ++level)
        EXPECT_EQ(vga_dac::to_8bit(static_cast<uint8_t>(level)), std::lround(level * 255.0 / 63.0)) << level;
    // Where copying the top bits down ((v << 2) | (v >> 4)) is a step off.
    EXPECT_EQ(vga_dac::to_8bit(15), 61);
    EXPECT_EQ(vga_dac::to_8bit(50), 202);
    EXPECT_EQ(vga_dac::to_8bit(63), 255);
}

TEST(VgaDac, TheTopTwoBitsOfAByteAreNotPartOfTheLevel) {
    for (unsigned level = 0; level < 64; ++level)
        for (unsigned top : {0x40u, 0x80u, 0xC0u})
            EXPECT_EQ(vga_dac::to_8bit(static_cast<uint8_t>(top | level)),
                      vga_dac::to_8bit(static_cast<uint8_t>(level)))
                << level << " with " << top;
}

TEST(VgaDac, GreyIsTheBiosWeightedSum) {
    struct Case {
        uint8_t red, green, blue, grey;
    };
    const Case cases[] = {
        {0, 0, 0, 0},     {63, 63, 63, 63},                 // the ends stay where they are
        {63, 0, 0, 19},   {0, 63, 0, 37},   {0, 0, 63, 7},  // 0.30, 0.59, 0.11 of 63, rounded
        {32, 32, 32, 32}, {10, 20, 30, 18},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vga_dac::grey(c.red, c.green, c.blue), c.grey)
            << int(c.red) << "," << int(c.green) << "," << int(c.blue);
}

}  // namespace
