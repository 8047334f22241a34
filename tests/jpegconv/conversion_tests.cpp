// The JPEG converter program's core in memory: ImageMagick's JPEGs become
// GIFs whose pixels equal the JPEG library's own quantized decode; the
// options change what they should; bad input ends with the library's words.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "children/jpegconv/colour_map.h"
#include "children/jpegconv/command_line.h"
#include "children/jpegconv/jpeg_to_gif.h"
#include "core_runs.h"
#include "gif_fixtures.h"
#include "jpeg_fixtures.h"

namespace {

using jpeg_fixtures::Bytes;
using jpeg_fixtures::TempFolder;
using jpegconv::Outcome;

using core_runs::convert;
using core_runs::Converted;
using core_runs::gif_rgb;
using core_runs::grey_to_rgb;

// Each fixture is built by ImageMagick from its options, and the library's decode must report the
// stated component count, progressive mode and first horizontal and vertical sampling factors
// before the GIF is judged, so a fixture that came out otherwise fails at its own checks rather
// than further down.
struct Fixture {
    const char* name;
    std::vector<std::string> options;  // for ImageMagick
    int components;
    bool progressive;
    int h_sampling, v_sampling;
};

// Five files: default colour, greyscale with one component, progressive, and explicit 2x2 and 1x1
// sampling; colour.jpg is expected to come out with 2x2 sampling like s420.jpg.
const Fixture fixtures[] = {
    {"colour.jpg", {"-quality", "85"}, 3, false, 2, 2},
    {"grey.jpg", {"-colorspace", "Gray", "-quality", "90"}, 1, false, 1, 1},
    {"progressive.jpg", {"-interlace", "JPEG", "-quality", "80"}, 3, true, 2, 2},
    {"s420.jpg", {"-sampling-factor", "2x2", "-quality", "90"}, 3, false, 2, 2},
    {"s444.jpg", {"-sampling-factor", "1x1", "-quality", "90"}, 3, false, 1, 1},
};

// The size 227 x 151 is a multiple of neither 8 nor 16, so the last row and column of blocks are
// partial for every sampling. The library's quantized decode is the reference; the GIF's layout is
// checked field by field, then its pixels.
TEST(JpegConversion, FixturesBecomeGifsOfTheLibrarysOwnQuantizedDecode) {
    TempFolder folder;
    for (const Fixture& f : fixtures) {
        SCOPED_TRACE(f.name);
        const Bytes jpeg = jpeg_fixtures::make_jpeg(folder, f.name, 227, 151, f.options);
        const auto reference = jpeg_fixtures::decode_quantized(jpeg);
        ASSERT_TRUE(reference.ok) << reference.error;
        // The fixture is what it claims to be.
        EXPECT_EQ(reference.jpeg_components, f.components);
        EXPECT_EQ(reference.progressive, f.progressive);
        EXPECT_EQ(reference.h_sampling, f.h_sampling);
        EXPECT_EQ(reference.v_sampling, f.v_sampling);

        const Converted converted = convert(jpeg);
        ASSERT_EQ(converted.outcome, Outcome::converted);
        EXPECT_TRUE(converted.lines.empty());
        const auto gif = gif_fixtures::decode_with_giflib(converted.gif);
        ASSERT_TRUE(gif.ok) << gif.error;
        // The first six bytes are the signature, compared as text.
        EXPECT_EQ(std::string(converted.gif.begin(), converted.gif.begin() + 6), "GIF87a");
        EXPECT_EQ(gif.width, 227);
        EXPECT_EQ(gif.height, 151);
        // One image at 0,0 covering the whole screen, not interlaced, with its colours in the
        // global table only.
        ASSERT_TRUE(gif.global_table);
        ASSERT_EQ(gif.images.size(), 1u);
        const auto& image = gif.images[0];
        EXPECT_EQ(image.left, 0);
        EXPECT_EQ(image.top, 0);
        EXPECT_EQ(image.width, 227);
        EXPECT_EQ(image.height, 151);
        EXPECT_FALSE(image.interlace);
        EXPECT_FALSE(image.local_table);

        const Bytes rgb = gif_rgb(gif);
        // Greyscale takes the grey ramp instead of a quantized table, so the indices must equal
        // the library's samples one for one.
        if (f.components == 1) {
            // The 256 grey levels, with the samples as indices.
            ASSERT_EQ(gif.palette.size(), 768u);
            // Only the first byte of each entry is checked; entry i must hold i.
            for (int i = 0; i < 256; ++i) ASSERT_EQ(gif.palette[3 * i], i);
            // 13 bytes of header and screen descriptor, 768 bytes of table (256 x 3) and a 10-byte
            // image descriptor come before the LZW minimum code size, which is 8 for 256 entries.
            EXPECT_EQ(converted.gif[13 + 768 + 10], 8) << "LZW minimum code size";
            EXPECT_TRUE(image.pixels == reference.pixels);
        } else {
            ASSERT_FALSE(reference.colormap.empty());
            // Each reference index is turned into its three colormap bytes, so the comparison is
            // of RGB rather than indices; a GIF that reorders its table but shows the same colours
            // still passes the first check, and the second then pins the order.
            Bytes expected;
            for (uint8_t index : reference.pixels)
                expected.insert(expected.end(), reference.colormap.begin() + 3 * index,
                                reference.colormap.begin() + 3 * index + 3);
            EXPECT_TRUE(rgb == expected) << "pixels differ from the library's quantized decode";
            // The reference colormap must be a prefix of the palette, which may be longer.
            EXPECT_TRUE(std::equal(reference.colormap.begin(), reference.colormap.end(), gif.palette.begin()));
        }

        // Information: how close the GIF is to the plain decode, beside
        // ImageMagick's own 256-colour GIF of the same JPEG.
        const auto plain = jpeg_fixtures::decode_plain(jpeg);
        // A greyscale plain decode is widened to RGB so both PSNR figures compare buffers of the
        // same length.
        const Bytes plain_rgb = plain.components == 1 ? grey_to_rgb(plain.pixels) : plain.pixels;
        const std::string magick_name = std::string(f.name) + ".magick.gif";
        // ImageMagick's own 256-colour GIF of the same file gives a figure to compare with; it is
        // printed and never asserted.
        jpeg_fixtures::imagemagick({f.name, "-colors", "256", magick_name}, folder.path());
        const auto magick = gif_fixtures::decode_with_giflib(jpeg_fixtures::read_file(folder.file(magick_name)));
        ASSERT_TRUE(magick.ok) << magick.error;
        std::printf("%-16s PSNR against the plain decode: ours %.2f dB, ImageMagick -colors 256 %.2f dB\n", f.name,
                    moxlar_test::psnr(plain_rgb, rgb), moxlar_test::psnr(plain_rgb, gif_rgb(magick)));
    }
}

// The program quantizes the decoded picture itself, as the library would:
// the same palette and the same index for every pixel, whatever the shape,
// the colour count asked for and the dithering.
TEST(JpegConversion, QuantizedAsTheLibraryQuantizesForEveryShapeAndSetting) {
    TempFolder folder;
    struct Case {
        const char* label;
        Bytes jpeg;
        std::vector<std::string> options;
        int colours;
        bool dither;
    };
    // One 320 x 240 photo serves the option cases; the other cases vary the shape, down to a
    // single row, a single column and 3 x 3.
    const Bytes photo = jpeg_fixtures::make_jpeg(folder, "photo.jpg", 320, 240, {"-quality", "92"});
    const Case cases[] = {
        {"default", photo, {}, 256, true},
        {"-colors 8", photo, {"-colors", "8"}, 8, true},
        {"-colors 100", photo, {"-colors", "100"}, 100, true},
        {"-dither none", photo, {"-dither", "none"}, 256, false},
        {"-dither ordered: the two-pass quantizer dithers as Floyd-Steinberg",
         photo,
         {"-dither", "ordered"},
         256,
         true},
        {"one column", jpeg_fixtures::make_jpeg(folder, "column.jpg", 1, 300, {}), {}, 256, true},
        {"one row", jpeg_fixtures::make_jpeg(folder, "row.jpg", 300, 1, {}), {}, 256, true},
        {"3 x 3", jpeg_fixtures::make_jpeg(folder, "tiny.jpg", 3, 3, {}), {}, 256, true},
        {"4:4:4 progressive",
         jpeg_fixtures::make_jpeg(folder, "p444.jpg", 129, 67, {"-sampling-factor", "1x1", "-interlace", "JPEG"}),
         {},
         256,
         true},
        // A flat half of 80,000 pixels in one cell, whose count stops at
        // 65,535 and weighs in the colour of the box it shares.
        {"a flat half, -colors 8",
         jpeg_fixtures::make_jpeg(folder, "half.jpg", 400, 200, {"(", "-size", "400x200", "xc:gray40", ")", "-append"}),
         {"-colors", "8"},
         8,
         true},
        {"one flat colour: a palette of one", jpeg_fixtures::flat_jpeg(64, 64, false, false), {}, 256, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The reference is decoded with the colour count and dithering the case's options ask for,
        // so the options must reach the quantizer as the library takes them.
        const auto reference = jpeg_fixtures::decode_quantized(c.jpeg, c.colours, c.dither);
        ASSERT_TRUE(reference.ok) << reference.error;
        const Converted converted = convert(c.jpeg, c.options);
        ASSERT_EQ(converted.outcome, Outcome::converted);
        const auto gif = gif_fixtures::decode_with_giflib(converted.gif);
        ASSERT_TRUE(gif.ok) << gif.error;
        // The palette may hold more bytes than the colormap, as the table is rounded up: 100
        // colours give 300 bytes of colormap in a 128-entry table of 384 bytes.
        EXPECT_TRUE(std::equal(reference.colormap.begin(), reference.colormap.end(), gif.palette.begin()));
        EXPECT_GE(gif.palette.size(), reference.colormap.size());
        // Every index must match, not just the look of the picture.
        EXPECT_TRUE(gif.images.at(0).pixels == reference.pixels) << "indices differ from the library's";
    }
}

// A 160 x 120 colour JPEG and a greyscale one; each block checks what one option does to the GIF's
// header, table or pixels.
TEST(JpegConversion, OptionsChangeTheGif) {
    TempFolder folder;
    const Bytes colour = jpeg_fixtures::make_jpeg(folder, "c.jpg", 160, 120, {"-quality", "90"});
    const Bytes grey = jpeg_fixtures::make_jpeg(folder, "g.jpg", 160, 120, {"-colorspace", "Gray"});
    // Offset 10 is the screen descriptor's packed byte and the global table starts at offset 13.
    const std::size_t packed = 10, table = 13;
    // The low three bits n of the packed byte give a table of 2^(n+1) entries, 3 << (n+1) bytes,
    // and the code size byte follows the 10-byte image descriptor after it: packed 0x80 gives n =
    // 0, 6 bytes, so offset 13 + 6 + 10 = 29.
    auto code_size = [](const Bytes& gif) { return gif.at(table + (3u << ((gif[packed] & 7) + 1)) + 10); };

    {
        SCOPED_TRACE("-colors 2 on greyscale: a 2-entry table");
        const Converted c = convert(grey, {"-colors", "2"});
        ASSERT_EQ(c.outcome, Outcome::converted);
        // 0x80 is the table flag with colour resolution 0 and size field 0: a 2-entry table.
        EXPECT_EQ(c.gif[packed], 0x80);
        // GIF allows no minimum code size below 2, so two colours still use 2.
        EXPECT_EQ(code_size(c.gif), 2);
        const auto gif = gif_fixtures::decode_with_giflib(c.gif);
        ASSERT_TRUE(gif.ok);
        EXPECT_EQ(gif.palette.size(), 6u);
        EXPECT_TRUE(
            std::all_of(gif.images[0].pixels.begin(), gif.images[0].pixels.end(), [](uint8_t p) { return p < 2; }));
    }
    {
        SCOPED_TRACE("-colors 2 on colour: the library needs 8 for three components");
        // "-c" is taken as -colors; a colour picture with 2 colours fails with the library's
        // message and no GIF counts.
        const Converted c = convert(colour, {"-c", "2"});
        EXPECT_EQ(c.outcome, Outcome::failed);
        EXPECT_EQ(c.lines, std::vector<std::string>{"Cannot quantize to fewer than 8 colors"});
    }
    {
        SCOPED_TRACE("-colors 20: at most 20 entries in a 32-entry table");
        const Converted c = convert(colour, {"-colours", "20"});
        ASSERT_EQ(c.outcome, Outcome::converted);
        // Colour resolution field 4 and size field 4 both mean 5 bits: 2^5 = 32 entries, the
        // smallest power of two holding 20.
        EXPECT_EQ(c.gif[packed], 0x80 | 4 << 4 | 4);
        const auto gif = gif_fixtures::decode_with_giflib(c.gif);
        ASSERT_TRUE(gif.ok);
        EXPECT_TRUE(
            std::all_of(gif.images[0].pixels.begin(), gif.images[0].pixels.end(), [](uint8_t p) { return p < 20; }));
    }
    {
        SCOPED_TRACE("-colors 1000 is cut to 256");
        const Converted c = convert(colour, {"-q", "1000"});
        ASSERT_EQ(c.outcome, Outcome::converted);
        // 0xF7 is the table flag with resolution 7 and size 7, a 256-entry table: 1000 is cut to
        // 256.
        EXPECT_EQ(c.gif[packed], 0xF7);
    }
    {
        SCOPED_TRACE("-mono: the grey ramp");
        const Converted c = convert(colour, {"-m"});
        ASSERT_EQ(c.outcome, Outcome::converted);
        const auto gif = gif_fixtures::decode_with_giflib(c.gif);
        ASSERT_TRUE(gif.ok);
        ASSERT_EQ(gif.palette.size(), 768u);
        // Every entry's red, green and blue equal its index, so byte i holds i / 3.
        for (int i = 0; i < 768; ++i) ASSERT_EQ(gif.palette[i], i / 3);
        EXPECT_EQ(code_size(c.gif), 8);
    }
    {
        SCOPED_TRACE("-scale 1/2 and 3/8");
        const Converted half = convert(colour, {"-scale", "1/2"});
        ASSERT_EQ(half.outcome, Outcome::converted);
        // Bytes 6 to 9 are the screen width and height, little-endian: half of 160 x 120 is 80 x
        // 60.
        EXPECT_EQ(half.gif[6] | half.gif[7] << 8, 80);
        EXPECT_EQ(half.gif[8] | half.gif[9] << 8, 60);
        const Converted eighths = convert(colour, {"-s", "3/8"});
        // 3/8 of 160 is 60.
        EXPECT_EQ(eighths.gif.at(6) | eighths.gif.at(7) << 8, 60);
    }
    {
        SCOPED_TRACE("-fast: one pass over the 216-colour cube");
        const Converted c = convert(colour, {"-f"});
        ASSERT_EQ(c.outcome, Outcome::converted);
        const auto gif = gif_fixtures::decode_with_giflib(c.gif);
        ASSERT_TRUE(gif.ok);
        EXPECT_TRUE(
            std::all_of(gif.images[0].pixels.begin(), gif.images[0].pixels.end(), [](uint8_t p) { return p < 216; }));
        // A later -colors wins over -fast's 216 whatever the order.
        const Converted fewer = convert(colour, {"-colors", "27", "-fast"});
        ASSERT_EQ(fewer.outcome, Outcome::converted);
        EXPECT_EQ(fewer.gif[packed] & 7, 4);  // 27 colours: a 32-entry table
    }
    {
        SCOPED_TRACE("decoding choices still give a readable picture");
        // clang-format off
        for (const auto& options : std::vector<std::vector<std::string>>{
                 {"-onepass"}, {"-dither", "none"}, {"-di", "or", "-one"}, {"-dct", "float"}, {"-dc", "fa"},
                 {"-nosmooth"}, {"-maxmemory", "64m"}}) {
            // clang-format on
            const Converted c = convert(colour, options);
            ASSERT_EQ(c.outcome, Outcome::converted) << options[0];
            EXPECT_TRUE(gif_fixtures::decode_with_giflib(c.gif).ok) << options[0];
        }
    }
    {
        SCOPED_TRACE("-map: the map's colours are the table");
        const std::vector<jpegconv::Rgb> map = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
        // The map's colours are handed to convert beside the -map name; five entries are padded to
        // an 8-entry table, 24 bytes.
        const Converted c = convert(colour, {"-map", "MAP.GIF"}, false, map);
        ASSERT_EQ(c.outcome, Outcome::converted);
        const auto gif = gif_fixtures::decode_with_giflib(c.gif);
        ASSERT_TRUE(gif.ok);
        ASSERT_EQ(gif.palette.size(), 24u);
        for (std::size_t i = 0; i < map.size(); ++i)
            EXPECT_TRUE(std::equal(map[i].begin(), map[i].end(), gif.palette.begin() + 3 * static_cast<long>(i)));
        EXPECT_TRUE(
            std::all_of(gif.images[0].pixels.begin(), gif.images[0].pixels.end(), [](uint8_t p) { return p < 5; }));
    }
    {
        SCOPED_TRACE("another output format");
        // Any other output format is refused with one line rather than written.
        const Converted c = convert(colour, {"-targa"});
        EXPECT_EQ(c.outcome, Outcome::failed);
        EXPECT_EQ(c.lines, std::vector<std::string>{"Unsupported output file format"});
    }
    {
        SCOPED_TRACE("a memory limit below the two-pass image buffer");
        // The memory limit counts in thousands of bytes (see the parsing cases), so 1 means 1000
        // bytes, too little for the two-pass buffer; only the number of lines is fixed.
        const Converted c = convert(colour, {"-max", "1"});
        EXPECT_EQ(c.outcome, Outcome::failed);
        EXPECT_EQ(c.lines.size(), 1u);
    }
}

TEST(JpegConversion, BadInputEndsWithTheLibrarysMessage) {
    TempFolder folder;
    const Bytes jpeg = jpeg_fixtures::make_jpeg(folder, "c.jpg", 200, 150, {"-quality", "90"});
    // A small valid GIF serves as a file that is not a JPEG.
    const Bytes gif_bytes =
        gif_fixtures::encode_with_giflib(gif_fixtures::full_screen(8, 8, 4, gif_fixtures::noise_pixels(64, 4, 1)));

    const Converted empty = convert({});
    EXPECT_EQ(empty.outcome, Outcome::failed);
    EXPECT_EQ(empty.lines, std::vector<std::string>{"Empty input file"});

    const Converted not_jpeg = convert(gif_bytes);
    EXPECT_EQ(not_jpeg.outcome, Outcome::failed);
    // The message names the first two bytes it read; a GIF starts with "GI".
    EXPECT_EQ(not_jpeg.lines, std::vector<std::string>{"Not a JPEG file: starts with 0x47 0x49"});
    // 13 bytes would make a complete header and screen descriptor, so less than that shows no GIF
    // was begun.
    EXPECT_LT(not_jpeg.gif.size(), 13u) << "nothing of a GIF before the header is read";

    // Cut in the middle of the scan: a whole picture with grey below the
    // cut, and a warning.
    const Bytes truncated(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2));
    const Converted cut = convert(truncated);
    // A cut file still converts, with a warning outcome that maps to exit code 2, and every pixel
    // of 200 x 150 is present.
    EXPECT_EQ(cut.outcome, Outcome::converted_with_warnings);
    EXPECT_EQ(jpegconv::exit_code(cut.outcome), 2);
    ASSERT_EQ(cut.lines.size(), 1u);
    EXPECT_EQ(cut.lines[0], "Premature end of JPEG file");
    const auto gif = gif_fixtures::decode_with_giflib(cut.gif);
    ASSERT_TRUE(gif.ok) << gif.error;
    EXPECT_EQ(gif.images.at(0).pixels.size(), 200u * 150u);
}

TEST(JpegConversion, ProgressShowsEachPassAndIsWipedAtTheEnd) {
    TempFolder folder;
    // A tall 64 x 480 picture gives enough rows for the percentages to be seen; the third argument
    // of convert turns the progress display on.
    const Bytes colour = jpeg_fixtures::make_jpeg(folder, "c.jpg", 64, 480, {});
    const Converted two = convert(colour, {}, true);
    ASSERT_EQ(two.outcome, Outcome::converted);
    // Two-pass colour quantizing shows pass 1 from 0% and pass 2 at 50% on the way; the display
    // ends with a carriage return, sixteen spaces and another return, wiping the line.
    EXPECT_EQ(two.progress.find("\rPass 1/2:   0% "), 0u) << two.progress;
    EXPECT_NE(two.progress.find("\rPass 2/2:  50% "), std::string::npos);
    EXPECT_TRUE(two.progress.ends_with("\r                \r")) << two.progress;

    const Bytes grey = jpeg_fixtures::make_jpeg(folder, "g.jpg", 64, 480, {"-colorspace", "Gray"});
    const Converted one = convert(grey, {}, true);
    ASSERT_EQ(one.outcome, Outcome::converted);
    // Greyscale needs one pass, so the line starts with the program's name instead of a pass
    // count, and "Pass" never appears.
    EXPECT_EQ(one.progress.find("\rVAZAVIZ    0% "), 0u) << one.progress;
    EXPECT_EQ(one.progress.find("Pass"), std::string::npos);
    EXPECT_TRUE(one.progress.ends_with("\r                \r"));

    // Tracing replaces the progress display.
    const Converted traced = convert(colour, {"-verbose"}, true);
    EXPECT_TRUE(traced.progress.empty());
    EXPECT_FALSE(traced.lines.empty());
}

TEST(JpegConversion, CommentsShowFromTraceLevelOne) {
    TempFolder folder;
    // ImageMagick puts a JPEG comment into the file; it is shown only when tracing.
    const Bytes jpeg = jpeg_fixtures::make_jpeg(folder, "c.jpg", 32, 32, {"-set", "comment", "made for MOXLAR"});
    const Converted quiet = convert(jpeg);
    EXPECT_TRUE(quiet.lines.empty());
    // "-d" is -debug, trace level one, which already lists the comment.
    const Converted traced = convert(jpeg, {"-d"});
    ASSERT_EQ(traced.outcome, Outcome::converted);
    EXPECT_NE(std::find(traced.lines.begin(), traced.lines.end(), "Comment: made for MOXLAR"), traced.lines.end());
}

TEST(JpegConverterCommandLine, KeywordsAbbreviateDownToTheirShortestForm) {
    using Kind = jpegconv::Option::Kind;
    // For each command line: whether it is a usage error, and otherwise the one option's kind and
    // value; kind and value are read only when usage_error is false.
    struct Case {
        std::vector<std::string> words;
        bool usage_error;
        Kind kind = Kind::fast;
        // Scale 1/8 packs as 1 * 1000 + 8 = 1008; memory is in bytes, "10" giving 10000 and "3M"
        // 3000000; -dct choices int, fast, float are 0, 1, 2, and -dither fs, none, ordered are 0,
        // 1, 2.
        uint64_t value = 0;  // colours, memory bytes, scale M*1000+N, or choice
    };
    // clang-format off
    const Case cases[] = {
        {{"-colors", "10"}, false, Kind::colours, 10},   {{"-C", "12"}, false, Kind::colours, 12},
        {{"-colou", "3"}, false, Kind::colours, 3},      {{"-quantise", "9"}, false, Kind::colours, 9},
        {{"-q", "7"}, false, Kind::colours, 7},          {{"-colors", "x"}, true},
        {{"-colors", "-5"}, true},                       {{"-FAST"}, false, Kind::fast},
        {{"-m"}, false, Kind::mono},                     {{"-mono"}, false, Kind::mono},
        {{"-ma", "f"}, true},                            {{"-map", "f"}, false, Kind::map},
        {{"-max", "10"}, false, Kind::max_memory, 10000}, {{"-maxmem", "3M"}, false, Kind::max_memory, 3000000},
        {{"-max", "3k"}, true},                          {{"-dc", "i"}, false, Kind::dct, 0},
        {{"-dct", "FA"}, false, Kind::dct, 1},           {{"-dct", "fl"}, false, Kind::dct, 2},
        {{"-dct", "f"}, true},                           {{"-d", "fs"}, true},  // -d is -debug: "fs" is a name
        {{"-di", "fs"}, false, Kind::dither, 0},         {{"-dither", "no"}, false, Kind::dither, 1},
        {{"-dith", "ordered"}, false, Kind::dither, 2},  {{"-dither", "o"}, true},
        {{"-s", "1/8"}, false, Kind::scale, 1008},       {{"-scale", "2"}, true},
        {{"-scale", "0/8"}, true},                       {{"-nos"}, false, Kind::no_smooth},
        {{"-no"}, true},                                 {{"-one"}, false, Kind::one_pass},
        {{"-o"}, true},                                  {{"-os"}, true},
        {{"-os2"}, false, Kind::other_format},           {{"-b"}, false, Kind::other_format},
        {{"-p"}, false, Kind::other_format},             {{"-r"}, false, Kind::other_format},
        {{"-t"}, false, Kind::other_format},             {{"-x"}, true},
        {{"-colors"}, true},                             {{"-fastest"}, true},
    };
    // clang-format on
    for (const Case& c : cases) {
        std::vector<std::string> words = c.words;
        // Two names are appended so the options are parsed in a complete command line.
        words.insert(words.end(), {"IN.JPG", "OUT.GIF"});
        SCOPED_TRACE(words[0] + (c.words.size() > 1 ? " " + c.words[1] : ""));
        const auto line = jpegconv::parse_command_line(words);
        ASSERT_EQ(line.usage_error, c.usage_error);
        if (c.usage_error) continue;
        EXPECT_EQ(line.input, "IN.JPG");
        EXPECT_EQ(line.output, "OUT.GIF");
        // Exactly one option is recorded for each accepted case.
        ASSERT_EQ(line.options.size(), 1u);
        const auto& option = line.options[0];
        EXPECT_EQ(option.kind, c.kind);
        // Each kind keeps its value in a different field, so only that field is compared.
        switch (c.kind) {
        case Kind::colours: EXPECT_EQ(option.first, c.value); break;
        case Kind::max_memory: EXPECT_EQ(option.bytes, c.value); break;
        case Kind::scale: EXPECT_EQ(option.first * 1000 + option.second, c.value); break;
        case Kind::dct:
        case Kind::dither: EXPECT_EQ(option.choice, c.value); break;
        default: break;
        }
    }
}

TEST(JpegConverterCommandLine, NamesAndTheOutputOption) {
    using jpegconv::parse_command_line;
    // No names, one name, three names, -outfile with two names, -outf with no argument, and "-out"
    // with one name are all usage errors.
    EXPECT_TRUE(parse_command_line({}).usage_error);
    EXPECT_TRUE(parse_command_line({"A.JPG"}).usage_error);
    EXPECT_TRUE(parse_command_line({"A.JPG", "B.GIF", "C.GIF"}).usage_error);
    EXPECT_TRUE(parse_command_line({"-outfile", "O.GIF", "A.JPG", "B.GIF"}).usage_error);
    EXPECT_TRUE(parse_command_line({"-outf"}).usage_error);
    EXPECT_TRUE(parse_command_line({"-out", "O.GIF", "A.JPG"}).usage_error);

    // With -outf giving the output, a single name is the input.
    auto named = parse_command_line({"-outf", "O.GIF", "A.JPG"});
    ASSERT_FALSE(named.usage_error);
    EXPECT_EQ(named.input, "A.JPG");
    EXPECT_EQ(named.output, "O.GIF");
    EXPECT_TRUE(named.options.empty());

    // Options stop at the first name; a lone "-" is a name.
    auto dash = parse_command_line({"-", "-B.GIF"});
    ASSERT_FALSE(dash.usage_error);
    EXPECT_EQ(dash.input, "-");
    EXPECT_EQ(dash.output, "-B.GIF");

    // Each of -debug, -v and -verbose raises the trace level by one, to 3, and none is kept as an
    // option.
    auto traced = parse_command_line({"-debug", "-v", "-verbose", "A", "B"});
    EXPECT_EQ(traced.trace_level, 3);
    EXPECT_TRUE(traced.options.empty());
}

TEST(JpegConverterCommandLine, UsageTextMarksTheDefaultDctMethod) {
    const std::string text = jpegconv::usage_text();
    // The text starts with a newline and the program name as it stands.
    EXPECT_TRUE(text.starts_with("\nVAZAVIZ ")) << text;
    EXPECT_NE(
        text.find("\nConverts .JPG image files to .GIF format\nUsage: VAZAVIZ [-options] INFILE.JPG OUTFILE.GIF\n\n"
                  "Options (names may be reduced to -c -f -m):\n"),
        std::string::npos);
    EXPECT_NE(text.find("  -dct int       Use integer DCT method (default)\n"
                        "  -dct fast      Use fast integer DCT (less accurate)\n"
                        "  -dct float     Use floating-point DCT method\n"),
              std::string::npos);
    EXPECT_TRUE(text.ends_with("  -debug         Emit debug output\n"));
    // The text has exactly 22 newlines, so adding or removing a line means changing this count.
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 22);
}

TEST(JpegConverterColourMap, GifTablesAndPpmColours) {
    std::vector<jpegconv::Rgb> colours;
    // A 4 x 4 GIF with an 8-colour table; the map's colours must be that table in order.
    const auto picture = gif_fixtures::full_screen(4, 4, 8, gif_fixtures::noise_pixels(16, 8, 2));
    ASSERT_TRUE(jpegconv::colours_of_map_file(gif_fixtures::encode_with_giflib(picture), colours));
    ASSERT_EQ(colours.size(), 8u);
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_TRUE(
            std::equal(colours[i].begin(), colours[i].end(), picture.palette.begin() + 3 * static_cast<long>(i)));

    // An ASCII PPM with maxval 15, so 15 scales to 255. Four pixels hold red twice: the duplicate
    // is dropped and the three colours come back in the order expected below, not in file order.
    const std::string ppm = "P3\n# three colours\n2 2 15\n15 0 0  0 15 0\n15 0 0  0 0 15\n";
    ASSERT_TRUE(jpegconv::colours_of_map_file(Bytes(ppm.begin(), ppm.end()), colours));
    EXPECT_EQ(colours, (std::vector<jpegconv::Rgb>{{0, 0, 255}, {0, 255, 0}, {255, 0, 0}}));

    // A binary PPM of 1 x 2 pixels, six samples after the header.
    Bytes binary = {'P', '6', ' ', '1', ' ', '2', ' ', '2', '5', '5', '\n', 1, 2, 3, 4, 5, 6};
    ASSERT_TRUE(jpegconv::colours_of_map_file(binary, colours));
    EXPECT_EQ(colours, (std::vector<jpegconv::Rgb>{{1, 2, 3}, {4, 5, 6}}));

    binary.pop_back();
    // Taking one sample away leaves the second pixel incomplete, and the file is refused.
    EXPECT_FALSE(jpegconv::colours_of_map_file(binary, colours)) << "samples cut short";

    // A GIF table holds at most 256 colours: a map of 256 is taken, 257 refused.
    auto distinct_colours = [](unsigned count) {
        // A count x 1 image whose pixel i is (i, i >> 8, 7), so every pixel differs up to 65536 of
        // them.
        const std::string head = "P6 " + std::to_string(count) + " 1 255\n";
        Bytes ppm(head.begin(), head.end());
        for (unsigned i = 0; i < count; ++i) ppm.insert(ppm.end(), {uint8_t(i), uint8_t(i >> 8), 7});
        return ppm;
    };
    ASSERT_TRUE(jpegconv::colours_of_map_file(distinct_colours(256), colours)) << "exactly 256 colours";
    EXPECT_EQ(colours.size(), 256u);
    // 257 distinct colours exceed a GIF table and are refused.
    EXPECT_FALSE(jpegconv::colours_of_map_file(distinct_colours(257), colours)) << "257 colours";
    // A bare GIF signature with no screen descriptor and the first bytes of a JPEG both fail.
    EXPECT_FALSE(jpegconv::colours_of_map_file(Bytes{'G', 'I', 'F', '8', '9', 'a'}, colours));
    EXPECT_FALSE(jpegconv::colours_of_map_file(Bytes{0xFF, 0xD8, 0xFF}, colours));
}

}  // namespace
