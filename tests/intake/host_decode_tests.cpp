// Intake on the host: a GIF made by ImageMagick in a temporary folder goes
// through source intake, the carried decoder program (run as a real child
// process by the POSIX DOS layer), scaling where needed and framing. The
// framed raw picture file is compared with giflib's decode of the same GIF.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "converter/naming.h"
#include "run/run_state.h"
#include "dos/dos_posix.h"
#include "intake/intake.h"
#include "formats/raw_picture.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// A fresh folder that is the current directory for the test's length.
using HostFolder = moxlar_test::CurrentFolder;

struct Reference {
    int width = 0, height = 0, background = 0;
    std::vector<uint8_t> pixels;
    std::vector<GifColorType> colours;
};

Reference decode_with_giflib(const fs::path& path) {
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    Reference ref;
    if (!gif) return ref;
    if (DGifSlurp(gif) == GIF_OK && gif->ImageCount > 0 && gif->SColorMap) {
        const SavedImage& image = gif->SavedImages[0];
        ref.width = gif->SWidth;
        ref.height = gif->SHeight;
        ref.background = gif->SBackGroundColor;
        ref.pixels.assign(image.RasterBits, image.RasterBits + std::size_t(ref.width) * ref.height);
        ref.colours.assign(gif->SColorMap->Colors, gif->SColorMap->Colors + gif->SColorMap->ColorCount);
    }
    DGifCloseFile(gif, &error);
    return ref;
}

struct HostCase {
    const char* file;     // as ImageMagick writes it
    const char* typed;    // the source as typed
    const char* picture;  // ImageMagick input and operators
    uint16_t target_width, target_height;
    uint32_t column_step, row_step;  // hundredths; 100 when not scaled
};
void PrintTo(const HostCase& c, std::ostream* os) { *os << c.file; }

class HostIntake : public testing::TestWithParam<HostCase> {};

TEST_P(HostIntake, FramedRawFileMatchesGiflib) {
    const HostCase& c = GetParam();
    HostFolder folder;
    const std::string command = std::string("convert ") + c.picture + " " + c.file;
    ASSERT_EQ(moxlar_test::run_shell(command).exit_code, 0) << command;
    const Reference ref = decode_with_giflib(c.file);
    ASSERT_GT(ref.width, 0);

    dos::PosixDos machine(c.typed);
    run::Run run(machine);
    run.buffer_a = machine.allocate(run::work_buffer_paragraphs);
    run.buffer_b = machine.allocate(run::work_buffer_paragraphs);
    auto& tail = machine.command_tail();
    tail.text[tail.length] = 0;  // as run control leaves it for naming
    try {
        converter::name_files(run);
        intake::take_source(run);
        intake::decode_source(run);
        if (run.picture.large_screen) intake::scale_picture(run);
        intake::frame_picture(run, run.picture.large_screen);
    } catch (const dos::ProgramEnd& end) {
        FAIL() << "the run ended with code " << int{end.exit_code};
    }
    machine.close(run.picture.raw_handle);

    // Scratch files live in the run's private folder, none in the current one.
    EXPECT_FALSE(fs::exists("$MOXLAR$.$$$"));
    EXPECT_FALSE(fs::exists(raw_picture::file_name));
    EXPECT_FALSE(fs::exists(fs::path(machine.scratch_folder()) / "$MOXLAR$.$$$"));
    const auto raw = moxlar_test::read_file(fs::path(machine.scratch_folder()) / raw_picture::file_name);
    EXPECT_EQ(run.picture.border_colour, ref.background);
    ASSERT_GE(raw.size(), raw_picture::framed_size);
    EXPECT_TRUE(std::equal(raw.begin(), raw.begin() + raw_picture::header_block_size, run.header_block()));
    EXPECT_EQ(formats::le16(raw.data(), raw_picture::screen_width), ref.width);
    EXPECT_EQ(formats::le16(raw.data(), raw_picture::screen_height), ref.height);
    EXPECT_EQ(formats::le16(raw.data(), raw_picture::row_width), c.target_width);
    EXPECT_EQ(formats::le16(raw.data(), raw_picture::row_count), c.target_height);

    for (std::size_t i = 0; i < 256; ++i) {
        GifColorType colour = i < ref.colours.size() ? ref.colours[i] : GifColorType{0, 0, 0};
        const uint8_t* entry = raw.data() + raw_picture::palette + 3 * i;
        ASSERT_EQ(entry[0], colour.Red >> 2) << "palette entry " << i;
        ASSERT_EQ(entry[1], colour.Green >> 2) << "palette entry " << i;
        ASSERT_EQ(entry[2], colour.Blue >> 2) << "palette entry " << i;
    }

    const uint32_t left = (320u - c.target_width) / 2;
    int wrong = 0;
    for (uint32_t row = 0; row < 200; ++row)
        for (uint32_t column = 0; column < 320; ++column) {
            bool inside = row < c.target_height && column >= left && column < left + c.target_width;
            uint32_t source_row = row * c.row_step / 100, source_column = (column - left) * c.column_step / 100;
            uint8_t expected =
                inside ? ref.pixels[source_row * ref.width + source_column] : static_cast<uint8_t>(ref.background);
            if (raw[raw_picture::pixels + row * 320 + column] != expected && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << column << ", " << row << ")";
        }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(ImageMagick, HostIntake,
                         testing::Values(HostCase{"PIC.GIF", "pic", "rose: -resize 100x80! -colors 200", 100, 80, 100,
                                                  100},
                                         HostCase{"NOISE.GIF", "NOISE.GIF",
                                                  "-size 320x200 xc: +noise Random -colors 256", 320, 200, 100, 100},
                                         HostCase{"BIG.GIF", "BIG", "rose: -resize 400x300!", 320, 200, 125, 150}));

// A host file named in lower case: intake finds it as DOS would, and the
// decoder program is handed its host name.
INSTANTIATE_TEST_SUITE_P(LowerCaseHostName, HostIntake,
                         testing::Values(HostCase{"low.gif", "low", "rose:", 70, 46, 100, 100}));

}  // namespace
