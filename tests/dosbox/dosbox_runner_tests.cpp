// The DOSBox runner on programs whose screen is known exactly: PAINT.COM
// (tests/dosbox/paint.asm) and ECHOKEYS.COM (tests/dosbox/echokeys.asm).
#include "tests/dosbox/dosbox_runner.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dosbox {
extern const unsigned char dosbox_paint_image[];
extern const std::size_t dosbox_paint_image_size;
extern const unsigned char dosbox_echokeys_image[];
extern const std::size_t dosbox_echokeys_image_size;
}  // namespace dosbox

namespace {

using dosbox::DosFile;
using dosbox::ScreenDump;
using dosbox::Step;

DosFile paint_program() {
    return {"PAINT.COM", {dosbox::dosbox_paint_image, dosbox::dosbox_paint_image + dosbox::dosbox_paint_image_size}};
}
DosFile echokeys_program() {
    return {"ECHOKEYS.COM",
            {dosbox::dosbox_echokeys_image, dosbox::dosbox_echokeys_image + dosbox::dosbox_echokeys_image_size}};
}
DosFile text_file(const std::string& name, const std::string& text) { return {name, {text.begin(), text.end()}}; }

// What PAINT.COM leaves: these pixels on a cleared mode 13h screen, these DAC
// entries over the mode's default palette, border colour 5.
struct Pixel {
    std::size_t offset;
    std::uint8_t colour;
};
constexpr Pixel painted_pixels[] = {{0, 1}, {319, 2}, {320 * 100 + 160, 200}, {63999, 255}};
struct DacEntry {
    std::size_t index;
    std::uint8_t red, green, blue;
};
constexpr DacEntry painted_dac[] = {{0, 1, 2, 3}, {1, 63, 0, 0}, {200, 10, 20, 30}, {255, 63, 63, 63}};
// Entries PAINT.COM leaves alone keep the video BIOS's default palette.
constexpr DacEntry default_dac[] = {{2, 0, 42, 0}, {15, 63, 63, 63}, {16, 0, 0, 0}};
constexpr std::uint8_t painted_border = 5;

std::vector<std::uint8_t> painted_video() {
    std::vector<std::uint8_t> video(dosbox::video_size, 0);
    for (const Pixel& pixel : painted_pixels) video[pixel.offset] = pixel.colour;
    return video;
}

void expect_dac(const ScreenDump& dump, const DacEntry& entry) {
    SCOPED_TRACE("DAC entry " + std::to_string(entry.index));
    EXPECT_EQ(dump.dac[entry.index * 3], entry.red);
    EXPECT_EQ(dump.dac[entry.index * 3 + 1], entry.green);
    EXPECT_EQ(dump.dac[entry.index * 3 + 2], entry.blue);
}

void expect_painted_screen(const ScreenDump& dump) {
    EXPECT_EQ(dump.video_mode, 0x13);
    EXPECT_EQ(dump.border_colour, painted_border);
    EXPECT_TRUE(dump.video == painted_video()) << "video memory differs from the painted pixels";
    for (const DacEntry& entry : painted_dac) expect_dac(dump, entry);
    for (const DacEntry& entry : default_dac) expect_dac(dump, entry);
}

class DosboxRunner : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dosbox::dosbox_available())
            << "DOSBox is not installed; scripts/test installs the Debian package dosbox";
    }
};

TEST_F(DosboxRunner, DumpShowsExactlyWhatTheProgramPainted) {
    const auto result = dosbox::run_session({paint_program()}, {{"PAINT.COM"}});
    ASSERT_TRUE(result.completed) << result.failure;
    ASSERT_EQ(result.dumps.size(), 1u);
    expect_painted_screen(result.dumps[0]);
    EXPECT_EQ(result.dumps[0].console, "PAINT done\r\n");
    EXPECT_EQ(result.dumps[0].exit_code, 0);
    RecordProperty("dosbox_seconds", std::to_string(result.seconds));
    std::printf("One DOSBox session with one step took %.2f s\n", result.seconds);
}

TEST_F(DosboxRunner, KeysFileFeedsDosKeyInputAndExitCodeComesBack) {
    const auto result =
        dosbox::run_session({echokeys_program(), text_file("KEYS.TXT", "Key-9\r")}, {{"ECHOKEYS.COM < KEYS.TXT"}});
    ASSERT_TRUE(result.completed) << result.failure;
    ASSERT_EQ(result.dumps.size(), 1u);
    EXPECT_EQ(result.dumps[0].console, "Key-9\r");
    EXPECT_EQ(result.dumps[0].exit_code, 6);  // five characters and the CR
    EXPECT_EQ(result.dumps[0].video_mode, 0x03);
}

// Several steps in one session: text_mode_after gives the next step a fresh
// text screen, or hands the painted screen on untouched.
TEST_F(DosboxRunner, StepsShareOneSessionAndHandTheScreenOnWhenAsked) {
    Step paint_then_text{"PAINT.COM"};
    Step paint_and_keep{"PAINT.COM"};
    paint_and_keep.text_mode_after = false;
    const auto result = dosbox::run_session(
        {paint_program(), echokeys_program(), text_file("KEYS.TXT", "x\r")},
        {paint_then_text, {"ECHOKEYS.COM < KEYS.TXT"}, paint_and_keep, {"ECHOKEYS.COM < KEYS.TXT"}});
    ASSERT_TRUE(result.completed) << result.failure;
    ASSERT_EQ(result.dumps.size(), 4u);
    {
        SCOPED_TRACE("first paint");
        expect_painted_screen(result.dumps[0]);
    }
    EXPECT_EQ(result.dumps[1].video_mode, 0x03) << "the first dump did not reset text mode";
    EXPECT_EQ(result.dumps[1].exit_code, 2);
    {
        SCOPED_TRACE("second paint");
        expect_painted_screen(result.dumps[2]);
    }
    {
        SCOPED_TRACE("screen handed on to a program that does not touch it");
        expect_painted_screen(result.dumps[3]);
        EXPECT_EQ(result.dumps[3].console, "x\r");
    }
    std::printf("One DOSBox session with four steps took %.2f s\n", result.seconds);
}

TEST_F(DosboxRunner, ProgramThatNeverEndsIsKilledAtTheTimeLimit) {
    const DosFile endless{"ENDLESS.COM", {0xEB, 0xFE}};  // jmp $
    dosbox::SessionOptions options;
    options.time_limit = std::chrono::milliseconds(3000);
    const auto result = dosbox::run_session({endless, paint_program()}, {{"PAINT.COM"}, {"ENDLESS.COM"}}, options);
    EXPECT_FALSE(result.completed);
    EXPECT_NE(result.failure.find("did not end within 3000 ms"), std::string::npos) << result.failure;
    EXPECT_NE(result.failure.find("1 of 2 steps"), std::string::npos) << result.failure;
    EXPECT_NE(result.failure.find("ENDLESS.COM"), std::string::npos) << result.failure;
    ASSERT_EQ(result.dumps.size(), 1u);  // what ran before the hang is still returned
    expect_painted_screen(result.dumps[0]);
    EXPECT_LT(result.seconds, 30.0) << "DOSBox was not stopped at the time limit";
}

// Arguments the runner refuses before starting DOSBox.
TEST(DosboxRunnerArguments, RefusesNamesAndCommandLinesDosCannotTake) {
    struct Case {
        const char* what;
        std::vector<DosFile> files;
        std::vector<Step> steps;
        const char* said;
    };
    const Case cases[] = {
        {"no steps", {}, {}, "no steps"},
        {"long base name", {{"PICTURE12.COM", {}}}, {{"X"}}, "not a DOS 8.3 file name"},
        {"long extension", {{"PIC.COMX", {}}}, {{"X"}}, "not a DOS 8.3 file name"},
        {"empty extension", {{"PIC.", {}}}, {{"X"}}, "not a DOS 8.3 file name"},
        {"blank in name", {{"MY PIC.COM", {}}}, {{"X"}}, "character DOS file names cannot"},
        {"device name", {{"nul.txt", {}}}, {{"X"}}, "DOS device name"},
        {"dump program", {{"vgadump.com", {}}}, {{"X"}}, "runner uses itself"},
        {"dump file", {{"DUMP001.BIN", {}}}, {{"X"}}, "runner uses itself"},
        {"console file", {{"OUT001.TXT", {}}}, {{"X"}}, "runner uses itself"},
        {"same name twice", {{"A.COM", {}}, {"a.com", {}}}, {{"X"}}, "given twice"},
        {"empty command", {}, {{""}}, "empty command line"},
        {"output redirected twice", {}, {{"A.COM > B.TXT"}}, "redirects its output itself"},
        {"line break", {}, {{"A.COM\nB.COM"}}, "line break"},
        {"over-long command", {}, {{std::string(101, 'A')}}, "longer than 100"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto result = dosbox::run_session(c.files, c.steps);
        EXPECT_FALSE(result.completed);
        EXPECT_NE(result.failure.find("not started"), std::string::npos) << result.failure;
        EXPECT_NE(result.failure.find(c.said), std::string::npos) << result.failure;
    }
}

}  // namespace
