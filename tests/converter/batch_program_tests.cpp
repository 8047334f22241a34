// The built converter over real folders: wildcard batch runs through the
// layer's command shell stand-in, and the uuencoder read back by the
// distribution's uudecode. Standard output is a pipe here: line ends leave
// as LF and bells are dropped (the fake DOS tests see them).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int exit_code;
    std::string output;
};

class ConverterProgram : public ::testing::Test {
protected:
    // Runs a command line (quoted for the shell that starts it) in the folder,
    // its standard input from `input`.
    ProgramRun shell(const std::string& command, const std::string& input = "/dev/null") {
        const moxlar_test::ShellRun run = moxlar_test::run_shell(command, folder_, input);
        return {run.exit_code, run.output};
    }
    ProgramRun moxlar(const std::string& arguments, const std::string& input = "/dev/null") {
        return shell("'" MOXLAR_BINARY "' " + arguments, input);
    }

    void make_gif(const std::string& name, const char* colour) {
        ASSERT_EQ(shell("convert -size 64x40 xc:" + std::string(colour) + " '" + name + "'").exit_code, 0);
    }
    std::size_t count_with_extension(const fs::path& folder, const std::string& extension) {
        std::size_t n = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().extension() == extension) ++n;
        return n;
    }

    const moxlar_test::TempFolder temp_;
    const fs::path folder_ = temp_.path();
};

TEST_F(ConverterProgram, WildcardConvertsEveryMatchAndNoNameRunsACommand) {
    make_gif("A.GIF", "red");
    make_gif("b.gif", "blue");
    make_gif(";touch PWNED;.gif", "green");
    make_gif("c.png", "white");
    ProgramRun r = moxlar("'*.gif'");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(fs::exists(folder_ / "A.COM"));
    EXPECT_TRUE(fs::exists(folder_ / "B.COM"));
    EXPECT_EQ(count_with_extension(folder_, ".COM"), 3u) << r.output;
    EXPECT_EQ(count_with_extension(folder_, ".MLT"), 3u) << r.output;
    EXPECT_FALSE(fs::exists(folder_ / "PWNED"));
    EXPECT_FALSE(fs::exists("PWNED"));
}

TEST_F(ConverterProgram, WildcardRunTakesOptionsAndTheOutputPath) {
    make_gif("pic1.gif", "red");
    make_gif("pic2.gif", "blue");
    fs::create_directory(folder_ / "out");
    ProgramRun r = moxlar("-n 'PIC?.GIF' out");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(fs::exists(folder_ / "out" / "PIC1.COM"));
    EXPECT_TRUE(fs::exists(folder_ / "out" / "PIC2.COM"));
    EXPECT_EQ(count_with_extension(folder_ / "out", ".MLT"), 0u);  // -n reached each run
}

TEST_F(ConverterProgram, WildcardRunRefusesAStarInAnOptionAndHelpsOnQuestionMark) {
    ProgramRun star = moxlar("'-p*' x.gif");
    EXPECT_EQ(star.exit_code, 1);
    EXPECT_NE(star.output.find("Sorry, '*' is an illegal option\n"), std::string::npos);
    ProgramRun help = moxlar("'-?'");
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.output.find("Usage: MOXLAR"), std::string::npos);
}

// Pictures whose names start with "-" are converted by a mask, quoted (the
// layer's command shell stand-in matches it) or not (the host's shell
// expands it), in the current folder and under an absolute path. "-k" is a
// GIF without an extension, which "*" matches and "*.gif" does not.
TEST_F(ConverterProgram, MaskedNamesThatStartWithADashAreConverted) {
    make_gif("./-dash.gif", "red");
    make_gif("gif:./-k", "green");
    make_gif("pic.gif", "blue");
    const std::string here = folder_.string();
    struct Case {
        std::string arguments;
        std::vector<std::string> programs;
    };
    const Case cases[] = {
        {"-n '*.gif'", {"-DASH.COM", "PIC.COM"}},
        {"-n '*'", {"-K.COM"}},
        {"-n *.gif", {"-DASH.COM", "PIC.COM"}},
        {"-n '" + here + "/*.gif'", {"-DASH.COM", "PIC.COM"}},
        {"-n '" + here + "'/*.gif", {"-DASH.COM", "PIC.COM"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        ProgramRun r = moxlar(c.arguments);
        EXPECT_EQ(r.exit_code, 0) << r.output;
        std::vector<std::string> programs;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            if (entry.path().extension() != ".COM") continue;
            programs.push_back(entry.path().filename());
            fs::remove(entry.path());
        }
        std::sort(programs.begin(), programs.end());
        EXPECT_EQ(programs, c.programs) << r.output;
    }
}

// A list the host's shell expanded runs the converter once per file; the
// run ends with the highest code of those runs, not the last one's.
TEST_F(ConverterProgram, ExpandedListEndsWithTheHighestCodeOfItsRuns) {
    make_gif("a.gif", "red");
    make_gif("c.gif", "blue");
    std::ofstream(folder_ / "bad.gif") << "not a picture\n";
    fs::create_directory(folder_ / "out");
    const ProgramRun bad_alone = moxlar("bad.gif out");
    ASSERT_NE(bad_alone.exit_code, 0) << bad_alone.output;
    ProgramRun r = moxlar("a.gif bad.gif c.gif out");
    EXPECT_EQ(r.exit_code, bad_alone.exit_code) << r.output;
    EXPECT_TRUE(fs::exists(folder_ / "out" / "A.COM")) << r.output;
    EXPECT_TRUE(fs::exists(folder_ / "out" / "C.COM")) << r.output;
}

// Uuencoding a .UUE file would name the source itself as the output: even
// with "y" typed at the question, the source is never written over.
TEST_F(ConverterProgram, UuencodingNeverReplacesItsSource) {
    const std::string source = "begin 644 pic.gif\n#1TE&\n`\nend\n";
    std::ofstream(folder_ / "pic.uue", std::ios::binary) << source;
    std::ofstream(folder_ / "yes.txt") << "y";
    ProgramRun r = moxlar("-u pic.uue", (folder_ / "yes.txt").string());
    EXPECT_NE(r.exit_code, 0) << r.output;
    EXPECT_EQ(moxlar_test::read_text(folder_ / "pic.uue"), source) << r.output;
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2) << "nothing else written";
}

TEST_F(ConverterProgram, UuencodedFileDecodesWithUudecode) {
    std::mt19937 generator(12);
    std::vector<char> bytes(100000);
    for (auto& b : bytes) b = static_cast<char>(generator());
    std::ofstream(folder_ / "Data.Bin", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ProgramRun r = moxlar("-u data.bin");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("File UUEncoded as DATA.UUE"), std::string::npos) << r.output;
    fs::create_directory(folder_ / "back");
    ASSERT_EQ(shell("cd back && uudecode ../DATA.UUE").exit_code, 0);
    std::ifstream in(folder_ / "back" / "data.bin", std::ios::binary);
    std::vector<char> decoded(std::istreambuf_iterator<char>(in), {});
    EXPECT_EQ(decoded, bytes);
}

}  // namespace
