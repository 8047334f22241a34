// Programs written by --fit run on DOSBox, a real DOS: each picture program,
// and the program its MLT text carries (cut at the clip line as the reader
// is told), must leave the screen the back-converter rebuilds from that
// program: the same pixels, palette and border.
#include <gtest/gtest.h>

#include <algorithm>

#include "fit_support.h"
#include "tests/dosbox/dosbox_runner.h"
#include "tests/support/mlt_text.h"
#include "layout/mlt_layout.h"
#include "unpack/unpack.h"

namespace {

using fit_test::Bytes;
using fit_test::Folder;

// All fitted programs run in one DOSBox session, two steps per picture: the program itself and the
// one cut from its MLT.
TEST(FittedProgramsOnDosbox, ShowTheBackConvertersScreen) {
    // Without DOSBox the test fails instead of being skipped.
    ASSERT_TRUE(dosbox::dosbox_available()) << "DOSBox is not installed; scripts/test installs the package dosbox";
    std::vector<dosbox::DosFile> files;
    std::vector<dosbox::Step> steps;
    std::vector<Bytes> programs;  // the program each step runs
    for (const auto& recipe : fit_test::over_limit_pictures()) {
        Folder folder;
        fit_test::make_picture(folder, recipe);
        auto fitted = fit_test::moxlar(folder, "--fit", recipe.file);
        ASSERT_EQ(fitted.exit_code, 0) << fitted.console;
        const std::string base = recipe.file.substr(0, recipe.file.find('.'));
        Bytes program = fit_test::read_file(folder / (base + ".COM"));
        Bytes mlt = fit_test::read_file(folder / (base + ".MLT"));
        ASSERT_LE(program.size(), text::mlt_size_limit) << recipe.file;
        ASSERT_FALSE(mlt.empty()) << fitted.console;

        files.push_back({base + ".COM", program});
        steps.push_back({base + ".COM -v -t1"});
        programs.push_back(program);
        // The first six letters plus T keep the name within eight characters and apart from the
        // picture's own COM file: GRAD gives GRADT.COM.
        const std::string from_text = base.substr(0, 6) + "T.COM";
        files.push_back({from_text, moxlar_test::below_clip_line(mlt, moxlar_test::ClipLine::optional)});
        steps.push_back({from_text + " -v -t1"});
        // The MLT carries the same program, so both steps expect the same screen.
        programs.push_back(program);
    }
    auto session = dosbox::run_session(files, steps);
    ASSERT_TRUE(session.completed) << session.failure;
    // One screen dump per step, in step order, which is how dumps[i] pairs with steps[i] and
    // programs[i].
    ASSERT_EQ(session.dumps.size(), steps.size());
    std::printf("DOSBox session of %zu fitted programs: %.1f s\n", steps.size(), session.seconds);

    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].command);
        auto unpacked = unpack::unpack_screen(programs[i]);
        ASSERT_TRUE(unpacked.ok()) << unpacked.problem().message;
        const unpack::Screen& expected = unpacked.value().screen;
        const dosbox::ScreenDump& dump = session.dumps[i];
        EXPECT_EQ(dump.exit_code, 0);
        // Mode 0x13 is the VGA's 320 x 200, 256-colour mode.
        EXPECT_EQ(dump.video_mode, 0x13);
        EXPECT_EQ(dump.border_colour, expected.border);
        EXPECT_TRUE(std::equal(dump.dac.begin(), dump.dac.end(), expected.dac.begin(), expected.dac.end()))
            << "the palette differs from the back-converter's";
        ASSERT_EQ(dump.video.size(), expected.pixels.size());
        std::size_t differing = 0;
        // Every differing pixel is counted instead of stopping at the first, so the failure tells
        // how many differ.
        for (std::size_t p = 0; p < expected.pixels.size(); ++p) differing += dump.video[p] != expected.pixels[p];
        EXPECT_EQ(differing, 0u) << "pixels differ from the back-converter's screen";
    }
}

}  // namespace
