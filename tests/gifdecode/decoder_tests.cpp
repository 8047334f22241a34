// decode_gif and expand_image_data in memory: raw picture files against
// giflib's reading of the same GIF, one fixture per result, and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>

#include "children/gifdecode/gif_decoder.h"
#include "children/gifdecode/memory_io.h"
#include "gif_fixtures.h"
#include "test_support.h"

using namespace gif_fixtures;
using gifdecode::DecodeEnd;

namespace {

// Pairs the decoder's result with every byte it wrote, so tests can check how far a failed decode
// got as well as what a good one produced.
struct Decoded {
    DecodeEnd result;
    Bytes raw;
};

// Runs decode_gif over an in-memory copy of the GIF into an in-memory sink that can grow without
// limit, so only the input can make it fail.
Decoded decode(const Bytes& gif) {
    gifdecode::MemorySource source(gif);
    gifdecode::MemorySink sink;
    const DecodeEnd result = gifdecode::decode_gif(source, sink);
    return {result, sink.data()};
}

// Returns an empty string when the two byte runs are equal, and otherwise a short reason that
// shows up in the failing expectation. Sizes are compared first; for example 787 bytes against 790
// gives "size 787, expected 790", and std::mismatch below then only ever runs on runs of equal
// length.
std::string first_difference(const Bytes& got, const Bytes& want) {
    if (got.size() != want.size()) {
        return "size " + std::to_string(got.size()) + ", expected " + std::to_string(want.size());
    }
    auto at = std::mismatch(got.begin(), got.end(), want.begin());
    if (at.first == got.end()) return {};
    return "first difference at byte " + std::to_string(at.first - got.begin());
}

// The raw picture file must equal the one giflib's reading implies.
void expect_same_as_giflib(const Bytes& gif, DecodeEnd expected = DecodeEnd::converted) {
    // If giflib itself cannot read the GIF, this ASSERT ends only this helper, with giflib's error
    // as the message, and nothing is compared.
    const Reference reference = decode_with_giflib(gif);
    ASSERT_TRUE(reference.ok) << reference.error;
    // The result is checked on its own first, so a wrong result and a wrong raw file are reported
    // separately.
    const Decoded decoded = decode(gif);
    EXPECT_EQ(decoded.result, expected);
    EXPECT_EQ(first_difference(decoded.raw, expected_raw(reference, gif)), "");
}

// What the converter can use: one full-screen, non-interlaced image, global
// table and no local one.
void expect_simple_kind(const Reference& reference) {
    // Checks giflib's reading rather than the decoder's, so that a picture the converter could not
    // use fails here and not as a strange mismatch later.
    ASSERT_TRUE(reference.ok) << reference.error;
    ASSERT_TRUE(reference.global_table);
    ASSERT_EQ(reference.images.size(), 1u);
    const ReferenceImage& image = reference.images[0];
    EXPECT_EQ(image.left, 0);
    EXPECT_EQ(image.top, 0);
    EXPECT_EQ(image.width, reference.width);
    EXPECT_EQ(image.height, reference.height);
    EXPECT_FALSE(image.interlace);
    EXPECT_FALSE(image.local_table);
}

}  // namespace

// Pictures come from ImageMagick's convert in a temporary folder, so they were not made by the
// encoder the other tests use. The last argument of each list is the output file's name.
TEST(GifDecoderAgainstGiflib, ImageMagickPicturesGiveTheSameRawFile) {
    const std::string convert = IMAGEMAGICK_CONVERT;
    // An empty path fails the test rather than skipping it.
    ASSERT_FALSE(convert.empty()) << "ImageMagick's convert is not installed";
    gifdecode_tests::TempFolder folder;
    // Each command asks for a non-interlaced picture with its page offset reset, which
    // expect_simple_kind below then confirms through giflib.
    const std::vector<std::vector<std::string>> makes = {
        {"logo:", "+repage", "-interlace", "none", "logo.gif"},
        {"rose:", "+repage", "-interlace", "none", "rose.gif"},
        {"-size", "320x200", "xc:", "+noise", "Random", "-colors", "256", "+repage", "-interlace", "none", "noise.gif"},
    };
    for (const auto& arguments : makes) {
        SCOPED_TRACE(arguments.back());
        const auto made = gifdecode_tests::run_program(convert, arguments, folder.path());
        ASSERT_EQ(made.exit_code, 0);
        const Bytes gif = read_file(folder.file(arguments.back()));
        expect_simple_kind(decode_with_giflib(gif));
        expect_same_as_giflib(gif);
    }
}

TEST(GifDecoderAgainstGiflib, GiflibEncodedPicturesOfManySizes) {
    struct Case {
        uint16_t width, height;
        unsigned colours;
        bool noise;
    };
    // The sizes cover one pixel, a single row and a single column, odd sides such as 321 x 201,
    // and 2 to 256 colours. Noise gives short LZW strings and gradients give long ones.
    const Case cases[] = {
        {1, 1, 2, true},       {2, 3, 2, true},        {7, 5, 16, false},     {64, 1, 4, true},
        {1, 64, 8, false},     {320, 200, 256, true},  {321, 201, 256, true}, {640, 480, 256, true},
        {1000, 37, 64, false}, {800, 600, 256, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        Bytes pixels = c.noise ? noise_pixels(std::size_t{c.width} * c.height, c.colours, c.width)
                               : gradient_pixels(c.width, c.height, c.colours);
        const Bytes gif = encode_with_giflib(full_screen(c.width, c.height, c.colours, std::move(pixels)));
        expect_same_as_giflib(gif);
    }
}

TEST(GifDecoderAgainstGiflib, OneColourPictureBuildsTheLongestStrings) {
    // Strings grow by a pixel per code until the table fills: thousands of
    // pixels long, and the encoder clears the full table again and again.
    const Bytes gif = encode_with_giflib(full_screen(4096, 2048, 2, Bytes(4096u * 2048u, 1)));
    expect_same_as_giflib(gif);
}

TEST(GifDecoderAgainstGiflib, TwoImagesGiveTwoImageRecords) {
    Picture picture = full_screen(33, 20, 32, noise_pixels(660, 32, 4));
    picture.images.push_back(Image{0, 0, 33, 20, false, {}, gradient_pixels(33, 20, 32)});
    const Bytes gif = encode_with_giflib(picture);
    expect_same_as_giflib(gif);
    // 8 header bytes, then for each image 8 bytes of position and size, 768 of palette and 33 x 20
    // = 660 pixels: 8 + 2 x 1436 = 2880.
    EXPECT_EQ(decode(gif).raw.size(), 8u + 2 * (8 + 768 + 660));
}

TEST(GifDecoderAgainstGiflib, ExtensionsBeforeAndAfterAreSkipped) {
    Picture plain = full_screen(40, 30, 16, noise_pixels(1200, 16, 8));
    Picture extended = plain;
    // Graphic control, application, comment and plain text extensions, in the order giflib writes
    // them around the image.
    extended.before.push_back({0xF9, {{0x04, 0x0A, 0x00, 0x02}}});
    extended.before.push_back({0xFF, {Bytes{'N', 'E', 'T', 'S', 'C', 'A', 'P', 'E', '2', '.', '0'}, {1, 0, 0}}});
    extended.after.push_back({0xFE, {Bytes(255, 'c'), Bytes(17, 'd')}});
    extended.after.push_back({0x01, {Bytes(12, 0), Bytes{'x'}}});
    const Bytes gif = encode_with_giflib(extended);
    expect_same_as_giflib(gif);
    // The raw file must be byte for byte the one made without extensions, so no extension leaves a
    // trace in it.
    EXPECT_EQ(decode(gif).raw, decode(encode_with_giflib(plain)).raw);
}

TEST(GifDecoderAgainstGiflib, BytesAfterTheTrailerGiveFifteenAndTheSameRawFile) {
    const Bytes clean = encode_with_giflib(full_screen(50, 40, 64, noise_pixels(2000, 64, 2)));
    Bytes trailing = clean;
    trailing.insert(trailing.end(), {0x00, 'G', 'I', 'F'});
    // The four extra bytes after the trailer change only the result and its exit code, 15, and not
    // the raw file.
    expect_same_as_giflib(trailing, DecodeEnd::converted_with_more_data);
    EXPECT_EQ(gifdecode::exit_code(DecodeEnd::converted_with_more_data), 15);
    EXPECT_EQ(decode(trailing).raw, decode(clean).raw);
}

TEST(GifDecoderLzw, FullTableWithoutClearCodeKeepsTwelveBitCodes) {
    // An encoder that keeps its full table (no clear code) until the end.
    const Bytes pixels = noise_pixels(300 * 200, 16, 11);
    // The same pixels are packed twice, once by an encoder that never clears its table and once by
    // one that clears it when it is full, and both must decode to the same pixels.
    for (bool clear_when_full : {false, true}) {
        SCOPED_TRACE(clear_when_full ? "clear when full" : "table kept full");
        GifBytes gif;
        // Packed byte 0x83 marks a global table of 2^(3+1) = 16 colours, which matches the
        // 16-entry table that follows.
        gif.header(300, 200, 0x83).colour_table(16).image_descriptor(0, 0, 300, 200);
        gif.image_data(4, pack_codes(lzw_codes(pixels, 4, clear_when_full))).trailer();
        const Decoded decoded = decode(gif.data());
        EXPECT_EQ(decoded.result, DecodeEnd::converted);
        // 784 = 8 header + 8 position and size + 768 palette bytes; the pixels follow from there.
        ASSERT_EQ(decoded.raw.size(), 784u + pixels.size());
        EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), decoded.raw.begin() + 784));
        expect_same_as_giflib(gif.data());
    }
}

TEST(GifDecoderLzw, LastTableEntryIsUsableOnceTheTableIsFull) {
    // Noise repeated: once the table is full (kept at 12 bits, no clear code)
    // the encoder reuses its strings, among them the very last entry, 4095.
    Bytes pixels;
    std::vector<LzwCode> codes;
    auto uses_last_entry = [](const std::vector<LzwCode>& list) {
        return std::any_of(list.begin(), list.end(), [](const LzwCode& code) { return code.value == 4095; });
    };
    // codes starts empty, so at least one seed is always tried. The search stops at the first seed
    // whose four copies make the encoder emit code 4095, and the ASSERT below fails if none of
    // seeds 1 to 49 does.
    for (uint32_t seed = 1; seed < 50 && !uses_last_entry(codes); ++seed) {
        const Bytes part = noise_pixels(12000, 4, seed);
        pixels = part;
        // Four copies of 12,000 pixels give 48,000 = 400 x 120, the screen declared below.
        for (int copy = 0; copy < 3; ++copy) pixels.insert(pixels.end(), part.begin(), part.end());
        codes = lzw_codes(pixels, 2, false);
    }
    ASSERT_TRUE(uses_last_entry(codes));
    GifBytes gif;
    gif.header(400, 120, 0x81).colour_table(4).image_descriptor(0, 0, 400, 120);
    gif.image_data(2, pack_codes(codes)).trailer();
    const Decoded decoded = decode(gif.data());
    EXPECT_EQ(decoded.result, DecodeEnd::converted);
    ASSERT_EQ(decoded.raw.size(), 784u + pixels.size());
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), decoded.raw.begin() + 784));
}

TEST(GifDecoderLzw, StringsFromLongAgoAreFollowedBackThroughTheTable) {
    // The table fills in the first few thousand pixels and stays full: the
    // strings of its entries first stood in the output far further back
    // than the decoder keeps its last pixels, and must be rebuilt from the
    // table; recent ones are copied from the kept pixels. Noise of few
    // colours repeated, so that long strings recur.
    const Bytes part = noise_pixels(30000, 4, 21);
    Bytes pixels;
    // Twelve copies of 30,000 pixels give 360,000 = 600 x 600. Later copies are spelled by table
    // entries made during the first copy.
    for (int copy = 0; copy < 12; ++copy) pixels.insert(pixels.end(), part.begin(), part.end());
    GifBytes gif;
    gif.header(600, 600, 0x81).colour_table(4).image_descriptor(0, 0, 600, 600);
    gif.image_data(2, pack_codes(lzw_codes(pixels, 2, false))).trailer();
    const Decoded decoded = decode(gif.data());
    EXPECT_EQ(decoded.result, DecodeEnd::converted);
    ASSERT_EQ(decoded.raw.size(), 784u + pixels.size());
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), decoded.raw.begin() + 784));
}

TEST(GifDecoderLzw, ExpandImageDataCountsPixelsAndStopsAfterTheTerminator) {
    // clear, 0, 1, 2, then 8 (not yet in the table: "2" + "2"), end; a pad
    // byte after the end code in the same sub-block is ignored.
    Bytes data = in_sub_blocks(pack_codes({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {8, 4}, {5, 4}, {0xFF, 8}}));
    data.push_back('!');
    gifdecode::MemorySource source(data);
    gifdecode::MemorySink sink;
    const gifdecode::Expansion expansion = gifdecode::expand_image_data(source, sink, 2);
    EXPECT_EQ(expansion.result, DecodeEnd::converted);
    EXPECT_EQ(expansion.pixel_count, 5u);
    EXPECT_EQ(sink.data(), (Bytes{0, 1, 2, 2, 2}));
    // The '!' after the sub-blocks' terminator is never read: the expansion stops right after the
    // zero-length block.
    EXPECT_EQ(source.position(), data.size() - 1);
}

TEST(GifDecoderLzw, PixelsLeaveInWritesOf16384Bytes) {
    const Bytes gif = encode_with_giflib(full_screen(320, 200, 256, noise_pixels(64000, 256, 5)));
    gifdecode::MemorySource source(gif);
    gifdecode::MemorySink sink;
    ASSERT_EQ(gifdecode::decode_gif(source, sink), DecodeEnd::converted);
    // Header, image position and size, palette, then 3 x 16,384 + 14,848 pixels.
    EXPECT_EQ(sink.writes(), 3u + 4u);
    EXPECT_EQ(sink.data().size(), 784u + 64000u);
}

TEST(GifDecoderRawFile, SmallColourTableIsShiftedAndPaddedWithZeros) {
    GifBytes gif;
    // Packed byte 0x80 declares a two-colour table, six bytes of entries, with background 7. After
    // clear, the codes 0, 1 and 1 add entries 6 and 7, so the end code 5 is read with 4 bits.
    gif.header(3, 1, 0x80, 7).bytes(Bytes{255, 4, 3, 128, 64, 0}).image_descriptor(0, 0, 3, 1);
    gif.image_data(2, pack_codes({{4, 3}, {0, 3}, {1, 3}, {1, 3}, {5, 4}})).trailer();
    const Decoded decoded = decode(gif.data());
    ASSERT_EQ(decoded.result, DecodeEnd::converted);
    // "QZ", width 3 and height 1 little-endian, packed 0x80 and background 7, then position 0,0
    // and size 3 x 1. Last come the colour bytes shifted right by two into 6-bit levels: 255 gives
    // 63, 4 gives 1, 3 gives 0, 128 gives 32 and 64 gives 16.
    const Bytes want_start = {'Q', 'Z', 3, 0, 1, 0, 0x80, 7, 0, 0, 0, 0, 3, 0, 1, 0, 63, 1, 0, 32, 16, 0};
    ASSERT_EQ(decoded.raw.size(), 784u + 3);
    EXPECT_TRUE(std::equal(want_start.begin(), want_start.end(), decoded.raw.begin()));
    // The palette always takes 768 bytes; entries the GIF did not give stay zero from byte 22 (8 +
    // 8 + 6) up to 784.
    EXPECT_TRUE(std::all_of(decoded.raw.begin() + 22, decoded.raw.begin() + 784, [](uint8_t b) { return b == 0; }));
    EXPECT_EQ(Bytes(decoded.raw.begin() + 784, decoded.raw.end()), (Bytes{0, 1, 1}));
}

namespace {

// A 3 x 1 GIF whose image data spells pixels 0, 1, 2: clear, 0, 1, 2, end.
const Bytes three_pixels = pack_codes({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {5, 4}});

// A 3 x 1 screen whose packed byte 0x81 declares the four-entry global table written after it.
GifBytes screen(uint8_t packed = 0x81) { return std::move(GifBytes().header(3, 1, packed).colour_table(4)); }
// Adds a full-screen descriptor; the packed argument sets its interlace and local-table flags.
GifBytes image(uint8_t packed = 0) { return std::move(screen().image_descriptor(0, 0, 3, 1, packed)); }
// A complete image with minimum code size 2 and no trailer yet, so cases can choose how the file
// closes.
GifBytes good() { return std::move(image().image_data(2, three_pixels)); }
// Same descriptor, with the code size and packed codes chosen by the case, so each LZW fault meets
// the same header.
Bytes data_with(uint8_t size, const Bytes& codes) { return std::move(image().image_data(size, codes)).data(); }
// Removes the last drop bytes. drop must not exceed the size.
Bytes cut(Bytes bytes, std::size_t drop) {
    bytes.erase(bytes.end() - static_cast<std::ptrdiff_t>(drop), bytes.end());
    return bytes;
}

struct ResultCase {
    const char* name;
    Bytes gif;
    DecodeEnd result;
    int exit_code;
    std::size_t raw_size;  // bytes written to the raw picture file (pixels still buffered at a failure are not)
};

// clang-format off
std::vector<ResultCase> result_cases() {
    // 8 header bytes, plus 8 bytes of position and size and 768 of palette for an image; the clean
    // cases add the 3 pixels.
    const std::size_t one_image = 8 + 8 + 768;
    // Each result below is met by at least one case. raw_size shows how far writing got, for
    // example 8 when the failure comes before any image and one_image when it comes inside the
    // image data. "Header of 12 bytes" cuts 13 of the 25 bytes that screen() holds (13 of header,
    // 12 of table).
    return {
        {"clean", good().trailer().data(), DecodeEnd::converted, 0, one_image + 3},
        {"no trailer at the end of the file", good().data(), DecodeEnd::converted, 0, one_image + 3},
        {"other closing byte, last in the file", good().byte('x').data(), DecodeEnd::converted, 0, one_image + 3},
        {"GIF87a", std::move(GifBytes().header(3, 1, 0x81, 0, "GIF87a").colour_table(4).image_descriptor(0, 0, 3, 1)
                                 .image_data(2, three_pixels).trailer()).data(),
         DecodeEnd::converted, 0, one_image + 3},
        {"no image at all", screen().trailer().data(), DecodeEnd::converted, 0, 8},
        {"bytes after the trailer", good().trailer().byte(0).data(), DecodeEnd::converted_with_more_data, 15, one_image + 3},
        {"other closing byte before the end", good().byte('x').byte(';').data(), DecodeEnd::converted_with_more_data, 15,
         one_image + 3},
        {"empty file", {}, DecodeEnd::bad_header, 4, 0},
        {"header of 12 bytes", cut(screen().data(), 12 + 1), DecodeEnd::bad_header, 4, 0},
        {"signature not GIF", std::move(GifBytes().header(3, 1, 0x81, 0, "GIT89a").colour_table(4)).data(),
         DecodeEnd::bad_header, 4, 0},
        {"colour table one byte short", cut(screen().data(), 1), DecodeEnd::short_colour_table, 5, 8},
        {"no global colour table", std::move(GifBytes().header(3, 1, 0x01).image_descriptor(0, 0, 3, 1)
                                                 .image_data(2, three_pixels)).data(),
         DecodeEnd::no_global_colour_table, 6, 8},
        {"image descriptor of 8 bytes", cut(image().data(), 1), DecodeEnd::short_image_descriptor, 7, 8},
        {"image left 1", screen().image_descriptor(1, 0, 3, 1).image_data(2, three_pixels).data(), DecodeEnd::not_full_screen, 8, 8},
        {"image top 1", screen().image_descriptor(0, 1, 3, 1).image_data(2, three_pixels).data(), DecodeEnd::not_full_screen, 8, 8},
        {"image narrower", screen().image_descriptor(0, 0, 2, 1).image_data(2, three_pixels).data(), DecodeEnd::not_full_screen, 8, 8},
        {"image taller", screen().image_descriptor(0, 0, 3, 2).image_data(2, three_pixels).data(), DecodeEnd::not_full_screen, 8, 8},
        {"interlaced", image(0x40).image_data(2, three_pixels).data(), DecodeEnd::not_full_screen, 8, 8},
        {"local table cut by the end of the file", image(0x80).bytes(Bytes(5, 1)).data(), DecodeEnd::local_table_not_skipped, 9,
         one_image},
        {"local colour table", image(0x80).bytes(Bytes(6, 1)).image_data(2, three_pixels).trailer().data(),
         DecodeEnd::local_colour_table, 10, one_image},
        {"file ends before the code size", image().data(), DecodeEnd::no_code_size, 11, one_image},
        {"file ends before the extension label", screen().byte('!').data(), DecodeEnd::no_extension_label, 12, 8},
        {"extension without its terminator", screen().byte('!').byte(0xFE).byte(2).bytes(Bytes{'a', 'b'}).data(),
         DecodeEnd::extension_cut_short, 13, 8},
        {"extension sub-block cut short", screen().byte('!').byte(0xFE).byte(10).bytes(Bytes{'a', 'b', 'c'}).data(),
         DecodeEnd::extension_cut_short, 13, 8},
        {"code size 1", data_with(1, three_pixels), DecodeEnd::bad_code_size, 251, one_image},
        {"code size 9", data_with(9, three_pixels), DecodeEnd::bad_code_size, 251, one_image},
        {"terminator before the end code", data_with(2, pack_codes({{4, 3}, {0, 3}, {1, 3}})), DecodeEnd::data_ended, 252,
         one_image},
        {"no data sub-blocks", data_with(2, {}), DecodeEnd::data_ended, 252, one_image},
        {"sub-block shorter than its length", cut(data_with(2, three_pixels), 2), DecodeEnd::data_ended, 252, one_image},
        {"code above the next free code", data_with(2, pack_codes({{4, 3}, {0, 3}, {7, 3}, {5, 3}})),
         DecodeEnd::code_beyond_table, 253, one_image},
        {"next free code right after a clear code", data_with(2, pack_codes({{4, 3}, {0, 3}, {4, 3}, {6, 3}, {5, 3}})),
         DecodeEnd::undefined_code, 254, one_image},
        {"next free code as the first code", data_with(2, pack_codes({{6, 3}, {5, 3}})), DecodeEnd::undefined_code, 254,
         one_image},
        {"a further sub-block after the end code",
         image().byte(2).bytes(in_sub_blocks(three_pixels, 255, false)).bytes(Bytes{1, 0, 0}).data(),
         DecodeEnd::no_block_terminator, 255, one_image},
        {"file ends after the end code", image().byte(2).bytes(in_sub_blocks(three_pixels, 255, false)).data(),
         DecodeEnd::no_block_terminator, 255, one_image},
    };
}
// clang-format on

}  // namespace

TEST(GifDecoderResults, EachResultHasItsExitCodeAndWritesAsFarAsItGot) {
    for (const ResultCase& c : result_cases()) {
        SCOPED_TRACE(c.name);
        const Decoded decoded = decode(c.gif);
        EXPECT_EQ(decoded.result, c.result);
        EXPECT_EQ(gifdecode::exit_code(decoded.result), c.exit_code);
        EXPECT_EQ(decoded.raw.size(), c.raw_size);
    }
}

// These results come from opening and creating files outside decode_gif, so no in-memory GIF can
// reach them. Both file-side failures share exit code 3.
TEST(GifDecoderResults, ExitCodesOfResultsMetOutsideTheDecode) {
    EXPECT_EQ(gifdecode::exit_code(DecodeEnd::cannot_open_source), 2);
    EXPECT_EQ(gifdecode::exit_code(DecodeEnd::cannot_create_raw_file), 3);
    EXPECT_EQ(gifdecode::exit_code(DecodeEnd::raw_file_write_failed), 3);
}

TEST(GifDecoderResults, FailedWritesEndTheDecode) {
    const Bytes gif = encode_with_giflib(full_screen(320, 200, 256, noise_pixels(64000, 256, 6)));
    // Fails at the header, at the palette, and at the second pixel write.
    for (std::size_t capacity : {std::size_t{4}, std::size_t{100}, std::size_t{784 + 20000}}) {
        SCOPED_TRACE(capacity);
        gifdecode::MemorySource source(gif);
        gifdecode::MemorySink sink(capacity);
        EXPECT_EQ(gifdecode::decode_gif(source, sink), DecodeEnd::raw_file_write_failed);
    }
}

TEST(GifDecoderBadInput, EveryTruncationEndsWithAResult) {
    Picture picture = full_screen(24, 16, 16, noise_pixels(384, 16, 12));
    picture.before.push_back({0xFE, {Bytes(20, 'a')}});
    picture.images.push_back(picture.images[0]);
    const Bytes gif = encode_with_giflib(picture);
    // The end of the file where a block may start counts as a closing byte:
    // after the colour table, the comment, either image (the two images are
    // the same bytes) and the trailer's own place.
    const std::size_t after_table = 13 + 3 * 16;
    // The comment adds '!', its label, one length byte, 20 bytes and the terminator: 24 bytes,
    // ending at 85.
    const std::size_t after_comment = after_table + 2 + 1 + 20 + 1;
    // Both images are the same bytes, so halving what lies between the comment and the trailer
    // gives the length of each image.
    const std::size_t image_bytes = (gif.size() - 1 - after_comment) / 2;
    const std::set<std::size_t> block_starts = {after_table, after_comment, after_comment + image_bytes,
                                                gif.size() - 1};
    const std::set<DecodeEnd> successes = {DecodeEnd::converted, DecodeEnd::converted_with_more_data};
    for (std::size_t size = 0; size < gif.size(); ++size) {
        SCOPED_TRACE(size);
        const Decoded decoded = decode(Bytes(gif.begin(), gif.begin() + static_cast<std::ptrdiff_t>(size)));
        // A cut succeeds exactly where a block could start. Since size stays below gif.size(), the
        // last cut tried is the one that drops only the trailer, and it still counts as converted.
        EXPECT_EQ(successes.count(decoded.result) == 1, block_starts.count(size) == 1);
    }
}

TEST(GifDecoderBadInput, ScreensOverThePixelBoundAreRefusedBeforeAnythingIsWritten) {
    auto screen_of = [](uint16_t width, uint16_t height) {
        return std::move(GifBytes()
                             .header(width, height, 0x81)
                             .colour_table(4)
                             .image_descriptor(0, 0, width, height)
                             .image_data(2, three_pixels)
                             .trailer())
            .data();
    };
    // 16384 x 8192 = 134,217,728 pixels is the largest screen taken; one more row, or 65535 x
    // 65535, must be refused while nothing has been written.
    for (auto [width, height] : {std::pair<uint16_t, uint16_t>{65535, 65535}, {16384, 8193}}) {
        const Decoded refused = decode(screen_of(width, height));
        EXPECT_EQ(refused.result, DecodeEnd::screen_too_large);
        EXPECT_TRUE(refused.raw.empty());
    }
    EXPECT_EQ(gifdecode::exit_code(DecodeEnd::screen_too_large), 16);
    // The screen is not filled out to its declared size: only the three pixels in the data are
    // written after the 784 bytes.
    const Decoded largest = decode(screen_of(16384, 8192));  // exactly the bound: decodes what the data holds
    EXPECT_EQ(largest.result, DecodeEnd::converted);
    EXPECT_EQ(largest.raw.size(), 784u + 3);
}

TEST(GifDecoderBadInput, WhatFollowsTheFirstImageIsKeptOnlyUpToTheBound) {
    // Two 400 x 300 images: the second record is cut at the bound.
    Picture picture = full_screen(400, 300, 4, noise_pixels(120000, 4, 3));
    picture.images.push_back(picture.images[0]);
    const Decoded two = decode(encode_with_giflib(picture));
    EXPECT_EQ(two.result, DecodeEnd::converted);
    const std::size_t first_record = 784 + 120000;
    // The second image adds only gifdecode::later_bytes_kept bytes, however large its record would
    // be.
    ASSERT_EQ(two.raw.size(), first_record + gifdecode::later_bytes_kept);
    // What is kept of the second record is its position, size, palette and pixels, as written.
    const auto second = two.raw.begin() + static_cast<std::ptrdiff_t>(first_record);
    // The two images are identical, so the kept bytes must match the first record from its byte 8
    // on: position, size, palette, then pixels.
    EXPECT_TRUE(std::equal(second, two.raw.end(), two.raw.begin() + 8));
}

TEST(GifDecoderBadInput, GarbageAfterAValidStartEndsAndKeepsTheHeader) {
    // A fixed seed makes all 2,000 inputs the same on every run.
    std::mt19937 random(2024);
    const Bytes start = screen().data();
    for (int round = 0; round < 2000; ++round) {
        Bytes gif = start;
        const std::size_t extra = random() % 600;
        for (std::size_t i = 0; i < extra; ++i) gif.push_back(static_cast<uint8_t>(random()));
        // Makes the first extra byte ',', the image separator, so that half of the rounds reach
        // the descriptor and LZW paths, not only block dispatch.
        if (extra > 0 && round % 2 == 0) gif[start.size()] = ',';  // lead into an image half the time
        gifdecode::MemorySource source(gif);
        gifdecode::MemorySink sink;
        gifdecode::decode_gif(source, sink);
        // Whatever result the garbage leads to, the 8-byte header from the valid start must
        // already be written, and as the GIF declared it.
        ASSERT_GE(sink.data().size(), 8u);
        ASSERT_EQ(Bytes(sink.data().begin(), sink.data().begin() + 8), (Bytes{'Q', 'Z', 3, 0, 1, 0, 0x81, 0}));
    }
}
