// Our scaling program's pieces: the HSI reader, the command line, the
// filters and the full picture behind a sampled HSI file. (Its palette and
// GIF are the made GIF's: tests/madegif.)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/raw_picture.h"
#include "children/scaler/command_line.h"
#include "children/scaler/full_picture.h"
#include "formats/hsi_file.h"
#include "children/scaler/hsi_reader.h"
#include "formats/hsi_reduction.h"
#include "children/scaler/resample.h"

namespace {

using scaler::HsiError;

// An HSI file with big-endian header fields, a palette whose byte i is i mod 256, and `pixels`
// pixel bytes where pixel i is 7i mod 256; `pixels` may be smaller or larger than width times
// height, to test short and long files.
std::vector<uint8_t> hsi_file(uint16_t width, uint16_t height, std::size_t pixels, uint16_t entries = 256) {
    std::vector<uint8_t> bytes(hsi::pixels + pixels, 0);
    std::copy(hsi::signature_text.begin(), hsi::signature_text.end(), bytes.begin());
    formats::put_be16(bytes.data(), hsi::version, hsi::version_number);
    formats::put_be16(bytes.data(), hsi::width, width);
    formats::put_be16(bytes.data(), hsi::height, height);
    formats::put_be16(bytes.data(), hsi::palette_entries, entries);
    // Byte 767 = 2*256 + 255 holds 255, which the first test checks.
    for (std::size_t i = 0; i < 768; ++i) bytes[hsi::palette + i] = static_cast<uint8_t>(i);
    for (std::size_t i = 0; i < pixels; ++i) bytes[hsi::pixels + i] = static_cast<uint8_t>(i * 7);
    return bytes;
}

TEST(HsiReader, ReadsHeaderPaletteAndPixels) {
    // A 3x2 picture needs 6 pixels; the 100 extra bytes must not change the result.
    scaler::HsiResult r = scaler::read_hsi(hsi_file(3, 2, 6 + 100));  // trailing bytes are ignored
    ASSERT_EQ(r.error, HsiError::none);
    EXPECT_EQ(r.picture.width, 3);
    EXPECT_EQ(r.picture.height, 2);
    EXPECT_EQ(r.picture.palette[767], 255);
    EXPECT_EQ(r.picture.pixels, (std::vector<uint8_t>{0, 7, 14, 21, 28, 35}));
    EXPECT_EQ(r.picture.missing_pixels, 0u);
}

TEST(HsiReader, MissingPixelsAreIndexZeroAndShortPalettesBlack) {
    // 4 of the 6 pixels and 2 palette entries: entries 0 and 1 cover palette bytes 0 to 5, so byte
    // 5 keeps its 5 and byte 6 reads 0.
    scaler::HsiResult r = scaler::read_hsi(hsi_file(3, 2, 4, 2));
    ASSERT_EQ(r.error, HsiError::none);
    EXPECT_EQ(r.picture.pixels, (std::vector<uint8_t>{0, 7, 14, 21, 0, 0}));
    EXPECT_EQ(r.picture.missing_pixels, 2u);
    EXPECT_EQ(r.picture.palette[5], 5);
    EXPECT_EQ(r.picture.palette[6], 0);  // entry 2 and on: black
}

TEST(HsiReader, RefusesWhatItCannotUse) {
    struct Case {
        std::vector<uint8_t> bytes;
        HsiError error;
    };
    auto with = [](std::size_t offset, uint8_t value) {
        auto bytes = hsi_file(2, 2, 4);
        bytes[offset] = value;
        return bytes;
    };
    // Each case spoils one thing: the length, the first signature byte, a version byte, a zero
    // side, a palette count outside 1 to 256, or a size so large that it is refused as too_large
    // before the lack of pixels matters.
    std::vector<Case> cases{
        {std::vector<uint8_t>(799, 0), HsiError::too_short},
        {with(0, 'M'), HsiError::not_hsi},
        {with(7, 3), HsiError::unsupported_version},
        {hsi_file(0, 2, 4), HsiError::empty_picture},
        {hsi_file(2, 0, 4), HsiError::empty_picture},
        {hsi_file(2, 2, 4, 0), HsiError::unsupported_palette},
        {hsi_file(2, 2, 4, 257), HsiError::unsupported_palette},
        {hsi_file(65535, 65535, 0), HsiError::too_large},
    };
    for (const Case& c : cases) EXPECT_EQ(scaler::read_hsi(c.bytes).error, c.error) << scaler::hsi_error_text(c.error);
}

TEST(CommandLine, TakesTheTwoFormsTheConverterWrites) {
    // The quantizing form: -X and -Y with the same letter give width and height; the letter is
    // kept, and the input, -g and -o with the output follow.
    std::vector<std::string> quantize{"-Xc", "320", "-Yc", "189", "/s/HSI-FILE.$$$", "-g", "-o", "/o/PIC.MQB"};
    auto q = scaler::parse_command_line(quantize);
    ASSERT_TRUE(q);
    EXPECT_TRUE(q->resize);
    EXPECT_EQ(q->letter, 'c');
    EXPECT_EQ(q->width, 320u);
    EXPECT_EQ(q->height, 189u);
    EXPECT_EQ(q->input, "/s/HSI-FILE.$$$");
    EXPECT_EQ(q->output, "/o/PIC.MQB");

    // The reducing form gives no sizes, so resize is false.
    std::vector<std::string> reduce{"HSI-FILE.$$$", "-g", "-o", "PIC.RIF"};
    auto r = scaler::parse_command_line(reduce);
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->resize);
    EXPECT_EQ(r->output, "PIC.RIF");
}

TEST(CommandLine, RefusesOtherLines) {
    const std::vector<std::vector<std::string>> lines{
        {},
        {"HSI-FILE.$$$", "-o", "PIC.RIF"},                        // no -g
        {"HSI-FILE.$$$", "-g"},                                   // no output
        {"-Xb", "320", "HSI", "-g", "-o", "OUT"},                 // width without height
        {"-Xb", "0", "-Yb", "200", "HSI", "-g", "-o", "OUT"},     // a side of 0
        {"-Xb", "4097", "-Yb", "200", "HSI", "-g", "-o", "OUT"},  // too large
        {"-Xb", "32x", "-Yb", "200", "HSI", "-g", "-o", "OUT"},   // not a number
        {"HSI", "OTHER", "-g", "-o", "OUT"},                      // two inputs
        {"HSI", "-g", "-o", "OUT", "-z"},                         // unknown option
    };
    // Each line must give an empty result.
    for (const auto& words : lines) EXPECT_FALSE(scaler::parse_command_line(words)) << words.size();
}

TEST(EffortOfLetter, EachFurtherQuantizingOptionSearchesHarder) {
    // Letters a, b and c give speeds 10, 4 and 1; later letters, such as k, stay at 1.
    EXPECT_EQ(scaler::effort_of_letter('a').speed, 10);
    EXPECT_EQ(scaler::effort_of_letter('b').speed, 4);
    EXPECT_EQ(scaler::effort_of_letter('c').speed, 1);
    EXPECT_EQ(scaler::effort_of_letter('k').speed, 1);
}

// A palette picture whose entry i is grey level i.
scaler::PalettePicture grey_picture(uint16_t width, uint16_t height, const std::vector<uint8_t>& pixels) {
    scaler::PalettePicture p;
    p.width = width;
    p.height = height;
    // Entry i is (i, i, i), so the red byte of a resampled pixel reads its grey level directly.
    for (int i = 0; i < 256; ++i) p.palette[i * 3] = p.palette[i * 3 + 1] = p.palette[i * 3 + 2] = uint8_t(i);
    p.pixels = pixels;
    return p;
}

// Four bytes per pixel, rows one after the other, red first.
uint8_t red_at(const scaler::RgbaPicture& p, uint32_t x, uint32_t y) { return p.rgba[(y * p.width + x) * 4]; }

TEST(Resample, BoxAveragesTheAreaEachPixelCovers) {
    // A checkerboard of 0 and 200 halved: every output pixel is their mean.
    std::vector<uint8_t> pixels(8 * 6);
    for (uint32_t y = 0; y < 6; ++y)
        for (uint32_t x = 0; x < 8; ++x) pixels[y * 8 + x] = ((x + y) % 2) ? 200 : 0;
    auto out = scaler::resample(grey_picture(8, 6, pixels), 4, 3, scaler::Filter::box);
    for (uint32_t y = 0; y < 3; ++y)
        for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(red_at(out, x, y), 100) << x << "," << y;
    // Thirds: 6 columns into 2 give the mean of three.
    auto thirds = scaler::resample(grey_picture(6, 1, {30, 60, 90, 0, 0, 3}), 2, 1, scaler::Filter::box);
    // (30 + 60 + 90) / 3 = 60 and (0 + 0 + 3) / 3 = 1.
    EXPECT_EQ(red_at(thirds, 0, 0), 60);
    EXPECT_EQ(red_at(thirds, 1, 0), 1);
}

TEST(Resample, NoThinLineIsLostWhenShrinking) {
    // One white column in 64 black ones, shrunk eightfold: a sampler picks
    // it for at most one position in eight; the filters always show it, with
    // its share of the light (255 / 8) kept across the row.
    for (uint32_t line = 0; line < 8; ++line) {
        std::vector<uint8_t> pixels(64 * 8, 0);
        // The white column is 24 + line, one of 24 to 31; shrinking 64 columns to 8, each output
        // column covers 8 input columns, so all of these fall in output column 3.
        for (uint32_t y = 0; y < 8; ++y) pixels[y * 64 + 24 + line] = 255;
        for (auto filter : {scaler::Filter::box, scaler::Filter::mitchell}) {
            auto out = scaler::resample(grey_picture(64, 8, pixels), 8, 1, filter);
            // At least 15 of the line's light must show in column 3, and the row must sum to about
            // 255 / 8 ≈ 32.
            EXPECT_GE(red_at(out, 3, 0), 15) << "line at " << 24 + line;
            int light = 0;
            for (uint32_t x = 0; x < 8; ++x) light += red_at(out, x, 0);
            EXPECT_NEAR(light, 32, 3) << "line at " << 24 + line;
        }
    }
}

TEST(Resample, FlatColourStaysFlatAtTheEdges) {
    // A flat picture must come out flat, with the first, middle and last rows and columns checked,
    // where the filter reaches past the picture's edge.
    auto out = scaler::resample(grey_picture(640, 480, std::vector<uint8_t>(640 * 480, 77)), 320, 200,
                                scaler::Filter::mitchell);
    for (uint32_t y : {0u, 100u, 199u})
        for (uint32_t x : {0u, 160u, 319u}) EXPECT_EQ(red_at(out, x, y), 77);
}

// A raw picture file as the GIF decoder program writes it.
std::vector<uint8_t> raw_file(uint16_t width, uint16_t height) {
    // A raw picture with little-endian width and height, palette bytes i mod 64 (0 to 63), and the
    // pixel at x, y equal to 3x + 5y mod 256.
    std::vector<uint8_t> raw(raw_picture::pixels + std::size_t{width} * height);
    formats::put_le16(raw.data(), raw_picture::screen_width, width);
    formats::put_le16(raw.data(), raw_picture::screen_height, height);
    for (std::size_t i = 0; i < 768; ++i) raw[raw_picture::palette + i] = static_cast<uint8_t>(i % 64);
    for (std::size_t i = 0; i < std::size_t{width} * height; ++i)
        raw[raw_picture::pixels + i] = static_cast<uint8_t>((i % width) * 3 + (i / width) * 5);
    return raw;
}

// What the converter writes to the HSI file: the sampled reduction.
scaler::PalettePicture sampled(const std::vector<uint8_t>& raw) {
    const uint16_t width = formats::le16(raw.data(), raw_picture::screen_width);
    const uint16_t height = formats::le16(raw.data(), raw_picture::screen_height);
    // Dereferences without a check, so it is used only on sizes that have a reduction.
    hsi::Reduction r = *hsi::reduction_for(width, height);
    scaler::PalettePicture p;
    p.width = static_cast<uint16_t>(r.width);
    p.height = static_cast<uint16_t>(r.height);
    // Scaling by 4 takes the raw palette's 0 to 63 to 0 to 252, the values the HSI file carries.
    for (std::size_t i = 0; i < 768; ++i) p.palette[i] = static_cast<uint8_t>(raw[raw_picture::palette + i] * 4);
    for (uint32_t j = 0; j < r.height; ++j)
        for (uint32_t i = 0; i < r.width; ++i)
            p.pixels.push_back(raw[raw_picture::pixels + r.source_row(j) * width + r.source_column(i)]);
    return p;
}

TEST(FullPicture, IsTakenOnlyWhenTheHsiFileIsItsSampledReduction) {
    const auto raw = raw_file(800, 600);
    const scaler::PalettePicture hsi_picture = sampled(raw);
    // 800x600 is reduced to a width of 640.
    ASSERT_EQ(hsi_picture.width, 640);
    auto full = scaler::full_picture_behind(hsi_picture, raw);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->width, 800);
    EXPECT_EQ(full->height, 600);
    // The full picture is the raw file's pixels, unchanged.
    EXPECT_EQ(full->pixels, std::vector<uint8_t>(raw.begin() + raw_picture::pixels, raw.end()));

    scaler::PalettePicture other_pixel = hsi_picture;
    // A single flipped bit in the pixels or the palette, or a raw file one byte short, means the
    // HSI file is no longer the raw file's sampled reduction, and nothing is returned.
    other_pixel.pixels[640 * 300 + 17] ^= 1;
    EXPECT_FALSE(scaler::full_picture_behind(other_pixel, raw));
    scaler::PalettePicture other_palette = hsi_picture;
    other_palette.palette[100] ^= 4;
    EXPECT_FALSE(scaler::full_picture_behind(other_palette, raw));
    EXPECT_FALSE(scaler::full_picture_behind(hsi_picture, std::vector<uint8_t>(raw.begin(), raw.end() - 1)));
    // A picture the converter sends unreduced has nothing behind it.
    const auto small = raw_file(640, 480);
    // The HSI picture sampled from an 800x600 file, set against a 640x480 raw file, is refused as
    // well.
    EXPECT_FALSE(scaler::full_picture_behind(sampled(raw_file(800, 600)), small));
}

}  // namespace
