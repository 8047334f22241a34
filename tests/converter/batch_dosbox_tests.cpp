// A wildcard batch of the built converter, its programs run on DOSBox, a
// real DOS: `-pABC -n "*.GIF"` must give each file the program a single
// run with the same options makes (password ABC, no MLT), and each program
// must take ABC typed at its prompt and show its picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "gif_fixtures.h"
#include "jpeg_fixtures.h"
#include "tests/dosbox/dosbox_runner.h"
#include "tests/dosbox/screens.h"

namespace {

using jpeg_fixtures::Bytes;
using jpeg_fixtures::TempFolder;

// Builds the same two GIFs in two folders. The wildcard batch runs in one folder and one-file runs
// run in the other, so each batch program can be compared byte for byte with a one-file program
// before all of them run in one DOSBox session.
TEST(BatchOnDosbox, EveryMatchGetsThePasswordAndShowsItsPicture) {
    ASSERT_TRUE(dosbox::dosbox_available()) << "DOSBox is not installed; scripts/test installs the package dosbox";
    TempFolder batch, single;
    const std::vector<std::string> names = {"ONE", "TWO"};
    for (const TempFolder* folder : {&batch, &single}) {
        // The fixed seed makes the plasma identical in both folders; without it the programs would
        // differ because their sources differ, not because of the batch.
        jpeg_fixtures::imagemagick({"-seed", "4", "-size", "160x100", "plasma:fractal", "-colors", "64", "ONE.GIF"},
                                   folder->path());
        jpeg_fixtures::imagemagick({"-size", "300x180", "gradient:navy-orange", "-colors", "32", "TWO.GIF"},
                                   folder->path());
    }
    const auto run = jpeg_fixtures::run_program(MOXLAR_BINARY, {"-pABC", "-n", "*.GIF"}, batch.path());
    ASSERT_EQ(run.exit_code, 0) << run.output << run.errors;
    // The batch must leave exactly one .COM beside each GIF, and because of -n no .MLT.
    EXPECT_EQ(jpeg_fixtures::names_in(batch.path()),
              (std::vector<std::string>{"ONE.COM", "ONE.GIF", "TWO.COM", "TWO.GIF"}));

    // Each program reads this file as standard input, so the password ABC and Enter reach its
    // prompt.
    std::vector<dosbox::DosFile> files = {{"KEYS.TXT", Bytes{'A', 'B', 'C', '\r'}}};
    std::vector<dosbox::Step> steps;
    std::vector<gif_fixtures::Reference> gifs;
    std::vector<uint8_t> borders;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // A one-file run with the same options, in the other folder, makes the program that the
        // batch's output must equal.
        const auto alone = jpeg_fixtures::run_program(MOXLAR_BINARY, {"-pABC", "-n", name + ".GIF"}, single.path());
        ASSERT_EQ(alone.exit_code, 0) << alone.output << alone.errors;
        const Bytes program = jpeg_fixtures::read_file(batch.file(name + ".COM"));
        EXPECT_TRUE(program == jpeg_fixtures::read_file(single.file(name + ".COM"))) << "differs from a single run's";
        files.push_back({name + ".COM", program});
        steps.push_back({name + ".COM -v -t1 < KEYS.TXT"});
        const Bytes gif = jpeg_fixtures::read_file(batch.file(name + ".GIF"));
        gifs.push_back(gif_fixtures::decode_with_giflib(gif));
        ASSERT_TRUE(gifs.back().ok) << gifs.back().error;
        // Byte 11 of a GIF is the background colour index of its logical screen descriptor; the
        // expected screen uses it for the frame around the picture.
        borders.push_back(gif.at(11));
    }

    const auto session = dosbox::run_session(files, steps);
    ASSERT_TRUE(session.completed) << session.failure;
    // There is one dump per step, in step order, so dumps[i] belongs to names[i], gifs[i] and
    // borders[i].
    ASSERT_EQ(session.dumps.size(), steps.size());
    std::printf("DOSBox session of two programs from one batch: %.1f s\n", session.seconds);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].command);
        const dosbox::ScreenDump& dump = session.dumps[i];
        Bytes palette6(768, 0);
        // The DAC holds 6-bit values, so each 8-bit GIF component is shifted down two bits: 255
        // becomes 63. Entries past the GIF's own palette stay 0.
        for (std::size_t j = 0; j < gifs[i].palette.size() && j < 768; ++j) palette6[j] = gifs[i].palette[j] >> 2;
        const Bytes screen = dosbox::centred_screen(gifs[i].width, gifs[i].height, gifs[i].images.at(0).pixels,
                                                    borders[i], moxlar_test::highlight_entry(palette6));
        EXPECT_EQ(dump.video_mode, 0x13);  // the password opened the picture
        EXPECT_TRUE(std::equal(dump.dac.begin(), dump.dac.end(), palette6.begin())) << "palette differs";
        std::size_t differing = 0;
        // Counts every mismatched byte over the whole expected screen instead of stopping at the
        // first one.
        for (std::size_t p = 0; p < screen.size(); ++p) differing += dump.video[p] != screen[p];
        EXPECT_EQ(differing, 0u) << "pixels differ from the framed GIF";
    }
}

}  // namespace
