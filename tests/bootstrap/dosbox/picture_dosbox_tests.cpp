// Picture programs with the real viewer stub, as .COM and in MLT form (line
// ends CR LF, LF and CR by turns), on DOSBox: each MLT program must leave
// the screen, palette, mode and output of its .COM program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/bootstrap/mlt_program.h"
#include "tests/bootstrap/picture_cases.h"
#include "tests/dosbox/dosbox_runner.h"
#include "text/mlt.h"

namespace bootstrap_test {
namespace {

std::vector<uint8_t> bytes_of(const std::string& text) { return {text.begin(), text.end()}; }

TEST(PictureMltOnDosbox, ShowsWhatTheComShows) {
    ASSERT_TRUE(dosbox::dosbox_available()) << "DOSBox is needed (scripts/test installs it)";
    std::vector<PictureCase> cases;
    for (const PictureCase& c : picture_cases())
        if (!c.waits_for_key) cases.push_back(c);

    std::vector<dosbox::DosFile> files;
    std::vector<dosbox::Step> steps;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const PictureCase& c = cases[i];
        const std::string number = std::to_string(i);
        const std::vector<uint8_t> com = picture_program(c);
        files.push_back({"PIC" + number + ".COM", com});
        // Line ends by turns: CR LF, LF, CR.
        const LineEnds ends = every_line_end[i % 3];
        files.push_back({"MLT" + number + ".COM",
                         with_line_ends(c.whole_file ? text::build_mlt_bytes(com, "PIC", c.line_pairs, false)
                                                     : mlt_program(com, c.line_pairs, "PIC"),
                                        ends)});
        std::string keys;
        if (!c.keys.empty()) {
            files.push_back({"KEYS" + number + ".TXT", bytes_of(c.keys)});
            keys = " < KEYS" + number + ".TXT";
        }
        steps.push_back({"PIC" + number + ".COM" + c.command_tail + keys});
        steps.push_back({"MLT" + number + ".COM" + c.command_tail + keys});
    }

    const auto result = dosbox::run_session(files, steps, {.time_limit = std::chrono::milliseconds(120000)});
    ASSERT_TRUE(result.completed) << result.failure;
    ASSERT_EQ(result.dumps.size(), steps.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name + " " + line_ends_name(every_line_end[i % 3]));
        const dosbox::ScreenDump& want = result.dumps[2 * i];
        const dosbox::ScreenDump& got = result.dumps[2 * i + 1];
        EXPECT_EQ(got.video_mode, want.video_mode);
        EXPECT_EQ(got.border_colour, want.border_colour);
        EXPECT_EQ(got.exit_code, want.exit_code);
        EXPECT_EQ(got.console, want.console);
        EXPECT_EQ(got.dac, want.dac);
        EXPECT_TRUE(got.video == want.video) << "the screens differ";
        EXPECT_EQ(want.video_mode == 0x13, cases[i].keeps_graphics);
        EXPECT_EQ(want.console.find("Usage: FILENAME") != std::string::npos, cases[i].shows_usage) << want.console;
        if (cases[i].keeps_graphics) {
            EXPECT_TRUE(shows_picture(cases[i], want.video));
        }
    }
}

}  // namespace
}  // namespace bootstrap_test
