// The helpers of formats/: each byte-order helper reads and writes the
// order its name says, the picture formats are known by their first bytes,
// the DAC levels come out as a VGA shows them, and the Exif orientation is
// read from what a file holds, however it lies.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/byte_order.h"
#include "formats/exif.h"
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
        {"a compatible brand past the box's end",
         std::string("\0\0\0\x10", 4) + std::string("ftypisom\0\0\0\0heic", 16), Kind::unknown},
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

namespace exif_segments {

using Bytes = std::vector<uint8_t>;

struct Entry {
    uint16_t tag, type;
    uint32_t count, value;
};

// An APP1 segment's data: "Exif" 0 0, a TIFF header in `order` ("II" or
// "MM") pointing at IFD0 `ifd_offset` bytes in, then IFD0 with `entries`
// (its count taken from `claimed`, when given).
Bytes segment(const char* order, const std::vector<Entry>& entries, uint32_t ifd_offset = 8, int claimed = -1) {
    const bool low_first = order[0] == 'I';
    Bytes data = {'E', 'x', 'i', 'f', 0, 0};
    auto put = [&](uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) {
            const int shift = 8 * (low_first ? i : bytes - 1 - i);
            data.push_back(static_cast<uint8_t>(value >> shift));
        }
    };
    data.push_back(uint8_t(order[0]));
    data.push_back(uint8_t(order[1]));
    put(42, 2);
    put(ifd_offset, 4);
    put(claimed < 0 ? uint32_t(entries.size()) : uint32_t(claimed), 2);
    for (const Entry& e : entries) {
        put(e.tag, 2);
        put(e.type, 2);
        put(e.count, 4);
        if (e.type == 3)
            put(e.value, 2), put(0, 2);  // a SHORT stands in the first two bytes
        else
            put(e.value, 4);
    }
    put(0, 4);  // no next IFD
    return data;
}

const Entry make = {0x010F, 2, 6, 0x100}, model = {0x0110, 2, 11, 0x106};
Entry orientation(uint32_t value, uint16_t type = 3, uint32_t count = 1) { return {0x0112, type, count, value}; }

}  // namespace exif_segments

TEST(ExifOrientation, TheTagOfIfd0InEitherByteOrder) {
    using namespace exif_segments;
    for (int value = 1; value <= 8; ++value)
        for (const char* order : {"II", "MM"}) {
            const Bytes data = segment(order, {make, model, orientation(uint32_t(value))});
            EXPECT_EQ(int(exif::orientation_of_segment(data)), value) << order;
        }
    EXPECT_FALSE(exif::swaps_sides(exif::Orientation::upside_down));
    EXPECT_TRUE(exif::swaps_sides(exif::Orientation::transposed));
    EXPECT_TRUE(exif::swaps_sides(exif::Orientation::turned_left));
}

// What a file may claim: each reads as upright, and nothing is read past
// the data given (the sanitizer builds check that too).
TEST(ExifOrientation, AnythingUnreadableIsUpright) {
    using namespace exif_segments;
    const Bytes good = segment("MM", {make, orientation(6)});
    Bytes wrong_magic = good;
    wrong_magic[6 + 3] = 43;
    Bytes no_exif = good;
    no_exif[0] = 'X';
    Bytes mixed_order = good;
    mixed_order[6] = 'I';
    const struct {
        const char* label;
        Bytes data;
    } cases[] = {
        {"a value of 0", segment("II", {orientation(0)})},
        {"a value of 9", segment("MM", {orientation(9)})},
        {"a LONG, not a SHORT", segment("II", {orientation(6, 4)})},
        {"two values", segment("MM", {orientation(6, 3, 2)})},
        {"IFD0 past the end", segment("II", {orientation(6)}, 4000)},
        {"IFD0 at the largest offset", segment("MM", {orientation(6)}, 0xFFFFFFFF)},
        {"more entries claimed than held, none of them the tag", segment("II", {make, model}, 8, 60000)},
        {"the tag cut short", Bytes(good.begin(), good.end() - 4 - 6)},
        {"the TIFF header cut short", Bytes(good.begin(), good.begin() + 11)},
        {"a byte order of II and MM mixed", mixed_order},
        {"not 42", wrong_magic},
        {"no Exif signature", no_exif},
        {"nothing", Bytes{}},
    };
    ASSERT_EQ(exif::orientation_of_segment(good), exif::Orientation::turned_right);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(exif::orientation_of_segment(c.data), exif::Orientation::upright);
    }
}

TEST(ExifOrientation, FoundAmongTheSegmentsAtTheHeadOfAJpeg) {
    using namespace exif_segments;
    auto with_segment = [](Bytes head, uint8_t marker, const Bytes& data) {
        const std::size_t length = data.size() + 2;
        head.insert(head.end(), {0xFF, marker, uint8_t(length >> 8), uint8_t(length)});
        head.insert(head.end(), data.begin(), data.end());
        return head;
    };
    const Bytes start = {0xFF, 0xD8};
    const Bytes jfif = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
    const Bytes xmp = {'h', 't', 't', 'p', ':', '/', '/', 'n', 's', 0};
    const Bytes exif_data = segment("MM", {make, model, orientation(8)});
    const Bytes scan = {1, 1, 0, 0, 63, 0};

    const Bytes phone = with_segment(with_segment(with_segment(start, 0xE0, jfif), 0xE1, xmp), 0xE1, exif_data);
    EXPECT_EQ(exif::orientation_in_head(phone), exif::Orientation::turned_left) << "after JFIF and an XMP APP1";
    Bytes filled = with_segment(start, 0xE0, jfif);
    filled.insert(filled.end(), {0xFF, 0xFF});  // fill bytes before the next marker
    filled = with_segment(filled, 0xE1, exif_data);
    EXPECT_EQ(exif::orientation_in_head(filled), exif::Orientation::turned_left) << "fill bytes";

    // The head read may end inside the segment: the tag counts when held.
    const std::size_t tag_end = phone.size() - exif_data.size() + 6 + 8 + 2 + 3 * 12;
    EXPECT_EQ(exif::orientation_in_head({phone.data(), tag_end}), exif::Orientation::turned_left);
    EXPECT_EQ(exif::orientation_in_head({phone.data(), tag_end - 1}), exif::Orientation::upright);

    const Bytes after_scan = with_segment(with_segment(start, 0xDA, scan), 0xE1, exif_data);
    EXPECT_EQ(exif::orientation_in_head(after_scan), exif::Orientation::upright) << "behind the first scan";
    Bytes short_length = with_segment(start, 0xE0, jfif);
    short_length[5] = 1;  // a length below its own two bytes
    short_length = with_segment(short_length, 0xE1, exif_data);
    EXPECT_EQ(exif::orientation_in_head(short_length), exif::Orientation::upright);
    Bytes no_start = phone;
    no_start[1] = 0xD9;
    EXPECT_EQ(exif::orientation_in_head(no_start), exif::Orientation::upright);
}
