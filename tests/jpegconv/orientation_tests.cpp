// Photos whose Exif orientation says how to turn them, tagged by the
// distribution's Exif tool as cameras and phones tag them: the made GIF
// holds the picture as it is meant to be seen. Where the program quantizes,
// the GIF is the library's own two-pass quantizing of the turned picture;
// where the library gives the rows, they are turned as given; a picture
// with no tag, tag 1 or a tag that cannot be read gives the GIF it always
// gave.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "core_runs.h"
#include "gif_fixtures.h"
#include "jpeg_fixtures.h"

namespace {

using core_runs::convert;
using core_runs::Converted;
using core_runs::gif_rgb;
using jpeg_fixtures::Bytes;
using jpeg_fixtures::TempFolder;
using jpegconv::Outcome;

const char* byte_order(int orientation) { return orientation % 2 ? "II" : "MM"; }

// `jpeg` saved as `name` in `folder`, tagged with `orientation` (numbers
// in `order`), read back.
Bytes tagged(const TempFolder& folder, const std::string& name, const Bytes& jpeg, int orientation, bool phone = false,
             const char* order = nullptr) {
    jpeg_fixtures::write_file(folder.file(name), jpeg);
    jpeg_fixtures::tag_orientation(folder, name, orientation, order ? order : byte_order(orientation), phone);
    return jpeg_fixtures::read_file(folder.file(name));
}

gif_fixtures::Reference decoded_gif(const Converted& converted) {
    EXPECT_EQ(converted.outcome, Outcome::converted);
    auto gif = gif_fixtures::decode_with_giflib(converted.gif);
    EXPECT_TRUE(gif.ok) << gif.error;
    return gif;
}

// A picture seen 256 x 160 whose every 8 x 8 block has one colour of its
// own: more colours than a palette holds, so the dithering carries errors
// from pixel to pixel, and a JPEG of it (exact_rgb_jpeg) decodes exactly,
// turned or not.
constexpr int seen_width = 256, seen_height = 160;
Bytes block_picture() {
    Bytes rgb(std::size_t(3) * seen_width * seen_height);
    for (int y = 0; y < seen_height; ++y)
        for (int x = 0; x < seen_width; ++x) {
            const unsigned bx = unsigned(x / 8), by = unsigned(y / 8);
            uint8_t* pixel = &rgb[3 * (std::size_t(y) * seen_width + std::size_t(x))];
            pixel[0] = uint8_t(bx * 255 / 31);
            pixel[1] = uint8_t(by * 255 / 19);
            pixel[2] = uint8_t((bx * 2654435761u ^ by * 40503u) >> 7);
        }
    return rgb;
}

TEST(JpegOrientation, EveryOrientationIsTheLibrarysTwoPassQuantizingOfTheTurnedPicture) {
    TempFolder folder;
    const Bytes seen = block_picture();
    const Bytes upright = jpeg_fixtures::exact_rgb_jpeg(seen_width, seen_height, seen);
    ASSERT_TRUE(jpeg_fixtures::decode_plain(upright).pixels == seen) << "the fixture decodes exactly";
    std::vector<Bytes> jpegs;  // by orientation, from 1
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const bool swapped = orientation >= 5;
        const int width = swapped ? seen_height : seen_width, height = swapped ? seen_width : seen_height;
        const Bytes stored = jpeg_fixtures::stored_picture(seen, seen_width, seen_height, 3, orientation);
        jpegs.push_back(tagged(folder, "o" + std::to_string(orientation) + ".jpg",
                               jpeg_fixtures::exact_rgb_jpeg(width, height, stored), orientation));
        const auto plain = jpeg_fixtures::decode_plain(jpegs.back());
        ASSERT_EQ(plain.width, width);
        ASSERT_TRUE(plain.pixels == stored) << "the tagged fixture decodes exactly";
    }
    struct Setting {
        std::vector<std::string> options;
        int colours;
        bool dither;
    };
    const Setting settings[] = {{{}, 256, true}, {{"-colors", "64", "-dither", "none"}, 64, false}};
    for (const Setting& setting : settings) {
        const auto reference = jpeg_fixtures::decode_quantized(upright, setting.colours, setting.dither);
        ASSERT_TRUE(reference.ok) << reference.error;
        for (int orientation = 1; orientation <= 8; ++orientation) {
            SCOPED_TRACE("orientation " + std::to_string(orientation) +
                         (setting.options.empty() ? "" : " " + setting.options[0] + " " + setting.options[1]));
            const auto gif = decoded_gif(convert(jpegs[std::size_t(orientation - 1)], setting.options));
            ASSERT_EQ(gif.width, seen_width);
            ASSERT_EQ(gif.height, seen_height);
            EXPECT_TRUE(std::equal(reference.colormap.begin(), reference.colormap.end(), gif.palette.begin()))
                << "palette";
            EXPECT_TRUE(gif.images.at(0).pixels == reference.pixels) << "indices";
        }
    }
}

// With -onepass, -fast, -map or -maxmemory the library quantizes, and grey
// output needs no palette: the library's rows are turned as they are, so
// the GIF is the untagged one's turned (dithering included: its errors ran
// along the stored rows).
TEST(JpegOrientation, RowsTheLibraryGivesAreTurnedAsGiven) {
    TempFolder folder;
    const Bytes colour = jpeg_fixtures::make_jpeg(folder, "c.jpg", 227, 151, {"-quality", "90"});
    const Bytes grey = jpeg_fixtures::make_jpeg(folder, "g.jpg", 227, 151, {"-colorspace", "Gray"});
    const std::vector<jpegconv::Rgb> map = {{0, 0, 0}, {255, 0, 0}, {0, 160, 0}, {40, 40, 255}, {255, 255, 255}};
    struct Case {
        const char* label;
        const Bytes* jpeg;
        std::vector<std::string> options;
        std::vector<jpegconv::Rgb> map;
    };
    const Case cases[] = {
        {"-onepass", &colour, {"-onepass"}, {}},
        {"-onepass -dither none -colors 27", &colour, {"-onepass", "-dither", "none", "-colors", "27"}, {}},
        {"-fast", &colour, {"-fast"}, {}},
        {"-map", &colour, {"-map", "MAP.GIF"}, map},
        {"-maxmemory", &colour, {"-maxmemory", "64m"}, {}},
        {"-mono", &colour, {"-mono"}, {}},
        {"a greyscale JPEG", &grey, {}, {}},
        {"a greyscale JPEG, -colors 5", &grey, {"-colors", "5"}, {}},
    };
    for (int orientation = 2; orientation <= 8; ++orientation) {
        const std::string number = std::to_string(orientation);
        const Bytes colour_tagged = tagged(folder, "c" + number + ".jpg", colour, orientation);
        const Bytes grey_tagged = tagged(folder, "g" + number + ".jpg", grey, orientation);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + ", orientation " + number);
            const auto untagged = decoded_gif(convert(*c.jpeg, c.options, false, c.map));
            const auto turned =
                decoded_gif(convert(c.jpeg == &colour ? colour_tagged : grey_tagged, c.options, false, c.map));
            ASSERT_EQ(turned.width, orientation >= 5 ? 151 : 227);
            EXPECT_TRUE(turned.palette == untagged.palette);
            EXPECT_TRUE(turned.images.at(0).pixels ==
                        jpeg_fixtures::seen_picture(untagged.images.at(0).pixels, 227, 151, 1, orientation));
        }
    }
}

// A photo-like JPEG with 2 x 2 subsampled chroma and odd sides, tagged as
// a phone tags it (maker, model, time, a preview in IFD1): the made GIF is
// what ImageMagick shows with -auto-orient, to within the palette's error.
// The wrong turn of such a picture scores about 10 to 14 dB.
TEST(JpegOrientation, PhoneTaggedPhotosAreSeenAsImageMagickSeesThem) {
    TempFolder folder;
    const Bytes photo = jpeg_fixtures::make_jpeg(folder, "photo.jpg", 227, 151, {"-quality", "90"});
    for (int orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE("orientation " + std::to_string(orientation));
        const std::string name = "IMG_000" + std::to_string(orientation) + ".JPG";
        const Bytes jpeg = tagged(folder, name, photo, orientation, true);
        const auto gif = decoded_gif(convert(jpeg));
        EXPECT_EQ(gif.width, orientation >= 5 ? 151 : 227);
        EXPECT_EQ(gif.height, orientation >= 5 ? 227 : 151);
        const double psnr =
            jpeg_fixtures::psnr(jpeg_fixtures::imagemagick_rgb(folder, name, {"-auto-orient"}), gif_rgb(gif));
        std::printf("orientation %d (%s, a phone's Exif): %.2f dB against ImageMagick -auto-orient\n", orientation,
                    byte_order(orientation), psnr);
        EXPECT_GE(psnr, 26.0);
    }
}

// Byte for byte the untagged JPEG's GIF: tag 1 in either byte order, and
// Exif data whose tag cannot be read, edited into a phone-tagged file.
TEST(JpegOrientation, NoTagTagOneOrAnUnreadableTagLeaveTheGifAsItWas) {
    TempFolder folder;
    const Bytes photo = jpeg_fixtures::make_jpeg(folder, "photo.jpg", 131, 97, {"-quality", "88"});
    const Converted untagged = convert(photo);
    ASSERT_EQ(untagged.outcome, Outcome::converted);

    // IFD0's orientation entry in a big-endian phone's Exif, turned 6.
    const Bytes phone = tagged(folder, "phone.jpg", photo, 6, true);
    ASSERT_EQ(byte_order(6), std::string("MM"));
    const Bytes entry = {0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01, 0x00, 0x06};
    const auto found = std::search(phone.begin(), phone.end(), entry.begin(), entry.end());
    ASSERT_NE(found, phone.end());
    const auto at = std::size_t(found - phone.begin());
    const auto exif =
        std::size_t(std::search(phone.begin(), phone.end(), std::begin("Exif"), std::end("Exif") - 1) - phone.begin());
    // The entry count stands right before IFD0's first entry, which
    // exiftool puts 8 bytes into the TIFF header.
    const std::size_t entry_count = exif + 6 + 8;
    auto edited = [&](std::vector<std::pair<std::size_t, Bytes>> edits) {
        Bytes copy = phone;
        for (const auto& [offset, bytes] : edits) std::copy(bytes.begin(), bytes.end(), copy.begin() + long(offset));
        return copy;
    };
    const struct {
        const char* label;
        Bytes jpeg;
    } cases[] = {
        {"tag 1, II", tagged(folder, "one_ii.jpg", photo, 1, false, "II")},
        {"tag 1, MM", tagged(folder, "one_mm.jpg", photo, 1, true, "MM")},
        {"tag 9", edited({{at + 9, {9}}})},
        {"tag 0", edited({{at + 9, {0}}})},
        {"a LONG", edited({{at + 3, {4}}})},
        {"IFD0 far past the segment", edited({{exif + 6 + 4, {0x7F, 0xFF, 0x00, 0x00}}})},
        {"the tag renamed, 65,535 entries claimed", edited({{at + 1, {0x13}}, {entry_count, {0xFF, 0xFF}}})},
        {"no Exif signature", edited({{exif, {'X'}}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const Converted converted = convert(c.jpeg);
        ASSERT_EQ(converted.outcome, Outcome::converted);
        EXPECT_TRUE(converted.gif == untagged.gif);
    }
    // The edits' file, untouched, is turned: the entry found is the one read.
    EXPECT_FALSE(convert(phone).gif == untagged.gif);
}

}  // namespace
