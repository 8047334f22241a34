// A JPEG converted end to end, shown on DOSBox, a real DOS: PHOTO.COM and
// PHOTO.MLT (cut below its clip line as the reader is told, saved under a
// .COM name) must both leave the made GIF on
// the screen, scaled by point sampling to 320x166 and framed on its border
// colour, with the mark stamped and the GIF's palette in the DAC.
#include <gtest/gtest.h>

#include <algorithm>

#include "gif_fixtures.h"
#include "jpeg_fixtures.h"
#include "picture/mark.h"
#include "tests/dosbox/dosbox_runner.h"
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
    jpeg_fixtures::TempDir folder;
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

}  // namespace
