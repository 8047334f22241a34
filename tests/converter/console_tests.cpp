// Console operations: number formats and the two keyboard operations.
#include "run/console.h"
#include "run_fixture.h"

namespace converter::testing {

using run::ask_yes_no;
using run::format_grouped;
using run::poll_key;
using run::print_char;
using run::print_decimal;
using run::print_line_end;
using run::print_text;
namespace {

struct GroupedCase {
    uint64_t value;
    const char* text;
};

class Grouped : public ::testing::TestWithParam<GroupedCase> {};

// 4,294,967,301 lies just past the 32-bit range, so the digits must be taken from all 64 bits for
// this case to pass.
TEST_P(Grouped, PutsACommaBeforeEveryThirdDigit) { EXPECT_EQ(format_grouped(GetParam().value), GetParam().text); }

INSTANTIATE_TEST_SUITE_P(Values, Grouped,
                         ::testing::Values(GroupedCase{0, "0"}, GroupedCase{7, "7"}, GroupedCase{999, "999"},
                                           GroupedCase{1000, "1,000"}, GroupedCase{50700, "50,700"},
                                           GroupedCase{65250, "65,250"}, GroupedCase{100000, "100,000"},
                                           GroupedCase{1234567, "1,234,567"}, GroupedCase{999999999, "999,999,999"},
                                           GroupedCase{1000000000, "1,000,000,000"},
                                           GroupedCase{4294967295u, "4,294,967,295"},
                                           GroupedCase{4294967301u, "4,294,967,301"},
                                           GroupedCase{UINT64_MAX, "18,446,744,073,709,551,615"}));

struct DecimalCase {
    uint16_t value;
    const char* text;
};

class Decimal : public ::testing::TestWithParam<DecimalCase> {};

// Unlike format_grouped, print_decimal writes plain digits, so 1000 prints as "1000".
TEST_P(Decimal, PrintsPlainDigits) {
    dos::FakeDos machine;
    print_decimal(machine, GetParam().value);
    EXPECT_EQ(machine.console(), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Values, Decimal,
                         ::testing::Values(DecimalCase{0, "0"}, DecimalCase{9, "9"}, DecimalCase{10, "10"},
                                           DecimalCase{320, "320"}, DecimalCase{1000, "1000"},
                                           DecimalCase{65535, "65535"}));

// The NUL stops print_text, so "cd" never reaches the console. print_char writes byte 254
// unchanged.
TEST(ConsoleText, StopsAtNulAndEndsLinesWithCrLf) {
    dos::FakeDos machine;
    print_text(machine, std::string_view("ab\0cd", 5));
    print_line_end(machine);
    print_char(machine, 254);
    EXPECT_EQ(machine.console(), "ab\r\n\xFE");
}

// poll_key reports false on an empty queue, and it removes the key it finds.
TEST(PollKey, TakesTheWaitingKeyAndNeverWaits) {
    dos::FakeDos machine;
    EXPECT_FALSE(poll_key(machine));
    machine.queue_keys("a");
    EXPECT_TRUE(poll_key(machine));
    EXPECT_EQ(machine.keys_left(), 0u);
}

struct AnswerCase {
    const char* keys;
    bool yes;
    std::size_t keys_left;
};

class AskYesNo : public RunFixture, public ::testing::WithParamInterface<AnswerCase> {};

// ends_or_returns is true when ask_yes_no returned and false when the run ended. Keys other than y
// and n are read and skipped, and reading stops at the answer: "x n y" stops at n and leaves " y",
// two keys. An empty queue ends the run like n does.
TEST_P(AskYesNo, WaitsForYOrN) {
    machine.queue_keys(GetParam().keys);
    bool returned = ends_or_returns([&] { ask_yes_no(run); });
    EXPECT_EQ(returned, GetParam().yes);
    EXPECT_EQ(machine.keys_left(), GetParam().keys_left);
    if (GetParam().yes) {
        EXPECT_EQ(console(), "");
    } else {
        EXPECT_EQ(exit_code, run::failure_exit_code);
        EXPECT_EQ(console(), "\r\nAborted at user request\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, AskYesNo,
                         ::testing::Values(AnswerCase{"y", true, 0}, AnswerCase{"Y", true, 0},
                                           AnswerCase{"n", false, 0}, AnswerCase{"N", false, 0},
                                           AnswerCase{"\r\x1bqY", true, 0}, AnswerCase{"x n y", false, 2},
                                           AnswerCase{"yn", true, 1}, AnswerCase{"", false, 0},  // end of input
                                           AnswerCase{"\r\r", false, 0}));                       // then end of input

TEST_F(RunFixture, AskYesNoTakesScanCodeKeysByTheirCharacter) {
    // ask_yes_no goes by the character byte, 79h, and not by the scan code, so this key counts as
    // yes.
    machine.queue_key(0x1579);  // Y key: scan code 15h, "y"
    EXPECT_TRUE(ends_or_returns([&] { ask_yes_no(run); }));
}

}  // namespace
}  // namespace converter::testing
