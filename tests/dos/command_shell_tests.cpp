// The command shell stand-in: the FOR line, DOS mask matching, the words of
// each run, and whole FOR lines over a real folder, through the layer and
// a recording child program.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "dos/command_shell.h"
#include "dos/command_shell_posix.h"
#include "dos/dos_posix.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
namespace shell = dos::command_shell;

using Words = std::vector<std::string>;

// Wraps the text in a dos::CommandTail through assign, the form in which run_for_line and
// run_on_host take their line.
dos::CommandTail tail_of(std::string_view text) {
    dos::CommandTail tail;
    tail.assign(text);
    return tail;
}

// The set keeps the text between the parentheses, split into words, with the trailing space
// dropped; the arguments keep "%N" unreplaced, for command_words to fill in later.
TEST(ForLine, ParsesTheBatchForm) {
    auto line = shell::parse_for_line("/C FOR %N IN (C:\\PICS\\*.GIF ) DO MOXLAR -d-o %N D:\\OUT");
    ASSERT_TRUE(line);
    EXPECT_EQ(line->variable, 'N');
    EXPECT_EQ(line->set, Words{"C:\\PICS\\*.GIF"});
    EXPECT_EQ(line->command, "MOXLAR");
    EXPECT_EQ(line->arguments, (Words{"-d-o", "%N", "D:\\OUT"}));

    // Lower-case keywords parse the same, and a set of two masks gives two items in their written
    // order.
    auto tight = shell::parse_for_line("/c for %x in (A*.GIF B?.GIF) do moxlar %x");
    ASSERT_TRUE(tight);
    EXPECT_EQ(tight->set, (Words{"A*.GIF", "B?.GIF"}));
    EXPECT_EQ(tight->arguments, Words{"%x"});
}

// Each text lacks one part of the form: nothing at all, no FOR, no leading "/C", a variable
// without "%", a set without parentheses or with one left open, an empty set, no DO, no command
// after DO, or parentheses among the arguments.
TEST(ForLine, RefusesOtherLines) {
    for (const char* text :
         {"", "/C DIR", "FOR %N IN (*.GIF) DO MOXLAR %N", "/C FOR N IN (*.GIF) DO MOXLAR %N",
          "/C FOR %N IN *.GIF DO MOXLAR %N", "/C FOR %N IN (*.GIF DO MOXLAR %N", "/C FOR %N IN () DO MOXLAR %N",
          "/C FOR %N IN (*.GIF) MOXLAR %N", "/C FOR %N IN (*.GIF) DO", "/C FOR %N IN (*.GIF) DO MOXLAR (%N)"})
        EXPECT_FALSE(shell::parse_for_line(text)) << text;
}

// One name, one DOS mask, and whether matches_mask should accept the pair.
struct MaskCase {
    const char* name;
    const char* mask;
    bool matches;
};

class Mask : public ::testing::TestWithParam<MaskCase> {};

TEST_P(Mask, MatchesTheDosWay) {
    EXPECT_EQ(shell::matches_mask(GetParam().name, GetParam().mask), GetParam().matches)
        << GetParam().name << " against " << GetParam().mask;
}

// Case is ignored, and the name and extension parts are matched apart. "*" swallows the rest of
// its own part, so "P*XYZ.G*" accepts "PICTURE.GIF". Shell characters such as ";" are plain
// characters. A mask without an extension refuses "PIC.GIF", while "*.*" still accepts "PIC".
INSTANTIATE_TEST_SUITE_P(
    Cases, Mask,
    ::testing::Values(MaskCase{"A.GIF", "*.GIF", true}, MaskCase{"b.gif", "*.GIF", true},
                      MaskCase{";touch PWNED;.gif", "*.gif", true}, MaskCase{"PIC.JPG", "*.GIF", false},
                      MaskCase{"PIC.GIFF", "*.GIF", false}, MaskCase{"PIC1.GIF", "PIC?.GIF", true},
                      MaskCase{"PIC.GIF", "PIC?.GIF", true},  // "?" at the part's end: one or none
                      MaskCase{"PIC12.GIF", "PIC?.GIF", false}, MaskCase{"XPIC.GIF", "?PIC.GIF", true},
                      MaskCase{"PIC.GIF", "?PIC.GIF", false}, MaskCase{"PIC", "*", true},
                      MaskCase{"PIC.GIF", "*", false},  // no extension in the mask: none in the name
                      MaskCase{"PIC.GIF", "*.*", true}, MaskCase{"PIC", "*.*", true},
                      MaskCase{"PICTURE.GIF", "P*XYZ.G*", true},  // "*" takes the rest of its part
                      MaskCase{"PIC.OLD.GIF", "*.GIF", true}, MaskCase{"PIC.GIF", "pic.g?f", true}));

// The name starting with "." is dropped, and the rest sort by byte value: ";" (0x3B) comes before
// "A" (0x41), which comes before "b" (0x62).
TEST(Mask, HiddenNamesNeverMatchAndMatchesComeInByteOrder) {
    EXPECT_EQ(shell::matching_names({"b.gif", ".hidden.gif", "A.GIF", "c.jpg", ";x;.gif"}, "*.gif"),
              (Words{";x;.gif", "A.GIF", "b.gif"}));
}

// "%N" is replaced inside a longer word too, so "OUT\\%N.X" becomes "OUT\\A.GIF.X". The command
// word itself is not among the returned words.
TEST(Words, TheVariableIsReplacedWhereverItStands) {
    auto line = shell::parse_for_line("/C FOR %N IN (*.GIF) DO MOXLAR -x5 %N OUT\\%N.X");
    ASSERT_TRUE(line);
    EXPECT_EQ(shell::command_words(*line, "A.GIF"), (Words{"-x5", "A.GIF", "OUT\\A.GIF.X"}));
}

// A FOR line over a made-up folder: which runs with which words.
struct Recorded {
    // The exit code that run_for_line returned.
    uint8_t code;
    // The words of each run_converter call, in call order.
    std::vector<Words> runs;
    std::vector<std::string> printed;
    // Each folder handed to list_files, so a test can check that it is listed once.
    std::vector<std::string> folders_listed;
};

// Builds a Host over a made-up folder of four names. "NONE\\" counts as a missing folder. Runs
// whose first word is "-s" end with 7 for A.GIF and 3 for any other name; all other runs end with
// 0.
Recorded run_line(std::string_view text) {
    Recorded r;
    shell::Host host;
    host.list_files = [&](std::string_view folder) -> std::optional<Words> {
        r.folders_listed.emplace_back(folder);
        if (folder == "NONE\\") return std::nullopt;
        return Words{"b.gif", "A.GIF", "x.jpg", ".h.gif"};
    };
    host.run_converter = [&](const Words& words) -> uint8_t {
        r.runs.push_back(words);
        // words[1] is the bare matched name only when the mask has no folder part, as in the
        // "*.GIF" lines below.
        if (words.size() < 2 || words[0] != "-s") return 0;
        return words[1] == "A.GIF" ? 7 : 3;
    };
    host.print = [&](std::string_view line) { r.printed.emplace_back(line); };
    r.code = shell::run_for_line(tail_of(text), host);
    return r;
}

// The folder part of the mask, "PICS\\", is listed once and prefixed to each match. x.jpg and
// .h.gif are left out, A.GIF runs before b.gif, and a line that succeeds prints nothing.
TEST(RunForLine, RunsTheConverterOncePerMatchInOrder) {
    Recorded r = run_line("/C FOR %N IN (PICS\\*.GIF ) DO MOXLAR -d-o %N D:\\OUT");
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.folders_listed, Words{"PICS\\"});
    EXPECT_EQ(r.runs, (std::vector<Words>{{"-d-o", "PICS\\A.GIF", "D:\\OUT"}, {"-d-o", "PICS\\b.gif", "D:\\OUT"}}));
    EXPECT_TRUE(r.printed.empty());
}

// "NONE\\*.GIF" lists a missing folder and gives no run. "PLAIN.GIF" has no wildcard, so it runs
// once as written and is never checked against a listing.
TEST(RunForLine, ItemsWithoutWildcardsRunAsTheyStandAndMissingFoldersMatchNothing) {
    Recorded r = run_line("/C FOR %N IN (NONE\\*.GIF PLAIN.GIF) DO MOXLAR %N ");
    EXPECT_EQ(r.runs, (std::vector<Words>{{"PLAIN.GIF"}}));
}

TEST(RunForLine, EndsWithTheHighestCodeOfItsRunsAndFailsWhenNothingMatched) {
    // The recorded runs of "-s NAME" end with 7 for A.GIF, 3 for the others.
    Recorded two = run_line("/C FOR %N IN (*.GIF) DO MOXLAR -s %N");
    EXPECT_EQ(two.runs, (std::vector<Words>{{"-s", "A.GIF"}, {"-s", "b.gif"}}));
    // A.GIF ends with 7 and b.gif with 3; the result is the maximum, 7, not the last code, 3.
    EXPECT_EQ(two.code, 7);  // the highest, not the last
    // Neither item matches anything, so nothing runs, the code is 1 and "File not found" is
    // printed once.
    Recorded none = run_line("/C FOR %N IN (*.PNG NONE\\*.GIF) DO MOXLAR %N");
    EXPECT_TRUE(none.runs.empty());
    EXPECT_EQ(none.code, 1);
    EXPECT_EQ(none.printed, Words{"File not found"});
}

TEST(RunForLine, RunsNothingForAnotherCommandOrForm) {
    // A command other than MOXLAR ends with 1 and "Bad command or file name"; a line that is not a
    // FOR line at all ends with 1 and "Syntax error".
    Recorded other = run_line("/C FOR %N IN (*.GIF) DO RM %N");
    EXPECT_EQ(other.code, 1);
    EXPECT_TRUE(other.runs.empty());
    EXPECT_EQ(other.printed, Words{"Bad command or file name"});
    Recorded bad = run_line("/C DEL *.GIF");
    EXPECT_EQ(bad.code, 1);
    EXPECT_TRUE(bad.runs.empty());
    EXPECT_EQ(bad.printed, Words{"Syntax error"});
}

// Through the POSIX layer: COMSPEC, the hand-off in execute, and the
// converter's program file replaced by the recording program.
class HostShell : public ::testing::Test {
protected:
    // The recording program writes each run to record.txt in folder_: a "cwd" line, one line per
    // argument, then "--".
    void SetUp() override { setenv("MOXLAR_RECORD", (folder_ / "record.txt").c_str(), 1); }
    void TearDown() override { unsetenv("MOXLAR_RECORD"); }
    std::string record() const { return moxlar_test::read_text(folder_ / "record.txt"); }
    // Members are initialised in declaration order, so here_ must stay above folder_, which reads
    // its path.
    const moxlar_test::CurrentFolder here_;
    const fs::path folder_ = here_.path();
};

// The layer reports shell::program_name for COMSPEC whether the host sets COMSPEC to another shell
// or leaves it unset.
TEST_F(HostShell, LayerHandsOutItsOwnShellForComspec) {
    setenv("COMSPEC", "/bin/sh", 1);
    dos::PosixDos machine("");
    EXPECT_EQ(machine.environment("COMSPEC"), std::string(shell::program_name));
    unsetenv("COMSPEC");
    EXPECT_EQ(dos::PosixDos("").environment("COMSPEC"), std::string(shell::program_name));
}

// The names with ";" and "$(...)" each arrive as one argument. No PWNED file appears, so nothing
// along the way passed them to a shell. The runs come in byte order: "$", ";", "A", "b".
TEST_F(HostShell, NamesThatLookLikeCommandsReachTheConverterAsOneWordEach) {
    fs::create_directory("pics");
    for (const char* name :
         {"pics/A.GIF", "pics/b.gif", "pics/;touch PWNED;.gif", "pics/$(touch PWNED).gif", "pics/c.jpg"})
        std::ofstream{name} << "x";
    fs::create_directory("out");
    auto ran = shell::run_on_host(tail_of("/C FOR %N IN (PICS\\*.GIF ) DO MOXLAR -d-o %N OUT"), MOXLAR_RECORDER,
                                  [](std::string_view name) -> std::optional<std::string> {
                                      // Maps the DOS name to its host path. A name that fails to
                                      // resolve or does not exist gives nullopt, which the runner
                                      // treats as no host file.
                                      dos::HostName host = dos::resolve_dos_name(name);
                                      if (host.error != dos::Error::none || !host.exists) return std::nullopt;
                                      return host.path;
                                  });
    ASSERT_TRUE(ran.ok());
    EXPECT_EQ(ran.value, 0);
    const std::string cwd = "cwd " + fs::current_path().string() + "\n";
    EXPECT_EQ(record(), cwd + "-d-o\npics/$(touch PWNED).gif\nout\n--\n" + cwd +
                            "-d-o\npics/;touch PWNED;.gif\nout\n--\n" + cwd + "-d-o\npics/A.GIF\nout\n--\n" + cwd +
                            "-d-o\npics/b.gif\nout\n--\n");
    EXPECT_FALSE(fs::exists("PWNED"));
    EXPECT_FALSE(fs::exists("pics/PWNED"));
}

// A matched name that starts with "-" reaches each run as a path, never as
// its option words; a name from a folder is a path already.
TEST_F(HostShell, MatchedNamesThatStartWithADashReachTheConverterAsPaths) {
    fs::create_directory("pics");
    for (const char* name : {"-dash.gif", "-k", "pics/-p.gif", "pic.gif"}) std::ofstream{name} << "x";
    struct Case {
        std::string line;
        std::string words;  // as recorded, without the folder lines
    };
    const Case cases[] = {
        {"/C FOR %N IN (*.GIF ) DO MOXLAR -n %N", "-n\n./-dash.gif\n--\n-n\npic.gif\n--\n"},
        {"/C FOR %N IN (* ) DO MOXLAR -n %N", "-n\n./-k\n--\n"},
        {"/C FOR %N IN (PICS\\*.GIF ) DO MOXLAR %N", "pics/-p.gif\n--\n"},
    };
    const std::string cwd = "cwd " + fs::current_path().string() + "\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The record is emptied before each case, so each case compares only its own runs.
        fs::remove(folder_ / "record.txt");
        auto ran = shell::run_on_host(tail_of(c.line), MOXLAR_RECORDER, [](std::string_view name) {
            dos::HostName host = dos::resolve_dos_name(name);
            return host.error == dos::Error::none && host.exists ? std::optional<std::string>(host.path) : std::nullopt;
        });
        ASSERT_TRUE(ran.ok());
        std::string recorded = record();
        // Removes every "cwd" line, leaving only the argument words and the "--" separators to
        // compare.
        for (std::size_t at; (at = recorded.find(cwd)) != std::string::npos;) recorded.erase(at, cwd.size());
        EXPECT_EQ(recorded, c.words);
    }
}

TEST_F(HostShell, ForEachFileRunsTheConverterWithOptionsAndOutputs) {
    setenv("MOXLAR_RECORD_EXIT", "3", 1);
    // "b c.gif" stays one word, and "-dash.gif" is passed as "./-dash.gif".
    const Words files{"a.gif", "b c.gif", "-dash.gif"}, options{"-n"}, outputs{"out"};
    // With MOXLAR_RECORD_EXIT set to 3, every run ends with 3, so the result is 3.
    EXPECT_EQ(shell::run_converter_for_each(MOXLAR_RECORDER, files, options, outputs), 3);
    unsetenv("MOXLAR_RECORD_EXIT");
    const std::string cwd = "cwd " + fs::current_path().string() + "\n";
    EXPECT_EQ(record(),
              cwd + "-n\na.gif\nout\n--\n" + cwd + "-n\nb c.gif\nout\n--\n" + cwd + "-n\n./-dash.gif\nout\n--\n");
    // A program that cannot be started gives 255.
    EXPECT_EQ(shell::run_converter_for_each("/no/such/program", files, options, outputs), 255);
}

}  // namespace
