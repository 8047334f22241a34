// Picture programs made by the writer run on the real-mode test machine:
// the screen must be the framed picture (blended where asked, the mark in
// the highlight colour, cropped rows in colour 0), with the palette (or its
// grey sums) and the border colour.
#include <gtest/gtest.h>

#include "formats/raw_picture.h"
#include "picture/picture.h"
#include "picture_fixture.h"
#include "tests/machine/machine.h"

namespace {

using picture_test::PictureRun;

// Each field feeds one part of run_case. The crops, option flags and blend settings go to the
// writer, and keys and tail go to the machine. least_size is a lower bound on the written program.
// Fields left at their defaults give an uncropped, unblended picture with the mark and border,
// ended by one space key.
struct Case {
    std::string name;
    std::vector<uint8_t> pixels;
    int top_rows = 0, bottom_rows = 0;
    bool mono = false, no_border = false, no_mark = false;
    int blend_period = 0;  // 0: no blending
    int tolerance = 0;
    std::string password = "";  // with has_password
    bool has_password = false;
    // The default keystroke is a single space, and the run must use it up, since keys_left is
    // checked to be 0.
    std::string keys = " ";
    std::string tail = "";
    std::size_t least_size = 0;  // the program is at least this large
};

// Smooth bands with noise on top: many colours, yet neighbours often close.
std::vector<uint8_t> banded_noise(uint32_t seed) {
    auto noise = picture_test::noise_pixels(64000, seed);
    std::vector<uint8_t> pixels(64000);
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>((i % 320) / 2 + (i / 320) / 4 + noise[i] % 3);
    return pixels;
}

// Noise in all 256 colours over the top 120 rows (a full screen of noise
// would exceed the program size limit), a gradient below.
std::vector<uint8_t> noise_picture() {
    auto pixels = picture_test::noise_pixels(64000, 21);
    // Rows 120 to 199 take their column number cast to a byte, so columns 256 to 319 wrap round:
    // column 300 gets colour 44.
    for (std::size_t i = 120 * 320; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i % 320);
    return pixels;
}

// Every channel stays within 0 to 63, the range the DAC is compared against. Index 100 gives red
// 25, green 75 % 64 = 11 and blue 38.
picture_test::Palette smooth_palette() {
    picture_test::Palette palette(768);
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i / 4);
        palette[3 * i + 1] = static_cast<uint8_t>((i * 3 / 4) % 64);
        palette[3 * i + 2] = static_cast<uint8_t>(63 - i / 4);
    }
    return palette;
}

bool stub_is_placeholder() {
    // The placeholder ends at once; the viewer jumps over its fields.
    auto stub = viewer::stub_bytes();
    // 0xE9 and 0xEB are the x86 near and short jump opcodes. An empty stub, or one opening with
    // any other byte, makes every machine test here skip.
    return stub.empty() || (stub[0] != 0xE9 && stub[0] != 0xEB);
}

// Written into the picture header as the background index, and expected back as the machine's
// border colour unless no_border is set.
constexpr uint8_t border_index = 37;

void run_case(const Case& c) {
    SCOPED_TRACE(c.name);
    auto palette = smooth_palette();
    PictureRun p(palette, c.pixels, static_cast<uint8_t>(c.top_rows), static_cast<uint8_t>(c.bottom_rows));
    p.run.header_block()[raw_picture::background_index] = border_index;
    p.run.settings.mono = c.mono;
    p.run.settings.no_border = c.no_border;
    p.run.settings.no_mark = c.no_mark;
    if (c.blend_period) p.blend(static_cast<uint8_t>(c.tolerance), static_cast<uint16_t>(c.blend_period));
    if (c.has_password) p.set_password(c.password);
    // A false result means the writer succeeded; on failure the fake DOS console text shows why.
    ASSERT_FALSE(p.run_stage(picture::write_picture_program)) << p.dos.console();
    const auto& program = p.dos.file("PIC.COM");
    EXPECT_GE(program.size(), c.least_size);

    test_machine::Machine machine;
    // Starting in text mode 0x03 lets mode_history show the viewer's switch to the 320x200 mode
    // 0x13 and its return to 0x03.
    machine.set_video_mode(0x03);
    machine.load_com(program, c.tail);
    machine.push_keys(c.keys);
    auto result = machine.run();
    ASSERT_EQ(result.outcome, test_machine::Outcome::exited) << result.describe();
    EXPECT_EQ(machine.exit_code(), 0);
    EXPECT_EQ(machine.mode_history(), (std::vector<uint8_t>{0x13, 0x03}));
    // Only a password run prints anything, namely its prompt; the typed characters do not appear
    // on the console.
    EXPECT_EQ(machine.console(), c.has_password ? "Ready: " : "");
    EXPECT_EQ(machine.keys_left(), 0u);

    // The screen starts as all colour 0, and the fed rows are laid in from row top_rows (byte 3200
    // for a 10-row top crop), so cropped rows at either end stay 0.
    std::vector<uint8_t> expected(64000, 0);
    auto fed = picture_test::expected_feed(c.pixels, palette, c.top_rows, c.bottom_rows, c.tolerance, c.blend_period,
                                           !c.no_mark, p.run.picture.highlight_colour);
    std::copy(fed.begin(), fed.end(), expected.begin() + 320 * c.top_rows);
    auto video = machine.video_memory();
    std::vector<uint8_t> screen(video.begin(), video.begin() + 64000);
    EXPECT_TRUE(screen == expected) << "screen differs from the framed picture";
    if (!c.no_mark) {
        for (uint32_t position : picture_test::expected_mark(c.bottom_rows, c.top_rows))
            ASSERT_EQ(screen[position], p.run.picture.highlight_colour) << position;
    }

    auto dac = machine.dac();
    for (int i = 0; i < 256; ++i) {
        const uint8_t* entry = palette.data() + 3 * i;
        if (c.mono) {
            // The weights sum to 256, so adding 0x80 and shifting by 8 rounds the weighted mean.
            // White (63,63,63) gives (16128 + 128) >> 8 = 63, and the min keeps any result within
            // 0 to 63.
            unsigned grey = std::min((77u * entry[0] + 151u * entry[1] + 28u * entry[2] + 0x80) >> 8, 63u);
            for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(dac[3 * i + ch], grey) << "entry " << i;
        } else {
            for (int ch = 0; ch < 3; ++ch) ASSERT_EQ(dac[3 * i + ch], entry[ch]) << "entry " << i;
        }
    }
    if (c.no_border)
        EXPECT_FALSE(machine.border_colour().has_value());
    else
        EXPECT_EQ(machine.border_colour(), border_index);
}

class PictureOnMachine : public ::testing::Test {
protected:
    void SetUp() override {
        if (stub_is_placeholder()) GTEST_SKIP() << "the viewer stub is still the placeholder";
    }
};

TEST_F(PictureOnMachine, NoiseInAll256ColoursShowsPixelForPixel) {
    run_case({.name = "noise", .pixels = noise_picture()});
}

TEST_F(PictureOnMachine, CroppedRowsStayColourZeroAndTheMarkMovesUp) {
    run_case({.name = "crops 10/5", .pixels = banded_noise(2), .top_rows = 10, .bottom_rows = 5});
    run_case({.name = "bottom 30", .pixels = banded_noise(3), .bottom_rows = 30});
    run_case({.name = "top 185", .pixels = banded_noise(4), .top_rows = 185});
}

TEST_F(PictureOnMachine, MonoShowsGreyAndNoBorderLeavesTheBorder) {
    run_case({.name = "-m", .pixels = banded_noise(5), .mono = true});
    run_case({.name = "-o", .pixels = banded_noise(6), .no_border = true});
    run_case({.name = "-m -o -%", .pixels = banded_noise(7), .mono = true, .no_border = true, .no_mark = true});
}

TEST_F(PictureOnMachine, PasswordIsAskedThenThePictureShows) {
    run_case(
        {.name = "-p", .pixels = banded_noise(8), .password = "Moxlar", .has_password = true, .keys = "Moxlar\r "});
    run_case(
        {.name = "empty password", .pixels = banded_noise(9), .password = "", .has_password = true, .keys = "\r "});
}

TEST_F(PictureOnMachine, BlendedPicturesShowTheBlendedPixels) {
    run_case({.name = "-x2", .pixels = banded_noise(10), .blend_period = 320, .tolerance = 2});
    // Period 321 makes the blend window move across the rows, while period 320 keeps it in the
    // same columns.
    run_case({.name = "-y3", .pixels = banded_noise(11), .blend_period = 321, .tolerance = 3});
    run_case({.name = "-x0 crops",
              .pixels = banded_noise(12),
              .top_rows = 7,
              .bottom_rows = 11,
              .blend_period = 320,
              .tolerance = 0});
}

TEST_F(PictureOnMachine, WithoutMarkThePictureIsUnchanged) {
    run_case({.name = "-%", .pixels = banded_noise(13), .no_mark = true});
}

TEST_F(PictureOnMachine, LargestProgramShowsToTheLastPixel) {
    // As much noise as the 65,250-byte limit allows: the stream then reaches
    // to within a few bytes of the program segment's end.
    auto pixels = picture_test::noise_up_to_stream_length(65250 - 2192, 31);
    // 65250 - 2192 = 63058, the stream length that program_size_for turns into 65250 bytes.
    // least_size 65240 checks that the written program really came that close to the limit.
    run_case({.name = "large", .pixels = pixels, .no_mark = true, .least_size = 65240});
}

}  // namespace
