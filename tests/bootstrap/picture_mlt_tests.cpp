// Picture programs (the real viewer stub) carried by MLT programs, on the
// test machine: the MLT program must show exactly what the .COM shows, take
// the password the same way, and hand its command line to the viewer.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/bootstrap/mlt_program.h"
#include "tests/bootstrap/picture_cases.h"
#include "tests/machine/machine.h"
#include "text/mlt.h"

namespace bootstrap_test {
namespace {

struct Screen {
    std::string console;
    std::optional<uint8_t> exit_code;
    std::vector<uint8_t> video;
    std::vector<uint8_t> dac;
    std::vector<uint8_t> modes;
    std::optional<uint8_t> border;
};

Screen run(const std::vector<uint8_t>& file, const PictureCase& c) {
    test_machine::Machine machine;
    machine.set_video_mode(0x03);
    machine.set_ticks_per_read(1);  // a timed display ends after a few clock reads
    machine.load_com(file, c.command_tail);
    machine.push_keys(c.keys);
    const test_machine::RunResult result = machine.run();
    EXPECT_EQ(result.outcome, test_machine::Outcome::exited) << result.describe();
    Screen screen;
    screen.console = machine.console();
    screen.exit_code = machine.exit_code();
    const auto video = machine.video_memory();
    screen.video.assign(video.begin(), video.begin() + 64000);
    screen.dac.assign(machine.dac().begin(), machine.dac().end());
    screen.modes = machine.mode_history();
    screen.border = machine.border_colour();
    return screen;
}

class PictureMlt : public testing::TestWithParam<std::tuple<PictureCase, LineEnds>> {};

TEST_P(PictureMlt, ShowsWhatTheComShows) {
    const PictureCase& c = std::get<0>(GetParam());
    const std::vector<uint8_t> com = picture_program(c);
    ASSERT_LE(com.size(), 50700u);
    if (c.kind == PictureKind::near_limit) {
        EXPECT_GT(com.size(), 50600u);
    }
    const std::vector<uint8_t> mlt = with_line_ends(
        c.whole_file ? text::build_mlt_bytes(com, "PIC", c.line_pairs, false) : mlt_program(com, c.line_pairs, "PIC"),
        std::get<1>(GetParam()));
    const Screen want = run(com, c);
    const Screen got = run(mlt, c);
    EXPECT_EQ(got.console, want.console);
    EXPECT_EQ(got.exit_code, want.exit_code);
    EXPECT_EQ(got.modes, want.modes);
    EXPECT_EQ(got.border, want.border);
    EXPECT_TRUE(got.video == want.video) << "the screens differ";
    EXPECT_EQ(got.dac, want.dac);
    // And the .COM did what the case is about.
    EXPECT_EQ(want.console.find("Usage: FILENAME") != std::string::npos, c.shows_usage) << want.console;
    EXPECT_EQ(!want.modes.empty() && want.modes.back() == 0x13, c.keeps_graphics);
    if (c.keeps_graphics) {
        EXPECT_TRUE(shows_picture(c, want.video));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PictureMlt,
                         testing::Combine(testing::ValuesIn(picture_cases()), testing::ValuesIn(every_line_end)),
                         [](const testing::TestParamInfo<std::tuple<PictureCase, LineEnds>>& info) {
                             return std::get<0>(info.param).name + "_" + line_ends_name(std::get<1>(info.param));
                         });

}  // namespace
}  // namespace bootstrap_test
