// The preview on the in-memory DOS machine: a run that has framed its
// picture (raw picture file open behind its header block), then -d or -f.
// What the screen showed is the fake's copy taken when the preview set text
// mode again.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "formats/raw_picture.h"
#include "converter/run.h"
#include "dos/dos_fake.h"
#include "dos/vga_state.h"
#include "picture/picture.h"

namespace {

constexpr int width = 320;
constexpr int height = 200;
constexpr uint8_t highlight = 77;  // the one pure green of the palette
constexpr uint8_t background = 9;

// Every entry different; entry 77 is pure green, the brightest-looking.
std::vector<uint8_t> test_palette() {
    // 256 entries of three components, each kept within 0-63, the range of a 6-bit DAC entry.
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 256; ++i) {
        palette[3 * i] = static_cast<uint8_t>(i & 63);
        palette[3 * i + 1] = static_cast<uint8_t>((i * 7) % 50);
        palette[3 * i + 2] = static_cast<uint8_t>(63 - (i & 63));
    }
    palette[3 * highlight] = 0;
    palette[3 * highlight + 1] = 63;
    palette[3 * highlight + 2] = 0;
    return palette;
}

// No pixel uses index 0, so rows left at 0 show.
std::vector<uint8_t> test_pixels() {
    std::vector<uint8_t> pixels(width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[y * width + x] = static_cast<uint8_t>(1 + (x / 7 + y * 3) % 255);
    return pixels;
}

// A fake DOS machine holding a raw picture file whose header block matches the run's own, with the
// file open and positioned just past the header, as after framing.
class PreviewTest : public ::testing::Test {
protected:
    dos::FakeDos machine;
    run::Run run{machine};
    std::vector<uint8_t> palette = test_palette();
    std::vector<uint8_t> pixels = test_pixels();
    std::optional<int> exit_code;

    PreviewTest() {
        // The header carries 'Q', 'Z', the little-endian screen size, the background index and the
        // palette. The same bytes go into run.header_block() and into the file, so both agree; the
        // pixels follow the header in the file.
        std::vector<uint8_t> file(raw_picture::header_block_size);
        file[0] = 'Q';
        file[1] = 'Z';
        formats::put_le16(file.data(), raw_picture::screen_width, width);
        formats::put_le16(file.data(), raw_picture::screen_height, height);
        file[raw_picture::background_index] = background;
        std::copy(palette.begin(), palette.end(), file.begin() + raw_picture::palette);
        std::copy(file.begin(), file.end(), run.header_block());
        file.insert(file.end(), pixels.begin(), pixels.end());
        machine.add_file(raw_picture::file_name, file);
        auto opened = machine.open(raw_picture::file_name, dos::OpenMode::read_write);
        machine.seek(opened.value, raw_picture::header_block_size, dos::SeekFrom::start);
        run.picture.raw_handle = opened.value;
        run.picture.raw_open = true;
        run.names.source = "PIC.GIF";
        run.picture.screen_width = width;
        run.picture.screen_height = height;
        run.picture.screen_flags = 0xF7;  // 256 colours
        run.values.source_size = 12345;
        run.settings.display = true;
    }

    // show_preview ends the program by throwing dos::ProgramEnd. exit_code keeps its code and
    // stays nullopt if the preview returns normally.
    void show() {
        try {
            picture::show_preview(run, converter::show_help_screen);
        } catch (const dos::ProgramEnd& end) {
            exit_code = end.exit_code;
        }
    }
    // What the picture mode showed before the preview went back to text mode.
    const dos::VgaState& shown() const {
        // The fake keeps a copy of the screen at each mode change. With mode 13 and then mode 03
        // there are two, and the last is the picture that mode 03 replaced.
        const auto& screens = machine.screens_replaced();
        EXPECT_EQ(screens.size(), 2u);
        return screens.back();
    }
    // Mode 13 memory is linear, with `width` bytes a row.
    uint8_t pixel(int x, int y) const { return shown().memory()[y * width + x]; }
};

TEST_F(PreviewTest, WithoutVgaShowsTheHelpScreenAndLeavesTheScreenAlone) {
    // The no-VGA case the test name describes.
    machine.set_display_combination(0x00);
    show();
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(machine.console().substr(0, 3), "\xC9\xCD\xCD");
    EXPECT_TRUE(machine.video_calls().empty());
    // The raw file is removed even when no picture was shown.
    EXPECT_FALSE(machine.exists(raw_picture::file_name));
}

TEST_F(PreviewTest, ShowsTheFramedPictureInItsPaletteOnItsBorderUntilAKey) {
    // A single key ends the wait; keys_left of 0 shows it was read.
    machine.queue_key(0x1C0D);
    show();
    EXPECT_EQ(exit_code, 0);
    EXPECT_EQ(machine.video_calls(),
              (std::vector<std::string>{"name PIC.GIF", "mode 13", "dac 00 256", "overscan 09", "mode 03"}));
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), shown().memory()));
    EXPECT_TRUE(std::equal(palette.begin(), palette.end(), shown().dac().begin()));
    EXPECT_EQ(shown().overscan(), background);
    EXPECT_EQ(machine.keys_left(), 0u);
    EXPECT_EQ(machine.open_handles(), 0u);
    EXPECT_FALSE(machine.exists(raw_picture::file_name));
    EXPECT_EQ(machine.console(), "");
}

TEST_F(PreviewTest, KeepsTheRawPictureFileWithDollar) {
    run.settings.keep_temp_files = true;
    show();
    EXPECT_TRUE(machine.exists(raw_picture::file_name));
}

TEST_F(PreviewTest, MonoSumsTheLoadedPaletteToGrey) {
    run.settings.mono = true;
    show();
    const auto& calls = machine.video_calls();
    // The grey call comes right after the palette load, one position later in the call list.
    EXPECT_EQ(
        std::find(calls.begin(), calls.end(), "grey 00 256") - std::find(calls.begin(), calls.end(), "dac 00 256"), 1);
    for (int i = 0; i < 256; ++i) {
        const uint8_t* in = palette.data() + 3 * i;
        // The weights add up to 256 and +128 rounds. The highlight entry (0, 63, 0) gives (151*63
        // + 128) / 256 = 37.
        int grey = std::min(63, (77 * in[0] + 151 * in[1] + 28 * in[2] + 128) / 256);
        const uint8_t* out = shown().dac().data() + 3 * i;
        EXPECT_TRUE(out[0] == grey && out[1] == grey && out[2] == grey) << i;
    }
}

TEST_F(PreviewTest, NoBorderLeavesTheOverscanAlone) {
    run.settings.no_border = true;
    show();
    // Not one call mentions the overscan, and it stays at 0.
    for (const std::string& call : machine.video_calls()) EXPECT_EQ(call.find("overscan"), std::string::npos);
    EXPECT_EQ(shown().overscan(), 0);
}

// Cropped rows keep the index 0 of the mode set; the rest of the picture
// stays where it was framed.
struct CropCase {
    int top_rows;
    int bottom_rows;
};

class Crops : public PreviewTest, public ::testing::WithParamInterface<CropCase> {};

TEST_P(Crops, LeaveTheirRowsInColourZero) {
    const auto [top, bottom] = GetParam();
    // Crop offsets are byte offsets in 320-byte rows: 10 rows give 3200.
    run.settings.top_crop_offset = static_cast<uint16_t>(top * width);
    run.settings.bottom_crop_offset = static_cast<uint16_t>(bottom * width);
    show();
    for (int y = 0; y < height; ++y) {
        // {10, 5} expects rows 0-9 and 195-199 to be 0.
        bool cropped = y < top || y >= height - bottom;
        for (int x = 0; x < width; ++x) {
            uint8_t expected = cropped ? 0 : pixels[y * width + x];
            if (pixel(x, y) != expected) {
                ADD_FAILURE() << "pixel " << x << "," << y;
                // Stops at the first wrong pixel so a failure reports once.
                return;
            }
        }
    }
}

// 199 rows leave a single visible row at the bottom or top.
INSTANTIATE_TEST_SUITE_P(Rows, Crops,
                         ::testing::Values(CropCase{10, 0}, CropCase{0, 5}, CropCase{10, 5}, CropCase{199, 0},
                                           CropCase{0, 199}));

// Reads a row of 8 x 8 character cells back into text by their glyphs: a
// set pixel is the caption colour, an unset one colour 0.
std::string caption_row(const dos::VgaState& screen, int row, int cells, uint8_t colour) {
    // Each 8 x 8 cell becomes eight bytes, with bit 7 the leftmost pixel, compared with the font.
    // A pixel that is neither the caption colour nor 0 ends the text with a marker.
    std::string text;
    for (int cell = 0; cell < cells; ++cell) {
        uint8_t glyph[8] = {};
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                uint8_t value = screen.memory()[(row * 8 + y) * width + cell * 8 + x];
                if (value == colour)
                    glyph[y] = static_cast<uint8_t>(glyph[y] | (0x80 >> x));
                else if (value != 0)
                    return text + "<not a glyph>";
            }
        }
        int found = -1;  // printable characters first: blanks are alike
        for (int i = 0; i < 256 && found < 0; ++i) {
            // The search starts at ' ' and wraps: i = 0 gives 32, and i = 224 gives 0.
            int c = (i + ' ') % 256;
            if (std::equal(glyph, glyph + 8, dos::vga_font_8x8.begin() + c * 8)) found = c;
        }
        // '?' when no glyph of the font matches.
        text.push_back(found < 0 ? '?' : static_cast<char>(found));
    }
    return text;
}

struct CaptionCase {
    const char* source;
    uint16_t screen_width, screen_height;
    uint8_t flags;
    uint32_t size;
    const char* facts;
};

class Caption : public PreviewTest, public ::testing::WithParamInterface<CaptionCase> {};

TEST_P(Caption, NamesTheSourceAndItsFactsInTheHighlightColour) {
    const CaptionCase& c = GetParam();
    run.settings.caption = true;
    run.names.source = c.source;
    run.picture.screen_width = c.screen_width;
    run.picture.screen_height = c.screen_height;
    run.picture.screen_flags = c.flags;
    run.values.source_size = c.size;
    // A key so the preview ends.
    machine.queue_key(0x3920);
    show();
    std::string name = c.source;
    std::string facts = c.facts;
    EXPECT_EQ(caption_row(shown(), 0, static_cast<int>(name.size()), highlight), name);
    EXPECT_EQ(caption_row(shown(), 1, static_cast<int>(facts.size()), highlight), facts);
    // Behind the caption the picture is untouched.
    EXPECT_EQ(pixel(static_cast<int>(facts.size()) * 8, 8), pixels[8 * width + facts.size() * 8]);
    EXPECT_EQ(machine.keys_left(), 0u);
}

// In these cases the three low bits of the flags give 2^(n+1) colours: 0xF7 gives 256, 0x83 gives
// 16, and 0x80 gives 2. Sizes show commas every three digits.
INSTANTIATE_TEST_SUITE_P(Sources, Caption,
                         ::testing::Values(CaptionCase{"PIC.GIF", 320, 200, 0xF7, 12345, "320x200x256 12,345 bytes"},
                                           CaptionCase{"C:\\PICS\\SMALL.GIF", 64, 48, 0x83, 999, "64x48x16 999 bytes"},
                                           CaptionCase{"BIG.MQB", 1024, 768, 0x80, 1234567,
                                                       "1024x768x2 1,234,567 bytes"}));

// Display time: ends when that many ticks have passed (also across
// midnight, also when the clock skips a tick), or at a key.
struct WaitCase {
    const char* name;
    uint16_t display_ticks;
    uint32_t start;
    // How far the fake clock moves at each read.
    uint32_t ticks_per_read;
    bool key;
    uint32_t clock_after;  // what the clock reads next
};

class Waits : public PreviewTest, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(Waits, EndAtTheDisplayTimeOrAKey) {
    const WaitCase& c = GetParam();
    // 0 leaves only a key to end the wait.
    run.settings.display_ticks = c.display_ticks;
    machine.set_ticks(c.start);
    machine.set_ticks_per_read(c.ticks_per_read);
    if (c.key) machine.queue_key(0x1E61);
    show();
    EXPECT_EQ(exit_code, 0) << c.name;
    // 60 ticks from 1000 at one a read end when the clock reads 1060, so the next read gives 1061.
    // At seven a read the reads go 1000, 1007 … 1063, and the next gives 1070.
    EXPECT_EQ(machine.tick_count(), c.clock_after) << c.name;
    EXPECT_EQ(machine.keys_left(), 0u) << c.name;
}

// The tick count wraps at 0x1800B0 to 0. Twenty ticks before the wrap plus forty after make 60,
// and the next read gives 41. With a key, only the first read happens (1000), so the next gives
// 1001; with no display time there is no read at all.
INSTANTIATE_TEST_SUITE_P(Times, Waits,
                         ::testing::Values(WaitCase{"60 ticks", 60, 1000, 1, false, 1061},
                                           WaitCase{"a clock that skips ticks", 60, 1000, 7, false, 1070},
                                           WaitCase{"across midnight", 60, 0x1800B0 - 20, 1, false, 41},
                                           WaitCase{"a key first", 60, 1000, 1, true, 1001},
                                           WaitCase{"no time: a key", 0, 1000, 1, true, 1000}));

}  // namespace
