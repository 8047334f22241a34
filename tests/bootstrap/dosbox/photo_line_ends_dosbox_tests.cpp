// The MLT texts of a converted photo as a Unix or Mac reader or editor saves
// them, run on DOSBox: the plain, -z and -w texts, saved with CR LF as
// written, with LF (the distribution's dos2unix) and with CR (then its
// unix2mac), each leave exactly the screen their .COM leaves.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dosbox/dosbox_runner.h"
#include "tests/support/files.h"
#include "tests/support/mlt_text.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace {

struct Conversion {
    std::string option;  // empty: none
    char letter;         // for the 8.3 names on drive C:
};

// The program a reader saves from an MLT text file, with its line ends
// turned by a distribution's tool (none, dos2unix, dos2unix then unix2mac).
std::vector<uint8_t> saved_as(const moxlar_test::TempFolder& folder, const std::vector<uint8_t>& program,
                              const std::vector<std::string>& tools) {
    const std::string file = folder.file("saved.txt");
    moxlar_test::write_file(file, program);
    for (const std::string& tool : tools) {
        const auto run = moxlar_test::run_shell(tool + " -q " + moxlar_test::quoted(file), folder.path());
        EXPECT_EQ(run.exit_code, 0) << tool << ": " << run.output;
    }
    return moxlar_test::read_file(file);
}

TEST(PhotoMltOnDosbox, EveryLineEndFormShowsWhatTheComShows) {
    ASSERT_TRUE(dosbox::dosbox_available()) << "DOSBox is needed (scripts/test installs it)";
    const Conversion conversions[] = {{"", 'P'}, {"-z", 'Z'}, {"-w", 'W'}};
    const std::vector<std::vector<std::string>> savings = {{}, {"dos2unix"}, {"dos2unix", "unix2mac"}};
    const char* const saving_names[] = {"CR LF", "LF", "CR"};

    std::vector<dosbox::DosFile> files;
    std::vector<dosbox::Step> steps;
    std::vector<std::string> what;
    for (const Conversion& c : conversions) {
        const moxlar_test::TempFolder folder;
        moxlar_test::imagemagick(
            {"-size", "480x360", "-seed", "29", "plasma:", "-blur", "0x1", "-quality", "88", "PHOTO.JPG"},
            folder.path());
        std::vector<std::string> arguments;
        if (!c.option.empty()) arguments.push_back(c.option);
        arguments.push_back("PHOTO.JPG");
        const auto run = moxlar_test::run_converter(MOXLAR_BINARY, folder, arguments);
        ASSERT_EQ(run.exit_code, 0) << run.errors;
        const std::string com_name = std::string(1, c.letter) + ".COM";
        files.push_back({com_name, moxlar_test::read_file(folder.file("PHOTO.COM"))});
        steps.push_back({com_name + " -v -t1"});
        what.push_back("the .COM of " + (c.option.empty() ? std::string("a plain run") : c.option));
        // -z: the whole file is the program; otherwise what lies below the clip line.
        const std::vector<uint8_t> program = moxlar_test::below_clip_line(
            moxlar_test::read_file(folder.file("PHOTO.MLT")),
            c.option == "-z" ? moxlar_test::ClipLine::optional : moxlar_test::ClipLine::required);
        for (std::size_t s = 0; s < savings.size(); ++s) {
            const std::string name = std::string(1, c.letter) + "MLT" + std::to_string(s) + ".COM";
            files.push_back({name, saved_as(folder, program, savings[s])});
            steps.push_back({name + " -v -t1"});
            what.push_back(what.back().substr(0, what.back().find(" (")) + " (MLT saved with " + saving_names[s] + ")");
        }
        // The tools did change the line ends.
        const std::vector<uint8_t>& lf = files[files.size() - 2].bytes;
        const std::vector<uint8_t>& cr = files.back().bytes;
        EXPECT_EQ(std::count(lf.begin(), lf.end(), '\r'), 0);
        EXPECT_EQ(std::count(cr.begin(), cr.end(), '\n'), 0);
        EXPECT_EQ(std::count(lf.begin(), lf.end(), '\n'), std::count(cr.begin(), cr.end(), '\r'));
    }

    const auto result = dosbox::run_session(files, steps, {.time_limit = std::chrono::milliseconds(120000)});
    ASSERT_TRUE(result.completed) << result.failure;
    ASSERT_EQ(result.dumps.size(), steps.size());
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].command + ": " + what[i]);
        const dosbox::ScreenDump& want = result.dumps[i - i % 4];
        const dosbox::ScreenDump& got = result.dumps[i];
        EXPECT_EQ(got.video_mode, 0x13);
        EXPECT_EQ(got.exit_code, 0);
        EXPECT_EQ(got.console, "");
        EXPECT_EQ(got.border_colour, want.border_colour);
        EXPECT_EQ(got.dac, want.dac);
        EXPECT_TRUE(got.video == want.video) << "the screens differ";
    }
    // The three .COM files show the same picture.
    EXPECT_TRUE(result.dumps[4].video == result.dumps[0].video && result.dumps[8].video == result.dumps[0].video);
}

}  // namespace
