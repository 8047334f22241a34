// Option letters, groups, numbers, crops and passwords.
#include <functional>

#include "run_fixture.h"

namespace converter::testing {

using run::RunSettings;
namespace {

using Check = std::function<void(const RunSettings&)>;

// The command tail as typed after the program name; most cases end with the name "pic", so the
// parse can hand over to file naming.
struct SettingCase {
    const char* tail;
    Check check;
};

// Google Test builds a fresh fixture for each SettingCase, so settings left by one tail never
// reach the next.
class OptionSettings : public RunFixture, public ::testing::WithParamInterface<SettingCase> {};

// A tail that ends the run, by a refusal or the help screen, fails here and prints the console, so
// each check only ever sees settings from a parse that reached naming.
TEST_P(OptionSettings, ParseSetsExactlyThis) {
    ASSERT_TRUE(parse(GetParam().tail)) << console();
    GetParam().check(run.settings);
}

// Every field of a start-value RunSettings except the ones a case names.
RunSettings defaults() { return RunSettings{}; }

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Letters, OptionSettings,
    ::testing::Values(
        SettingCase{"pic", [](const RunSettings& s) {
                        // With no option letters, the blend period and line width come out as 321
                        // and 32 and the blend flag as in a start-value RunSettings; the -x, -y
                        // and -w cases below move away from these.
                        RunSettings d = defaults();
                        EXPECT_EQ(s.blend_flag, d.blend_flag);
                        EXPECT_EQ(s.blend_period, 321);
                        EXPECT_EQ(s.line_width, 32);
                        EXPECT_FALSE(s.display || s.no_mlt || s.mono || s.uuencode);
                    }},
        SettingCase{"-nmo pic", [](const RunSettings& s) { EXPECT_TRUE(s.no_mlt && s.mono && s.no_border); }},
        SettingCase{"-D pic", [](const RunSettings& s) { EXPECT_TRUE(s.display); EXPECT_EQ(s.display_ticks, 0); }},
        SettingCase{"/d pic", [](const RunSettings& s) { EXPECT_TRUE(s.display); EXPECT_EQ(s.display_ticks, 0); }},
        SettingCase{"-d0 pic", [](const RunSettings& s) { EXPECT_TRUE(s.display); EXPECT_EQ(s.display_ticks, 0); }},
        SettingCase{"-d50f pic", [](const RunSettings& s) {
                        // An "f" in the same group as the number turns the caption on as well.
                        EXPECT_TRUE(s.display && s.caption);
                        // The number after d is stored doubled, 50 × 2 = 100, in 16 bits, so
                        // -d40000 gives 80000 − 65536 = 14464.
                        EXPECT_EQ(s.display_ticks, 100);
                    }},
        SettingCase{"-d40000 pic", [](const RunSettings& s) { EXPECT_EQ(s.display_ticks, 80000 % 65536); }},
        SettingCase{"-d-o pic", [](const RunSettings& s) { EXPECT_TRUE(s.display && s.no_border); }},
        SettingCase{"-f pic", [](const RunSettings& s) { EXPECT_TRUE(s.display && s.caption); }},
        SettingCase{"-x pic", [](const RunSettings& s) {
                        // -x alone sets the flag with tolerance 0 and drops the period from 321 to
                        // 320.
                        EXPECT_EQ(s.blend_flag, 1);
                        EXPECT_EQ(s.blend_tolerance, 0);
                        EXPECT_EQ(s.blend_period, 320);
                    }},
        SettingCase{"-y300 pic", [](const RunSettings& s) {
                        // -y sets the flag too but leaves the period at 321; its number is kept in
                        // one byte, so 300 − 256 = 44, and 65537 gives 1.
                        EXPECT_EQ(s.blend_flag, 1);
                        EXPECT_EQ(s.blend_tolerance, 44);
                        EXPECT_EQ(s.blend_period, 321);
                    }},
        SettingCase{"-y65537 pic", [](const RunSettings& s) { EXPECT_EQ(s.blend_tolerance, 1); }},
        SettingCase{"-x5 -y7 pic", [](const RunSettings& s) {
                        // -x supplies the period and -y the tolerance, so both take effect side by
                        // side.
                        EXPECT_EQ(s.blend_tolerance, 7);
                        EXPECT_EQ(s.blend_period, 320);
                    }},
        SettingCase{"-i pic", [](const RunSettings& s) { EXPECT_EQ(s.info_only, 1); }},
        SettingCase{"-$% pic", [](const RunSettings& s) { EXPECT_TRUE(s.keep_temp_files && s.no_mark); }},
        SettingCase{"-zw pic", [](const RunSettings& s) {
                        // Two letters in one group: "w" widens the line from 32 to 36 and "z"
                        // drops the instructions.
                        EXPECT_TRUE(s.no_instructions);
                        EXPECT_EQ(s.line_width, 36);
                    }},
        SettingCase{"-r pic", [](const RunSettings& s) { EXPECT_TRUE(s.resize_only); }},
        SettingCase{"-j pic", [](const RunSettings& s) { EXPECT_TRUE(s.jpeg_source && !s.jpeg_to_gif_only); }},
        SettingCase{"-G pic", [](const RunSettings& s) { EXPECT_TRUE(s.jpeg_source && s.jpeg_to_gif_only); }},
        SettingCase{"-kc pic", [](const RunSettings& s) { EXPECT_TRUE(s.kill_gif && s.delete_com); }},
        SettingCase{"-q pic", [](const RunSettings& s) {
                        // One -q adds one entry to the quantize list, with the letter 'b'.
                        EXPECT_EQ(s.quantize_count, 1);
                        EXPECT_EQ(s.quantize_letters[0], 'b');
                    }},
        SettingCase{"-q -Q pic", [](const RunSettings& s) {
                        // A second request raises the count to 2, and after -Q both stored letters
                        // read 'c', including the entry the earlier -q made.
                        EXPECT_EQ(s.quantize_count, 2);
                        EXPECT_EQ(s.quantize_letters[0], 'c');
                        EXPECT_EQ(s.quantize_letters[1], 'c');
                    }},
        SettingCase{"-u -d pic", [](const RunSettings& s) { EXPECT_TRUE(s.uuencode && !s.display); }},
        // A control character ends the group, and what follows is no option.
        SettingCase{"-n\x01-m pic", [](const RunSettings& s) { EXPECT_TRUE(s.no_mlt && !s.mono); }}));
// clang-format on

TEST_F(RunFixture, ConsumedOptionsAreBlankedAndTheNamesStay) {
    // Each option and the space behind it become blanks in place, and the names stay where they
    // were: "-nm -d5 -pX " is 12 characters, hence 12 spaces before "pic.gif out".
    ASSERT_TRUE(parse("-nm -d5 -pX pic.gif out"));
    std::string left(machine.command_tail().view());
    EXPECT_EQ(left, std::string(12, ' ') + "pic.gif out");
}

TEST_F(RunFixture, UuencodeEndsTheParseAtOnce) {
    // Only "-u" is blanked, so the "d" behind it is never read as display and stays in the tail
    // together with "pic".
    ASSERT_TRUE(parse("-ud pic"));
    EXPECT_TRUE(run.settings.uuencode);
    EXPECT_FALSE(run.settings.display);
    EXPECT_EQ(std::string(machine.command_tail().view()), "  d pic");
}

TEST_F(RunFixture, QuantizingIsIgnoredOnTheRerun) {
    // Marks the second pass; on it -q neither counts nor writes a letter, so the list keeps count
    // 0 and its start letter 'a'.
    run.rerun = true;
    ASSERT_TRUE(parse("-q pic"));
    EXPECT_EQ(run.settings.quantize_count, 0);
    EXPECT_EQ(run.settings.quantize_letters[0], 'a');
}

// --- Crops --------------------------------------------------------------------

struct CropCase {
    // Offsets are in bytes of 320-byte rows, so -t10 crops 10 × 320 = 3200.
    const char* tail;
    // The picture length is 64000 minus both offsets. The mark start is 57344 less the bottom
    // offset, never below 0. The feed end is 64000 less the bottom offset. For -t10 -b5 that gives
    // 64000 − 3200 − 1600 = 59200, 57344 − 1600 = 55744 and 62400; for -b185, 57344 − 59200 would
    // be negative, so the mark start is 0.
    uint16_t top_offset, bottom_offset, picture_length, mark_start, feed_end;
};

class Crops : public RunFixture, public ::testing::WithParamInterface<CropCase> {};

TEST_P(Crops, SetTheSettingsAndTheStubFields) {
    const CropCase& c = GetParam();
    ASSERT_TRUE(parse(c.tail)) << console();
    EXPECT_EQ(run.settings.top_crop_offset, c.top_offset);
    EXPECT_EQ(run.settings.bottom_crop_offset, c.bottom_offset);
    // The top offset also goes into the stub as its picture offset, and the visible length as its
    // picture length, both read as little-endian words.
    EXPECT_EQ(stub_word(viewer::picture_offset_field), c.top_offset);
    EXPECT_EQ(stub_word(viewer::picture_length_field), c.picture_length);
    EXPECT_EQ(run.settings.mark_start_position, c.mark_start);
    EXPECT_EQ(run.settings.feed_end_position, c.feed_end);
}

// A row count is taken modulo 65536, so 65546 acts as 10. A later nonzero count replaces an
// earlier one, while 0 or a missing number leaves the offset as it was.
INSTANTIATE_TEST_SUITE_P(
    TopAndBottom, Crops,
    ::testing::Values(CropCase{"pic", 0, 0, 64000, 57344, 64000}, CropCase{"-t10 pic", 3200, 0, 60800, 57344, 64000},
                      CropCase{"-t0 pic", 0, 0, 64000, 57344, 64000}, CropCase{"-t pic", 0, 0, 64000, 57344, 64000},
                      CropCase{"-b0 pic", 0, 0, 64000, 57344, 64000}, CropCase{"-b pic", 0, 0, 64000, 57344, 64000},
                      CropCase{"-b20 pic", 0, 6400, 57600, 50944, 57600},
                      CropCase{"-t10 -b5 pic", 3200, 1600, 59200, 55744, 62400},
                      CropCase{"-b5t10 pic", 3200, 1600, 59200, 55744, 62400},
                      CropCase{"-t65546 pic", 3200, 0, 60800, 57344, 64000},    // 16-bit number: 10
                      CropCase{"-t10 -t20 pic", 6400, 0, 57600, 57344, 64000},  // the last one counts
                      CropCase{"-b185 pic", 0, 59200, 4800, 0, 4800},           // mark from the first pixel
                      CropCase{"-t100 -b99 pic", 32000, 31680, 320, 25664, 32320},
                      CropCase{"-t199 pic", 63680, 0, 320, 57344, 64000},  // the deepest crops alone
                      CropCase{"-b199 pic", 0, 63680, 320, 0, 320},
                      CropCase{"-b20 -b0 pic", 0, 6400, 57600, 50944, 57600}));  // -b0 changes nothing

TEST_F(RunFixture, CropsThatLeaveNoRowAreRefused) {
    // The first four crop 200 rows or more in all (200, 200, 100 + 100, 199 + 1), leaving none of
    // the 200; -b2048 is refused as well.
    for (const char* tail : {"-t200 pic", "-b200 pic", "-t100 -b100 pic", "-b199 -t1 pic", "-b2048 pic"}) {
        // One fixture serves the whole loop, so the settings and exit code are reset before each
        // tail, keeping one refusal from masking the next.
        run.settings = RunSettings{};
        exit_code.reset();
        EXPECT_FALSE(parse(tail)) << tail;
        EXPECT_EQ(exit_code, run::failure_exit_code) << tail;
        EXPECT_EQ(console(), "Sorry, invalid option\a\r\n") << tail;
    }
}

TEST_F(RunFixture, CropNumberRunningIntoTheEndShowsTheHelpScreen) {
    // No file name follows "-t5", and the run shows the help screen with exit code 0 instead of
    // refusing the option.
    EXPECT_FALSE(parse("-n -t5"));
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(console().substr(0, help_screen_top_line().size()), help_screen_top_line());
}

// --- Passwords --------------------------------------------------------------------

struct PasswordCase {
    const char* tail;
    std::string field;  // stored bytes up to and including the NUL
};

class Passwords : public RunFixture, public ::testing::WithParamInterface<PasswordCase> {};

TEST_P(Passwords, AreStoredWithCaseThenCrAndNul) {
    ASSERT_TRUE(parse(GetParam().tail)) << console();
    // Reads exactly the expected length, so the CR and NUL behind the text are checked as well.
    EXPECT_EQ(stub_text(viewer::password_field, GetParam().field.size()), GetParam().field);
}

// Case is kept. Dashes and slashes after -p belong to the password. An empty password stores only
// CR and NUL, 16 characters are accepted, and bytes above 7Fh pass unchanged.
INSTANTIATE_TEST_SUITE_P(Field, Passwords,
                         ::testing::Values(PasswordCase{"-pSecret pic", std::string("Secret\r\0", 8)},
                                           PasswordCase{"-PMiXeD pic", std::string("MiXeD\r\0", 7)},
                                           PasswordCase{"-p pic", std::string("\r\0", 2)},
                                           PasswordCase{"-p-a/b pic", std::string("-a/b\r\0", 6)},
                                           PasswordCase{"-np1234567890123456 pic",
                                                        std::string("1234567890123456\r\0", 18)},
                                           PasswordCase{"-p\xE4\xF6 pic", std::string("\xE4\xF6\r\0", 4)}));

TEST_F(RunFixture, NoPasswordLeavesTheFieldEmpty) {
    ASSERT_TRUE(parse("pic"));
    // Without -p the field's first byte stays 0, an empty string for the stub.
    EXPECT_EQ(run.program_head[viewer::password_field], 0);
}

struct RefusalCase {
    const char* tail;
    std::string console_start;
};

class Refusals : public RunFixture, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusals, EndTheRunWithTheirMessage) {
    EXPECT_FALSE(parse(GetParam().tail));
    // The help screen is an answer; every other end here is a refusal.
    bool help = GetParam().console_start == help_screen_top_line();
    // The help screen ends with exit code 0, every refusal with run::failure_exit_code.
    EXPECT_EQ(exit_code, help ? 0 : run::failure_exit_code);
    EXPECT_EQ(console().substr(0, GetParam().console_start.size()), GetParam().console_start);
}

// A 17-character password is refused. A control character or tab ends the password and swallows
// the name, leaving no source. Options with nothing after them show help. Unknown letters, "@",
// bytes above 7Fh, a lone "-" and "-q7" are refused as invalid.
INSTANTIATE_TEST_SUITE_P(
    Messages, Refusals,
    ::testing::Values(RefusalCase{"-p12345678901234567 pic", "Password longer than 16 characters\a\r\n"},
                      RefusalCase{"-pab\x01"
                                  "c pic",
                                  "No source file: Use -h for help\r\n"},
                      RefusalCase{"-pabc\tpic", "No source file: Use -h for help\r\n"},
                      RefusalCase{"-n -pabc", help_screen_top_line()},
                      RefusalCase{"-q7 x", "Sorry, invalid option\a\r\n"},
                      RefusalCase{"-v pic", "Sorry, invalid option\a\r\n"},
                      RefusalCase{"-n@ pic", "Sorry, invalid option\a\r\n"},
                      RefusalCase{"-n\xC4 pic", "Sorry, invalid option\a\r\n"},
                      RefusalCase{"-n -", "Sorry, invalid option\a\r\n"}, RefusalCase{"-h pic", help_screen_top_line()},
                      RefusalCase{"-\x1f pic", help_screen_top_line()},  // folds to "?"
                      RefusalCase{"-d -f", help_screen_top_line()}, RefusalCase{"-n -d", help_screen_top_line()}));

}  // namespace
}  // namespace converter::testing
