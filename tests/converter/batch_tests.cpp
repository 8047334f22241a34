// Wildcard batch runs on the fake DOS: the shell command line built from the
// command tail, the refusals, COMSPEC, the EXEC failure, the video mode put
// back after the shell, and the closing bell.
#include <string>

#include "run_fixture.h"
#include "converter/batch.h"

namespace converter::testing {
namespace {

// This is both the COMSPEC value and the path the fake child is registered under, so an EXEC of
// COMSPEC reaches the child handler.
constexpr char shell[] = "C:\\COMMAND.COM";

struct BatchEnd {
    int exit_code;
    std::string console;     // after the banner line
    std::string shell_tail;  // what the shell received, with its CR
    bool shell_ran;
};

// Runs the converter with the given tail and a shell child that only records the command tail it
// receives and returns 0.
BatchEnd run_batch_on(dos::FakeDos& machine, std::string_view tail) {
    machine.set_command_tail(tail);
    std::string received;
    machine.set_child(shell, [&](dos::FakeDos&, std::string_view, const dos::CommandTail& t) {
        // length + 1 also takes the CR that ends a DOS command tail, so the expected shell lines
        // are compared with their CR added.
        received.assign(reinterpret_cast<const char*>(t.text.data()), t.length + 1u);
        return uint8_t{0};
    });
    int code = run_converter(machine);
    std::string console = machine.console();
    // The search for CR LF starts at position 2, and only the text after that line end is kept,
    // which drops the banner. shell_ran is true once any EXEC has happened.
    return {code, console.substr(console.find("\r\n", 2) + 2), received, !machine.executed().empty()};
}

struct LineCase {
    const char* tail;
    const char* shell_line;  // without its CR
};

class ShellLine : public ::testing::TestWithParam<LineCase> {};

// The tail becomes one FOR loop: the mask goes inside the parentheses followed by a blank, option
// words go before %N and the rest goes after it. For example, "-pABC -n *.GIF" gives "/C FOR %N IN
// (*.GIF ) DO MOXLAR -pABC -n %N ".
TEST_P(ShellLine, IsTheForLoopOfTheTail) {
    dos::FakeDos machine;
    machine.set_environment("COMSPEC", shell);
    machine.add_file(shell, "shell");
    BatchEnd end = run_batch_on(machine, GetParam().tail);
    EXPECT_EQ(end.shell_tail, std::string(GetParam().shell_line) + "\r");
    ASSERT_EQ(machine.executed().size(), 1u);
    EXPECT_EQ(machine.executed()[0].program, shell);
    EXPECT_EQ(end.console, "\a");  // the bell once the shell returned
    EXPECT_EQ(end.exit_code, 0);
    // The child sets no mode here, so the converter must not set one either.
    EXPECT_TRUE(machine.video_modes_set().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Tails, ShellLine,
    ::testing::Values(LineCase{"*.GIF", "/C FOR %N IN (*.GIF ) DO MOXLAR %N "},
                      // Option words keep a blank between them: a password ends there.
                      LineCase{"-d -o *.GIF D:\\OUT", "/C FOR %N IN (*.GIF ) DO MOXLAR -d -o %N D:\\OUT"},
                      LineCase{"-pABC -n *.GIF", "/C FOR %N IN (*.GIF ) DO MOXLAR -pABC -n %N "},
                      LineCase{"-x5 C:\\PICS\\*.GIF", "/C FOR %N IN (C:\\PICS\\*.GIF ) DO MOXLAR -x5 %N "},
                      LineCase{"PIC?.GIF D:\\OUT\\", "/C FOR %N IN (PIC?.GIF ) DO MOXLAR %N D:\\OUT\\"},
                      // Options after the mask land behind %N, as the output path.
                      LineCase{"  *.gif   -d  ", "/C FOR %N IN (*.gif ) DO MOXLAR %N -d "},
                      LineCase{"/d *.GIF", "/C FOR %N IN (*.GIF ) DO MOXLAR /d %N "},
                      // The areas filled to the last place.
                      LineCase{"-nmozk -ppassword1234567 -t1234 A23456789012345678901234567?.GIF "
                               "B2345678901234567890123456789012",
                               "/C FOR %N IN (A23456789012345678901234567?.GIF) DO MOXLAR "
                               "-nmozk -ppassword1234567 -t1234 %N B2345678901234567890123456789012"}));

struct RefusalCase {
    const char* tail;
    int exit_code;
    std::string last_line;
};

class Refusal : public ::testing::TestWithParam<RefusalCase> {};

// Each refusal ends before EXEC, and the last console line carries its message; error messages end
// in a bell.
TEST_P(Refusal, EndsBeforeTheShellRuns) {
    dos::FakeDos machine;
    machine.set_environment("COMSPEC", shell);
    machine.add_file(shell, "shell");
    BatchEnd end = run_batch_on(machine, GetParam().tail);
    EXPECT_FALSE(end.shell_ran);
    EXPECT_EQ(end.exit_code, GetParam().exit_code);
    ASSERT_GE(end.console.size(), 2u);
    // Searching back from size - 3 skips the CR LF that ends the last line, so start lands after
    // the line end before it. When there is only one line, npos gives 0.
    std::size_t start = end.console.rfind("\r\n", end.console.size() - 3);
    start = start == std::string::npos ? 0 : start + 2;
    EXPECT_EQ(end.console.substr(start), GetParam().last_line + "\r\n");
}

// The help ends with this line: 77 copies of one byte between two others, 79 characters in all.
const std::string help_bottom = "\xC8" + std::string(77, '\xCD') + "\xBC";

// Each area holds at most 32 characters: the refused mask is 33, the refused options are 35 and
// the refused output path is 33. A '*' in an option or in the output path is refused with code 1.
// A '?' outside the mask shows the help and ends with code 0.
INSTANTIATE_TEST_SUITE_P(Tails, Refusal,
                         ::testing::Values(RefusalCase{"-d* *.gif", 1, "Sorry, '*' is an illegal option\a"},
                                           RefusalCase{"*.gif out*", 1, "Sorry, '*' is an illegal option\a"},
                                           RefusalCase{"-? *.gif", 0, help_bottom},
                                           RefusalCase{"-d -?", 0, help_bottom},
                                           RefusalCase{"*.gif out?", 0, help_bottom},
                                           RefusalCase{"-p*", 1, "Sorry, '*' is an illegal option\a"},
                                           RefusalCase{"-d? ", 0, help_bottom},
                                           RefusalCase{"A234567890123456789012345678?.GIF", 1,
                                                       "Sorry, the file mask is longer than 32 characters\a"},
                                           // A 33rd character would meet the "%N" behind the area.
                                           RefusalCase{"-nmozk -ppassword1234567890 -t12345 *.GIF", 1,
                                                       "Sorry, the options are longer than 32 characters\a"},
                                           RefusalCase{"*.GIF B23456789012345678901234567890123", 1,
                                                       "Sorry, the output path is longer than 32 characters\a"}));

// Without COMSPEC there is no shell to run, so the converter prints the fatal message and ends
// with 1 before any EXEC.
TEST(Batch, WithoutComspecEndsWithItsMessage) {
    dos::FakeDos machine;
    BatchEnd end = run_batch_on(machine, "*.gif");
    EXPECT_EQ(end.console, "Fatal error. Cannot find COMSPEC in environment\a\r\n");
    EXPECT_EQ(end.exit_code, 1);
}

// The EXEC fails, and its DOS error code is printed in decimal in front of the message.
TEST(Batch, ShellThatCannotRunPrintsTheDosErrorCode) {
    dos::FakeDos machine;
    machine.set_environment("COMSPEC", shell);  // no such file: DOS error 2
    BatchEnd end = run_batch_on(machine, "*.gif");
    EXPECT_EQ(end.console, "2 Fatal EXEC error\r\n");
    EXPECT_EQ(end.exit_code, 1);
}

// The list records every mode set: 03h by the test, 13h by the child, and 03h again by the
// converter after the shell returned.
TEST(Batch, PutsBackTheVideoModeAChildChanged) {
    dos::FakeDos machine;
    machine.set_environment("COMSPEC", shell);
    machine.add_file(shell, "shell");
    machine.set_video_mode(0x03);
    machine.set_child(shell, [](dos::FakeDos& dos, std::string_view, const dos::CommandTail&) {
        dos.set_video_mode(0x13);  // a child run left the picture on
        return uint8_t{0};
    });
    machine.set_command_tail("*.gif");
    EXPECT_EQ(run_converter(machine), 0);
    EXPECT_EQ(machine.video_modes_set(), (std::vector<uint8_t>{0x03, 0x13, 0x03}));
    EXPECT_EQ(machine.video_mode(), 0x03);
    EXPECT_EQ(machine.console().back(), '\a');
}

// The shell's return code 3 becomes the converter's exit code, and the bell is still the last
// character printed.
TEST(Batch, EndsWithTheShellsCodeAfterTheBell) {
    dos::FakeDos machine;
    machine.set_environment("COMSPEC", shell);
    machine.add_file(shell, "shell");
    machine.set_child(shell, [](dos::FakeDos&, std::string_view, const dos::CommandTail&) { return uint8_t{3}; });
    machine.set_command_tail("*.gif");
    EXPECT_EQ(run_converter(machine), 3);
    EXPECT_EQ(machine.console().back(), '\a');
}

}  // namespace
}  // namespace converter::testing
