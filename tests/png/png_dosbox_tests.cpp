// PNGs converted end to end, shown on DOSBox, a real DOS: a 24-bit PNG, a
// palette PNG, a PNG with transparency and a 16-bit PNG, each made by
// ImageMagick, each program must leave its made GIF on the screen, framed
// on the GIF's background colour (centred, against the top edge), with the
// mark stamped and the GIF's palette in the DAC. The palette PNG's own
// palette must reach the DAC unchanged (6 bits of each of its 8), and its
// MLT text, cut as the reader is told, must show the same screen.
#include <gtest/gtest.h>

#include <algorithm>

#include "gif_fixtures.h"
#include "tests/support/pictures.h"
#include "png_fixtures.h"
#include "tests/dosbox/dosbox_runner.h"
#include "tests/dosbox/screens.h"
#include "tests/support/mlt_text.h"

namespace {

using png_fixtures::Bytes;
using png_fixtures::TempFolder;

struct Kind {
    std::string name;  // the DOS name of the PNG
    std::vector<std::string> arguments;
    int exit_code = 0;  // 2: the program is made, but too big for an MLT
};

TEST(PngOnDosbox, EachKindShowsItsFramedMadeGif) {
    ASSERT_TRUE(dosbox::dosbox_available()) << "DOSBox is not installed; scripts/test installs the package dosbox";
    TempFolder folder;
    const Kind kinds[] = {
        {"RGB.PNG", {"-size", "320x200", "plasma:fractal", "PNG24:RGB.PNG"}, 2},
        {"PAL.PNG", {"-size", "160x100", "plasma:fractal", "-colors", "60", "PNG8:PAL.PNG"}},
        {"ALPHA.PNG",
         {"-size", "201x150", "plasma:fractal", "-alpha", "set", "-channel", "A", "-fx", "i/w", "+channel",
          "-background", "#204080", "PNG32:ALPHA.PNG"}},
        {"DEEP.PNG", {"-size", "300x180", "plasma:fractal", "-depth", "16", "PNG48:DEEP.PNG"}},
    };
    std::vector<dosbox::DosFile> files;
    std::vector<dosbox::Step> steps;
    std::vector<gif_fixtures::Reference> gifs;
    std::vector<uint8_t> borders;  // each made GIF's background index
    for (const Kind& kind : kinds) {
        std::vector<std::string> arguments = {"-seed", "6"};
        arguments.insert(arguments.end(), kind.arguments.begin(), kind.arguments.end());
        moxlar_test::imagemagick(arguments, folder.path());
        const auto run = moxlar_test::run_program(MOXLAR_BINARY, {kind.name}, folder.path());
        ASSERT_EQ(run.exit_code, kind.exit_code) << kind.name << run.output << run.errors;
        const std::string base = kind.name.substr(0, kind.name.find('.'));
        const Bytes made = moxlar_test::read_file(folder.file(base + ".GIF"));
        gifs.push_back(gif_fixtures::decode_with_giflib(made));
        ASSERT_TRUE(gifs.back().ok) << gifs.back().error;
        borders.push_back(made.at(11));
        files.push_back({base + ".COM", moxlar_test::read_file(folder.file(base + ".COM"))});
        steps.push_back({base + ".COM -v -t1"});
    }
    // The palette PNG's MLT text as well.
    files.push_back({"PALMLT.COM", moxlar_test::below_clip_line(moxlar_test::read_file(folder.file("PAL.MLT")))});
    steps.push_back({"PALMLT.COM -v -t1"});
    gifs.push_back(gifs[1]);
    borders.push_back(borders[1]);

    // The palette PNG's colours are the made GIF's table.
    const Bytes png = moxlar_test::read_file(folder.file("PAL.PNG"));
    const auto plte = std::search(png.begin(), png.end(), std::begin("PLTE"), std::end("PLTE") - 1);
    ASSERT_NE(plte, png.end());
    const std::size_t entries = (std::size_t(plte[-2]) << 8 | plte[-1]) / 3;
    // cppcheck-suppress derefInvalidIteratorRedundantCheck ; ASSERT_NE above returns at the end
    EXPECT_TRUE(std::equal(plte + 4, plte + 4 + static_cast<long>(3 * entries), gifs[1].palette.begin()));

    const auto session = dosbox::run_session(files, steps);
    ASSERT_TRUE(session.completed) << session.failure;
    ASSERT_EQ(session.dumps.size(), steps.size());
    std::printf("DOSBox session of four converted PNGs and an MLT: %.1f s\n", session.seconds);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].command);
        const auto& gif = gifs[i];
        const dosbox::ScreenDump& dump = session.dumps[i];
        Bytes palette6(768, 0);
        for (std::size_t j = 0; j < gif.palette.size() && j < 768; ++j) palette6[j] = gif.palette[j] >> 2;
        const Bytes screen = dosbox::centred_screen(gif.width, gif.height, gif.images.at(0).pixels, borders[i],
                                                    moxlar_test::highlight_entry(palette6));
        EXPECT_EQ(dump.exit_code, 0);
        EXPECT_EQ(dump.video_mode, 0x13);
        EXPECT_EQ(dump.border_colour, borders[i]);
        EXPECT_TRUE(std::equal(dump.dac.begin(), dump.dac.end(), palette6.begin())) << "palette differs";
        std::size_t differing = 0;
        for (std::size_t p = 0; p < screen.size(); ++p) differing += dump.video[p] != screen[p];
        EXPECT_EQ(differing, 0u) << "pixels differ from the framed made GIF";
    }
}

}  // namespace
