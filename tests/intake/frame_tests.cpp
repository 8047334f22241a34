// Framing the decoded picture to 320 x 200 and writing it back.
#include "run/exit.h"
#include "intake/intake.h"
#include "formats/raw_picture.h"
#include "intake_fixture.h"

namespace intake_test {
namespace {

constexpr uint8_t border = 0xFB;  // never a pattern pixel
// 784 header block bytes plus 320 * 200 = 64000 pixels.
constexpr std::size_t framed_size = 64784;

class FrameTest : public IntakeTest {
protected:
    // Every pixel outside the picture must come out as this colour.
    FrameTest() { run.picture.border_colour = border; }

    std::optional<uint8_t> frame(const std::vector<uint8_t>& raw) {
        open_raw(raw);
        // false is passed as frame_picture's second argument. The result is nullopt on success or
        // the run's exit code.
        return end_code([&] { intake::frame_picture(run, false); });
    }
    // Reads the raw picture file back from the fake DOS after framing.
    const std::vector<uint8_t>& raw() const { return dos.file(raw_picture::file_name); }
};

// Checks the framed picture in the raw file: `left` border pixels, the
// picture row from `pixel_of`, border up to 320; border rows from `height`.
template <class PixelOf>
void expect_frame(const std::vector<uint8_t>& file, uint16_t width, uint16_t height, PixelOf pixel_of) {
    ASSERT_GE(file.size(), framed_size);
    // Integer halving puts an odd leftover column on the right. For example, width 267 gives 53 /
    // 2 = 26 on the left and 27 on the right.
    const uint32_t left = (320u - width) / 2;
    int wrong = 0;
    for (uint32_t row = 0; row < 200; ++row)
        for (uint32_t column = 0; column < 320; ++column) {
            bool inside = row < height && column >= left && column < left + width;
            uint8_t expected = inside ? pixel_of(column - left, row) : border;
            // Pixels start after the 784-byte header block, 320 bytes per row.
            uint8_t actual = file[784 + row * 320 + column];
            // Every wrong pixel is counted, but only the first five are reported.
            if (actual != expected && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << column << ", " << row << ") is " << int{actual} << ", not "
                              << int{expected};
        }
    EXPECT_EQ(wrong, 0);
}

// left, right and rows_below are only checked to sum to 320 and 200; expect_frame works out its
// own left margin.
struct FrameCase {
    uint16_t width, height;
    uint32_t left, right, rows_below;
};
void PrintTo(const FrameCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class FrameTable : public FrameTest, public testing::WithParamInterface<FrameCase> {};

TEST_P(FrameTable, CentresAcrossAndSetsAgainstTheTop) {
    const auto& c = GetParam();
    const auto source = raw_file(c.width, c.height, 3);
    ASSERT_EQ(frame(source), std::nullopt) << dos.console();
    EXPECT_EQ(c.left + c.width + c.right, 320u);
    EXPECT_EQ(c.height + c.rows_below, 200u);
    expect_frame(raw(), c.width, c.height, pattern_pixel);
    // Framing writes pixels only, so the first 784 bytes match the source.
    EXPECT_TRUE(std::equal(source.begin(), source.begin() + 784, raw().begin())) << "header block unchanged";
    EXPECT_EQ(dos.console(), "");
}

// A zero width or zero height leaves the whole screen in border colour.
INSTANTIATE_TEST_SUITE_P(Sizes, FrameTable,
                         testing::Values(FrameCase{320, 200, 0, 0, 0}, FrameCase{319, 200, 0, 1, 0},
                                         FrameCase{300, 180, 10, 10, 20}, FrameCase{267, 200, 26, 27, 0},
                                         FrameCase{1, 1, 159, 160, 199}, FrameCase{0, 7, 160, 160, 193},
                                         FrameCase{9, 0, 155, 156, 200}, FrameCase{0, 0, 160, 160, 200}));

TEST_F(FrameTest, FullScreenFileOfExactly64784BytesIsUnchanged) {
    const auto source = raw_file(320, 200, 3);
    ASSERT_EQ(source.size(), framed_size);
    ASSERT_EQ(frame(source), std::nullopt);
    EXPECT_EQ(raw(), source);
}

TEST_F(FrameTest, LongerFileKeepsItsUnreadTail) {
    // A second image record behind the first: 3 bytes short of the limit.
    auto source = raw_file(320, 200, 3);
    source.insert(source.end(), {0xA1, 0xA2, 0xA3});
    ASSERT_EQ(frame(source), std::nullopt) << dos.console();
    EXPECT_EQ(raw(), source);
}

TEST_F(FrameTest, FileSizeLimits) {
    struct Case {
        std::vector<uint8_t> file;
        const char* message;
    };
    auto too_big = raw_file(320, 200, 3);
    // 64788 bytes is too big, while 64787 is accepted in the test above.
    too_big.resize(64788, 0);
    // A header block with no pixels, cut back to 768 bytes, ends in a conversion error, as an
    // empty file does.
    auto empty = raw_file(10, 10, 3, 0);
    empty.resize(768);
    for (const Case& c : {Case{too_big, "Raw file too big or GIF larger than 320x200\r\n"},
                          Case{raw_file(400, 150, 3, 64004), "Raw file too big or GIF larger than 320x200\r\n"},
                          Case{empty, "Conversion error\r\n"}, Case{{}, "Conversion error\r\n"},
                          Case{raw_file(321, 10, 3), "The image is too wide\r\n"},
                          Case{raw_file(10, 201, 3), "The image is too deep\r\n"},
                          Case{raw_file(321, 201, 3, 100), "The image is too wide\r\n"}}) {
        SCOPED_TRACE(c.message);
        // The console is cleared so each case's message is compared alone.
        dos.clear_console();
        EXPECT_EQ(frame(c.file), run::failure_exit_code);
        EXPECT_EQ(dos.console(), c.message);
        EXPECT_FALSE(dos.exists(raw_picture::file_name)) << "the common exit removes it";
    }
}

TEST_F(FrameTest, MissingPixelsTakeTheBorderColour) {
    // Only 55 of the 100 pixels are present; the rest, in row-major order, take the border colour.
    ASSERT_EQ(frame(raw_file(10, 10, 3, 55)), std::nullopt);
    expect_frame(raw(), 10, 10, [](uint32_t column, uint32_t row) {
        return row * 10 + column < 55 ? pattern_pixel(column, row) : border;
    });
}

TEST_F(FrameTest, HeaderBlockWithoutPixelsGivesABorderScreen) {
    auto source = raw_file(10, 10, 3, 0);
    ASSERT_EQ(source.size(), 784u);
    ASSERT_EQ(frame(source), std::nullopt);
    expect_frame(raw(), 10, 10, [](uint32_t, uint32_t) { return border; });

    // Cut into the palette: what is missing reads as black.
    source.resize(769);
    // 769 bytes keeps one byte past 768. The remaining header bytes up to 783 come back as zero.
    ASSERT_EQ(frame(source), std::nullopt);
    EXPECT_EQ(raw()[768], source[768]);
    EXPECT_EQ(raw()[769], 0);
    EXPECT_EQ(raw()[783], 0);
}

TEST_F(FrameTest, LoadsTheHeaderBlockCopyAndStandsAtTheFirstPixel) {
    // 0xCC marks the stub template, so a write into it would show.
    run.program_head.fill(0xCC);
    const auto source = raw_file(300, 180, 3);
    ASSERT_EQ(frame(source), std::nullopt);
    EXPECT_TRUE(std::equal(source.begin(), source.begin() + 784, run.header_block()));
    EXPECT_EQ(run.program_head[viewer::raw_header_offset - 1], 0xCC) << "the stub template is untouched";
    uint8_t first = 0;
    ASSERT_TRUE(dos.read(run.picture.raw_handle, &first, 1).ok());
    // For width 300 the left margin is 10, so the handle's next byte is border.
    EXPECT_EQ(first, border) << "300 wide: the first pixel is left border";
}

TEST_F(FrameTest, SystemFailures) {
    using Call = TestDos::Call;
    struct Case {
        Call call;
        int nth;
        const char* message;
    };
    // Each case fails one call, the nth of its kind, and expects that kind's message and nothing
    // else on the console.
    for (const Case& c :
         {Case{Call::read, 1, "Error reading temporary file\r\n"}, Case{Call::seek, 1, "Error setting pointer\r\n"},
          Case{Call::seek, 2, "Error setting pointer\r\n"}, Case{Call::write, 1, "Write error\r\n"},
          Case{Call::seek, 3, "Error setting pointer\r\n"}, Case{Call::read, 3, "Error reading temporary file\r\n"}}) {
        SCOPED_TRACE(c.message);
        dos.clear_console();
        dos.fail_call(c.call, c.nth, dos::Error::access_denied);
        EXPECT_EQ(frame(raw_file(320, 200, 3)), run::failure_exit_code);
        EXPECT_EQ(dos.console(), c.message);
    }
}

TEST_F(FrameTest, ShortWriteIsAWriteError) {
    // Writes to the raw file stop after 1000 bytes, and the short write is reported as "Write
    // error".
    dos.fail_writes_after(raw_picture::file_name, 1000);
    EXPECT_EQ(frame(raw_file(100, 100, 3)), run::failure_exit_code);
    EXPECT_EQ(dos.console(), "Write error\r\n");
}

}  // namespace
}  // namespace intake_test
