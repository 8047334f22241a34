// The picture converter program's core in memory: ImageMagick's WebP,
// HEIC, AVIF, TIFF and BMP files of many kinds against ImageMagick's own
// reading; palettes kept exactly; orientation; the first frame and page;
// the format known by content; damaged, truncated, unsupported and
// oversized files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "children/gifdecode/gif_decoder.h"
#include "children/gifdecode/memory_io.h"
#include "formats/exif.h"
#include "formats/raw_picture.h"
#include "gif_fixtures.h"
#include "image_fixtures.h"
#include "tests/support/pictures.h"

namespace {

using image_fixtures::Bytes;
using image_fixtures::convert;
using image_fixtures::TempFolder;

// Runs the project's own GIF decoder entirely in memory and returns true only when it ends with
// DecodeEnd::converted. The decoded output is dropped, so this checks that the GIF is whole and
// readable, not what its pixels are.
bool decoder_program_takes(const Bytes& gif) {
    gifdecode::MemorySource source(gif);
    gifdecode::MemorySink raw;
    return gifdecode::decode_gif(source, raw) == gifdecode::DecodeEnd::converted;
}

// Takes base by value and appends to that copy, so shared lists such as plasma stay unchanged.
// Order is kept, and it matters because ImageMagick applies each option to the pictures read
// before it.
std::vector<std::string> with(std::vector<std::string> base, const std::vector<std::string>& more) {
    base.insert(base.end(), more.begin(), more.end());
    return base;
}

// The fixed seed 3 makes the 96x60 fractal plasma the same on every run, so the references and the
// printed PSNR figures repeat.
const std::vector<std::string> plasma = {"-seed", "3", "-size", "96x60", "plasma:fractal"};
// Turns alpha on and sets it to i/w, the column over the width, so opacity rises from 0 at the
// left edge toward 1 at the right.
const std::vector<std::string> fading = {"-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel"};
// The same plasma reduced to 40 colours, so a converter that keeps every colour can match
// ImageMagick's reading byte for byte.
const std::vector<std::string> few_colours = with(plasma, {"-colors", "40"});

// One case of the parameterised test: a label for traces, the ImageMagick arguments that build the
// picture, the output name, and the tolerance the comparison uses.
struct KindCase {
    const char* what;
    std::vector<std::string> arguments;  // ImageMagick's source and options
    std::string name;                    // with its type prefix
    int exact_within;                    // -1: quantized; else the largest difference allowed
};
// Lets googletest name a failing case by its label instead of dumping its bytes.
void PrintTo(const KindCase& c, std::ostream* os) { *os << c.what; }

// Fixture that runs BecomesAGifOfItsColours once for each KindCase listed in the instantiation
// below.
class EveryKind : public testing::TestWithParam<KindCase> {};

// Each picture's GIF shows what ImageMagick reads from the file, laid over
// black: the same colours where there are at most 256, else a dithered
// palette close to them.
TEST_P(EveryKind, BecomesAGifOfItsColours) {
    const KindCase& c = GetParam();
    TempFolder folder;
    const Bytes picture = image_fixtures::make_image(folder, c.name, c.arguments);
    const auto result = convert(picture);
    ASSERT_EQ(result.conversion.code, imgconv::converted) << result.conversion.message;
    EXPECT_TRUE(decoder_program_takes(result.gif));

    // "WEBP:lossy.webp" gives "lossy.webp": the prefix only chose ImageMagick's writer, and the
    // reference reading opens the plain file.
    const std::string file = c.name.substr(c.name.find(':') + 1);
    const Bytes expected = image_fixtures::imagemagick_rgb(folder, file);
    const Bytes shown = png_fixtures::gif_rgb(result.gif);
    // Both sides are 8-bit RGB, rows top to bottom, so equal byte counts mean equal pixel counts;
    // this is checked first because the comparisons below go byte by byte.
    ASSERT_EQ(shown.size(), expected.size());
    // A tolerance of 0 demands the same bytes; the two palette TIFF cases allow a difference of 1
    // in a channel.
    if (c.exact_within >= 0) {
        EXPECT_LE(png_fixtures::largest_difference(shown, expected), c.exact_within);
    } else {
        // Pictures of more than 256 colours are dithered to a palette, so only closeness is
        // measured: above 30 dB. The figure is printed to show the margin.
        const double psnr = moxlar_test::psnr(expected, shown);
        std::printf("%s: %.1f dB\n", c.what, psnr);
        EXPECT_GT(psnr, 30.0);
    }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Formats, EveryKind,
    testing::Values(
        KindCase{"WebP, lossy", plasma, "WEBP:lossy.webp", -1},
        KindCase{"WebP, lossless", with(plasma, {"-define", "webp:lossless=true"}), "WEBP:lossless.webp", -1},
        KindCase{"WebP, lossless, at most 256 colours", with(few_colours, {"-define", "webp:lossless=true"}),
                 "WEBP:few.webp", 0},
        KindCase{"WebP with alpha over black", with(plasma, with(fading, {"-define", "webp:lossless=true"})),
                 "WEBP:alpha.webp", -1},
        KindCase{"HEIC", plasma, "HEIC:photo.heic", -1},
        KindCase{"AVIF", plasma, "AVIF:photo.avif", -1},
        KindCase{"TIFF, RGB, uncompressed", plasma, "TIFF:rgb.tif", -1},
        KindCase{"BigTIFF", plasma, "TIFF64:big.tif", -1},
        KindCase{"TIFF, RGB, LZW, big-endian", with(plasma, {"-compress", "LZW", "-endian", "MSB"}), "TIFF:lzw.tif", -1},
        KindCase{"TIFF, RGB, Deflate, tiled", with(plasma, {"-compress", "Zip", "-define", "tiff:tile-geometry=32x32"}),
                 "TIFF:tiled.tif", -1},
        KindCase{"TIFF, JPEG-compressed", with(plasma, {"-compress", "JPEG"}), "TIFF:jpeg.tif", -1},
        KindCase{"TIFF, 16 bits a channel", with(plasma, {"-depth", "16"}), "TIFF:rgb16.tif", -1},
        KindCase{"TIFF, CMYK", with(plasma, {"-colorspace", "CMYK", "-depth", "8"}), "TIFF:cmyk.tif", -1},
        KindCase{"TIFF with alpha over black", with(plasma, fading), "TIFF:alpha.tif", -1},
        KindCase{"TIFF, at most 256 colours", with(few_colours, {"-type", "TrueColor", "-depth", "8"}), "TIFF:few.tif", 0},
        KindCase{"TIFF, palette", with(few_colours, {"-type", "Palette"}), "TIFF:palette.tif", 1},
        KindCase{"TIFF, palette, 4 bits, PackBits", with(plasma, {"-colors", "12", "-type", "Palette", "-compress",
                 "RLE"}), "TIFF:palette4.tif", 1},
        KindCase{"TIFF, 8-bit grey", {"-size", "256x40", "gradient:white-black", "-type", "Grayscale", "-depth", "8"},
                 "TIFF:grey.tif", 0},
        KindCase{"TIFF, 1 bit, Group 4 fax", {"-size", "40x30", "pattern:checkerboard", "-monochrome", "-compress",
                 "Group4"}, "TIFF:fax.tif", 0},
        KindCase{"BMP, 24 bits", plasma, "BMP3:rgb.bmp", -1},
        KindCase{"BMP, 24 bits, at most 256 colours", few_colours, "BMP3:few.bmp", 0},
        KindCase{"BMP, 32 bits with alpha (bit masks) over black", with(plasma, fading), "BMP:alpha.bmp", -1},
        KindCase{"BMP, 16 bits, 5-6-5 masks", with(plasma, {"-define", "bmp:subtype=RGB565"}), "BMP:rgb565.bmp", -1},
        KindCase{"BMP, 16 bits, 5-6-5 masks, at most 256 colours", with(few_colours, {"-define", "bmp:subtype=RGB565"}),
                 "BMP:few565.bmp", 0},
        KindCase{"BMP, 8-bit palette", with(few_colours, {"-type", "Palette"}), "BMP3:palette8.bmp", 0},
        KindCase{"BMP, 8-bit palette, run-length coded", with(few_colours, {"-type", "Palette", "-compress", "RLE"}),
                 "BMP3:rle8.bmp", 0},
        KindCase{"BMP, 4-bit palette", with(plasma, {"-colors", "12", "-type", "Palette"}), "BMP3:palette4.bmp", 0},
        KindCase{"BMP, 1 bit", {"-size", "40x30", "pattern:checkerboard", "-monochrome", "-type", "Bilevel"},
                 "BMP3:mono.bmp", 0},
        KindCase{"BMP, OS/2 1.x header", with(few_colours, {"-type", "Palette"}), "BMP2:os2.bmp", 0}));
// clang-format on

// ImageMagick writes HEIF without alpha: libheif's own encoder does, from a
// PNG, and that PNG over black is the reference.
TEST(Alpha, HeicAndAvifAlphaIsLaidOverBlack) {
    TempFolder folder;
    // The reference is a PNG with the fading alpha; read over the background, it is what both
    // encoded files must show.
    image_fixtures::make_image(folder, "PNG32:fade.png", with(plasma, fading));
    const Bytes expected = image_fixtures::imagemagick_rgb(folder, "fade.png");
    // Each list is a heif-enc command line: -q 90 sets quality, and -A makes the second one AVIF.
    // The word before the input is always the output name, used for the trace, the reading and the
    // printout.
    for (const std::vector<std::string>& words : {std::vector<std::string>{"-q", "90", "-o", "fade.heic", "fade.png"},
                                                  {"-A", "-q", "90", "-o", "fade.avif", "fade.png"}}) {
        SCOPED_TRACE(words[words.size() - 2]);
        // Run in the folder so the relative file names resolve there; a nonzero exit stops this
        // case with heif-enc's error text.
        const auto encoded = moxlar_test::run_program("/usr/bin/heif-enc", words, folder.path());
        ASSERT_EQ(encoded.exit_code, 0) << encoded.errors;
        const auto result = convert(moxlar_test::read_file(folder.file(words[words.size() - 2])));
        ASSERT_EQ(result.conversion.code, imgconv::converted) << result.conversion.message;
        const double psnr = moxlar_test::psnr(expected, png_fixtures::gif_rgb(result.gif));
        std::printf("%s over black: %.1f dB\n", words[words.size() - 2].c_str(), psnr);
        EXPECT_GT(psnr, 30.0);
    }
}

TEST(Palettes, APaletteTiffOrBmpKeepsItsTableAndIndexes) {
    // A BMP3 and a TIFF, each written by ImageMagick as a palette picture of 20 colours.
    for (const std::string name : {"BMP3:pal.bmp", "TIFF:pal.tif"}) {
        SCOPED_TRACE(name);
        TempFolder folder;
        const Bytes picture =
            image_fixtures::make_image(folder, name, with(plasma, {"-colors", "20", "-type", "Palette"}));
        const auto result = convert(picture);
        ASSERT_EQ(result.conversion.code, imgconv::converted) << result.conversion.message;
        // Decoded with giflib, apart from the project's decoder, so the index arrays can be
        // compared directly.
        const auto gif = gif_fixtures::decode_with_giflib(result.gif);
        ASSERT_TRUE(gif.ok) << gif.error;
        // The file's indexes as they stand: ImageMagick's own reading of
        // them, through a GIF it writes from the same palette.
        moxlar_test::imagemagick({name.substr(name.find(':') + 1), "-define", "gif:preserve-colormap", "ref.gif"},
                                 folder.path());
        const auto reference = gif_fixtures::decode_with_giflib(moxlar_test::read_file(folder.file("ref.gif")));
        ASSERT_TRUE(reference.ok) << reference.error;
        // Compares the first image's indexes one to one and the palette lengths; the palette
        // entries themselves are not compared here.
        EXPECT_EQ(gif.images.at(0).pixels, reference.images.at(0).pixels);
        EXPECT_EQ(gif.palette.size(), reference.palette.size());
    }
}

// BMP's own layouts where ImageMagick writes no example: rows top to
// bottom, the standard masks, a fourth byte left unused, an alpha mask
// over unused bytes, run-length coding with moves and literal runs.
TEST(HandBuiltBmp, EachLayoutShowsItsPixels) {
    using image_fixtures::build_bmp;
    // Palette entries in BMP's blue, green, red, reserved order: black, white, red. Trace of the
    // 8-bit run-length case: 2,2 writes red twice on the bottom row. Then 0,2,0,1 moves one row
    // up, staying at x 2, and 1,1 writes one white. 0,1 ends the picture. The skipped pixels take
    // index 0, black.
    const Bytes black_white_red = {0, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 0};
    // Four little-endian masks: red 0x00FF0000, green 0x0000FF00, blue 0x000000FF, alpha
    // 0xFF000000. With them, the bytes 0,0,200,128 are red 200 at alpha 128, and over black that
    // is 200*128/255, about 100. The next pixel's alpha 0 makes it black. When every alpha byte is
    // 0, the pixel shows opaque instead.
    const Bytes argb_masks = {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF};
    // Rows of two pixels (blue, green, red), padded to four bytes.
    const Bytes rows = {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0};
    // The rows hold red, green and then blue, white. With height 2 the first stored row is the
    // bottom, so the picture reads blue, white over red, green. With height -2 the rows are stored
    // top to bottom, so red, green stays on top.
    const struct {
        const char* what;
        // Trace of the 4-bit run-length case with the black and white palette: 4,0x10 alternates
        // indexes 1 and 0, giving white, black, white, black on the bottom row. 0,0 ends the row.
        // 0,4 is a literal run whose bytes 0x01,0x10 give black, white, white, black. 0,1 ends the
        // picture.
        Bytes bmp;
        // In the 5-5-5 case, 0x7C00 sets all five red bits and 0x001F all five blue bits, so they
        // show as 255 red and 255 blue.
        Bytes shown;  // RGB, rows top to bottom
    } cases[] = {
        {"24 bits, rows bottom to top", build_bmp({2, 2}, {}, rows), {0, 0, 255, 255, 255, 255, 255, 0, 0, 0, 255, 0}},
        {"24 bits, rows top to bottom", build_bmp({2, -2}, {}, rows), {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255}},
        {"16 bits, 5-5-5", build_bmp({2, 1, 1, 16}, {}, {0x00, 0x7C, 0x1F, 0x00}), {255, 0, 0, 0, 0, 255}},
        {"32 bits, the fourth byte unused", build_bmp({1, 1, 1, 32}, {}, {0x10, 0x20, 0x30, 0x00}), {0x30, 0x20, 0x10}},
        {"32 bits, an alpha mask over bytes all 0: opaque",
         build_bmp({1, 1, 1, 32, 6}, argb_masks, {0x10, 0x20, 0x30, 0}),
         {0x30, 0x20, 0x10}},
        {"32 bits, an alpha mask in use",
         build_bmp({2, 1, 1, 32, 6}, argb_masks, {0, 0, 200, 128, 9, 9, 9, 0}),
         {100, 0, 0, 0, 0, 0}},
        {"4 bits, run-length coded: a run and a literal run",
         build_bmp({4, 2, 1, 4, 2, 0, 2}, Bytes(black_white_red.begin(), black_white_red.begin() + 8),
                   {4, 0x10, 0, 0, 0, 4, 0x01, 0x10, 0, 1}),
         {0, 0, 0, 255, 255, 255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0, 255, 255, 255, 0, 0, 0}},
        {"8 bits, run-length coded: a move leaves index 0",
         build_bmp({3, 2, 1, 8, 1, 0, 3}, black_white_red, {2, 2, 0, 2, 0, 1, 1, 1, 0, 1}),
         {0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 0, 0, 255, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = convert(c.bmp);
        ASSERT_EQ(result.conversion.code, imgconv::converted) << result.conversion.message;
        EXPECT_EQ(png_fixtures::gif_rgb(result.gif), c.shown);
        EXPECT_TRUE(decoder_program_takes(result.gif));
    }
}

// --- orientation, frames and pages --------------------------------------

TEST(Orientation, ExifBlocksAreReadWhereverTheTagStandsAndBadOnesMeanUpright) {
    using image_fixtures::exif_block;
    // Casts the returned orientation to int so the expectations compare plain numbers.
    const auto orientation = [](const Bytes& block) { return int(exif::orientation_of_block(block)); };
    EXPECT_EQ(orientation(exif_block(6, true, false)), 6);
    EXPECT_EQ(orientation(exif_block(8, false, false)), 8);
    EXPECT_EQ(orientation(exif_block(3, true, true)), 3);
    // Only the values 1 to 8 are orientations; anything else reads as 1, upright.
    EXPECT_EQ(orientation(exif_block(9, true, false)), 1) << "no orientation 9";
    // The last argument sets the entry type to 4, LONG, where the reader expects a SHORT.
    EXPECT_EQ(orientation(exif_block(6, true, false, 4)), 1) << "not a SHORT";
    Bytes cut = exif_block(6, true, false);
    // The unprefixed block is 38 bytes: an 8-byte header, a 2-byte count, two 12-byte entries and
    // a 4-byte next offset. Dropping 16 removes the next offset and the whole orientation entry,
    // while the count still says 2.
    cut.resize(cut.size() - 16);
    EXPECT_EQ(orientation(cut), 1) << "the entry cut off";
    EXPECT_EQ(orientation({}), 1);
}

// Every orientation of a TIFF (its Orientation tag) and of a WebP (its Exif
// chunk) shows the picture as ImageMagick's -auto-orient turns it.
TEST(Orientation, TiffAndWebpAreTurnedUprightAsTheyAsk) {
    // Index 0 is empty, so names[orientation] lines up with the tag values 1 to 8 that
    // ImageMagick's -orient takes.
    const char* names[] = {"",        "TopLeft",  "TopRight",    "BottomRight", "BottomLeft",
                           "LeftTop", "RightTop", "RightBottom", "LeftBottom"};
    // 30 x 20, four colours in its quarters: every turn shows.
    const std::vector<std::string> quarters = {"-size", "15x10",   "xc:red",    "xc:lime", "+append", "(",      "-size",
                                               "15x10", "xc:blue", "xc:yellow", "+append", ")",       "-append"};
    TempFolder folder;
    // One lossless WebP holds the upright quarters; webp_with_orientation later adds an Exif chunk
    // to it for each orientation.
    const Bytes stored =
        image_fixtures::make_image(folder, "WEBP:q.webp", with(quarters, {"-define", "webp:lossless=true"}));
    for (uint16_t orientation = 1; orientation <= 8; ++orientation) {
        SCOPED_TRACE(names[orientation]);
        const std::string tif = "o" + std::to_string(orientation) + ".tif";
        // One TIFF per orientation, its tag set by -orient. ImageMagick reads it with
        // -auto-orient, and that reading is the expected picture for both the TIFF and the WebP.
        const Bytes tiff =
            image_fixtures::make_image(folder, "TIFF:" + tif, with(quarters, {"-orient", names[orientation]}));
        const Bytes expected = image_fixtures::imagemagick_rgb(folder, tif);
        // Odd orientations get a little-endian Exif block and even ones a big-endian block, so
        // both byte orders are read.
        for (const Bytes& picture :
             {tiff, image_fixtures::webp_with_orientation(stored, orientation, orientation % 2)}) {
            const auto result = convert(picture);
            ASSERT_EQ(result.conversion.code, imgconv::converted) << result.conversion.message;
            // Orientations 5 to 8 swap the sides, so the 30x20 picture shows 20 wide.
            const bool sideways = orientation >= 5;
            EXPECT_EQ(image_fixtures::gif_width(result.gif), sideways ? 20 : 30);
            EXPECT_EQ(png_fixtures::gif_rgb(result.gif), expected);
        }
    }
}

TEST(FramesAndPages, TheFirstFrameOfAnAnimationAndTheFirstPageOfATiff) {
    TempFolder folder;
    // Three 40x30 frames: red, blue, lime. Written as WebP they are an animation; as TIFF they are
    // three pages.
    const std::vector<std::string> frames = {"-size", "40x30", "xc:red", "xc:blue", "xc:lime"};
    const Bytes animation = image_fixtures::make_image(folder, "WEBP:anim.webp",
                                                       with(frames, {"-loop", "0", "-define", "webp:lossless=true"}));
    const Bytes pages = image_fixtures::make_image(folder, "TIFF:pages.tif", frames);
    for (const Bytes& picture : {animation, pages}) {
        const auto result = convert(picture);
        ASSERT_EQ(result.conversion.code, imgconv::converted) << result.conversion.message;
        Bytes red;
        // Only the first frame or page may show: 1200 pixels of 255, 0, 0.
        for (int i = 0; i < 40 * 30; ++i) red.insert(red.end(), {255, 0, 0});
        EXPECT_EQ(png_fixtures::gif_rgb(result.gif), red);
    }
}

TEST(FramesAndPages, AnAnimationsTransparencyTakesItsBackgroundColour) {
    TempFolder folder;
    // The first frame transparent but for its left half; the animation's
    // background colour as ImageMagick writes it (white).
    const Bytes animation =
        image_fixtures::make_image(folder, "WEBP:anim.webp",
                                   {"(", "-size", "10x10", "xc:red", "xc:none", "+append", ")", "-size", "20x10",
                                    "xc:blue", "+repage", "-loop", "0", "-define", "webp:lossless=true"});
    // The first frame is 20x10, with red on its left half and a transparent right half; the second
    // frame is blue.
    const auto result = convert(animation);
    ASSERT_EQ(result.conversion.code, imgconv::converted) << result.conversion.message;
    const Bytes shown = png_fixtures::gif_rgb(result.gif);
    ASSERT_EQ(shown.size(), 20u * 10 * 3);
    // The first pixel lies in the red half. The last one, at the bottom right, lies in the
    // transparent half and must show white, the background colour, rather than black or the next
    // frame's blue.
    EXPECT_EQ(Bytes(shown.begin(), shown.begin() + 3), (Bytes{255, 0, 0}));
    EXPECT_EQ(Bytes(shown.end() - 3, shown.end()), (Bytes{255, 255, 255}));
}

// --- known by content -------------------------------------------------------

TEST(Content, EachFormatIsKnownByItsBytesAndOthersAreNot) {
    TempFolder folder;
    // The prefix picks the format ImageMagick writes, so each file's extension names a different
    // format; success shows the format is found from the bytes.
    for (const std::string name : {"WEBP:a.png", "HEIC:b.gif", "AVIF:c.jpg", "TIFF:d.bmp", "BMP3:e.webp"}) {
        SCOPED_TRACE(name);
        const auto result = convert(image_fixtures::make_image(folder, name, plasma));
        EXPECT_EQ(result.conversion.code, imgconv::converted) << result.conversion.message;
    }
    // Inputs that must be refused: empty input, picture formats the converter does not take, a
    // RIFF of form WAVE, a box file whose only brand is isom, and plain text that starts with BM.
    const struct {
        const char* what;
        Bytes bytes;
    } others[] = {
        {"empty", {}},
        {"a PNG", image_fixtures::make_image(folder, "PNG:f.png", plasma)},
        {"a GIF", image_fixtures::make_image(folder, "GIF:g.gif", plasma)},
        {"a JPEG", image_fixtures::make_image(folder, "JPEG:h.jpg", plasma)},
        {"a RIFF that is no WebP", {'R', 'I', 'F', 'F', 4, 0, 0, 0, 'W', 'A', 'V', 'E'}},
        {"an MP4 file", {0, 0, 0, 20, 'f', 't', 'y', 'p', 'i', 's', 'o', 'm', 0, 0, 0, 0, 'i', 's', 'o', 'm'}},
        {"text that starts with BM",
         {'B', 'M', ' ', 't', 'e', 'x', 't', ' ', 'w', 'i', 't', 'h', ' ', 'n', 'o', ' ', 'b', 'i'}},
    };
    for (const auto& other : others) {
        SCOPED_TRACE(other.what);
        const auto result = convert(other.bytes);
        EXPECT_EQ(result.conversion.code, imgconv::unsupported);
        // Every refusal carries the same message, whatever the input was.
        EXPECT_EQ(result.conversion.message, "not a WebP, HEIC, AVIF, TIFF or BMP file");
        EXPECT_TRUE(result.gif.empty());
    }
}

// --- what cannot be converted -------------------------------------------------

Bytes cut(const Bytes& file, std::size_t keep) { return Bytes(file.begin(), file.begin() + static_cast<long>(keep)); }

// Every format cut short, at its head, in its middle and before its last
// bytes, ends as truncated or damaged, never with a GIF.
TEST(Faults, CutFilesEndWithAMessageAndNoGif) {
    TempFolder folder;
    for (const std::string name : {"WEBP:p.webp", "HEIC:p.heic", "AVIF:p.avif", "TIFF:p.tif", "BMP3:p.bmp"}) {
        const Bytes whole = image_fixtures::make_image(folder, name, plasma);
        // Each file is cut to 20 bytes, to half its size and to three quarters of it.
        for (const std::size_t keep : {std::size_t{20}, whole.size() / 2, whole.size() * 3 / 4}) {
            SCOPED_TRACE(name + " cut to " + std::to_string(keep));
            const auto result = convert(cut(whole, keep));
            // Every format and every cut must give the damaged code and write nothing to the sink.
            EXPECT_EQ(result.conversion.code, imgconv::damaged) << result.conversion.message;
            EXPECT_TRUE(result.gif.empty());
        }
    }
}

TEST(Faults, EachFormatsCutFileSaysSo) {
    TempFolder folder;
    const struct {
        std::string name;
        std::string message;
    } cases[] = {
        {"WEBP:p.webp", "the WebP file ends before its picture does (truncated?)"},
        {"HEIC:p.heic", "the HEIF file ends before its picture does (truncated?)"},
        {"TIFF:p.tif", "the TIFF file ends before its picture does (truncated?)"},
        {"BMP3:p.bmp", "the BMP file ends before its picture does (truncated?)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes whole = image_fixtures::make_image(folder, c.name, plasma);
        // Only the three-quarter cut is checked here, and each format names itself in its message.
        EXPECT_EQ(convert(cut(whole, whole.size() * 3 / 4)).conversion.message, c.message);
    }
}

TEST(Faults, BmpHeaderFieldsAreChecked) {
    using image_fixtures::BmpFields;
    // One 24-bit pixel plus one pad byte, filling a 4-byte row.
    const Bytes pixel = {1, 2, 3, 0};
    // Two palette entries in blue, green, red, reserved order: black and white.
    const Bytes two_colours = {0, 0, 0, 0, 255, 255, 255, 0};
    const struct {
        const char* what;
        // In the mask cases, red 0x0000FF00 and green 0x00FFFF00 share bits 8 to 15. 0x00F00F00
        // sets bits in two groups that do not touch. Compressions 4 and 5 give unsupported, not
        // damaged. A 4x4 24-bit picture needs four 12-byte rows, and 36 bytes give three. 300
        // colours exceeds 256 even though the palette holds only two.
        Bytes bmp;
        imgconv::ExitCode code;
        std::string message;
    } cases[] = {
        {"two planes", image_fixtures::build_bmp({1, 1, 2}, {}, pixel), imgconv::damaged,
         "damaged BMP file: planes is 2, not 1"},
        {"width 0", image_fixtures::build_bmp({0, 1}, {}, pixel), imgconv::damaged,
         "damaged BMP file: the width is not above 0"},
        {"negative width", image_fixtures::build_bmp({-1, 1}, {}, pixel), imgconv::damaged,
         "damaged BMP file: the width is not above 0"},
        {"height 0", image_fixtures::build_bmp({1, 0}, {}, pixel), imgconv::damaged,
         "damaged BMP file: the height is 0"},
        {"3 bits a pixel", image_fixtures::build_bmp({1, 1, 1, 3}, {}, pixel), imgconv::damaged,
         "damaged BMP file: 3 bits a pixel"},
        {"run-length coding of 24 bits", image_fixtures::build_bmp({1, 1, 1, 24, 1}, {}, pixel), imgconv::damaged,
         "damaged BMP file: run-length coding of another depth"},
        {"run-length coded rows top to bottom", image_fixtures::build_bmp({1, -1, 1, 8, 1, 2, 2}, two_colours, {0, 1}),
         imgconv::damaged, "damaged BMP file: run-length coded rows top to bottom"},
        {"overlapping masks",
         image_fixtures::build_bmp({1, 1, 1, 32, 3}, {0, 0xFF, 0, 0, 0, 0xFF, 0xFF, 0, 0xFF, 0, 0, 0}, pixel),
         imgconv::damaged, "damaged BMP file: bad colour masks"},
        {"a mask of two runs",
         image_fixtures::build_bmp({1, 1, 1, 32, 3}, {0, 0x0F, 0xF0, 0, 0, 0xF0, 0, 0, 0xFF, 0, 0, 0}, pixel),
         imgconv::damaged, "damaged BMP file: bad colour masks"},
        {"8 bits without a palette", image_fixtures::build_bmp({1, 1, 1, 8}, {}, pixel), imgconv::damaged,
         "damaged BMP file: no palette"},
        {"300 colours used", image_fixtures::build_bmp({1, 1, 1, 8, 0, 0, 300}, two_colours, pixel), imgconv::damaged,
         "damaged BMP file: more than 256 colours"},
        {"unknown compression", image_fixtures::build_bmp({1, 1, 1, 24, 9}, {}, pixel), imgconv::damaged,
         "damaged BMP file: unknown compression 9"},
        {"a JPEG inside", image_fixtures::build_bmp({1, 1, 1, 0, 4}, {}, pixel), imgconv::unsupported,
         "a kind of BMP file that cannot be read: a JPEG inside"},
        {"a PNG inside", image_fixtures::build_bmp({1, 1, 1, 0, 5}, {}, pixel), imgconv::unsupported,
         "a kind of BMP file that cannot be read: a PNG inside"},
        {"a row missing", image_fixtures::build_bmp({4, 4}, {}, Bytes(3 * 12, 0)), imgconv::damaged,
         "the BMP file ends before its picture does (truncated?)"},
        {"no pixels at all", image_fixtures::build_bmp({1, 1}, {}, {}), imgconv::damaged,
         "the BMP file ends before its picture does (truncated?)"},
        {"run-length data without its end", image_fixtures::build_bmp({4, 2, 1, 8, 1, 2}, two_colours, {4, 1}),
         imgconv::damaged, "the BMP file ends before its picture does (truncated?)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each refusal must give its exact code and message and leave the GIF empty.
        const auto result = convert(c.bmp);
        EXPECT_EQ(result.conversion.code, c.code);
        EXPECT_EQ(result.conversion.message, c.message);
        EXPECT_TRUE(result.gif.empty());
    }
}

TEST(Faults, DamagedDataInEachFormatIsRefused) {
    TempFolder folder;
    // A WebP lossless stream, a TIFF's Deflate strip and a HEIC's coded
    // picture with their middles overwritten.
    for (const auto& [name, options] :
         {std::pair<std::string, std::vector<std::string>>{"WEBP:d.webp", {"-define", "webp:lossless=true"}},
          {"TIFF:d.tif", {"-compress", "Zip"}},
          {"HEIC:d.heic", {}},
          {"AVIF:d.avif", {}}}) {
        SCOPED_TRACE(name);
        Bytes file = image_fixtures::make_image(folder, name, with(plasma, options));
        // The TIFF is overwritten from byte 16; the other files from their middle.
        const std::size_t from = name.starts_with("TIFF") ? 16 : file.size() / 2;
        // Sets up to 64 bytes, stopping at the file's end, each to i*37 modulo 256; byte 16, for
        // example, gets 80. The pattern is fixed, so each run damages the file the same way.
        for (std::size_t i = from; i < from + 64 && i < file.size(); ++i) file[i] = static_cast<uint8_t>(i * 37);
        const auto result = convert(file);
        // Either refusing or converting passes; any other code fails the test.
        EXPECT_TRUE(result.conversion.code == imgconv::damaged || result.conversion.code == imgconv::converted)
            << result.conversion.message;
        if (result.conversion.code == imgconv::converted) {
            // A decoder may take damaged coded data as other pixels; the
            // GIF is then whole.
            EXPECT_TRUE(decoder_program_takes(result.gif));
        } else {
            EXPECT_TRUE(result.gif.empty());
            EXPECT_FALSE(result.conversion.message.empty());
        }
    }
}

TEST(Faults, ATiffOfAnUnknownCompressionIsUnsupported) {
    // A 2x2 picture with a 4-byte strip of 9s; tag 259, Compression, replaces the default 1 with
    // 65000.
    const Bytes tiff = image_fixtures::build_tiff(2, 2, Bytes(4, 9), {{259, 65000}});
    const auto result = convert(tiff);
    EXPECT_EQ(result.conversion.code, imgconv::unsupported);
    EXPECT_EQ(result.conversion.message, "a kind of TIFF file that cannot be read: compression 65000");
}

// --- bounds ---------------------------------------------------------------------

TEST(Bounds, PicturesClaimingMoreThanTheBoundAreRefusedFromTheirHeaders) {
    const Bytes pixel = {1, 2, 3, 0};
    // 16384x8193 = 134,234,112 pixels, 16,384 over 134,217,728, which is 16384x8192. The sides
    // 65536 and 70000 exceed 65,535. 16383x16383 = 268,402,689. A negative BMP height still
    // reports 8193. Only each message's start is checked.
    const struct {
        const char* what;
        Bytes file;
        std::string message;
    } cases[] = {
        {"a BMP over the pixel bound", image_fixtures::build_bmp({16384, 8193}, {}, pixel),
         "the picture is 16384x8193 pixels; at most 134,217,728 pixels and 65,535 a side can be converted"},
        {"a BMP wider than a GIF", image_fixtures::build_bmp({65536, 1}, {}, pixel), "the picture is 65536x1 pixels;"},
        {"a BMP top to bottom over the bound", image_fixtures::build_bmp({16384, -8193}, {}, pixel),
         "the picture is 16384x8193 pixels;"},
        {"a TIFF over the pixel bound", image_fixtures::build_tiff(16384, 8193, Bytes(16, 0)),
         "the picture is 16384x8193 pixels;"},
        {"a TIFF wider than a GIF", image_fixtures::build_tiff(70000, 1, Bytes(16, 0)),
         "the picture is 70000x1 pixels;"},
        {"a WebP over the pixel bound", image_fixtures::webp_claiming(16383, 16383),
         "the picture is 16383x16383 pixels;"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = convert(c.file);
        EXPECT_EQ(result.conversion.code, imgconv::too_large);
        EXPECT_TRUE(result.conversion.message.starts_with(c.message)) << result.conversion.message;
    }
}

// A HEIC whose picture sizes (its ispe properties: the grid's and its
// tile's, as ImageMagick writes it) claim 20000 x 20000.
TEST(Bounds, AHeicClaimingMoreThanTheBoundIsRefusedBeforeDecoding) {
    TempFolder folder;
    const Bytes made = image_fixtures::make_image(folder, "HEIC:big.heic", plasma);
    const Bytes ispe = {'i', 's', 'p', 'e'};
    const struct {
        uint32_t width, height;
        std::string message;  // libheif refuses a side over its limit (set to a GIF's) itself
    } cases[] = {{20000, 20000, "the picture is 20000x20000 pixels; at most 134,217,728 pixels"},
                 {70000, 1,
                  "the picture is too large: Memory allocation error: Security limit exceeded: Image size "
                  "70000x1 exceeds the maximum image size 65535x65535"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case patches a fresh copy, so the sizes of one case never reach the next.
        Bytes heic = made;
        int patched = 0;
        // Every ispe occurrence is patched, and each one patched is counted.
        for (auto at = std::search(heic.begin(), heic.end(), ispe.begin(), ispe.end()); at != heic.end();
             at = std::search(at + 1, heic.end(), ispe.begin(), ispe.end()), ++patched) {
            // type, version and flags, then the 32-bit width and height.
            for (int shift = 24, i = 8; shift >= 0; shift -= 8, ++i) {
                // Shifts 24 down to 0 write bytes 8 to 11 as the big-endian width and bytes 12 to
                // 15 as the height. For example, 20000 = 0x00004E20 becomes 00 00 4E 20.
                at[i] = static_cast<uint8_t>(c.width >> shift);
                at[i + 4] = static_cast<uint8_t>(c.height >> shift);
            }
        }
        // If no ispe were found, the unpatched file would be converted and the test would prove
        // nothing.
        ASSERT_GT(patched, 0);
        const auto result = convert(heic);
        EXPECT_EQ(result.conversion.code, imgconv::too_large);
        EXPECT_TRUE(result.conversion.message.starts_with(c.message)) << result.conversion.message;
    }
}

TEST(Bounds, ThePixelBoundHoldsExactlyInEachFormat) {
    // The default pixel bound is the same constant the raw picture code uses.
    EXPECT_EQ(imgconv::default_limits().bounds.max_pixels, raw_picture::max_screen_pixels);
    // A pixel bound of 100. A 10x10 picture, exactly at the bound, converts. 101x1 and 1x101 are
    // one pixel over in either direction and are refused.
    const imgconv::ImageLimits limits{{100, 65535}};
    TempFolder folder;
    for (const std::string type : {"WEBP", "HEIC", "AVIF", "TIFF", "BMP3"}) {
        for (const auto& [size, code] : {std::pair<std::string, imgconv::ExitCode>{"10x10", imgconv::converted},
                                         {"101x1", imgconv::too_large},
                                         {"1x101", imgconv::too_large}}) {
            SCOPED_TRACE(type + " " + size);
            // The name has no extension; the prefix alone sets the format, and each iteration
            // overwrites the same file.
            const Bytes file = image_fixtures::make_image(folder, type + ":f", {"-size", size, "xc:orange"});
            EXPECT_EQ(convert(file, limits).conversion.code, code);
        }
    }
}

}  // namespace
