// The built converter program itself, run in an empty temporary folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "jpeg_fixtures.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// The exit status and everything the shell captured from the program.
struct ProgramRun {
    int exit_code;
    std::string output;
};

class MoxlarProgram : public ::testing::Test {
protected:
    // Runs the program with these arguments (already quoted for the shell
    // that starts it) in the folder, stdin from /dev/null.
    ProgramRun run(const std::string& arguments) {
        // The binary path is single-quoted so that a path with blanks stays one word. The
        // arguments are appended as given, so each test quotes its own words.
        const moxlar_test::ShellRun run = moxlar_test::run_shell("'" MOXLAR_BINARY "' " + arguments, folder_);
        return {run.exit_code, run.output};
    }

    // Lists only the names in the folder, not their full paths.
    std::vector<std::string> folder_entries() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_)) names.push_back(entry.path().filename());
        return names;
    }

    // temp_ must be declared before folder_. Members are built in declaration order, and folder_
    // reads temp_.path().
    const moxlar_test::TempFolder temp_;
    const fs::path folder_ = temp_.path();
};

// Standard output is a pipe here: line ends leave as LF, bells are dropped.
const std::string banner_start = "\nMOXLAR V4.20 \u25A0 ";

TEST_F(MoxlarProgram, WithoutArgumentsShowsTheBannerAndTheHelpBoxInUtf8) {
    ProgramRun r = run("");
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_EQ(r.output.substr(0, banner_start.size()), banner_start);
    // The output starts with LF, so searching from index 1 finds the end of the banner line. The
    // help box begins after it.
    std::string box = r.output.substr(r.output.find('\n', 1) + 1);
    std::string top = "\u2554";
    // The double-line rule is 77 characters long, which matches the 79-column lines of the DOS
    // box.
    for (int i = 0; i < 77; ++i) top += "\u2550";
    top += "\u2557\n";
    EXPECT_EQ(box.substr(0, top.size()), top);
    std::size_t lines = 0;
    // Each LF ends one box line, so the count must equal the box's 19 lines.
    for (std::size_t at = 0; (at = box.find('\n', at)) != std::string::npos; at += 1) ++lines;
    EXPECT_EQ(lines, 19u);
    EXPECT_NE(box.find("\u255A"), std::string::npos);  // bottom left corner
}

TEST_F(MoxlarProgram, OptionAloneShowsItsBox) {
    ProgramRun r = run("-z");
    EXPECT_EQ(r.exit_code, 0);
    // An option shows the single-line box, not the double-line help box.
    EXPECT_NE(r.output.find("\u250C\u2500"), std::string::npos);
    EXPECT_NE(r.output.find("\u2502 MOXLAR OPTION \u2502\n"), std::string::npos);
    EXPECT_NE(r.output.find("-Z  Suppresses the user information at the top of the MLT file. The\n"),
              std::string::npos);
}

struct MessageCase {
    const char* arguments;
    int exit_code;
    const char* message;
};

class Messages : public MoxlarProgram, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(Messages, EndTheProgram) {
    ProgramRun r = run(GetParam().arguments);
    EXPECT_EQ(r.exit_code, GetParam().exit_code);
    EXPECT_NE(r.output.find(GetParam().message), std::string::npos) << r.output;
    // Each message ends the run before anything is written in the folder.
    EXPECT_TRUE(folder_entries().empty()) << "the run left files behind";
}

// The arguments go through the shell. In -p'ab c' the shell makes "-pab c" one word, and the
// printf puts a control byte in the password. The quoted '*.gif' reaches the program unexpanded,
// so the program itself searches for the mask.
INSTANTIATE_TEST_SUITE_P(
    Commands, Messages,
    ::testing::Values(MessageCase{"-w", 1, "Sorry, Unknown Option\n"},
                      MessageCase{"-q7 x", 1, "Sorry, invalid option\n"},
                      MessageCase{"pic.gif nosuchdir", 255, "Output path NOT found\n"},
                      MessageCase{"-p12345678901234567 pic.gif", 1, "Password longer than 16 characters\n"},
                      MessageCase{"/d", 0, "-D[nn][f][v]  Displays"},
                      // Option words a DOS line cannot carry as one word: said why, before the run.
                      MessageCase{"-p'ab c' pic.gif", 1,
                                  "Sorry, the password \"ab c\" holds a blank, which ends a password on a DOS "
                                  "command line\n"},
                      MessageCase{"-p\"$(printf 'a\\001b')\" pic.gif", 1,
                                  "Sorry, the password holds a control character, which a DOS command line cannot "
                                  "carry\n"},
                      MessageCase{"'-x 5' pic.gif", 1,
                                  "Sorry, the option \"-x 5\" holds a blank, which ends an option on a DOS command "
                                  "line\n"},
                      MessageCase{"-p\u20AC pic.gif", 1, "\" holds a character a DOS keyboard cannot type\n"},
                      // A batch whose mask matches nothing fails.
                      MessageCase{"'*.gif'", 1, "File not found\n"}));

TEST_F(MoxlarProgram, LongNamesGetShortFormsAndOnlyOptionsCanOverflowTheLine) {
    // A file whose long name needs a short form and whose bytes are no picture, so the run reports
    // the short name and fails.
    std::ofstream(folder_ / (std::string(200, 'a') + ".gif")) << "not a picture";
    ProgramRun named = run(std::string(200, 'a') + ".gif");
    EXPECT_EQ(named.exit_code, 1);
    EXPECT_NE(named.output.find("Sorry, I67GM9~1.GIF is not a GIF, JPEG, PNG, WebP, HEIC, AVIF, TIFF or BMP picture"),
              std::string::npos)
        << named.output;
    // "-" plus 126 letters is a 127-character option. It exits with 255 and prints no banner, so
    // the check comes before the banner is shown.
    ProgramRun r = run("-" + std::string(126, 'n') + " pic.gif");
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_NE(r.output.find("longer than 126 characters"), std::string::npos);
    EXPECT_EQ(r.output.find("MOXLAR V4.20"), std::string::npos);
}

// Camera names that arrive one after the other in a folder, each converted
// when it comes: the later one's outputs never replace the earlier one's,
// in either order, also for two names whose own stems are the same.
TEST_F(MoxlarProgram, ACameraNameThatArrivesLaterKeepsItsOutputsApart) {
    struct Pair {
        std::string first, later;
    };
    // Each pair is converted in order, and both orders of the first pair are covered.
    const Pair pairs[] = {
        {"IMG_20240101_000566.jpg", "IMG_20240101_000518.jpg"},  // once IM05FF~1 both
        {"IMG_20240101_000518.jpg", "IMG_20240101_000566.jpg"},
        {"IMG_20240101_073770.jpg", "IMG_20240101_009782.jpg"},  // own stems ABM2D4 both
    };
    // Snapshots every file in the folder as name to contents, so files that are replaced or
    // removed can be detected.
    auto contents = [&] {
        std::map<std::string, std::string> files;
        for (const std::string& name : folder_entries()) files[name] = moxlar_test::read_text(folder_ / name);
        return files;
    };
    for (const Pair& pair : pairs) {
        SCOPED_TRACE(pair.first + " then " + pair.later);
        // The folder is emptied first, so each pair starts from no earlier outputs.
        for (const std::string& name : folder_entries()) fs::remove(folder_ / name);
        // The two sources differ in shape and quality, so an output of the later one that replaced
        // an earlier output would differ in its bytes.
        jpeg_fixtures::make_jpeg(temp_, pair.first, 320, 200, {"-quality", "80"});
        ProgramRun converted = run("'" + pair.first + "'");
        ASSERT_EQ(converted.exit_code, 0) << converted.output;
        const std::map<std::string, std::string> before = contents();
        // After the first conversion there must be exactly four files.
        ASSERT_EQ(before.size(), 4u) << converted.output;  // the source, its .GIF, .COM and .MLT

        jpeg_fixtures::make_jpeg(temp_, pair.later, 200, 320, {"-quality", "70"});
        converted = run("'" + pair.later + "'");
        ASSERT_EQ(converted.exit_code, 0) << converted.output;
        const std::map<std::string, std::string> after = contents();
        // The later source brings its own four files, so eight in all means no name was shared.
        EXPECT_EQ(after.size(), 8u) << converted.output;
        for (const auto& [name, bytes] : before) {
            ASSERT_TRUE(after.count(name)) << name << " is gone";
            // Both keys and bytes must match; same-named files with new contents count as
            // replaced.
            EXPECT_TRUE(after.at(name) == bytes) << name << " was replaced";
        }
    }
}

TEST_F(MoxlarProgram, OutputPathTestFindsAFolderInAnyCase) {
    fs::create_directory(folder_ / "Out");
    // The folder is called "Out" and the word is "OUT". The output path is accepted, so the run
    // gets as far as the source, finds no pic.gif and exits with 1.
    ProgramRun r = run("pic.gif OUT");
    EXPECT_EQ(r.output.find("Output path NOT found"), std::string::npos) << r.output;
    EXPECT_EQ(r.exit_code, 1);  // no such source
}

TEST_F(MoxlarProgram, SlashWordNamingAHostFolderIsAnOutputPath) {
    fs::create_directory(folder_ / "out");
    // An absolute host path, quoted as one shell word, passes the output path test.
    ProgramRun found = run("pic.gif '" + (folder_ / "out").string() + "'");
    EXPECT_EQ(found.output.find("Output path NOT found"), std::string::npos) << found.output;
    ProgramRun missing = run("pic.gif '" + (folder_ / "none").string() + "'");
    // A host folder that does not exist fails the test with 255.
    EXPECT_EQ(missing.exit_code, 255);
}

}  // namespace
