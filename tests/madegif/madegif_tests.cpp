// The made GIF: libimagequant's palette and the exact palette of a picture
// with few colours, the GIF giflib encodes (read back by giflib and by the
// GIF decoder program's core), and the file written beside its target.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "children/gifdecode/gif_decoder.h"
#include "children/gifdecode/memory_io.h"
#include "madegif/gif_output.h"
#include "madegif/output_file.h"
#include "madegif/quantize.h"
#include "gif_fixtures.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using madegif::MemorySink;

// 320 x 200 of smoothly changing colours: far more than 256 of them.
madegif::RgbaPicture smooth_picture() {
    // Red ramps across (x = 319 gives 255), green ramps down, and blue is (x + y) mod 256, so the
    // colours far outnumber 256.
    madegif::RgbaPicture picture{320, 200, Bytes(320 * 200 * 4)};
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t x = 0; x < 320; ++x) {
            uint8_t* p = &picture.rgba[(y * 320 + x) * 4];
            p[0] = uint8_t(x * 255 / 319);
            p[1] = uint8_t(y * 255 / 199);
            p[2] = uint8_t((x + y) % 256);
            p[3] = 255;
        }
    return picture;
}

// Blocks of `colours` different colours, each colour's channels unrelated.
madegif::RgbaPicture blocks_picture(unsigned colours) {
    madegif::RgbaPicture picture{300, 200, Bytes(300 * 200 * 4)};
    for (uint32_t y = 0; y < 200; ++y)
        for (uint32_t x = 0; x < 300; ++x) {
            // Blocks are 15 by 10 pixels with 20 across, which makes 400 blocks numbered along the
            // rows and taken mod colours. Because uint8_t wraps, c = 256 would repeat c = 0's (0,
            // 7, 0); the c / 256 * 101 term makes it (0, 7, 101).
            const unsigned c = (x / 15 + (y / 10) * 20) % colours;
            uint8_t* p = &picture.rgba[(y * 300 + x) * 4];
            p[0] = uint8_t(c * 37);
            p[1] = uint8_t(c * 91 + 7);
            p[2] = uint8_t(c * 13 + c / 256 * 101);
            p[3] = 255;
        }
    return picture;
}

bool decoder_program_takes(const Bytes& gif) {
    gifdecode::MemorySource source(gif);
    gifdecode::MemorySink raw;
    // Only a converted end counts as success; the decoded bytes in raw are thrown away.
    return gifdecode::decode_gif(source, raw) == gifdecode::DecodeEnd::converted;
}

TEST(Quantize, ManyColoursBecomeADitheredPaletteTheDecoderProgramTakes) {
    const auto quantized = madegif::quantize(smooth_picture(), {4});
    ASSERT_TRUE(quantized);
    EXPECT_LE(quantized->colours, 256);
    // More than 200 distinct indices show that the dithering spreads pixels over most of the
    // palette.
    EXPECT_GT(std::set<uint8_t>(quantized->pixels.begin(), quantized->pixels.end()).size(), 200u);

    MemorySink sink;
    // Only the entries in use are passed; the encoder rejects any pixel that points past them.
    ASSERT_EQ(madegif::encode_gif(
                  {320, 200, std::span(quantized->palette).first(3u * quantized->colours), 0, quantized->pixels}, sink),
              "");
    const auto reference = gif_fixtures::decode_with_giflib(sink.data);
    ASSERT_TRUE(reference.ok) << reference.error;
    EXPECT_EQ(reference.width, 320);
    EXPECT_EQ(reference.height, 200);
    ASSERT_EQ(reference.images.size(), 1u);
    const auto& image = reference.images[0];
    EXPECT_EQ(image.left, 0);
    EXPECT_EQ(image.top, 0);
    EXPECT_FALSE(image.interlace);
    EXPECT_FALSE(image.local_table);
    // The indices giflib reads back must match the quantized ones exactly, so the encoding is
    // lossless.
    EXPECT_EQ(image.pixels, quantized->pixels);
    EXPECT_TRUE(decoder_program_takes(sink.data));
}

// 800 x 600: reds and greens above, blues and greens below, smoothly
// changing; large enough to be sampled and dithered in bands.
madegif::RgbaPicture two_halves_picture() {
    madegif::RgbaPicture picture{800, 600, Bytes(800 * 600 * 4)};
    for (uint32_t y = 0; y < 600; ++y)
        for (uint32_t x = 0; x < 800; ++x) {
            uint8_t* p = &picture.rgba[(y * 800 + x) * 4];
            // along reaches 255 at x = 799, and down runs 0 to 255 within each 300-row half.
            const auto along = uint8_t(x * 255 / 799), down = uint8_t((y % 300) * 255 / 299);
            p[0] = y < 300 ? along : 0;
            p[1] = down;
            p[2] = y < 300 ? 0 : along;
            p[3] = 255;
        }
    return picture;
}

// PSNR in dB of rows [first, end) of the quantized picture to the original.
double rows_psnr(const madegif::QuantizedPicture& q, const madegif::RgbaPicture& original, uint32_t first,
                 uint32_t end) {
    // Sums the squared RGB differences over the rows, then averages over 3 * width * rows values.
    // An MSE of 65.025 gives 10 * log10(65025 / 65.025) = 30 dB.
    double squares = 0;
    // cppcheck-suppress constStatement ; misread: a braced initialisation
    for (std::size_t i = std::size_t{first} * q.width; i < std::size_t{end} * q.width; ++i)
        for (int c = 0; c < 3; ++c) {
            // Indexed pixels use three palette bytes per entry, while original pixels use four
            // RGBA bytes, so the same i picks both.
            const double d = double(q.palette[3 * q.pixels[i] + c]) - original.rgba[4 * i + c];
            squares += d * d;
        }
    const double mse = squares / (3.0 * q.width * (end - first));
    return 10 * std::log10(255.0 * 255.0 / mse);
}

// A large picture's palette comes from a sample of all of it and its bands
// are dithered to that one palette: each half is as close to the original
// as the whole, and the picture is the same each time.
TEST(Quantize, LargePictureIsSampledWholeAndItsBandsShareThePalette) {
    const auto picture = two_halves_picture();
    const auto quantized = madegif::quantize(picture, {4});
    ASSERT_TRUE(quantized);
    EXPECT_LE(quantized->colours, 256);
    // Both halves must clear 28 dB, which shows that the shared palette serves reds and blues
    // alike.
    const double top = rows_psnr(*quantized, picture, 0, 300), bottom = rows_psnr(*quantized, picture, 300, 600);
    std::printf("PSNR: top half %.1f dB, bottom half %.1f dB\n", top, bottom);
    EXPECT_GT(top, 28.0);
    EXPECT_GT(bottom, 28.0);
    // A second run on the same picture must give identical pixels and palette, so the result must
    // not vary between runs.
    const auto again = madegif::quantize(picture, {4});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->pixels, quantized->pixels);
    EXPECT_EQ(again->palette, quantized->palette);
}

TEST(ExactColours, APictureOfAtMost256ColoursKeepsEveryPixelsColour) {
    for (unsigned colours : {1u, 2u, 200u, 256u}) {
        SCOPED_TRACE(colours);
        const auto picture = blocks_picture(colours);
        // exact_colours makes a palette of only the distinct colours it finds, with no dithering,
        // so every pixel must keep its channels exactly.
        const auto exact = madegif::exact_colours(picture);
        ASSERT_TRUE(exact);
        EXPECT_EQ(exact->colours, colours);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < exact->pixels.size(); ++i)
            for (int c = 0; c < 3; ++c)
                differing += exact->palette[3 * exact->pixels[i] + c] != picture.rgba[4 * i + c];
        EXPECT_EQ(differing, 0u);
        EXPECT_EQ(exact->pixels[0], 0) << "colours in the order they first appear";
    }
    // 257 colours are one too many, and the smooth picture has far more, so both give an empty
    // result.
    EXPECT_FALSE(madegif::exact_colours(blocks_picture(257)));
    EXPECT_FALSE(madegif::exact_colours(smooth_picture()));
}

TEST(EncodeGif, TableIsPaddedWithBlackToAPowerOfTwo) {
    struct Case {
        unsigned colours, entries;
    };
    // Table sizes are powers of two, never below 2: for example 3 colours need 4 entries, 17 need
    // 32 and 129 need 256.
    for (Case c : {Case{1, 2}, Case{2, 2}, Case{3, 4}, Case{17, 32}, Case{129, 256}, Case{256, 256}}) {
        SCOPED_TRACE(c.colours);
        Bytes palette(3 * c.colours);
        for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = uint8_t(i * 5 + 1);
        Bytes pixels(40 * 30);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i % c.colours);
        // The background is the last colour, the highest index that is still valid.
        const uint8_t background = uint8_t(c.colours - 1);
        MemorySink sink;
        ASSERT_EQ(madegif::encode_gif({40, 30, palette, background, pixels}, sink), "");
        EXPECT_EQ(madegif::table_entries(c.colours), c.entries);

        const auto reference = gif_fixtures::decode_with_giflib(sink.data);
        ASSERT_TRUE(reference.ok) << reference.error;
        Bytes expected_table = palette;
        // The padded entries must be zero bytes, that is, black.
        expected_table.resize(3 * c.entries, 0);
        EXPECT_EQ(reference.palette, expected_table);
        // The header fills bytes 0 to 5 and the screen's width and height fill 6 to 9; byte 10 is
        // the packed byte, so the background index sits at 11.
        EXPECT_EQ(sink.data.at(11), background) << "background index in the screen descriptor";
        EXPECT_EQ(reference.images.at(0).pixels, pixels);
        EXPECT_TRUE(decoder_program_takes(sink.data));
    }
}

// The header says what the picture asks: "GIF87a" unless 89a is asked for,
// and the colour resolution (bits 4-6 of the screen's packed byte, less one)
// as given: 8 for a made picture, 6 for a VGA DAC's colours.
TEST(EncodeGif, HeaderStatesTheVersionAndColourResolutionAsked) {
    const Bytes palette = {0, 0, 0, 255, 255, 255, 10, 20, 30};
    const Bytes pixels = {0, 1, 2, 1, 0, 2};
    const struct {
        int resolution;
        bool version_89a;
        const char* header;
    } cases[] = {{8, false, "GIF87a"}, {6, false, "GIF87a"}, {8, true, "GIF89a"}, {1, true, "GIF89a"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.header + std::to_string(c.resolution));
        madegif::GifPicture picture{3, 2, palette, 2, pixels};
        // Set after the brace initialisation, overriding the 8 and GIF87a the first case shows as
        // the default.
        picture.colour_resolution = c.resolution;
        picture.version_89a = c.version_89a;
        MemorySink sink;
        ASSERT_EQ(madegif::encode_gif(picture, sink), "");
        ASSERT_GE(sink.data.size(), 13u);
        EXPECT_EQ(std::string(sink.data.begin(), sink.data.begin() + 6), c.header);
        // A resolution of 8 is stored as 7 in bits 4 to 6.
        EXPECT_EQ((sink.data[10] >> 4) & 7, c.resolution - 1);
        // The mask keeps the global-table flag (bit 7) and the size field (bits 0 to 2); size 1
        // means 2^(1+1) = 4 entries, enough for three colours.
        EXPECT_EQ(sink.data[10] & 0x87, 0x80 | 1) << "global table of 4 entries";
        const auto reference = gif_fixtures::decode_with_giflib(sink.data);
        ASSERT_TRUE(reference.ok) << reference.error;
        EXPECT_EQ(reference.images.at(0).pixels, pixels);
        EXPECT_TRUE(decoder_program_takes(sink.data));
    }
}

TEST(EncodeGif, RefusesWhatNoGifCanHold) {
    const Bytes palette(12, 0);  // 4 colours
    const Bytes pixels(4, 1);
    // The pictures only view their pixels: each case's bytes live here.
    const Bytes none, wide(65536, 0), past_table{0, 1, 2, 4};
    const struct {
        const char* what;
        madegif::GifPicture picture;
    } cases[] = {
        {"no width", {0, 2, palette, 0, none}},
        {"too wide", {65536, 1, palette, 0, wide}},
        {"pixels short", {2, 3, palette, 0, pixels}},
        {"no colours", {2, 2, {}, 0, pixels}},
        {"pixel past the table", {2, 2, palette, 0, past_table}},
        {"background past the table", {2, 2, palette, 4, pixels}},
        {"no colour resolution", {2, 2, palette, 0, pixels, 0}},
        {"colour resolution past 8 bits", {2, 2, palette, 0, pixels, 9}},
    };
    // Each case is invalid in a different way, for example index 4 or background 4 in a table of
    // four entries (0 to 3); each must return an error message.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        MemorySink sink;
        EXPECT_NE(madegif::encode_gif(c.picture, sink), "");
        // An empty sink shows that a refused picture writes no bytes at all.
        EXPECT_TRUE(sink.data.empty());
    }
}

class Output : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/moxlar-madegif-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, so folder_ takes the folder's real name. TearDown
        // removes the folder and all it holds.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }
    std::size_t files() const { return std::distance(fs::directory_iterator(folder_), fs::directory_iterator()); }
    fs::path folder_;
};

TEST_F(Output, GifReplacesTheTargetOnlyWhenComplete) {
    const fs::path target = folder_ / "PIC.GIF";
    std::ofstream(target) << "old";
    const Bytes palette = {0, 0, 0, 255, 255, 255};
    const Bytes pixels = {0, 1, 1, 0};
    madegif::OutputFile file;
    // The last two arguments are the input file's device and inode, the same fields the
    // symbolic-link test passes from stat.
    ASSERT_EQ(file.open(target, 0, 0), madegif::OutputFile::Opened::ok);
    // While the file is open, the old target and the temporary file sit side by side.
    EXPECT_EQ(files(), 2u) << "written beside the target";
    ASSERT_EQ(madegif::write_gif({2, 2, palette, 0, pixels}, file), "");
    // The finished file takes the target's place, so only one entry is left.
    EXPECT_EQ(files(), 1u) << "no temporary file left";
    const auto reference = gif_fixtures::decode_with_giflib(gif_fixtures::read_file(target));
    ASSERT_TRUE(reference.ok) << reference.error;
    EXPECT_EQ(reference.images.at(0).pixels, pixels);

    // A GIF that cannot be made leaves the target as it was.
    madegif::OutputFile again;
    ASSERT_EQ(again.open(target, 0, 0), madegif::OutputFile::Opened::ok);
    // Pixels 2 and 3 point past the two-entry palette, so the write fails.
    EXPECT_NE(madegif::write_gif({2, 2, palette, 0, Bytes{0, 1, 2, 3}}, again), "");
    const auto kept = gif_fixtures::decode_with_giflib(gif_fixtures::read_file(target));
    // The target still holds the first GIF, and giflib still reads it.
    EXPECT_TRUE(kept.ok);
}

TEST_F(Output, UnfinishedGifIsAHiddenFileBesideTheTarget) {
    // The one temporary name every safe output uses: ".NAME.XXXXXX", so a
    // listing does not show it and it never looks like a finished picture.
    madegif::OutputFile file;
    ASSERT_EQ(file.open(folder_ / "PIC.GIF", 0, 0), madegif::OutputFile::Opened::ok);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename());
    ASSERT_EQ(names.size(), 1u);
    // ".PIC.GIF." is nine characters, and the full name's length leaves six after it.
    EXPECT_EQ(names[0].substr(0, 9), ".PIC.GIF.") << names[0];
    EXPECT_EQ(names[0].size(), std::string(".PIC.GIF.XXXXXX").size()) << names[0];
}

TEST_F(Output, DestroyedUnfinishedFileLeavesNothingBehind) {
    std::ofstream(folder_ / "PIC.GIF") << "old";
    {
        madegif::OutputFile file;
        ASSERT_EQ(file.open(folder_ / "PIC.GIF", 0, 0), madegif::OutputFile::Opened::ok);
        const uint8_t half[] = {'G', 'I', 'F'};
        // The file is destroyed at the closing brace with only three bytes written and never
        // finished.
        ASSERT_TRUE(file.write(half, sizeof half));
    }
    // The partial temporary file is gone, and the target keeps its "old" text.
    EXPECT_EQ(files(), 1u);
    std::ifstream in(folder_ / "PIC.GIF");
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "old");
}

TEST_F(Output, SymbolicLinkFolderAndInputAreRefusedAndLeftAlone) {
    std::ofstream(folder_ / "elsewhere") << "keep";
    fs::create_symlink(folder_ / "elsewhere", folder_ / "LINK.GIF");
    fs::create_directory(folder_ / "FOLDER.GIF");
    std::ofstream(folder_ / "IN.GIF") << "input";
    struct stat input {};
    ASSERT_EQ(::stat((folder_ / "IN.GIF").c_str(), &input), 0);

    madegif::OutputFile link, folder, same;
    // A link is refused even though its target is an ordinary file, and a folder is refused too.
    // The input is matched by its device and inode from stat.
    EXPECT_EQ(link.open(folder_ / "LINK.GIF", input.st_dev, input.st_ino), madegif::OutputFile::Opened::refused);
    EXPECT_EQ(folder.open(folder_ / "FOLDER.GIF", input.st_dev, input.st_ino), madegif::OutputFile::Opened::refused);
    EXPECT_EQ(same.open(folder_ / "IN.GIF", input.st_dev, input.st_ino), madegif::OutputFile::Opened::is_input);
    // The four entries are elsewhere, LINK.GIF, FOLDER.GIF and IN.GIF, with no temporary file
    // among them.
    EXPECT_EQ(files(), 4u) << "nothing made";
    std::ifstream in(folder_ / "elsewhere");
    std::string kept;
    in >> kept;
    EXPECT_EQ(kept, "keep");
}

}  // namespace
