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

}  // namespace
}  // namespace bootstrap_test
