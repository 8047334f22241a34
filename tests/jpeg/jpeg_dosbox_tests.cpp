// A JPEG converted end to end, shown on DOSBox, a real DOS: PHOTO.COM and
// PHOTO.MLT (cut below its clip line as the reader is told, saved under a
// .COM name) must both leave the made GIF on
// the screen, scaled by point sampling to 320x166 and framed on its border
// colour, with the mark stamped and the GIF's palette in the DAC. Photos
// tagged with each Exif orientation, and a portrait photo tagged as a phone
// tags it, must show upright: the screen as ImageMagick's -auto-orient
// shows the JPEG.
#include <gtest/gtest.h>

#include <algorithm>

#include "formats/vga_dac.h"
#include "gif_fixtures.h"
#include "jpeg_fixtures.h"
#include "picture/mark.h"
#include "tests/dosbox/dosbox_runner.h"
#include "tests/dosbox/screens.h"
#include "tests/support/mlt_text.h"

namespace {

using jpeg_fixtures::Bytes;

// The screen a 640x400 picture gives: every other column of the rows
// 400 x 100 / 166 hundredths apart, 166 rows at the top, border colour
// below, and the mark in the highlight colour.
Bytes expected_screen(const gif_fixtures::Reference& gif, uint8_t border, uint8_t highlight) {
    const int rows = 166, row_step = 400 * 100 / rows;  // 240 hundredths of a row
    Bytes screen(64000, border);
    const Bytes& pixels = gif.images.at(0).pixels;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < 320; ++i) screen[320 * j + i] = pixels[640 * (j * row_step / 100) + 2 * i];
    for (uint16_t position : picture::mark_table()) screen[position] = highlight;
    return screen;
}

TEST(JpegOnDosbox, PhotoShowsTheFramedScaledPictureOfTheMadeGif) {
    ASSERT_TRUE(dosbox::dosbox_available()) << "DOSBox is not installed; scripts/test installs the package dosbox";
    jpeg_fixtures::TempFolder folder;
    jpeg_fixtures::make_jpeg(folder, "PHOTO.JPG", 640, 400, {"-quality", "90"});
    const auto run = jpeg_fixtures::run_program(MOXLAR_BINARY, {"PHOTO.JPG"}, folder.path());
    ASSERT_EQ(run.exit_code, 0) << run.output << run.errors;

    const auto gif = gif_fixtures::decode_with_giflib(jpeg_fixtures::read_file(folder.file("PHOTO.GIF")));
    ASSERT_TRUE(gif.ok) << gif.error;
    ASSERT_EQ(gif.width, 640);
    ASSERT_EQ(gif.height, 400);
    Bytes palette6(768, 0);
    for (std::size_t i = 0; i < gif.palette.size() && i < 768; ++i) palette6[i] = gif.palette[i] >> 2;
    const uint8_t border = 0;  // the made GIF's background index
    const Bytes screen = expected_screen(gif, border, moxlar_test::highlight_entry(palette6));

    const std::vector<dosbox::DosFile> files = {
        {"PHOTO.COM", jpeg_fixtures::read_file(folder.file("PHOTO.COM"))},
        {"PHOTOMLT.COM", moxlar_test::below_clip_line(jpeg_fixtures::read_file(folder.file("PHOTO.MLT")))},
    };
    const auto session = dosbox::run_session(files, {{"PHOTO.COM -v -t1"}, {"PHOTOMLT.COM -v -t1"}});
    ASSERT_TRUE(session.completed) << session.failure;
    ASSERT_EQ(session.dumps.size(), 2u);
    std::printf("DOSBox session of a converted JPEG, as COM and MLT: %.1f s\n", session.seconds);
    for (const dosbox::ScreenDump& dump : session.dumps) {
        EXPECT_EQ(dump.exit_code, 0);
        EXPECT_EQ(dump.video_mode, 0x13);
        EXPECT_EQ(dump.border_colour, border);
        EXPECT_TRUE(std::equal(dump.dac.begin(), dump.dac.end(), palette6.begin())) << "palette differs";
        std::size_t differing = 0;
        for (std::size_t i = 0; i < screen.size(); ++i) differing += dump.video[i] != screen[i];
        EXPECT_EQ(differing, 0u) << "pixels differ from the framed, scaled made GIF";
    }
}

// The colours of `width` x `height` screen pixels from column `left` of
// the top row on, as the DAC shows them (8 bits a component).
Bytes shown_colours(const dosbox::ScreenDump& dump, int left, int width, int height) {
    Bytes rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const std::size_t entry = dump.video.at(std::size_t(320 * y + left + x));
            for (std::size_t c = 0; c < 3; ++c) rgb.push_back(vga_dac::to_8bit(dump.dac[3 * entry + c]));
        }
    return rgb;
}

// One shown picture: its program, the made GIF, the screen it must leave,
// and where on it, and from what, ImageMagick's upright picture is sampled.
struct Shown {
    std::string name;  // base name
    int orientation = 1;
    gif_fixtures::Reference gif;
    Bytes screen;
    int left = 0, width = 0, height = 0;  // the picture on the screen
    Bytes upright;                        // ImageMagick's -auto-orient, sampled as the screen is
};

TEST(JpegOnDosbox, EveryOrientationAndAPortraitPhoneShotShowUpright) {
    ASSERT_TRUE(dosbox::dosbox_available()) << "DOSBox is not installed; scripts/test installs the package dosbox";
    jpeg_fixtures::TempFolder folder;
    std::vector<Shown> shown;
    // A 200 x 120 photo tagged with each orientation, small enough to be
    // shown unscaled; and a phone's portrait shot: 640 x 480 as stored,
    // turned to 480 x 640, shown at 180 x 200 (every 2.66th column of
    // every 3.2th row).
    for (int orientation = 1; orientation <= 9; ++orientation) {
        const bool phone = orientation == 9;
        Shown s;
        s.name = phone ? "IMG_4032" : "O" + std::to_string(orientation);
        s.orientation = phone ? 6 : orientation;
        const std::string jpeg = s.name + ".JPG";
        jpeg_fixtures::make_jpeg(folder, jpeg, phone ? 640 : 200, phone ? 480 : 120, {"-quality", "90"});
        jpeg_fixtures::tag_orientation(folder, jpeg, s.orientation, orientation % 2 ? "II" : "MM", phone);
        const auto run = jpeg_fixtures::run_program(MOXLAR_BINARY, {jpeg}, folder.path());
        ASSERT_EQ(run.exit_code, 0) << run.output << run.errors;
        const Bytes made = jpeg_fixtures::read_file(folder.file(s.name + ".GIF"));
        s.gif = gif_fixtures::decode_with_giflib(made);
        ASSERT_TRUE(s.gif.ok) << s.gif.error;
        const int seen_width = s.orientation >= 5 ? (phone ? 480 : 120) : 200;
        const int seen_height = s.orientation >= 5 ? (phone ? 640 : 200) : 120;
        ASSERT_EQ(s.gif.width, seen_width) << jpeg;
        ASSERT_EQ(s.gif.height, seen_height) << jpeg;
        s.width = phone ? 180 : seen_width;
        s.height = phone ? 200 : seen_height;
        s.left = (320 - s.width) / 2;
        const int column_step = seen_width * 100 / s.width, row_step = seen_height * 100 / s.height;
        Bytes pixels;
        const Bytes upright = jpeg_fixtures::imagemagick_rgb(folder, jpeg, {"-auto-orient"});
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) {
                const std::size_t at =
                    std::size_t(seen_width) * std::size_t(y * row_step / 100) + std::size_t(x * column_step / 100);
                pixels.push_back(s.gif.images.at(0).pixels.at(at));
                s.upright.insert(s.upright.end(), upright.begin() + long(3 * at), upright.begin() + long(3 * at + 3));
            }
        Bytes palette6(768, 0);
        for (std::size_t i = 0; i < s.gif.palette.size() && i < 768; ++i) palette6[i] = s.gif.palette[i] >> 2;
        s.screen =
            dosbox::centred_screen(s.width, s.height, pixels, made.at(11), moxlar_test::highlight_entry(palette6));
        shown.push_back(std::move(s));
    }

    std::vector<dosbox::DosFile> files;
    std::vector<dosbox::Step> steps;
    for (const Shown& s : shown) {
        files.push_back({s.name + ".COM", jpeg_fixtures::read_file(folder.file(s.name + ".COM"))});
        steps.push_back({s.name + ".COM -v -t1"});
    }
    const auto session = dosbox::run_session(files, steps);
    ASSERT_TRUE(session.completed) << session.failure;
    ASSERT_EQ(session.dumps.size(), shown.size());
    std::printf("DOSBox session of nine turned photos: %.1f s\n", session.seconds);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Shown& s = shown[i];
        SCOPED_TRACE(s.name + ", orientation " + std::to_string(s.orientation));
        const dosbox::ScreenDump& dump = session.dumps[i];
        EXPECT_EQ(dump.exit_code, 0);
        EXPECT_EQ(dump.video_mode, 0x13);
        std::size_t differing = 0;
        for (std::size_t p = 0; p < s.screen.size(); ++p) differing += dump.video[p] != s.screen[p];
        EXPECT_EQ(differing, 0u) << "pixels differ from the framed made GIF";
        const double psnr = jpeg_fixtures::psnr(s.upright, shown_colours(dump, s.left, s.width, s.height));
        std::printf("%-8s orientation %d: the screen %.2f dB against ImageMagick's upright picture\n", s.name.c_str(),
                    s.orientation, psnr);
        EXPECT_GE(psnr, 25.0) << "not shown upright";
    }
}

}  // namespace
