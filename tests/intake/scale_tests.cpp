// The fit-to-screen rule and point sampling of large pictures.
#include "run/exit.h"
#include "intake/intake.h"
#include "formats/raw_picture.h"
#include "intake_fixture.h"

namespace intake_test {
namespace {

// Lies outside pattern_pixel's range of 0 to 249, so a border pixel inside the picture area is
// caught.
constexpr uint8_t border = 0xFB;

struct FitCase {
    uint16_t width, height;
    uint16_t target_width, target_height;
    // Steps are in hundredths of a source pixel per target pixel, truncated. 640 wide to 320 gives
    // 200, and 1280 to 300 gives 426 (426.67 cut down).
    uint16_t column_step, row_step;
};
// Names each parameter case by its source size in the test output.
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class FitTable : public testing::TestWithParam<FitCase> {};

TEST_P(FitTable, TargetSizeAndSteps) {
    const auto& c = GetParam();
    auto target = intake::fit_to_screen(c.width, c.height);
    EXPECT_EQ(target.width, c.target_width);
    EXPECT_EQ(target.height, c.target_height);
    auto steps = intake::sample_steps({c.width, c.height}, target);
    EXPECT_EQ(steps.column, c.column_step);
    EXPECT_EQ(steps.row, c.row_step);
}

// Steps below 100 mean enlarging. 300 wide becomes 320, so 30,000 / 320 gives 93, and 201 high
// going to 178 gives 112.
INSTANTIATE_TEST_SUITE_P(Sources, FitTable,
                         testing::Values(FitCase{640, 480, 320, 200, 200, 240}, FitCase{1024, 768, 320, 200, 320, 384},
                                         FitCase{1280, 1024, 300, 200, 426, 512}, FitCase{400, 600, 160, 200, 250, 300},
                                         FitCase{330, 250, 320, 200, 103, 125}, FitCase{640, 400, 320, 166, 200, 240},
                                         FitCase{352, 240, 320, 181, 110, 132}, FitCase{660, 480, 320, 200, 206, 240},
                                         FitCase{321, 200, 320, 165, 100, 121}, FitCase{300, 201, 320, 178, 93, 112},
                                         // Past the rule's reach a side keeps one pixel.
                                         FitCase{65535, 1, 320, 1, 20479, 100}, FitCase{1, 65535, 1, 200, 100, 32767},
                                         FitCase{546, 65535, 1, 200, 54600, 32767},
                                         FitCase{65535, 65535, 240, 200, 27306, 32767}));

// Any side of zero gives a 0x0 target.
TEST(FitToScreen, SideOfZeroGivesNoPicture) {
    for (auto [width, height] : {std::pair<uint16_t, uint16_t>{0, 0}, {0, 500}, {500, 0}}) {
        auto target = intake::fit_to_screen(width, height);
        EXPECT_EQ(target.width, 0);
        EXPECT_EQ(target.height, 0);
    }
}

TEST(FitToScreen, NearlyFullSidesAreStretched) {
    // A width of 311 to 319 becomes 320, a height of 191 to 199 becomes 200.
    EXPECT_EQ(intake::fit_to_screen(311, 240).width, 320);  // A = 311
    EXPECT_EQ(intake::fit_to_screen(310, 240).width, 310);
    EXPECT_EQ(intake::fit_to_screen(1400, 1006).height, 200);  // B = 191
    EXPECT_EQ(intake::fit_to_screen(1400, 1000).height, 190);
}

class ScaleTest : public IntakeTest {
protected:
    ScaleTest() { run.picture.border_colour = border; }

    // Opens the raw file as decoding leaves it, then scales. The result is the exit code, or none
    // if the step returned.
    std::optional<uint8_t> scale(const std::vector<uint8_t>& raw) {
        open_raw(raw);
        return end_code([&] { intake::scale_picture(run); });
    }
};

struct SampleCase {
    uint16_t width, height;
    uint16_t target_width, target_height;
    uint32_t column_step, row_step;
};
void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class SampleTable : public ScaleTest, public testing::WithParamInterface<SampleCase> {};

TEST_P(SampleTable, SamplesAndFrames) {
    const auto& c = GetParam();
    ASSERT_EQ(scale(raw_file(c.width, c.height, 3)), std::nullopt) << dos.console();
    EXPECT_EQ(dos.console(), "Scaling image from " + std::to_string(c.width) + "x" + std::to_string(c.height) + " to " +
                                 std::to_string(c.target_width) + "x" + std::to_string(c.target_height) + "\r\n");
    // Work buffer A: the header block with the target size, the source size kept.
    const uint8_t* a = run.buffer_a;
    EXPECT_EQ(formats::le16(a, 2), c.width);
    EXPECT_EQ(formats::le16(a, 4), c.height);
    EXPECT_EQ(formats::le16(a, 12), c.target_width);
    EXPECT_EQ(formats::le16(a, 14), c.target_height);

    // Framing writes the 320x200 screen into the raw file at offset 784, right after the 16-byte
    // header and the 768-byte palette.
    ASSERT_EQ(end_code([&] { intake::frame_picture(run, true); }), std::nullopt) << dos.console();
    const auto& file = dos.file(raw_picture::file_name);
    // Offset 12 gets the target width, while offset 4 keeps the source height.
    EXPECT_EQ(word_at(file, 12), c.target_width);
    EXPECT_EQ(word_at(file, 4), c.height);
    // Pictures are centred across and aligned to the top: 160 wide gives a left edge of 80, with
    // rows from 0 down to target_height.
    const uint32_t left = (320u - c.target_width) / 2;
    int wrong = 0;
    for (uint32_t row = 0; row < 200; ++row)
        for (uint32_t column = 0; column < 320; ++column) {
            bool inside = row < c.target_height && column >= left && column < left + c.target_width;
            // Point sampling: target column c reads source column c x step / 100, so with step
            // 200, target column 5 reads column 10.
            uint8_t expected =
                inside ? pattern_pixel((column - left) * c.column_step / 100, row * c.row_step / 100) : border;
            // Reports only the first five wrong pixels, but counts all of them.
            if (file[784 + row * 320 + column] != expected && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << column << ", " << row << ")";
        }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Sources, SampleTable,
    testing::Values(SampleCase{640, 480, 320, 200, 200, 240}, SampleCase{640, 400, 320, 166, 200, 240},
                    SampleCase{400, 600, 160, 200, 250, 300}, SampleCase{321, 200, 320, 165, 100, 121},
                    SampleCase{300, 201, 320, 178, 93, 112}, SampleCase{1280, 1024, 300, 200, 426, 512},
                    SampleCase{65535, 2, 320, 1, 20479, 200}));

TEST_F(ScaleTest, SideOfZeroGivesABorderScreen) {
    ASSERT_EQ(scale(raw_file(500, 0, 3)), std::nullopt);
    EXPECT_EQ(dos.console(), "Scaling image from 500x0 to 0x0\r\n");
    ASSERT_EQ(end_code([&] { intake::frame_picture(run, true); }), std::nullopt);
    const auto& file = dos.file(raw_picture::file_name);
    // All 64,000 screen pixels after the header are border.
    EXPECT_EQ(std::count(file.begin() + 784, file.begin() + 64784, border), 64000);
}

TEST_F(ScaleTest, ShortRowEndsAtOnceWithCode255) {
    // keep_temp_files is off, so the raw file staying comes from the early end alone.
    run.settings.keep_temp_files = false;
    // Holds only 470 of the 480 rows of pixel bytes, so the read past them fails.
    ASSERT_EQ(scale(raw_file(640, 480, 3, 640 * 470)), 255);
    EXPECT_EQ(dos.console(), "Scaling image from 640x480 to 320x200\r\nError reading input file\r\n");
    EXPECT_TRUE(dos.exists(raw_picture::file_name)) << "no common exit: the raw file stays";
}

TEST_F(ScaleTest, SystemFailuresDuringSampling) {
    using Call = TestDos::Call;
    for (auto [call, message] : {std::pair<Call, const char*>{Call::seek, "Error setting pointer\r\n"},
                                 {Call::read, "Error reading input file\r\n"}}) {
        SCOPED_TRACE(message);
        dos.clear_console();
        // The third call of that kind fails. The seek entry is spent after the first pass, so only
        // the read fails in the second.
        dos.fail_call(call, 3, dos::Error::access_denied);
        EXPECT_EQ(scale(raw_file(640, 480, 3)), 255);
        EXPECT_EQ(dos.console(), std::string("Scaling image from 640x480 to 320x200\r\n") + message);
    }
}

TEST_F(ScaleTest, HeaderReadErrorPrintsTheDosCode) {
    // The first read is the header's. It prints DOS code 5 for access denied and goes through the
    // common exit, unlike the sampling failures, which end with 255 and leave the file.
    dos.fail_call(TestDos::Call::read, 1, dos::Error::access_denied);
    EXPECT_EQ(scale(raw_file(640, 480, 3)), run::failure_exit_code);
    EXPECT_EQ(dos.console(), "5 Error reading raw file\r\nError in MLT routine at #\r\n");
    EXPECT_FALSE(dos.exists(raw_picture::file_name)) << "ended through the common exit";
}

}  // namespace
}  // namespace intake_test
