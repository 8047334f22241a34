// MLT programs on DOSBox, a real DOS: saved as .COM files and run, they must
// leave exactly the screen and output of the .COM program they carry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/bootstrap/mlt_program.h"
#include "tests/dosbox/dosbox_runner.h"
#include "tests/machine/assemble.h"

namespace bootstrap_test {
namespace {

// A program of `size` bytes whose screen shows its own bytes: it sets mode
// 13h, copies its data (everything behind its code) to video memory and
// prints its command tail. Any wrong byte of the rebuilt program shows.
constexpr std::size_t code_bytes = 64;  // the code, padded

std::vector<uint8_t> screen_program_code(std::size_t data_bytes) {
    return test_machine::assemble("%define DATA_BYTES " + std::to_string(data_bytes) + "\n%define CODE_BYTES " +
                                  std::to_string(code_bytes) + R"(
        cpu     8086
        org     100h
        mov     ax, 0013h
        int     10h
        mov     ax, 0A000h
        mov     es, ax
        mov     si, data
        xor     di, di
        mov     cx, DATA_BYTES
        rep     movsb
        push    cs
        pop     es
        mov     si, 81h
.next:  lodsb
        cmp     al, 13
        je      .done
        mov     dl, al
        mov     ah, 2
        int     21h
        jmp     .next
.done:  mov     ax, 4C00h
        int     21h
        times   CODE_BYTES - ($ - $$) db 90h
data:)");
}

std::vector<uint8_t> screen_program(std::size_t size, uint32_t seed) {
    std::vector<uint8_t> image = screen_program_code(std::min<std::size_t>(size - code_bytes, 64000));
    const std::vector<uint8_t> data = random_bytes(size - code_bytes, seed);
    image.insert(image.end(), data.begin(), data.end());
    return image;
}

TEST(BootstrapOnDosbox, MltProgramsShowWhatTheirComProgramsShow) {
    ASSERT_TRUE(dosbox::dosbox_available()) << "DOSBox is needed (scripts/test installs it)";
    const std::vector<uint8_t> small = screen_program(2192, 1);
    const std::vector<uint8_t> large = screen_program(50700, 2);
    const std::vector<dosbox::DosFile> files = {
        {"SMALL.COM", small},
        {"SMALLMLT.COM", mlt_program(small, 32, "SMALL", "<\r\nEND ....... anything\r\n")},
        {"LARGE.COM", large},
        {"LARGEMLT.COM", mlt_program(large, 36, "LARGE", "<\r\n")},
    };
    const auto result = dosbox::run_session(
        files, {{"SMALL.COM -t1 -v"}, {"SMALLMLT.COM -t1 -v"}, {"LARGE.COM /HELP"}, {"LARGEMLT.COM /HELP"}});
    ASSERT_TRUE(result.completed) << result.failure;
    ASSERT_EQ(result.dumps.size(), 4u);
    for (std::size_t com = 0; com < 4; com += 2) {
        SCOPED_TRACE(files[com].name);
        const dosbox::ScreenDump& want = result.dumps[com];
        const dosbox::ScreenDump& got = result.dumps[com + 1];
        EXPECT_EQ(want.video_mode, 0x13);
        EXPECT_EQ(got.video_mode, want.video_mode);
        EXPECT_EQ(got.video, want.video);
        EXPECT_EQ(got.dac, want.dac);
        EXPECT_EQ(got.console, want.console);
        EXPECT_EQ(got.exit_code, want.exit_code);
    }
    EXPECT_EQ(result.dumps[1].console, " -t1 -v");
    EXPECT_EQ(result.dumps[3].console, " /HELP");
    const std::vector<uint8_t> shown(large.begin() + code_bytes, large.end());
    EXPECT_TRUE(std::equal(shown.begin(), shown.end(), result.dumps[3].video.begin()));
}

// One letter for a line-end form, for 8.3 names.
char form_letter(LineEnds ends) { return "0123"[static_cast<int>(ends)]; }

// Every line-end form, both line widths, up to the largest program: each
// MLT program leaves the screen and output of its .COM program.
TEST(BootstrapOnDosbox, EveryLineEndFormShowsWhatTheComShows) {
    ASSERT_TRUE(dosbox::dosbox_available()) << "DOSBox is needed (scripts/test installs it)";
    const std::vector<uint8_t> small = screen_program(2192, 3);
    const std::vector<uint8_t> large = screen_program(50700, 4);
    std::vector<dosbox::DosFile> files = {{"SMALL.COM", small}, {"LARGE.COM", large}};
    std::vector<dosbox::Step> steps = {{"SMALL.COM -x"}, {"LARGE.COM -x"}};
    std::vector<std::string> names;
    for (LineEnds ends : every_line_end) {
        for (std::size_t pairs : {32u, 36u}) {
            const std::string tag = std::string(1, form_letter(ends)) + std::to_string(pairs);
            files.push_back({"S" + tag + ".COM", with_line_ends(mlt_program(small, pairs, "S", "<\r\nEND\r\n"), ends)});
            files.push_back({"L" + tag + ".COM", with_line_ends(mlt_program(large, pairs, "L", "<\r\n"), ends)});
            steps.push_back({"S" + tag + ".COM -x"});
            steps.push_back({"L" + tag + ".COM -x"});
            names.push_back(std::string(line_ends_name(ends)) + " " + std::to_string(pairs));
        }
    }
    const auto result = dosbox::run_session(files, steps, {.time_limit = std::chrono::milliseconds(120000)});
    ASSERT_TRUE(result.completed) << result.failure;
    ASSERT_EQ(result.dumps.size(), steps.size());
    for (std::size_t i = 2; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].command + ": " + names[(i - 2) / 2]);
        const dosbox::ScreenDump& want = result.dumps[i % 2];
        const dosbox::ScreenDump& got = result.dumps[i];
        EXPECT_EQ(got.video_mode, 0x13);
        EXPECT_TRUE(got.video == want.video) << "the screens differ";
        EXPECT_EQ(got.console, " -x");
        EXPECT_EQ(got.exit_code, 0);
    }
}

// A damaged text shows the block's message and ends with errorlevel 1,
// whatever its line ends; DOS goes on: the next command runs. (The cut-off
// text runs first, while memory behind it holds no text of an earlier run.)
TEST(BootstrapOnDosbox, DamagedTextsShowTheMessageAndDosGoesOn) {
    ASSERT_TRUE(dosbox::dosbox_available()) << "DOSBox is needed (scripts/test installs it)";
    const std::vector<uint8_t> program = screen_program(3000, 5);
    std::vector<std::size_t> order;
    for (std::size_t d = 0; d < damages().size(); ++d)
        if (std::string_view(damages()[d].name) == "CutOffEnd")
            order.insert(order.begin(), d);
        else
            order.push_back(d);
    std::vector<dosbox::DosFile> files = {{"GOOD.COM", program}};
    std::vector<dosbox::Step> steps;
    for (std::size_t d : order) {
        for (LineEnds ends : {LineEnds::crlf, LineEnds::lf, LineEnds::cr}) {
            const std::string name = "D" + std::to_string(d) + "_" + form_letter(ends) + ".COM";
            files.push_back({name, with_line_ends(damages()[d].apply(mlt_program(program, 32, "D", "<\r\n")), ends)});
            steps.push_back({name + " -x"});
        }
    }
    steps.push_back({"GOOD.COM -x"});
    const auto result = dosbox::run_session(files, steps, {.time_limit = std::chrono::milliseconds(120000)});
    ASSERT_TRUE(result.completed) << result.failure;
    ASSERT_EQ(result.dumps.size(), steps.size());
    for (std::size_t i = 0; i + 1 < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].command + ": " + damages()[order[i / 3]].name);
        EXPECT_EQ(result.dumps[i].console, damaged_message);
        EXPECT_EQ(result.dumps[i].exit_code, 1);
        EXPECT_EQ(result.dumps[i].video_mode, 0x03) << "the program ran";
    }
    EXPECT_EQ(result.dumps.back().console, " -x");
    EXPECT_EQ(result.dumps.back().video_mode, 0x13);
    EXPECT_EQ(result.dumps.back().exit_code, 0);
}

}  // namespace
}  // namespace bootstrap_test
