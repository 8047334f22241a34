// Picture programs (viewer stub, raw picture header, palette, compressed
// stream) run on DOSBox, a real DOS, and on the real-mode test machine
// (tests/machine): both must leave the same screen, and that screen must be
// the picture. Each program runs with -v and a short -t so that it ends by
// itself and keeps mode 13h for the dump.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "formats/raw_picture.h"
#include "tests/dosbox/dosbox_runner.h"
#include "tests/machine/machine.h"
#include "tests/viewer/picture_program.h"
#include "viewer/stub_layout.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using viewer_test::ProgramSpec;

constexpr std::size_t row_bytes = raw_picture::frame_width;
constexpr std::uint8_t mode_13h = 0x13;
constexpr std::uint8_t text_mode = 0x03;

// The whole screen a picture should leave after a fresh mode set: its rows at
// the picture offset, colour 0 above and below.
Bytes expected_video(const ProgramSpec& parts) {
    Bytes video(dosbox::video_size, 0);
    std::copy(parts.pixels.begin(), parts.pixels.end(),
              video.begin() + static_cast<std::ptrdiff_t>(parts.picture_offset));
    return video;
}

// What the test machine shows for the same program and command line.
struct MachineScreen {
    std::uint8_t mode = 0;
    std::uint8_t border = 0;
    Bytes video;
    Bytes dac;
    std::string console;
};

MachineScreen run_on_machine(const Bytes& program, const std::string& tail, const std::string& keys) {
    test_machine::Machine machine;
    machine.set_video_mode(text_mode);
    machine.set_ticks_per_read(1);  // the timed wait ends after a few clock reads
    machine.load_com(program, tail);
    machine.push_keys(keys);
    const auto result = machine.run();
    EXPECT_EQ(result.outcome, test_machine::Outcome::exited) << result.describe();
    MachineScreen screen;
    screen.mode = machine.video_mode();
    screen.border = machine.border_colour().value_or(0);
    const auto video = machine.video_memory();
    screen.video.assign(video.begin(), video.begin() + dosbox::video_size);
    const auto dac = machine.dac();
    screen.dac.assign(dac.begin(), dac.end());
    screen.console = machine.console();
    return screen;
}

struct Case {
    const char* name;
    ProgramSpec parts;
    std::string command_tail;  // after the program name
    std::string keys;          // fed to DOS key input from a file, empty for none
    bool shows_picture;
    bool shows_grey;
    bool fills_code_table = false;
};

std::string case_name(const ::testing::TestParamInfo<Case>& info) { return info.param.name; }
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Where two screens first differ, and in how many bytes, for failure messages.
std::string first_difference(const Bytes& seen, const Bytes& wanted) {
    std::size_t count = 0, first = seen.size();
    for (std::size_t i = 0; i < std::min(seen.size(), wanted.size()); ++i)
        if (seen[i] != wanted[i]) {
            if (count++ == 0) first = i;
        }
    if (count == 0) return "sizes differ";
    return std::to_string(count) + " bytes differ, the first at offset " + std::to_string(first) + " (row " +
           std::to_string(first / row_bytes) + ", column " + std::to_string(first % row_bytes) +
           "): " + std::to_string(seen[first]) + " instead of " + std::to_string(wanted[first]);
}

ProgramSpec plain_picture() {
    ProgramSpec parts;
    parts.pixels = viewer_test::pattern_pixels(raw_picture::frame_pixels);
    parts.palette = viewer_test::random_palette(1);
    parts.border_index = 9;
    return parts;
}
// 10 rows cropped off the top, 5 off the bottom.
ProgramSpec cropped_picture() {
    ProgramSpec parts;
    parts.picture_offset = 10 * row_bytes;
    parts.pixels = viewer_test::smooth_pixels(raw_picture::frame_pixels - 15 * row_bytes, 2);
    parts.palette = viewer_test::random_palette(2);
    parts.border_index = 200;
    return parts;
}
ProgramSpec password_picture() {
    ProgramSpec parts = plain_picture();
    parts.password = "OpenSesame";
    parts.has_password = true;
    return parts;
}
ProgramSpec empty_password_picture() {
    ProgramSpec parts = plain_picture();
    parts.has_password = true;
    return parts;
}
ProgramSpec mono_picture() {
    ProgramSpec parts = cropped_picture();
    parts.mono_flag = 1;
    return parts;
}
// 256-colour noise fills the code table again and again (clear codes) and
// expands, so it is cropped to 120 rows to stay within the size limit.
ProgramSpec noise_picture() {
    ProgramSpec parts;
    parts.picture_offset = 40 * row_bytes;
    parts.pixels = viewer_test::noise_pixels(120 * row_bytes, 3);
    parts.palette = viewer_test::random_palette(3);
    parts.border_index = 255;
    return parts;
}

// Built when the tests are registered, not during static initialisation.
std::vector<Case> all_cases() {
    return {
        {"Plain", plain_picture(), " -v -t1", "", true, false},
        {"Noise", noise_picture(), " -v -t1", "", true, false, true},
        {"Cropped", cropped_picture(), " -v -t1", "", true, false},
        {"RightPassword", password_picture(), " -v -t1", "OpenSesame\r", true, false},
        {"WrongPassword", password_picture(), " -v -t1", "Openx\r", false, false},
        {"PasswordWithoutEnter", password_picture(), " -v -t1", "OpenSesameX", false, false},
        {"EmptyPassword", empty_password_picture(), " -v -t1", "\r", true, false},
        {"Mono", mono_picture(), " -v -t1", "", true, true},
        {"MonoBackToColour", mono_picture(), " -vm -t1", "", true, false},
    };
}

class PicturesOnDosbox : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dosbox::dosbox_available())
            << "DOSBox is not installed; scripts/test installs the Debian package dosbox";
    }
};

class PictureProgramOnDosbox : public PicturesOnDosbox, public ::testing::WithParamInterface<Case> {};

TEST_P(PictureProgramOnDosbox, ShowsTheSameScreenAsTheTestMachine) {
    const Case& c = GetParam();
    const viewer_test::Program built = viewer_test::build_program(c.parts);
    const Bytes& program = built.bytes;
    ASSERT_LE(program.size(), viewer::max_program_size);
    if (c.fills_code_table) {
        ASSERT_GT(built.stream.clear_codes, 0) << "the picture does not fill the code table";
    }

    std::vector<dosbox::DosFile> files = {{"PIC.COM", program}};
    std::string command = "PIC.COM" + c.command_tail;
    if (!c.keys.empty()) {
        files.push_back({"KEYS.TXT", Bytes(c.keys.begin(), c.keys.end())});
        command += " < KEYS.TXT";
    }
    const auto result = dosbox::run_session(files, {{command}});
    ASSERT_TRUE(result.completed) << result.failure;
    std::printf("%s: %zu-byte program, DOSBox session %.2f s\n", c.name, program.size(), result.seconds);
    const dosbox::ScreenDump& dos = result.dumps.at(0);
    const MachineScreen machine = run_on_machine(program, c.command_tail, c.keys);

    EXPECT_EQ(dos.exit_code, 0);
    EXPECT_EQ(dos.console, machine.console);
    EXPECT_EQ(dos.console, !c.parts.has_password ? "" : "Ready: ");
    ASSERT_EQ(dos.video_mode, machine.mode);
    if (!c.shows_picture) {
        EXPECT_EQ(dos.video_mode, text_mode) << "a refused password must leave text mode";
        return;
    }
    EXPECT_EQ(dos.video_mode, mode_13h);
    EXPECT_EQ(dos.border_colour, machine.border);
    EXPECT_EQ(dos.border_colour, c.parts.border_index);
    EXPECT_TRUE(dos.video == machine.video)
        << "DOSBox and the test machine show different pixels: " << first_difference(dos.video, machine.video);
    const Bytes expected = expected_video(c.parts);
    EXPECT_TRUE(dos.video == expected) << "DOSBox does not show the picture: " << first_difference(dos.video, expected);
    EXPECT_TRUE(std::equal(dos.dac.begin(), dos.dac.end(), machine.dac.begin(), machine.dac.end()))
        << "DOSBox and the test machine load different palettes";
    const bool dac_is_palette = std::equal(dos.dac.begin(), dos.dac.end(), c.parts.palette.begin());
    EXPECT_EQ(dac_is_palette, !c.shows_grey);
    if (c.shows_grey)
        for (std::size_t i = 0; i < dos.dac.size(); i += 3) {
            EXPECT_EQ(dos.dac[i], dos.dac[i + 1]) << "entry " << i / 3 << " is not grey";
            EXPECT_EQ(dos.dac[i], dos.dac[i + 2]) << "entry " << i / 3 << " is not grey";
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, PictureProgramOnDosbox, ::testing::ValuesIn(all_cases()), case_name);

// Two picture programs in one session, the first with -v: the second finds
// mode 13h already set, does not reset it, and so leaves the first picture
// in the rows it crops off.
TEST_F(PicturesOnDosbox, SecondPictureOnAKeptScreenLeavesTheFirstInItsCroppedRows) {
    const ProgramSpec first = plain_picture();
    const ProgramSpec second = cropped_picture();
    dosbox::Step show_first{"FIRST.COM -v -t1"};
    show_first.text_mode_after = false;
    const auto result = dosbox::run_session({{"FIRST.COM", viewer_test::build_program(first).bytes},
                                             {"SECOND.COM", viewer_test::build_program(second).bytes}},
                                            {show_first, {"SECOND.COM -v -t1"}});
    ASSERT_TRUE(result.completed) << result.failure;
    const dosbox::ScreenDump& dos = result.dumps.at(1);
    Bytes expected = expected_video(first);
    std::copy(second.pixels.begin(), second.pixels.end(),
              expected.begin() + static_cast<std::ptrdiff_t>(second.picture_offset));
    EXPECT_EQ(dos.video_mode, mode_13h);
    EXPECT_TRUE(dos.video == expected) << "the kept screen was reset or overwritten: "
                                       << first_difference(dos.video, expected);
    EXPECT_TRUE(std::equal(dos.dac.begin(), dos.dac.end(), second.palette.begin(), second.palette.end()));
    EXPECT_EQ(dos.border_colour, second.border_index);
}

}  // namespace
