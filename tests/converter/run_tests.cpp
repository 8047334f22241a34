// The run sequence: start-up, memory, mode choice, exit codes, the common
// exit and the re-run after quantized scaling.
#include <algorithm>

#include "run_fixture.h"
#include "viewer/stub_image.h"

namespace converter::testing {
namespace {

// The banner's opening bytes, compared exactly as printed.
const std::string banner_start = "\r\nMOXLAR V4.20 \xFE ";

// What a whole run leaves behind: its exit code and everything it printed.
struct Ending {
    int exit_code;
    std::string console;
};

// Runs the converter from start to end, unlike RunFixture's step-by-step parse, so exit paths and
// the common exit are exercised too.
Ending run_on(dos::FakeDos& machine, std::string_view tail) {
    machine.set_command_tail(tail);
    int code = run_converter(machine);
    return {code, machine.console()};
}

TEST(RunConverter, PrintsTheBannerAsOneLineFirst) {
    dos::FakeDos machine;
    Ending end = run_on(machine, "");
    ASSERT_EQ(end.console.substr(0, banner_start.size()), banner_start);
    // The console opens with "\r\n", so the banner line proper begins at index 2.
    const std::size_t line_start = 2;  // behind the line end printed first
    std::size_t line_end = end.console.find("\r\n", line_start);
    EXPECT_LE(line_end - line_start, 79u);  // fits an 80-column screen without wrapping
    // An empty tail goes straight from the banner to the help screen and ends with exit code 0.
    EXPECT_EQ(end.console.substr(line_end + 2, help_screen_top_line().size()), help_screen_top_line());
    EXPECT_EQ(end.exit_code, 0);
}

struct ExitCase {
    const char* tail;
    int exit_code;
    std::string last_line;
};

class ExitCodes : public ::testing::TestWithParam<ExitCase> {};

TEST_P(ExitCodes, EndTheRun) {
    dos::FakeDos machine;
    // A 6-byte file, so "pic.gif" names something real; the -s case reports that size.
    machine.add_file("PIC.GIF", "GIF89a");
    Ending end = run_on(machine, GetParam().tail);
    EXPECT_EQ(end.exit_code, GetParam().exit_code);
    ASSERT_GE(end.console.size(), 2u);
    // The search starts 3 bytes before the end to skip the last line's own "\r\n", so it finds the
    // line end just before the last line.
    std::size_t start = end.console.rfind("\r\n", end.console.size() - 3);
    EXPECT_EQ(end.console.substr(start + 2), GetParam().last_line + "\r\n");
}

// Help ends with 0 and its bottom frame line. Option, password and COMSPEC refusals end with 1,
// missing output paths and sources with 255, and -s with 1 and a line naming the size.
INSTANTIATE_TEST_SUITE_P(
    Ends, ExitCodes,
    ::testing::Values(ExitCase{"", 0, "\xC8" + std::string(77, '\xCD') + "\xBC"},
                      ExitCase{"-w", 1, "Sorry, Unknown Option\a"}, ExitCase{"-q7 x", 1, "Sorry, invalid option\a"},
                      ExitCase{"pic.gif nosuchdir", 255, "Output path NOT found"},
                      // -u takes over before any source is opened or converted.
                      ExitCase{"-u nopic.jpg", 255, "NOPIC.JPG not found"},
                      ExitCase{"-p12345678901234567 pic.gif", 1, "Password longer than 16 characters\a"},
                      ExitCase{"*.gif", 1, "Fatal error. Cannot find COMSPEC in environment\a"},
                      ExitCase{"-d -?", 0, "\xC8" + std::string(77, '\xCD') + "\xBC"},
                      ExitCase{"-s pic.gif", 1, "pic.gif is 6 bytes. Errorlevel = 1"}));

TEST(ModeChoice, WildcardTestStopsAtTheFirstControlCharacter) {
    dos::FakeDos machine;
    // The control character ends the tail before "*", so no wildcard is seen and no batch mode is
    // announced.
    Ending end = run_on(machine, "-z\x01*");
    EXPECT_EQ(end.console.find("batch"), std::string::npos);
}

struct WindowsCase {
    uint16_t enhanced_answer;  // AX after 4680h
    uint16_t version_answer;   // AX after 1600h
    bool present;
};

class WindowsTest : public RunFixture, public ::testing::WithParamInterface<WindowsCase> {};

TEST_P(WindowsTest, IsReadFromTheMultiplexAnswers) {
    // Each multiplex call returns the given AX; an answer equal to the call's own AX means no
    // handler changed it.
    machine.set_multiplex_answer(0x4680, GetParam().enhanced_answer);
    machine.set_multiplex_answer(0x1600, GetParam().version_answer);
    start_up(run);
    EXPECT_EQ(run.windows_present, GetParam().present);
}

// Either answer alone is enough. For 1600h, 0x0080 and 0x0100 still count as absent while 0x0A03
// counts as present.
INSTANTIATE_TEST_SUITE_P(Answers, WindowsTest,
                         ::testing::Values(WindowsCase{0x4680, 0x1600, false},  // nobody answers
                                           WindowsCase{0x0000, 0x1600, true},   // enhanced mode
                                           WindowsCase{0x4680, 0x0A03, true},   // version 3.10
                                           WindowsCase{0x4680, 0x0080, false}, WindowsCase{0x4680, 0x0100, false}));

TEST(CommonExit, UnderWindowsWaitsForAKeyOrAMouseButton) {
    for (bool by_mouse : {false, true}) {
        dos::FakeDos machine;
        // Answering 0 to 4680h makes Windows present, so the common exit waits before ending.
        machine.set_multiplex_answer(0x4680, 0);
        if (by_mouse) {
            // The first poll shows no button and the second a pressed one, so the wait must poll
            // more than once.
            machine.queue_mouse_buttons(0);
            machine.queue_mouse_buttons(1);
        } else {
            machine.queue_keys("x");
        }
        Ending end = run_on(machine, "-w");
        EXPECT_EQ(end.exit_code, run::failure_exit_code);
        EXPECT_NE(end.console.find("Sorry, Unknown Option\a\r\nPress any key or mouse button to resume...\r\n"),
                  std::string::npos);
        // In the key case, the one queued key was taken by the wait.
        EXPECT_EQ(machine.keys_left(), 0u);
    }
}

TEST(CommonExit, DeletesTheRawPictureFileUnlessKept) {
    dos::FakeDos machine;
    // The "-w" run is refused, and its common exit still removes this file.
    machine.add_file("MXLR-RAW.$$$", "raw");
    run_on(machine, "-w");
    EXPECT_FALSE(machine.exists("MXLR-RAW.$$$"));

    dos::FakeDos keeping;
    keeping.add_file("MXLR-RAW.$$$", "raw");
    run_on(keeping, "-$v pic");  // "$" is taken before the refusal of "v"
    EXPECT_TRUE(keeping.exists("MXLR-RAW.$$$"));
}

struct MemoryCase {
    const char* tail;
    bool refuse_resize;
    int refused_allocation;
    bool refused;
};

class Memory : public ::testing::TestWithParam<MemoryCase> {};

TEST_P(Memory, RefusalEndsWithTheMemoryMessage) {
    dos::FakeDos machine;
    machine.refuse_resize(GetParam().refuse_resize);
    machine.refuse_allocation(GetParam().refused_allocation);
    Ending end = run_on(machine, GetParam().tail);
    // Each refused memory step ends with this same message and the failure exit code.
    bool said = end.console.find("Not enough memory [needs 180K]\r\n") != std::string::npos;
    EXPECT_EQ(said, GetParam().refused);
    if (said) {
        EXPECT_EQ(end.exit_code, run::failure_exit_code);
    }
}

INSTANTIATE_TEST_SUITE_P(Steps, Memory,
                         ::testing::Values(MemoryCase{"pic.gif", true, 0, true},   // own block
                                           MemoryCase{"pic.gif", false, 1, true},  // buffer A
                                           MemoryCase{"pic.gif", false, 2, true},  // buffer B
                                           MemoryCase{"", false, 2, false}));      // help needs no buffer B

TEST_F(RunFixture, StartUpCopiesTheStubAndTheWholeCommandTail) {
    // 3 + 119 + 4 = 126 characters, enough to show nothing of the tail is cut short.
    std::string tail = "-q " + std::string(119, 'a') + " out";  // 126 characters
    machine.set_command_tail(tail);
    start_up(run);
    auto stub = viewer::stub_bytes();
    EXPECT_TRUE(std::equal(stub.begin(), stub.end(), run.program_head.begin()));
    // Byte 0 holds the length and the text follows from byte 1.
    EXPECT_EQ(run.saved_command_tail[0], 126);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&run.saved_command_tail[1]), 126), tail);
}

class Rerun : public RunFixture {
protected:
    // A first pass that parsed and named "-q -b10 -m -pKey pic.gif out", then
    // left other values behind as the later stages would.
    void first_pass() {
        // Naming needs this directory; without it the run ends with "Output path NOT found".
        machine.add_directory("OUT");
        ASSERT_TRUE(parse_and_name("-q -b10 -m -pKey pic.gif out"));
        run.values.jpeg_size = 1234;
        run.values.made_gif_size = 5678;
        run.values.source_size = 999;
        run.values.mlt_line_counter = 40;
        run.picture.screen_width = 640;
        run.picture.large_screen = true;
        // The tail is overwritten as a child's run would leave it, so the restart must bring back
        // the user's tail from the saved copy.
        machine.command_tail().assign("MXLR-RAW.$$$");  // a child's tail
        machine.clear_console();
    }
};

TEST_F(Rerun, ResetsTheRunAndRestoresTheCommandTail) {
    first_pass();
    // -b10 cut 10 rows, 3200 bytes, on the first pass.
    ASSERT_EQ(stub_word(viewer::picture_length_field), 64000 - 3200);
    // The restart ends by throwing RestartRequest instead of returning; its effects are checked
    // afterwards.
    EXPECT_THROW(restart_after_quantizing(run), RestartRequest);

    EXPECT_TRUE(run.rerun);
    // The crop settings and stub length return to 0, 57344, 64000 and 64000, so the second parse
    // can apply -b10 exactly once.
    EXPECT_EQ(run.settings.quantize_count, 0);
    EXPECT_FALSE(run.settings.mono);
    EXPECT_EQ(run.settings.bottom_crop_offset, 0);
    EXPECT_EQ(run.settings.mark_start_position, 57344);
    EXPECT_EQ(run.settings.feed_end_position, 64000);
    EXPECT_EQ(stub_word(viewer::picture_length_field), 64000);
    // The JPEG and made-GIF sizes survive the restart, while the source size, line counter, screen
    // width and large-screen flag go back to start values.
    EXPECT_EQ(run.values.jpeg_size, 1234u);
    EXPECT_EQ(run.values.made_gif_size, 5678u);
    EXPECT_EQ(run.values.source_size, 0u);
    EXPECT_EQ(run.values.mlt_line_counter, 8);
    EXPECT_EQ(run.picture.screen_width, 0);
    EXPECT_FALSE(run.picture.large_screen);
    EXPECT_EQ(std::string(machine.command_tail().view()), "-q -b10 -m -pKey pic.gif out");
    // The source now names the quantized output in OUT, and the console shows a 72-dash rule
    // before the converting line.
    EXPECT_EQ(run.names.source, "OUT\\PIC.MQB");
    EXPECT_EQ(console(), "\r\n" + std::string(72, '-') + "\r\nMoxlar: Converting OUT\\PIC.MQB\r\n");
}

TEST_F(Rerun, SecondPassAppliesTheCropOnceAndIgnoresQuantizing) {
    first_pass();
    EXPECT_THROW(restart_after_quantizing(run), RestartRequest);
    // The second pass runs the sequence from parsing onward and stops in a later stage with
    // ProgramEnd.
    EXPECT_THROW(run_sequence(run), dos::ProgramEnd);  // ends in a later stage

    EXPECT_EQ(run.settings.quantize_count, 0);
    EXPECT_TRUE(run.settings.mono);
    // Re-parsing -b10 gives 3200 again, not 6400, and restores -m, while -q stays ignored.
    EXPECT_EQ(run.settings.bottom_crop_offset, 3200);
    EXPECT_EQ(run.settings.mark_start_position, 57344 - 3200);
    EXPECT_EQ(stub_word(viewer::picture_length_field), 64000 - 3200);
    // The password from the restored tail is stored again as "Key", CR, NUL.
    EXPECT_EQ(stub_text(viewer::password_field, 5), std::string("Key\r\0", 5));
    // Naming was skipped: the names of the first pass stay.
    EXPECT_EQ(run.names.source, "OUT\\PIC.MQB");
    EXPECT_EQ(run.names.program, "OUT\\PIC.COM");
}

}  // namespace
}  // namespace converter::testing
