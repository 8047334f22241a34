// The POSIX DOS layer against a real temporary folder.
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "converter/command_line.h"
#include "converter/naming.h"
#include "converter/run.h"
#include "dos/dos_posix.h"
#include "dos/names83.h"
#include "dos/host_names_posix.h"
#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

using moxlar_test::read_text;
using moxlar_test::write_text;

// Names and options told apart by the converter's grammar, as its program entry does.
bool is_name_word(std::string_view word) { return converter::is_name_word(word, dos::host_path_kind); }

// Each test runs inside a fresh temporary folder as its current directory.
class PosixDosTest : public ::testing::Test {
protected:
    // Lists only the file names and sorts them, so a folder's contents can be compared with a
    // literal vector whatever order the directory gives.
    std::vector<std::string> entries(const fs::path& where = ".") const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(where)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Reads 256 bytes at a time until a zero-length read, which marks the end of the file, or an
    // error; an error just ends the loop and keeps what was read so far.
    std::string read_all(dos::Handle handle) {
        std::string content;
        uint8_t buffer[256];
        for (;;) {
            auto r = machine.read(handle, buffer, sizeof buffer);
            if (!r.ok() || r.value == 0) break;
            content.append(reinterpret_cast<char*>(buffer), r.value);
        }
        return content;
    }

    // The constructor's string is the command tail, empty here; later tests pass a real tail and
    // read it back through command_tail().
    dos::PosixDos machine{""};
    const moxlar_test::CurrentFolder here_;
    // Declared after here_, so it is initialized from the temporary folder that here_ has already
    // made current.
    const fs::path folder_ = here_.path();
};

// Runs once for each on-disk spelling below, each time opening through the upper-case DOS name.
class CaseInsensitiveOpen : public PosixDosTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CaseInsensitiveOpen, FindsTheFileWhateverItsCaseOnDisk) {
    write_text(GetParam(), "picture");
    auto opened = machine.open("PIC.GIF", dos::OpenMode::read);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(read_all(opened.value), "picture");
    EXPECT_EQ(machine.close(opened.value), dos::Error::none);
}

INSTANTIATE_TEST_SUITE_P(OnDisk, CaseInsensitiveOpen, ::testing::Values("PIC.GIF", "pic.gif", "Pic.Gif"));

// Each folder on the way is matched without regard to case, and resolve_dos_name gives back the
// spellings found on disk joined with slashes.
TEST_F(PosixDosTest, ResolvesFoldersInAnyCaseOnTheWay) {
    fs::create_directories("Pics/old");
    write_text("Pics/old/a.gif", "a");
    auto opened = machine.open("PICS\\OLD\\A.GIF", dos::OpenMode::read);
    ASSERT_TRUE(opened.ok());
    EXPECT_EQ(read_all(opened.value), "a");
    machine.close(opened.value);
    dos::HostName host = dos::resolve_dos_name("PICS\\OLD\\A.GIF");
    EXPECT_EQ(host.path, "Pics/old/a.gif");
}

// With three spellings on disk, the exact one typed is picked; for pIC.GIF, which none match
// exactly, the lowest in byte order wins: "PIC.GIF" precedes "Pic.gif" because 'I' (0x49) is below
// 'i' (0x69).
TEST_F(PosixDosTest, ExactSpellingWinsOverOtherCases) {
    write_text("pic.gif", "lower");
    write_text("PIC.GIF", "upper");
    write_text("Pic.gif", "mixed");
    EXPECT_EQ(dos::resolve_dos_name("PIC.GIF").path, "PIC.GIF");
    EXPECT_EQ(dos::resolve_dos_name("pIC.GIF").path, "PIC.GIF");  // first in byte order
}

// The existing folder Out is used, so no second folder OUT appears beside it and the listing holds
// one entry.
TEST_F(PosixDosTest, CreatesInsideAFolderNamedInAnotherCase) {
    fs::create_directory("Out");
    auto created = machine.create("OUT\\PIC.COM");
    ASSERT_TRUE(created.ok());
    const uint8_t bytes[] = {0xB4, 0x4C};
    EXPECT_EQ(machine.write(created.value, bytes, 2).value, 2);
    machine.close(created.value);
    EXPECT_EQ(entries(), std::vector<std::string>{"Out"});
    EXPECT_EQ(read_text("Out/PIC.COM"), "\xB4\x4C");
}

// The lower-case file is emptied in place; no upper-case file appears next to it.
TEST_F(PosixDosTest, CreateTruncatesAnExistingFileInAnotherCase) {
    write_text("pic.com", "old contents");
    auto created = machine.create("PIC.COM");
    ASSERT_TRUE(created.ok());
    machine.close(created.value);
    EXPECT_EQ(entries(), std::vector<std::string>{"pic.com"});
    EXPECT_EQ(read_text("pic.com"), "");
}

// The output is written under an owner-only temporary name; the finished
// file has the mode a new file gets, or keeps the mode of the one it replaces.
TEST_F(PosixDosTest, OutputsGetTheUsualModeOrKeepTheReplacedFilesMode) {
    // A known umask makes a new file's mode predictable: 0666 with 022 masked out gives 0644.
    const mode_t before = ::umask(022);
    write_text("old.com", "old contents");
    ::chmod("old.com", 0640);
    // Results are collected rather than asserted in the loop, so the umask is restored before any
    // ASSERT can return early.
    std::vector<bool> created;
    for (const char* name : {"NEW.COM", "OLD.COM"}) {
        auto output = machine.create(name);
        created.push_back(output.ok());
        if (output.ok()) machine.close(output.value);
    }
    ::umask(before);
    ASSERT_EQ(created, (std::vector<bool>{true, true}));
    struct stat made, replaced;
    ASSERT_EQ(::stat("NEW.COM", &made), 0);
    // OLD.COM resolved to the existing lower-case file, so the replaced file is looked up under
    // that spelling.
    ASSERT_EQ(::stat("old.com", &replaced), 0);
    EXPECT_EQ(made.st_mode & 07777, 0644u) << "a new file under umask 022";
    EXPECT_EQ(replaced.st_mode & 07777, 0640u) << "the replaced file's mode";
    EXPECT_EQ(read_text("old.com"), "");
}

// A DOS name with the error open must report and the error create must report; none means the call
// succeeds.
struct ErrorCase {
    const char* name;
    dos::Error open_error;
    dos::Error create_error;
};

class DosErrors : public PosixDosTest, public ::testing::WithParamInterface<ErrorCase> {
protected:
    // A folder and a plain file give the names below something to run into or to go through.
    void SetUp() override {
        PosixDosTest::SetUp();
        fs::create_directory("dir");
        write_text("file", "x");
    }
};

// Open is checked before create, so for MISSING.GIF the file does not exist yet when open runs;
// create then makes it in this test's fresh folder.
TEST_P(DosErrors, AreTheCodesDosGives) {
    EXPECT_EQ(machine.open(GetParam().name, dos::OpenMode::read).error, GetParam().open_error);
    EXPECT_EQ(machine.create(GetParam().name).error, GetParam().create_error);
}

// A path through a plain file fails like one through a missing folder, drive-letter forms are
// path_not_found, a folder's own name is access_denied, and an empty name is file_not_found for
// both calls.
INSTANTIATE_TEST_SUITE_P(
    Names, DosErrors,
    ::testing::Values(ErrorCase{"MISSING.GIF", dos::Error::file_not_found, dos::Error::none},
                      ErrorCase{"NODIR\\PIC.GIF", dos::Error::path_not_found, dos::Error::path_not_found},
                      ErrorCase{"FILE\\PIC.GIF", dos::Error::path_not_found, dos::Error::path_not_found},
                      ErrorCase{"D:\\PIC.GIF", dos::Error::path_not_found, dos::Error::path_not_found},
                      ErrorCase{"c:PIC.GIF", dos::Error::path_not_found, dos::Error::path_not_found},
                      ErrorCase{"DIR", dos::Error::access_denied, dos::Error::access_denied},
                      ErrorCase{"", dos::Error::file_not_found, dos::Error::file_not_found}));

TEST_F(PosixDosTest, ReadOnlyFileRefusesWriting) {
    write_text("ro.gif", "x");
    ::chmod("ro.gif", 0444);
    // The skip comes after the chmod because permission bits do not stop the superuser from
    // writing.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes anyway";
    EXPECT_EQ(machine.open("RO.GIF", dos::OpenMode::write).error, dos::Error::access_denied);
}

// Removal matches any case, the second remove finds nothing, and a folder is refused, so only dir
// is left.
TEST_F(PosixDosTest, RemoveDeletesInAnyCaseAndRefusesFolders) {
    write_text("Pic.Com", "old");
    fs::create_directory("dir");
    EXPECT_EQ(machine.remove("PIC.COM"), dos::Error::none);
    EXPECT_EQ(machine.remove("PIC.COM"), dos::Error::file_not_found);
    EXPECT_EQ(machine.remove("DIR"), dos::Error::access_denied);
    EXPECT_EQ(machine.remove("NODIR\\X"), dos::Error::path_not_found);
    EXPECT_EQ(entries(), std::vector<std::string>{"dir"});
}

TEST_F(PosixDosTest, FindFirstSeesFoldersOnlyWithTheDirectoryAttribute) {
    fs::create_directory("Out");
    write_text("pic.gif", "x");
    // A folder is found only when the directory attribute is asked for; with attributes 0 it is
    // invisible.
    EXPECT_EQ(machine.find_first("OUT", dos::attribute_directory), dos::Error::none);
    EXPECT_EQ(machine.found_attributes(), dos::attribute_directory);
    EXPECT_EQ(machine.find_first("OUT", 0), dos::Error::no_more_files);
    EXPECT_EQ(machine.find_first("PIC.GIF", dos::attribute_directory), dos::Error::none);
    EXPECT_EQ(machine.found_attributes(), 0);  // a file, though folders were asked for too
    EXPECT_EQ(machine.find_first("NONE", dos::attribute_directory), dos::Error::no_more_files);
    // An empty name reports no_more_files rather than a path error.
    EXPECT_EQ(machine.find_first("", dos::attribute_directory), dos::Error::no_more_files);
    EXPECT_EQ(machine.find_first("NODIR\\X", dos::attribute_directory), dos::Error::path_not_found);
}

// Writes ten bytes, seeks to 4 and reads "45"; seeking -3 from the end lands on 10 - 3 = 7.
TEST_F(PosixDosTest, ReadWriteSeekAndTruncateOnEmptyWrite) {
    auto h = machine.create("DATA.BIN");
    ASSERT_TRUE(h.ok());
    const uint8_t text[] = "0123456789";
    EXPECT_EQ(machine.write(h.value, text, 10).value, 10);
    EXPECT_EQ(machine.seek(h.value, 4, dos::SeekFrom::start).value, 4u);
    uint8_t two[2];
    EXPECT_EQ(machine.read(h.value, two, 2).value, 2);
    EXPECT_EQ(two[0], '4');
    EXPECT_EQ(machine.seek(h.value, -3, dos::SeekFrom::end).value, 7u);
    // A zero offset from the current position reports where the file stands without moving it.
    EXPECT_EQ(machine.seek(h.value, 0, dos::SeekFrom::current).value, 7u);
    EXPECT_EQ(machine.write(h.value, text, 0).value, 0);  // truncates here
    // After the zero-byte write, the end is at 7, so the file is now 0123456.
    EXPECT_EQ(machine.seek(h.value, 0, dos::SeekFrom::end).value, 7u);
    machine.close(h.value);
    // A handle is no longer valid once closed, and handle 0 was never opened by this machine.
    EXPECT_EQ(machine.close(h.value), dos::Error::invalid_handle);
    EXPECT_EQ(machine.read(0, two, 1).error, dos::Error::invalid_handle);  // not ours
    EXPECT_EQ(read_text("DATA.BIN"), "0123456");
}

// A symbolic link with the program's name is planted in the current folder; create_program_file
// must make the file in the scratch folder and leave both the link and its target as they were.
TEST_F(PosixDosTest, ProgramFileIsMadeInTheScratchFolderNeverThroughALink) {
    write_text("target", "keep");
    fs::create_symlink("target", "$MOXLAR$.$$$");  // planted in the current folder
    auto h = machine.create_program_file("$MOXLAR$.$$$");
    ASSERT_TRUE(h.ok());
    const uint8_t byte = 'P';
    machine.write(h.value, &byte, 1);
    machine.close(h.value);
    EXPECT_EQ(read_text("target"), "keep");
    EXPECT_TRUE(fs::is_symlink("$MOXLAR$.$$$"));
    fs::path made = fs::path(machine.scratch_folder()) / "$MOXLAR$.$$$";
    struct stat info;
    ASSERT_EQ(::stat(made.c_str(), &info), 0);
    // The program file is readable, writable and runnable by its owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_EQ(read_text(made), "P");
    ASSERT_EQ(::stat(machine.scratch_folder().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);  // the scratch folder is private
}

// The GIF made under -k: made, read and removed in the scratch folder; one
// the run did not remove is dropped at the end, never moved over the
// user's file of that name.
TEST_F(PosixDosTest, APassingFileNeverTouchesTheUsersFileOfThatName) {
    // The user's own files hold both names in two different cases, and the passing names are
    // marked in lower case while created in upper case.
    write_text("lower.gif", "mine");
    fs::create_directory("out");
    write_text("out/LOWER.GIF", "mine too");
    std::string scratch;
    {
        dos::PosixDos run("");
        run.make_passing("lower.gif");
        run.make_passing("OUT\\LOWER.GIF");
        for (const char* name : {"LOWER.GIF", "OUT\\LOWER.GIF"}) {
            auto h = run.create(name);
            ASSERT_TRUE(h.ok()) << name;
            const uint8_t made[] = {'G', 'I', 'F'};
            EXPECT_EQ(run.write(h.value, made, 3).value, 3);
            run.close(h.value);
            // Reading back gets the scratch copy, not the user's file of the same name.
            auto back = run.open(name, dos::OpenMode::read);
            ASSERT_TRUE(back.ok()) << name;
            uint8_t read[3] = {};
            EXPECT_EQ(run.read(back.value, read, 3).value, 3);
            run.close(back.value);
            EXPECT_EQ(std::string(read, read + 3), "GIF");
        }
        scratch = run.scratch_folder();
        EXPECT_EQ(entries(scratch).size(), 3u);  // one file each, in the scratch folder, beside the run's lock
        // Removal through a differently spelled name reaches the scratch copy; afterwards open
        // reports file_not_found instead of falling back to the user's out/LOWER.GIF.
        EXPECT_EQ(run.remove("out\\lower.gif"), dos::Error::none);
        EXPECT_EQ(run.open("OUT\\LOWER.GIF", dos::OpenMode::read).error, dos::Error::file_not_found);
        EXPECT_EQ(read_text("lower.gif"), "mine");
        EXPECT_EQ(read_text("out/LOWER.GIF"), "mine too");
    }
    // The run is destroyed at the end of the block; its scratch folder is gone, along with the
    // LOWER.GIF it never removed, and the current folder holds only the user's files.
    EXPECT_FALSE(fs::exists(scratch));
    EXPECT_EQ(entries(), (std::vector<std::string>{"lower.gif", "out"}));
    EXPECT_EQ(read_text("lower.gif"), "mine");
    EXPECT_EQ(read_text("out/LOWER.GIF"), "mine too");
}

// A child program that writes its arguments and its folder, one a line, to
// args.txt in its current folder, and ends with 7.
void make_child(dos::PosixDos& machine, std::string_view name) {
    // The program is made through create_program_file, so it lands in the scratch folder and can
    // be run.
    auto h = machine.create_program_file(name);
    ASSERT_TRUE(h.ok());
    // printf '%s\n' puts each argument on its own line, so an argument holding blanks stays one
    // line.
    std::string script = "#!/bin/sh\n{ pwd; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > args.txt\nexit 7\n";
    // The length goes into the 16-bit count write takes; the script is far shorter than that
    // limit.
    machine.write(h.value, reinterpret_cast<const uint8_t*>(script.data()), static_cast<uint16_t>(script.size()));
    machine.close(h.value);
}

// What the child wrote: its folder first, then its arguments.
std::string child_report(const dos::PosixDos& machine) {
    // The report sits in the scratch folder because the child runs there.
    return read_text(fs::path(machine.scratch_folder()) / "args.txt");
}

TEST_F(PosixDosTest, ExecuteRunsTheChildInTheScratchFolderWithTheSplitTail) {
    make_child(machine, "CHILD.$$$");
    dos::CommandTail tail;
    // Two blanks and a tab each separate words, the quotes keep "three four" together, and $HOME;x
    // must arrive unexpanded.
    tail.assign("one  two\t\"three four\" $HOME;x");
    auto r = machine.execute("CHILD.$$$", tail);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.value, 7);
    // The child's pwd is expected to print the canonical path of the scratch folder.
    std::string folder = fs::canonical(machine.scratch_folder()).string();
    EXPECT_EQ(child_report(machine), folder + "\none\ntwo\nthree four\n$HOME;x\n");  // no shell in between
}

TEST_F(PosixDosTest, ExecuteStopsTheTailAtTheNulOfADecoderTail) {
    make_child(machine, "$MOXLAR$.$$$");
    write_text("PIC.GIF", "GIF");
    dos::CommandTail tail;
    std::string name = "PIC.GIF";
    // The length counts the trailing NUL, and a byte after the end marker is set to junk; the
    // child must get only PIC.GIF.
    tail.assign(std::string_view(name.c_str(), name.size() + 1));  // the NUL is counted
    tail.text[tail.length + 1] = 'Z';                              // junk behind the CR
    EXPECT_EQ(machine.execute("$MOXLAR$.$$$", tail).value, 7);
    std::string report = child_report(machine);
    // The first line is the child's folder; what follows is its one argument, made an absolute
    // host path in the test folder.
    EXPECT_EQ(report.substr(report.find('\n') + 1), (folder_ / "PIC.GIF").string() + "\n");
}

TEST_F(PosixDosTest, ExecuteHandsTheChildAbsoluteHostNamesOfTheDosNamesItIsGiven) {
    make_child(machine, "$MOXLAR$.$$$");
    ASSERT_EQ(::mkdir("Pics", 0755), 0);
    write_text("Pics/low.gif", "GIF");
    dos::CommandTail tail;
    // A name that resolves, a missing name, an option and its number, and a .$$$ name.
    tail.assign("PICS\\LOW.GIF NOSUCH.GIF -o 320 HSI-FILE.$$$");
    EXPECT_EQ(machine.execute("$MOXLAR$.$$$", tail).value, 7);
    std::string report = child_report(machine);
    std::string here = folder_.string();
    // The found file keeps its spelling on disk, the missing one keeps its DOS spelling under the
    // current folder, option words pass unchanged, and HSI-FILE.$$$ is placed in the scratch
    // folder.
    EXPECT_EQ(report.substr(report.find('\n') + 1), here + "/Pics/low.gif\n" + here + "/NOSUCH.GIF\n-o\n320\n" +
                                                        machine.scratch_folder() + "/HSI-FILE.$$$\n");
}

TEST_F(PosixDosTest, AChildNeverOutlivesItsRun) {
    const fs::path pid_file = folder_ / "child.pid";
    ::setenv("TMPDIR", folder_.c_str(), 1);  // the killed run's scratch folder goes with the test folder
    pid_t run = ::fork();
    ASSERT_GE(run, 0);
    if (run == 0) {
        dos::PosixDos host("");
        auto h = host.create_program_file("$MOXLAR$.$$$");
        // exec makes sleep take over the script's process, so the pid written is that of the
        // sleeping program.
        std::string script = "#!/bin/sh\necho $$ > '" + pid_file.string() + "'\nexec sleep 60\n";
        host.write(h.value, reinterpret_cast<const uint8_t*>(script.data()), static_cast<uint16_t>(script.size()));
        host.close(h.value);
        dos::CommandTail tail;
        host.execute("$MOXLAR$.$$$", tail);
        ::_exit(0);
    }
    ::unsetenv("TMPDIR");
    std::string child;
    // Waits up to 500 × 10 ms = 5 seconds for the child to write its pid.
    for (int wait = 0; wait < 500 && child.empty(); ++wait) {
        ::usleep(10000);
        child = read_text(pid_file);
    }
    ASSERT_FALSE(child.empty()) << "the child never started";
    ::kill(run, SIGKILL);  // no clean-up can run: the kernel ends the child
    ::waitpid(run, nullptr, 0);
    pid_t child_pid = std::stoi(child);
    bool gone = false;
    for (int wait = 0; wait < 500 && !gone; ++wait) {
        ::usleep(10000);
        // Once an earlier run of this process adopted what is orphaned below
        // it, the ended child comes to us to be reaped.
        gone = ::kill(child_pid, 0) != 0 || ::waitpid(child_pid, nullptr, WNOHANG) == child_pid;
    }
    EXPECT_TRUE(gone);
}

TEST_F(PosixDosTest, ExecuteOfAMissingProgramFails) {
    dos::CommandTail tail;
    EXPECT_EQ(machine.execute("NONE.$$$", tail).error, dos::Error::file_not_found);
    write_text("plain", "not runnable");
    // An existing file that cannot be run gives access_denied, not file_not_found.
    EXPECT_EQ(machine.execute("PLAIN", tail).error, dos::Error::access_denied);
}

TEST_F(PosixDosTest, ACarriedChildReportsTheSignalThatEndedIt) {
    auto h = machine.create_program_file("$MOXLAR$.$$$");
    ASSERT_TRUE(h.ok());
    std::string script = "#!/bin/sh\nkill -TERM $$\nexit 0\n";
    machine.write(h.value, reinterpret_cast<const uint8_t*>(script.data()), static_cast<uint16_t>(script.size()));
    machine.close(h.value);
    dos::CommandTail tail;
    // A child ended by a signal reports 128 plus the signal number, 143 for SIGTERM on Linux.
    EXPECT_EQ(machine.execute("$MOXLAR$.$$$", tail).value, 128 + SIGTERM);
}

struct SplitCase {
    const char* tail;
    std::vector<std::string> words;
};

class SplitTail : public ::testing::TestWithParam<SplitCase> {};

// Each tail is split into words and compared with the list expected.
TEST_P(SplitTail, LikeADosCRunTime) {
    dos::CommandTail tail;
    tail.assign(GetParam().tail);
    EXPECT_EQ(dos::split_command_tail(tail), GetParam().words);
}

// Backslashes stay literal unless they precede a quote: \" gives a quote, \\" gives one backslash
// and opens a quote, and a CR ends the tail, so "a\rb" yields only a.
INSTANTIATE_TEST_SUITE_P(Tails, SplitTail,
                         ::testing::Values(SplitCase{"", {}}, SplitCase{"   ", {}}, SplitCase{" a  b ", {"a", "b"}},
                                           SplitCase{"a\tb", {"a", "b"}}, SplitCase{"\"a b\" c", {"a b", "c"}},
                                           SplitCase{"a\"b c\"d", {"ab cd"}},
                                           SplitCase{"C:\\PICS\\ X", {"C:\\PICS\\", "X"}},
                                           SplitCase{"a\\\"b", {"a\"b"}}, SplitCase{"a\\\\\"b c\"", {"a\\b c"}},
                                           SplitCase{"a\rb", {"a"}}));

struct CarryCase {
    std::vector<std::string> words;
    std::string tail;
};

class CarriedWords : public PosixDosTest, public ::testing::WithParamInterface<CarryCase> {};

TEST_P(CarriedWords, BecomeTheDosTail) {
    // The folder holds pics, a long name with a blank, and a file that already has the first short
    // form that long name would take.
    ASSERT_EQ(::mkdir("pics", 0755), 0);
    write_text("my pic.gif", "x");
    write_text("86E8ZB~1.GIF", "an older file with the short name");
    dos::HostNames names;
    // carry_words returns an optional tail; each case expects a value equal to the given string.
    EXPECT_EQ(names.carry_words(GetParam().words, is_name_word), GetParam().tail);
}

// Options, short names and wildcards pass as typed, slashes become backslashes, and long names,
// device names and names without a DOS form get six-character hashed forms.
INSTANTIATE_TEST_SUITE_P(
    Names, CarriedWords,
    ::testing::Values(
        CarryCase{{"-d", "pic.gif"}, "-d pic.gif"}, CarryCase{{"pics/pic.gif", "pics/"}, "pics\\pic.gif pics\\"},
        // Six digits of the whole long name's hash, a number.
        CarryCase{{"my pic.gif"}, "86E8ZB~2.GIF"},  // ~1 is taken in the folder
        CarryCase{{"LONGNAME12.GIF"}, "MPYHS3~1.GIF"}, CarryCase{{"a.b.c"}, "QRCBSA~1.C"},
        CarryCase{{"tab\tname.gif"}, "LTCE95~1.GIF"},
        CarryCase{{"\xE2\x82\xAC.gif"}, "XUDVS6~1.GIF"},  // the euro sign has no DOS form
        // Devices, whatever the case and extension.
        CarryCase{{"con.gif"}, "LMKAO7~1.GIF"}, CarryCase{{"nul"}, "T102DQ~1"}, CarryCase{{"Com1.txt"}, "DOBTUJ~1.TXT"},
        CarryCase{{"clock$"}, "TENVSX~1"}, CarryCase{{"lpt9.gif"}, "Y2UJXX~1.GIF"},
        CarryCase{{"AUX.GIF"}, "EAK09P~1.GIF"}, CarryCase{{"prn.jpg"}, "XX6X8T~1.JPG"},
        CarryCase{{"com0.gif", "console.gif"}, "com0.gif console.gif"},  // not devices
        CarryCase{{"caf\xC3\xA9.gif", "-p\xC3\xA9"}, "caf\x82.gif -p\x82"},
        CarryCase{{"-p\xE4\xF6", "pic"}, "-p\xE4\xF6 pic"},  // bytes that are not UTF-8 pass
        CarryCase{{"/srv/pictures/pic.gif"}, "\\srv\\pictures\\pic.gif"}, CarryCase{{"*.gif", "out"}, "*.gif out"}));

// The forms come from hashes of the whole names, so they must not change from run to run, nor when
// the outputs of a run or new long names join the folder.
TEST_F(PosixDosTest, ShortFormsStayTheSameFromRunToRun) {
    write_text("holidaybeach.gif", "beach");
    write_text("holidaymountain.png", "mountain");
    const std::map<std::string, std::string> expected{{"holidaybeach.gif", "YSSQVS~1.GIF"},
                                                      {"holidaymountain.png", "WRNG0A~1.PNG"}};
    for (int run = 0; run < 2; ++run) {
        for (const auto& [typed, short_form] : expected) {
            dos::HostNames names;
            EXPECT_EQ(names.carry_words(std::vector<std::string>{typed}, is_name_word), short_form) << typed;
            // Each short form resolves back to the file it was made for.
            EXPECT_EQ(read_text(names.resolve(short_form).path), typed == "holidaybeach.gif" ? "beach" : "mountain");
        }
        // The outputs of a run, and a name that joins, move no name.
        write_text("YSSQVS~1.COM", "program");
        write_text("WRNG0A~1.MLT", "text");
        write_text("holiday at the lake.gif", "lake");
    }
    // In one run too (a batch), and a name the folder does not hold yet.
    dos::HostNames one_run;
    // A batch gives the same forms as separate runs, and a name the folder does not hold yet still
    // gets one.
    EXPECT_EQ(one_run.carry_words(
                  std::vector<std::string>{"holidaymountain.png", "holidaybeach.gif", "new picture.gif"}, is_name_word),
              "WRNG0A~1.PNG YSSQVS~1.GIF KC8ETG~1.GIF");
}

// Two camera names whose own stems are the same (ABM2D4; found by searching
// camera names for such a pair). The one that arrives later sorts first, as
// IMG_20240101_000518.jpg did after ..._000566.jpg when two letters and a
// 16-bit hash made the stem: it must not take the other's form, and its
// outputs must never be the other's.
TEST_F(PosixDosTest, AHashTwinThatArrivesLaterTakesNoFormTheOtherHad) {
    const std::string first = "IMG_20240101_073770.jpg", later = "IMG_20240101_009782.jpg";
    // Preconditions: both names share a stem, and the later one sorts first, so the order case is
    // really covered.
    ASSERT_EQ(dos::short_parts(first).stem, dos::short_parts(later).stem);
    ASSERT_LT(later, first);
    auto carried = [&](const std::vector<std::string>& words) {
        dos::HostNames names;
        // A refusal shows as text in a failure message instead of an empty optional.
        return names.carry_words(words, is_name_word).value_or("(refused)");
    };
    write_text(first, "first");
    EXPECT_EQ(carried({first}), "ABM2D4~1.JPG");
    // Stands for an output of the first name's run under its first form.
    write_text("ABM2D4~1.COM", "the first one's program");

    write_text(later, "later");
    // Once the twin is in the folder, neither name keeps ABM2D4; the forms must stay the same in
    // every run, whatever order the words come in, and when a third name joins.
    const std::string first_now = carried({first}), later_now = carried({later});
    EXPECT_EQ(first_now, "TSOLX5~2.JPG");  // the twin stem, and ~2: no name had it alone
    EXPECT_EQ(later_now, "FX3FAC~2.JPG");
    for (int run = 0; run < 2; ++run) {
        dos::HostNames names;
        ASSERT_EQ(names.carry_words(std::vector<std::string>{later, first}, is_name_word), later_now + " " + first_now);
        EXPECT_EQ(read_text(names.resolve(later_now).path), "later");
        EXPECT_EQ(read_text(names.resolve(first_now).path), "first");
        write_text("IMG_20240101_040874.jpg", "a third name joins, no twin of theirs");
    }
    // A twin form that a file of the folder has is skipped.
    write_text("TSOLX5~2.JPG", "a file of that name");
    // With a file already holding TSOLX5~2.JPG, the count moves on to ~3; the third name, with no
    // twin, gets its own form with ~1.
    EXPECT_EQ(carried({first}), "TSOLX5~3.JPG");
    EXPECT_EQ(carried({"IMG_20240101_040874.jpg"}), "BEROXD~1.JPG");
}

// A name that starts with "-" goes into the tail behind ".\", where the
// converter's options end, and still leads to its file.
TEST_F(PosixDosTest, NamesThatStartWithADashNeverBecomeOptionWords) {
    ASSERT_EQ(::mkdir("-pics", 0755), 0);
    write_text("-dash.gif", "dash");
    write_text("-k", "k");
    write_text("-shot.jpeg", "shot");
    write_text("-pics/a.gif", "a");
    // Each name that starts with a dash is placed behind .\, whether typed bare or with ./, and
    // its long extension is cut as for other names.
    const std::map<std::vector<std::string>, std::string> expected{
        {{"-n", "-dash.gif"}, "-n .\\-dash.gif"},  // a picture there: the host's shell expanded it
        {{"-n", "./-dash.gif"}, "-n .\\-dash.gif"}, {{"./-k"}, ".\\-k"},
        {{"-shot.jpeg"}, ".\\-SHOT.JPE"},           {{"-pics/a.gif", "./-pics/"}, ".\\-pics\\a.gif .\\-pics\\"},
    };
    for (const auto& [words, tail] : expected) {
        dos::HostNames names;
        EXPECT_EQ(names.carry_words(words, is_name_word), tail) << words.back();
    }
    dos::HostNames names;
    ASSERT_TRUE(names.carry_words(std::vector<std::string>{"./-k", "-shot.jpeg"}, is_name_word).has_value());
    EXPECT_EQ(read_text(names.resolve(".\\-K").path), "k");
    EXPECT_EQ(read_text(names.resolve(".\\-SHOT.JPE").path), "shot");
}

TEST_F(PosixDosTest, ATooLongExtensionAloneIsCutToThreeUnlessTheCutNameIsTaken) {
    write_text("photo.jpeg", "photo");
    write_text("IMG_1234.JPEG", "phone");
    write_text("pic.jfif", "jfif");
    write_text("pic.jpe", "jpe");  // a file of the cut name: Pic.JPEG cannot have it
    write_text("Pic.JPEG", "other");
    // A four-letter extension is cut to three when nothing else holds that name; Pic.JPEG gets a
    // hashed form because pic.jpe already exists.
    const std::map<std::string, std::string> expected{{"photo.jpeg", "PHOTO.JPE"},
                                                      {"IMG_1234.JPEG", "IMG_1234.JPE"},
                                                      {"pic.jfif", "PIC.JFI"},
                                                      {"Pic.JPEG", "E2CVI9~1.JPE"}};
    for (const auto& [typed, dos_name] : expected) {
        dos::HostNames names;
        EXPECT_EQ(names.carry_words(std::vector<std::string>{typed}, is_name_word), dos_name) << typed;
        EXPECT_EQ(names.resolve(dos_name).path, typed);
    }
    // In one run a cut name belongs to the first name given it.
    dos::HostNames one_run;
    // photo.jpeg2 would also cut to PHOTO.JPE; the first name took it, so the second gets a hashed
    // form.
    EXPECT_EQ(one_run.carry_words(std::vector<std::string>{"photo.jpeg", "photo.jpeg2"}, is_name_word),
              "PHOTO.JPE LBBDP3~1.JPE");
    EXPECT_EQ(read_text(one_run.resolve("PHOTO.JPE").path), "photo");
}

TEST_F(PosixDosTest, FoldersThatCannotBeCarriedOrAreTooLongGetDriveLetters) {
    // A path of over 200 characters whose first folder holds blanks.
    std::string deep = "folder with blanks/" + std::string(100, 'x') + "/" + std::string(100, 'y');
    fs::create_directories(deep);
    write_text(deep + "/pic.gif", "deep");
    dos::HostNames names;
    auto tail =
        names.carry_words(std::vector<std::string>{"-n", deep + "/pic.gif", "folder with blanks"}, is_name_word);
    ASSERT_TRUE(tail.has_value());
    // The deep folder is handed out as drive D:, while the folder with blanks, given whole, gets a
    // short form.
    EXPECT_EQ(*tail, "-n D:\\pic.gif BI90KM~1");
    dos::HostName source = names.resolve("D:\\PIC.GIF");
    EXPECT_TRUE(source.exists);
    EXPECT_EQ(read_text(source.path), "deep");
    EXPECT_TRUE(fs::is_directory(names.resolve("BI90KM~1").path));
    // Only the letter handed out resolves; E: was never given.
    EXPECT_EQ(names.resolve("E:\\PIC.GIF").error, dos::Error::path_not_found);  // not handed out
}

TEST_F(PosixDosTest, TheTypedSpellingIsReadBeforeItsOtherCases) {
    write_text("rose.gif", "small");
    write_text("ROSE.GIF", "large");
    // Each run types one spelling; an 'r' spelling must make ROSE.GIF read the lower-case file,
    // and ROSE.GIF must read the upper-case one.
    for (const char* typed : {"rose.gif", "ROSE.GIF", "rose"}) {
        dos::HostNames names;
        names.carry_words(std::vector<std::string>{typed}, is_name_word);
        bool lower = typed[0] == 'r';
        EXPECT_EQ(read_text(names.resolve("ROSE.GIF").path), lower ? "small" : "large") << typed;
    }
}

TEST_F(PosixDosTest, OptionsWithCharactersNoDosKeyboardTypesAreRefused) {
    dos::HostNames names;
    // An option holding a character with no DOS form makes the whole tail refused, and refusal()
    // says why.
    EXPECT_FALSE(names.carry_words(std::vector<std::string>{"-p\xE2\x82\xAC", "pic.gif"}, is_name_word).has_value());
    EXPECT_NE(names.refusal().find("cannot type"), std::string::npos);
}

TEST_F(PosixDosTest, OutputPathTestOfNamingFindsAFolderInAnyCase) {
    fs::create_directory("Out");
    write_text("pic.gif", "GIF89a");
    // The tail names a source and an output folder typed in a case the disk does not have.
    dos::PosixDos host("pic.gif out\\");
    run::Run run(host);
    // Writes a NUL just past the tail's text before name_files reads it.
    host.command_tail().text[host.command_tail().length] = 0;
    converter::name_files(run);
    // The output folder is kept as typed, in upper case.
    EXPECT_EQ(run.names.output_path, "OUT\\");
    auto created = host.create(run.names.program);
    ASSERT_TRUE(created.ok());
    host.close(created.value);
    // The program lands in the existing Out folder, not in a new OUT.
    EXPECT_TRUE(fs::exists("Out/PIC.COM"));
    auto source = host.open(run.names.candidates.at(1), dos::OpenMode::read);  // PIC.GIF
    EXPECT_TRUE(source.ok());
}

TEST_F(PosixDosTest, AbsoluteHostPathCarriedInTheTailResolves) {
    fs::create_directories("Sub");
    write_text("Sub/pic.gif", "x");
    dos::HostNames names;
    auto tail = names.carry_words(std::vector<std::string>{folder_.string() + "/Sub/pic.gif"}, is_name_word);
    ASSERT_TRUE(tail.has_value());
    // The HostNames that carried the path move into the machine, so it resolves the tail's name
    // the same way.
    dos::PosixDos host(*tail, std::move(names));
    auto opened = host.open(dos::upper_dos_name(*tail), dos::OpenMode::read);
    ASSERT_TRUE(opened.ok()) << *tail;
    host.close(opened.value);
}

// Standard input or output of this test process replaced by a pipe.
class Redirected {
public:
    // Keeps a duplicate of the original descriptor, points fd at one end of a new pipe, and hands
    // the test the other end; if the pipe cannot be made, fd is left as it was and other_ stays
    // -1.
    explicit Redirected(int fd) : fd_(fd), saved_(::dup(fd)) {
        int ends[2];
        if (::pipe(ends) != 0) return;
        if (fd == STDIN_FILENO) {
            ::dup2(ends[0], fd);
            ::close(ends[0]);
            other_ = ends[1];
        } else {
            ::dup2(ends[1], fd);
            ::close(ends[1]);
            other_ = ends[0];
        }
    }
    // Puts the original descriptor back, then closes the saved copy and whatever pipe end the test
    // still holds.
    ~Redirected() {
        ::dup2(saved_, fd_);
        ::close(saved_);
        if (other_ >= 0) ::close(other_);
    }
    int other_end() const { return other_; }
    // Closing the writing end is what lets the reader see end of input.
    void close_other() {
        ::close(other_);
        other_ = -1;
    }

private:
    int fd_, saved_, other_ = -1;
};

TEST(PosixKeys, RedirectedInputGivesItsBytesThenEndOfInput) {
    Redirected input(STDIN_FILENO);
    dos::PosixDos machine("");
    // With the pipe empty and its writer still open, key_waiting answers false instead of
    // blocking.
    EXPECT_FALSE(machine.key_waiting());  // nothing written yet, writer still open
    ASSERT_EQ(::write(input.other_end(), "yN\n", 3), 3);
    input.close_other();
    EXPECT_TRUE(machine.key_waiting());
    // Each key word holds the character in its low byte and the keyboard scan code in its high
    // byte: 'y' is 0x79 with scan code 0x15, and the newline arrives as Enter, CR 0x0D with scan
    // code 0x1C.
    EXPECT_EQ(machine.read_key(), dos::KeyWord{0x1579});
    EXPECT_EQ(machine.read_key(), dos::KeyWord{0x314E});
    EXPECT_EQ(machine.read_key(), dos::KeyWord{0x1C0D});
    EXPECT_EQ(machine.read_key(), std::nullopt);
    // At end of input read_key gives nothing, yet key_waiting reports true.
    EXPECT_TRUE(machine.key_waiting());  // a wait for any key ends
}

// What the console writes for these characters, to a pipe or to a terminal.
std::string console_bytes(const std::vector<uint8_t>& characters, bool terminal) {
    int ends[2];
    if (terminal) {
        // For the terminal case, standard output goes to the pseudo-terminal's slave end and the
        // bytes are read from the master end.
        if (::openpty(&ends[0], &ends[1], nullptr, nullptr, nullptr) != 0) return "no terminal";
        termios plain;
        ::tcgetattr(ends[1], &plain);
        ::cfmakeraw(&plain);  // the terminal passes bytes as they are
        ::tcsetattr(ends[1], TCSANOW, &plain);
    } else if (::pipe(ends) != 0) {
        return "no pipe";
    }
    int saved = ::dup(STDOUT_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    {
        // The machine lives in its own block, so it is destroyed while standard output still
        // points at the pipe or terminal.
        dos::PosixDos machine("");
        for (uint8_t c : characters) machine.write_char(c);
    }
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    ::close(ends[1]);
    ::fcntl(ends[0], F_SETFL, O_NONBLOCK);
    char buffer[64];
    ssize_t n = ::read(ends[0], buffer, sizeof buffer);
    ::close(ends[0]);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

TEST(PosixConsole, WritesCodePage437AsUtf8AndDosLineEndsOnlyToATerminal) {
    const std::vector<uint8_t> text = {201, 'A', 7, '\r', '\n', 'B', '\r', 'C', '\r'};
    // A terminal gets the bell and CR LF as written; a pipe loses the bell, and CR LF becomes a
    // bare LF.
    EXPECT_EQ(console_bytes(text, true), "\u2554A\a\r\nB\rC\r");
    EXPECT_EQ(console_bytes(text, false), "\u2554A\nB\rC\r");  // a CR alone stays
}

TEST(PosixClock, CountsTicksSinceLocalMidnight) {
    dos::PosixDos machine("");
    std::time_t now = std::time(nullptr);
    std::tm local;
    localtime_r(&now, &local);
    // Seconds since local midnight, read just before the machine's tick count.
    double seconds = local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
    uint32_t ticks = machine.tick_count();
    // The tick rate is 1193180 / 65536, about 18.2 a second, so 86400 seconds give 1573040 ticks,
    // which is 0x1800B0.
    EXPECT_LE(ticks, 0x1800B0u);
    // 40 ticks is about 2.2 seconds of slack between reading the clock and the tick count.
    EXPECT_NEAR(ticks, seconds * 1193180.0 / 65536.0, 40.0);
}

TEST(PosixMemory, BlocksAreRealAndWritableToTheirEnd) {
    dos::PosixDos machine("");
    // The size counts 16-byte paragraphs: 4096 × 16 = 65536 bytes, so index 65535 is the last byte
    // of the block.
    uint8_t* block = machine.allocate(4096);
    ASSERT_NE(block, nullptr);
    block[0] = 1;
    block[65535] = 2;
    EXPECT_EQ(block[65535], 2);
    machine.release(block);
    EXPECT_TRUE(machine.resize_program_block(4096));
    // The query word comes back unchanged, its low byte zero.
    EXPECT_EQ(machine.multiplex(0x1600), 0x1600);  // no Windows
    EXPECT_EQ(machine.mouse_buttons(), 0);
}

}  // namespace
