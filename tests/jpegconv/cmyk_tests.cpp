// CMYK and YCCK JPEGs as print and layout programs write them: ImageMagick's
// own (YCCK with Adobe's segment, its samples inverted), CMYK with Adobe's
// segment, and CMYK without it (plain ink samples), the last two written
// by the JPEG library from the same samples. Each made GIF comes close to
// ImageMagick's RGB of the file with Adobe's segment. (ImageMagick reads
// every CMYK JPEG as inverted, also one without the segment, whose colours
// it then shows as their negative; this program reads such samples as
// plain.) The options act on them as on any colour JPEG. And the mapping
// to a colour map file's colours, which CMYK pictures take from this
// program's quantizer, is the library's.
#include <gtest/gtest.h>

#include <cstdio>

#include "children/jpegconv/cmyk.h"
#include "children/jpegconv/quantizer.h"
#include "core_runs.h"
#include "gif_fixtures.h"
#include "jpeg_fixtures.h"

namespace {

using core_runs::convert;
using core_runs::Converted;
using core_runs::gif_rgb;
using jpeg_fixtures::Bytes;
using jpeg_fixtures::InkJpeg;
using jpeg_fixtures::TempFolder;
using jpegconv::Outcome;

constexpr int width = 320, height = 240;

struct InkFile {
    const char* name;
    int transform;  // Adobe's colour transform, -1 without the segment
    Bytes jpeg;
    const char* seen_as;  // the file ImageMagick reads as the same colours
};

// The three kinds of file from one photo-like picture.
std::vector<InkFile> ink_files(const TempFolder& folder) {
    // A plasma enlarged, as a photo's colours change from pixel to pixel.
    jpeg_fixtures::imagemagick({"-seed", "11", "-size", "80x60", "plasma:fractal", "-resize", "320x240!", "-quality",
                                "92", "-colorspace", "CMYK", "YCCK.JPG"},
                               folder.path());
    const Bytes ycck = jpeg_fixtures::read_file(folder.file("YCCK.JPG"));
    const auto decoded = jpeg_fixtures::decode_plain(ycck);
    EXPECT_EQ(decoded.components, 4);
    const Bytes& inverted = decoded.pixels;  // Adobe's form, as ImageMagick writes it
    Bytes plain(inverted.size());
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = uint8_t(255 - inverted[i]);
    std::vector<InkFile> files = {
        {"YCCK.JPG", 2, ycck, "YCCK.JPG"},
        {"CMYK.JPG", 0, jpeg_fixtures::cmyk_jpeg(width, height, inverted, InkJpeg::cmyk_adobe), "CMYK.JPG"},
        {"PLAIN.JPG", -1, jpeg_fixtures::cmyk_jpeg(width, height, plain, InkJpeg::cmyk_without_adobe), "CMYK.JPG"},
    };
    for (const InkFile& file : files) {
        EXPECT_EQ(jpeg_fixtures::adobe_transform(file.jpeg), file.transform) << file.name;
        jpeg_fixtures::write_file(folder.file(file.name), file.jpeg);
    }
    return files;
}

TEST(JpegInks, CmykAndYcckComeCloseToImageMagicksRgb) {
    TempFolder folder;
    for (const InkFile& file : ink_files(folder)) {
        SCOPED_TRACE(file.name);
        const Converted converted = convert(file.jpeg);
        ASSERT_EQ(converted.outcome, Outcome::converted);
        EXPECT_TRUE(converted.lines.empty());
        const auto gif = gif_fixtures::decode_with_giflib(converted.gif);
        ASSERT_TRUE(gif.ok) << gif.error;
        ASSERT_EQ(gif.width, width);
        ASSERT_EQ(gif.height, height);
        EXPECT_EQ(gif.palette.size(), 768u);

        // ImageMagick's own RGB of the file (or of the same colours with
        // Adobe's segment); and the colours before they are quantized, the
        // library's CMYK made RGB here.
        const Bytes magick = jpeg_fixtures::imagemagick_rgb(folder, file.seen_as);
        const Bytes srgb = jpeg_fixtures::imagemagick_rgb(folder, file.seen_as, {"-colorspace", "sRGB"});
        const auto samples = jpeg_fixtures::decode_plain(file.jpeg);
        Bytes rgb(std::size_t(3) * width * height);
        jpegconv::cmyk_to_rgb(samples.pixels.data(), rgb.data(), rgb.size() / 3,
                              file.transform >= 0 ? jpegconv::InkSamples::inverted : jpegconv::InkSamples::plain);
        const double made = jpeg_fixtures::psnr(magick, gif_rgb(gif));
        const double colours = jpeg_fixtures::psnr(magick, rgb);
        std::printf(
            "%-9s (Adobe transform %2d): made GIF %.2f dB, its RGB before quantizing %.2f dB against "
            "ImageMagick's RGB of %s (-colorspace sRGB %.2f dB; of the file itself %.2f dB)\n",
            file.name, file.transform, made, colours, file.seen_as, jpeg_fixtures::psnr(srgb, gif_rgb(gif)),
            jpeg_fixtures::psnr(jpeg_fixtures::imagemagick_rgb(folder, file.name), gif_rgb(gif)));
        EXPECT_GE(made, 28.0);
        EXPECT_GE(jpeg_fixtures::psnr(srgb, gif_rgb(gif)), 28.0);
        EXPECT_GE(colours, 45.0) << "CMYK made RGB otherwise than ImageMagick makes it";
    }
}

TEST(JpegInks, OptionsActOnCmykAsOnAnyColourJpeg) {
    TempFolder folder;
    const auto files = ink_files(folder);
    const Bytes& ycck = files[0].jpeg;
    const Bytes magick = jpeg_fixtures::imagemagick_rgb(folder, files[0].name);
    const Converted standard = convert(ycck);
    ASSERT_EQ(standard.outcome, Outcome::converted);
    auto pixels_of = [](const Converted& c) {
        auto gif = gif_fixtures::decode_with_giflib(c.gif);
        EXPECT_TRUE(gif.ok) << gif.error;
        return gif;
    };
    {
        SCOPED_TRACE("-mono: the grey ramp, grey levels of ImageMagick's colours");
        const Converted c = convert(ycck, {"-mono"});
        ASSERT_EQ(c.outcome, Outcome::converted);
        const auto gif = pixels_of(c);
        ASSERT_EQ(gif.palette.size(), 768u);
        for (int i = 0; i < 768; ++i) ASSERT_EQ(gif.palette[i], i / 3);
        Bytes grey;
        for (std::size_t i = 0; i < magick.size(); i += 3)
            grey.push_back(uint8_t((19595 * magick[i] + 38470 * magick[i + 1] + 7471 * magick[i + 2] + 32768) >> 16));
        EXPECT_GE(jpeg_fixtures::psnr(grey, gif.images.at(0).pixels), 40.0);
    }
    {
        SCOPED_TRACE("-colors 16 and -colors 2");
        const Converted sixteen = convert(ycck, {"-colors", "16"});
        ASSERT_EQ(sixteen.outcome, Outcome::converted);
        EXPECT_EQ(sixteen.gif.at(10), 0x80 | 3 << 4 | 3);
        const auto gif = pixels_of(sixteen);
        EXPECT_TRUE(
            std::all_of(gif.images[0].pixels.begin(), gif.images[0].pixels.end(), [](uint8_t p) { return p < 16; }));
        const Converted two = convert(ycck, {"-colors", "2"});
        EXPECT_EQ(two.outcome, Outcome::failed);
        EXPECT_EQ(two.lines, std::vector<std::string>{"Cannot quantize to fewer than 8 colors"});
    }
    {
        SCOPED_TRACE("-onepass and -maxmemory: quantized here in two passes all the same");
        EXPECT_TRUE(convert(ycck, {"-onepass"}).gif == standard.gif);
        EXPECT_TRUE(convert(ycck, {"-maxmemory", "1"}).gif == standard.gif);
    }
    {
        SCOPED_TRACE("-fast: 216 colours, the fast DCT");
        const Converted c = convert(ycck, {"-fast"});
        ASSERT_EQ(c.outcome, Outcome::converted);
        const auto gif = pixels_of(c);
        EXPECT_TRUE(
            std::all_of(gif.images[0].pixels.begin(), gif.images[0].pixels.end(), [](uint8_t p) { return p < 216; }));
        EXPECT_GE(jpeg_fixtures::psnr(magick, gif_rgb(gif)), 26.0);
    }
    {
        SCOPED_TRACE("-map: the map's colours are the table");
        const std::vector<jpegconv::Rgb> map = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
        const Converted c = convert(ycck, {"-map", "MAP.GIF"}, false, map);
        ASSERT_EQ(c.outcome, Outcome::converted);
        const auto gif = pixels_of(c);
        ASSERT_EQ(gif.palette.size(), 24u);
        for (std::size_t i = 0; i < map.size(); ++i)
            EXPECT_TRUE(std::equal(map[i].begin(), map[i].end(), gif.palette.begin() + 3 * long(i)));
        EXPECT_TRUE(
            std::all_of(gif.images[0].pixels.begin(), gif.images[0].pixels.end(), [](uint8_t p) { return p < 5; }));
    }
    {
        SCOPED_TRACE("turned by its Exif orientation: as ImageMagick shows it with -auto-orient");
        jpeg_fixtures::tag_orientation(folder, "YCCK.JPG", 6);
        const Converted c = convert(jpeg_fixtures::read_file(folder.file("YCCK.JPG")));
        ASSERT_EQ(c.outcome, Outcome::converted);
        const auto gif = pixels_of(c);
        EXPECT_EQ(gif.width, height);
        EXPECT_GE(
            jpeg_fixtures::psnr(jpeg_fixtures::imagemagick_rgb(folder, "YCCK.JPG", {"-auto-orient"}), gif_rgb(gif)),
            28.0);
    }
}

// The quantizer's mapping to given colours against the library's mapping
// to a colour map (-map), dithered and not, with a full map of 256 colours
// whose last is white.
TEST(JpegInks, MappingToGivenColoursIsTheLibrarys) {
    TempFolder folder;
    const Bytes jpeg = jpeg_fixtures::make_jpeg(folder, "c.jpg", 203, 77, {"-quality", "90"});
    std::vector<std::array<uint8_t, 3>> map;
    for (int r = 0; r < 6; ++r)
        for (int g = 0; g < 7; ++g)
            for (int b = 0; b < 6; ++b) map.push_back({uint8_t(r * 51), uint8_t(g * 42), uint8_t(b * 51)});
    while (map.size() < 255) map.push_back({uint8_t(map.size()), 128, 64});
    map.push_back({255, 255, 255});
    const auto plain = jpeg_fixtures::decode_plain(jpeg);
    for (bool dither : {true, false}) {
        SCOPED_TRACE(dither ? "Floyd-Steinberg" : "no dither");
        const auto reference = jpeg_fixtures::decode_mapped(jpeg, map, dither);
        ASSERT_TRUE(reference.ok) << reference.error;
        jpegconv::TwoPassQuantizer quantizer;
        quantizer.use_colours(map.data(), int(map.size()));
        madegif::MemorySink sink;
        jpegconv::GifWriter writer(sink);
        quantizer.start_mapping(std::size_t(plain.width), dither);
        Bytes indices(plain.pixels.size() / 3);
        for (int y = 0; y < plain.height; ++y)
            quantizer.map_row(plain.pixels.data() + std::size_t(3 * plain.width * y),
                              indices.data() + std::size_t(plain.width * y), nullptr, writer);
        EXPECT_TRUE(indices == reference.pixels);
    }
}

}  // namespace
