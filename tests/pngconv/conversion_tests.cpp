// The PNG converter program's core in memory: ImageMagick's PNGs of every
// colour type and depth against ImageMagick's own reading, palettes kept
// exactly, the background colour, hand-built PNGs for what ImageMagick does
// not write, and damaged, truncated and oversized PNGs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "children/gifdecode/gif_decoder.h"
#include "children/gifdecode/memory_io.h"
#include "children/pngconv/png_to_gif.h"
#include "formats/raw_picture.h"
#include "gif_fixtures.h"
#include "tests/support/pictures.h"
#include "png_fixtures.h"

namespace {

using png_fixtures::Bytes;
using png_fixtures::MemorySink;
using png_fixtures::TempFolder;

struct Converted {
    pngconv::Conversion conversion;
    Bytes gif;
};

// Runs the converter core on PNG bytes held in memory and moves what it wrote to the sink into the
// result; the faults below show that a refused PNG leaves the GIF empty.
Converted convert(const Bytes& png, const pngconv::PngLimits& limits = pngconv::default_limits()) {
    MemorySink sink;
    Converted result{pngconv::convert_png({nullptr, png}, sink, limits), {}};
    result.gif = std::move(sink.data);
    return result;
}

// Feeds the made GIF to the GIF decoder program's core in memory; true only when that decoder ends
// as converted, so each made GIF is shown to suit the next stage.
bool decoder_program_takes(const Bytes& gif) {
    gifdecode::MemorySource source(gif);
    gifdecode::MemorySink raw;
    return gifdecode::decode_gif(source, raw) == gifdecode::DecodeEnd::converted;
}

// The bytes of the first chunk of `type` in a PNG; empty when there is none.
Bytes chunk_data(const Bytes& png, const std::string& type) {
    // Starts past the 8-byte signature; each chunk takes 12 bytes plus its data (length, type,
    // data, CRC), so an IHDR of length 13 puts the next chunk at 8 + 25 = 33.
    for (std::size_t at = 8; at + 8 <= png.size();) {
        // The length is big-endian, most significant byte first.
        const uint32_t length = uint32_t(png[at]) << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3];
        if (std::string(png.begin() + at + 4, png.begin() + at + 8) == type)
            return Bytes(png.begin() + at + 8, png.begin() + at + 8 + length);
        at += 12 + length;
    }
    return {};
}

struct KindCase {
    const char* what;
    std::vector<std::string> arguments;  // ImageMagick's source and options
    std::string name;                    // with its type prefix
    std::string background;              // what transparent pixels take
    // A value of 0 demands identical colours, 1 allows rounding from 16-bit samples, and -1 falls
    // back to a PSNR threshold for dithered pictures.
    int exact_within;                    // -1: quantized; else the largest difference allowed
};
// Lets googletest name each parameter by its description in the failure output.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.what; }

class EveryKind : public testing::TestWithParam<KindCase> {};

// Each picture's GIF shows what ImageMagick reads from the PNG, laid over
// the background: the same colours where there are at most 256, else a
// dithered palette close to them.
TEST_P(EveryKind, BecomesAGifOfItsColours) {
    const KindCase& c = GetParam();
    TempFolder folder;
    const Bytes png = png_fixtures::make_png(folder, c.name, c.arguments);
    const Converted result = convert(png);
    ASSERT_EQ(result.conversion.code, pngconv::converted) << result.conversion.message;
    EXPECT_TRUE(decoder_program_takes(result.gif));

    // The file name follows the type prefix; for "grey.png", which has no colon, find returns npos
    // and npos + 1 wraps to 0, so the whole name is kept.
    const std::string file = c.name.substr(c.name.find(':') + 1);
    // ImageMagick's own reading of the PNG, flattened over the case's background, is the expected
    // picture.
    const Bytes expected = png_fixtures::imagemagick_rgb(folder, file, c.background);
    const Bytes shown = png_fixtures::gif_rgb(result.gif);
    ASSERT_EQ(shown.size(), expected.size());
    if (c.exact_within >= 0) {
        EXPECT_LE(png_fixtures::largest_difference(shown, expected), c.exact_within);
    } else {
        // More than 256 colours must be quantized, so closeness is measured as PSNR, printed for
        // the report, and must pass 30 dB.
        const double psnr = moxlar_test::psnr(expected, shown);
        std::printf("%s: %.1f dB\n", c.what, psnr);
        EXPECT_GT(psnr, 30.0);
    }
}

// A 96x60 plasma with a fixed seed, 5,760 pixels, used as the base of most cases.
const std::vector<std::string> plasma = {"-seed", "3", "-size", "96x60", "plasma:fractal"};
// Returns a copy of base with more appended, so the shared lists stay unchanged.
std::vector<std::string> with(std::vector<std::string> base, std::vector<std::string> more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}
// Alpha set to i/w, the column over the width, so pixels fade from transparent at the left edge
// toward opaque at the right.
const std::vector<std::string> fading = {"-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel"};
const std::vector<std::string> grey_ramp = {"-size", "256x40", "gradient:white-black"};
// Leaves out the bKGD chunk, so transparent pixels fall back to black.
const std::string no_bkgd = "png:exclude-chunk=bKGD";

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Png, EveryKind,
    testing::Values(
        KindCase{"24-bit RGB", plasma, "PNG24:rgb.png", "black", -1},
        KindCase{"48-bit RGB", with(plasma, {"-depth", "16"}), "PNG48:rgb16.png", "black", -1},
        KindCase{"RGB, interlaced", with(plasma, {"-interlace", "PNG"}), "PNG24:rgbi.png", "black", -1},
        KindCase{"RGBA over its bKGD", with(plasma, with(fading, {"-background", "#3366cc"})), "PNG32:rgba.png",
                 "#3366cc", -1},
        KindCase{"RGBA without bKGD: black", with(plasma, with(fading, {"-define", no_bkgd})), "PNG32:rgbab.png",
                 "black", -1},
        KindCase{"64-bit RGBA", with(plasma, with(fading, {"-depth", "16", "-background", "#3366cc"})),
                 "PNG64:rgba16.png", "#3366cc", -1},
        KindCase{"palette", with(plasma, {"-colors", "50"}), "PNG8:pal.png", "black", 0},
        KindCase{"palette, interlaced", with(plasma, {"-colors", "20", "-interlace", "PNG"}), "PNG8:pali.png",
                 "black", 0},
        KindCase{"palette with a transparent entry",
                 with(plasma, {"-colors", "16", "-alpha", "set", "-channel", "A", "-fx", "i>40?1:0", "+channel",
                               "-define", no_bkgd}),
                 "PNG8:palt.png", "black", 0},
        KindCase{"8-bit grey", with(grey_ramp, {"-depth", "8", "-define", "png:color-type=0"}), "grey.png", "black", 0},
        KindCase{"16-bit grey", with(grey_ramp, {"-depth", "16", "-define", "png:color-type=0"}), "grey16.png",
                 "black", 1},
        KindCase{"grey and alpha over its bKGD",
                 with(grey_ramp, with(fading, {"-define", "png:color-type=4", "-background", "#808080"})),
                 "greya.png", "#808080", 1},
        KindCase{"1-bit grey", {"-size", "40x30", "pattern:checkerboard", "-monochrome", "-define",
                                "png:color-type=0", "-define", "png:bit-depth=1"},
                 "mono.png", "black", 0}));
// clang-format on

TEST(Palette, KeepsItsTableAndIndexesPaddedToAPowerOfTwo) {
    TempFolder folder;
    // ImageMagick may write fewer than the 50 colours asked for; more than 32 is required so that
    // padding up to 64 is tested.
    const Bytes png = png_fixtures::make_png(folder, "PNG8:pal.png", with(plasma, {"-colors", "50"}));
    const Bytes plte = chunk_data(png, "PLTE");
    ASSERT_EQ(plte.size() % 3, 0u);
    const std::size_t entries = plte.size() / 3;
    ASSERT_GT(entries, 32u);
    ASSERT_LE(entries, 50u);

    const Converted result = convert(png);
    ASSERT_EQ(result.conversion.code, pngconv::converted);
    const auto gif = gif_fixtures::decode_with_giflib(result.gif);
    ASSERT_TRUE(gif.ok) << gif.error;
    Bytes expected_table = plte;
    // 33 to 50 entries round up to 64, the next power of two, with the rest black.
    expected_table.resize(64 * 3, 0);
    EXPECT_EQ(gif.palette, expected_table) << "the PNG's palette, padded with black to 64 entries";
    // The indexes are the PNG's: libpng's plain reading of them.
    const pngconv::PngRead read = pngconv::read_png({nullptr, png}, pngconv::default_limits());
    ASSERT_EQ(read.fault, pngconv::ReadFault::none);
    EXPECT_EQ(gif.images.at(0).pixels, read.picture.indexes);
}

TEST(Interlacing, GivesTheSameGifAsThePlainPicture) {
    TempFolder folder;
    const Bytes plain = png_fixtures::make_png(folder, "PNG24:plain.png", plasma);
    const Bytes interlaced = png_fixtures::make_png(folder, "PNG24:laced.png", with(plasma, {"-interlace", "PNG"}));
    // The two files must really differ, or the equal GIFs below would prove nothing.
    ASSERT_NE(plain, interlaced);
    const Converted a = convert(plain), b = convert(interlaced);
    ASSERT_EQ(a.conversion.code, pngconv::converted);
    EXPECT_EQ(a.gif, b.gif);
}

// --- hand-built PNGs ---------------------------------------------------------

constexpr uint8_t grey = 0, rgb = 2, palette = 3, rgba = 6;

// Three 16-bit samples, each big-endian, as a PNG row stores them.
Bytes rgb16(uint16_t r, uint16_t g, uint16_t b) {
    return {uint8_t(r >> 8), uint8_t(r), uint8_t(g >> 8), uint8_t(g), uint8_t(b >> 8), uint8_t(b)};
}

TEST(HandBuilt, BackgroundAndTransparencyInEachColourType) {
    struct Case {
        const char* what;
        Bytes png;
        Bytes shown;         // the GIF's pixels' colours, RGB
        uint8_t background;  // the GIF's background index
    };
    // Three palette entries: red, green and blue.
    const Bytes three = {255, 0, 0, 0, 255, 0, 0, 0, 255};
    const Case cases[] = {
        {"palette index past the palette shows black",
         png_fixtures::build_png(4, 1, 8, palette, {{"PLTE", three}}, {{0, 1, 2, 7}}),
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0},
         3},
        {"palette index 8 past the palette: the table grows to 9 entries, not 8",
         png_fixtures::build_png(4, 1, 8, palette, {{"PLTE", three}}, {{0, 1, 2, 8}}),
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0},
         3},
        {"translucent entry over the bKGD entry",
         png_fixtures::build_png(2, 1, 8, palette, {{"PLTE", three}, {"tRNS", {255, 0, 128}}, {"bKGD", {2}}}, {{0, 1}}),
         {255, 0, 0, 0, 0, 255},
         2},
        {"2-bit grey with a transparent level, bKGD grey",
         png_fixtures::build_png(4, 1, 2, grey, {{"tRNS", {0, 1}}, {"bKGD", {0, 2}}}, {{0b00011011}}),
         {0, 0, 0, 170, 170, 170, 170, 170, 170, 255, 255, 255},
         1},
        {"16-bit RGB with a transparent colour and a 16-bit bKGD",
         png_fixtures::build_png(2, 1, 16, rgb, {{"tRNS", rgb16(1, 2, 3)}, {"bKGD", rgb16(0x1234, 0x8000, 0xFFFF)}},
                                 {[] {
                                     Bytes row = rgb16(1, 2, 3);
                                     const Bytes second = rgb16(0xFFFF, 0, 0x0101);
                                     row.insert(row.end(), second.begin(), second.end());
                                     return row;
                                 }()}),
         {0x12, 0x80, 0xFF, 0xFF, 0x00, 0x01},
         0},
        {"RGBA half transparent over black",
         png_fixtures::build_png(2, 1, 8, rgba, {}, {{200, 100, 50, 128, 10, 20, 30, 0}}),
         {100, 50, 25, 0, 0, 0},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Converted result = convert(c.png);
        ASSERT_EQ(result.conversion.code, pngconv::converted) << result.conversion.message;
        EXPECT_EQ(png_fixtures::gif_rgb(result.gif), c.shown);
        // Byte 11 of a GIF is the logical screen's background index: 6 bytes of signature, 2 of
        // width, 2 of height and the packed byte come before it.
        EXPECT_EQ(result.gif.at(11), c.background) << "background index";
        EXPECT_TRUE(decoder_program_takes(result.gif));
    }
}

TEST(HandBuilt, PaletteOfEveryBitDepthKeepsItsIndexes) {
    for (uint8_t depth : {1, 2, 4, 8}) {
        SCOPED_TRACE(int(depth));
        // Each depth gets a full palette of 2^depth entries; the values i * 29 + 3 wrap in a byte.
        const unsigned entries = 1u << depth;
        Bytes plte(3 * entries);
        for (std::size_t i = 0; i < plte.size(); ++i) plte[i] = uint8_t(i * 29 + 3);
        const uint32_t width = 16;
        Bytes row((width * depth + 7) / 8, 0);
        Bytes indexes;
        for (uint32_t x = 0; x < width; ++x) {
            // Indexes step by 7 modulo the entry count, so every depth mixes its indexes.
            const unsigned index = (x * 7) % entries;
            indexes.push_back(uint8_t(index));
            const unsigned bit = x * depth;
            // Pixels are packed from the high bits down; at depth 2, pixel 1 has index 3 at bit 2,
            // shifted by 4 to give 0b00110000.
            row[bit / 8] |= uint8_t(index << (8 - depth - bit % 8));
        }
        const Converted result = convert(png_fixtures::build_png(width, 1, depth, palette, {{"PLTE", plte}}, {row}));
        ASSERT_EQ(result.conversion.code, pngconv::converted) << result.conversion.message;
        const auto gif = gif_fixtures::decode_with_giflib(result.gif);
        ASSERT_TRUE(gif.ok);
        Bytes table = plte;
        // A GIF table has at least 2 entries, so the PNG's palette is padded to at least 2, which
        // depth 1 already meets.
        table.resize(3 * std::max(2u, entries), 0);
        EXPECT_EQ(gif.palette, table);
        EXPECT_EQ(gif.images.at(0).pixels, indexes);
    }
}

// --- what cannot be converted ---------------------------------------------------

TEST(Faults, EndWithAMessageAndNoGif) {
    TempFolder folder;
    const Bytes good = png_fixtures::make_png(folder, "PNG24:good.png", plasma);
    const std::size_t idat =
        std::search(good.begin(), good.end(), std::begin("IDAT"), std::end("IDAT") - 1) - good.begin();
    const std::size_t idat_length = good.at(idat - 2) << 8 | good.at(idat - 1);
    Bytes bad_data = good, bad_crc = good;
    // 20 bytes past the type lies 16 bytes into the compressed data.
    bad_data.at(idat + 20) ^= 0x40;
    // The CRC follows the type and the data, at 4 + length past the type, so only the checksum
    // changes.
    bad_crc.at(idat + 4 + idat_length) ^= 0x01;
    Bytes no_end = good;
    // IEND is 12 bytes: a zero length, its type and its CRC.
    no_end.resize(no_end.size() - 12);  // without IEND

    struct Case {
        const char* what;
        Bytes png;
        pngconv::ExitCode code;
        std::string message_start;
    };
    // 16384 x 8192 is 134,217,728 pixels, the bound in the message, so a height of 8193 is refused
    // before any row is read.
    const std::vector<Case> cases = {
        {"empty", {}, pngconv::not_a_usable_png, "not a PNG file"},
        {"a GIF", gif_fixtures::encode_with_giflib(gif_fixtures::full_screen(4, 4, 2, Bytes(16, 1))),
         pngconv::not_a_usable_png, "not a PNG file"},
        {"signature alone", Bytes(good.begin(), good.begin() + 8), pngconv::not_a_usable_png,
         "the PNG file ends before its picture does"},
        {"cut in the header", Bytes(good.begin(), good.begin() + 20), pngconv::not_a_usable_png,
         "the PNG file ends before its picture does"},
        {"cut in the image data", Bytes(good.begin(), good.begin() + static_cast<long>(good.size() / 2)),
         pngconv::not_a_usable_png, "the PNG file ends before its picture does"},
        {"cut before IEND", no_end, pngconv::not_a_usable_png, "the PNG file ends before its picture does"},
        {"image data damaged", bad_data, pngconv::not_a_usable_png, "damaged PNG file: IDAT: "},
        {"image data checksum wrong", bad_crc, pngconv::not_a_usable_png, "damaged PNG file: IDAT: CRC error"},
        {"bit depth 3", png_fixtures::build_png(1, 1, 3, grey, {}, {{0}}), pngconv::not_a_usable_png,
         "damaged PNG file: "},
        {"no palette", png_fixtures::build_png(1, 1, 8, palette, {}, {{0}}), pngconv::not_a_usable_png,
         "damaged PNG file: "},
        {"width 0", png_fixtures::build_png(0, 1, 8, grey, {}, {{}}), pngconv::not_a_usable_png, "damaged PNG file: "},
        {"too wide for a GIF", png_fixtures::build_png(65536, 1, 8, grey, {}, {}), pngconv::too_large,
         "the picture is 65536x1 pixels; at most 134,217,728 pixels and 65,535 a side can be converted"},
        {"more pixels than the decoder program's screen", png_fixtures::build_png(16384, 8193, 8, rgba, {}, {}),
         pngconv::too_large, "the picture is 16384x8193 pixels;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Converted result = convert(c.png);
        EXPECT_EQ(result.conversion.code, c.code);
        EXPECT_TRUE(result.conversion.message.starts_with(c.message_start)) << result.conversion.message;
        // A refused PNG writes nothing to the sink.
        EXPECT_TRUE(result.gif.empty());
    }
}

// A GIF's sides are 16-bit: a side of 65,535 is taken, whichever side it
// is, and one of 65,536 refused.
TEST(Faults, SideBoundHoldsExactlyAtTheLargestGifSide) {
    struct Case {
        uint32_t width, height;
        pngconv::ExitCode code;
    };
    const std::vector<Case> cases = {
        {65535, 4, pngconv::converted},
        {4, 65535, pngconv::converted},
        {65536, 1, pngconv::too_large},
        {1, 65536, pngconv::too_large},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // Every row is filled with (x + y) % 7 * 40, greys from 0 to 240, so the picture is not
        // one flat colour.
        std::vector<Bytes> rows(c.height, Bytes(c.width));
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x) rows[y][x] = static_cast<uint8_t>((x + y) % 7 * 40);
        const Converted result = convert(png_fixtures::build_png(c.width, c.height, 8, grey, {}, rows));
        ASSERT_EQ(result.conversion.code, c.code) << result.conversion.message;
        // Refused sizes have no GIF to decode.
        if (c.code != pngconv::converted) continue;
        const auto gif = gif_fixtures::decode_with_giflib(result.gif);
        ASSERT_TRUE(gif.ok);
        EXPECT_EQ(gif.width, int(c.width));
        EXPECT_EQ(gif.height, int(c.height));
        EXPECT_TRUE(decoder_program_takes(result.gif));
    }
}

TEST(Faults, PixelBoundIsTheDecoderProgramsAndHoldsExactly) {
    // The converter's default pixel bound is the GIF decoder program's screen bound, so no GIF it
    // makes is too big for that decoder.
    EXPECT_EQ(pngconv::default_limits().max_pixels, raw_picture::max_screen_pixels);
    // A bound of 100 pixels: 10x10 meets it exactly, while 101 pixels are refused in either
    // orientation.
    const pngconv::PngLimits limits{100};
    const auto picture = [](uint32_t width, uint32_t height) {
        return png_fixtures::build_png(width, height, 8, grey, {}, std::vector<Bytes>(height, Bytes(width, 7)));
    };
    EXPECT_EQ(convert(picture(10, 10), limits).conversion.code, pngconv::converted);
    EXPECT_EQ(convert(picture(101, 1), limits).conversion.code, pngconv::too_large);
    EXPECT_EQ(convert(picture(1, 101), limits).conversion.code, pngconv::too_large);
}

}  // namespace
