// The built moxlar-unpack on the sample set, in a temporary folder: from the
// .COM, from the MLT file and from the MLT inside a saved e-mail with LF line
// ends, the GIF (and PNG) must be exactly the screen the test machine shows
// for the program (pixels with the mark, palette, border colour), and the
// .COM rebuilt from the e-mail must be the program byte for byte.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/unpack/unpack_support.h"
#include "viewer/stub_layout.h"

namespace {

using namespace unpack_test;

std::string password_option(const Sample& s) { return has_password(s.program) ? " -p " + quoted(s.password) : ""; }

void check_sample(const Sample& s) {
    SCOPED_TRACE(s.name);
    TempFolder folder;
    write_file(folder / "PIC.COM", s.program);
    const Reference reference = machine_screen(s.program);

    ToolRun from_program = run_unpack(folder.path(), "--png" + password_option(s) + " PIC.COM");
    ASSERT_EQ(from_program.exit_code, 0) << from_program.err;
    EXPECT_EQ(from_program.out, "Wrote PIC.GIF\nWrote PIC.PNG\n");
    EXPECT_EQ(from_program.err, "");
    EXPECT_EQ(difference(read_gif(folder / "PIC.GIF"), reference), "");
    EXPECT_EQ(difference(read_png(folder / "PIC.PNG"), reference), "");
    if (!std::string(MOXLAR_IMAGEMAGICK_COMPARE).empty()) {
        // ImageMagick, as a reader of its own, sees the same pixels in both.
        host::Launch compare{.words = {MOXLAR_IMAGEMAGICK_COMPARE, "-metric", "AE", (folder / "PIC.GIF").string(),
                                       (folder / "PIC.PNG").string(), "null:"}};
        compare.errors = host::Stream::null();
        EXPECT_EQ(host::run(compare).status(), 0) << "ImageMagick sees the GIF and the PNG differ";
    }
    if (s.mlt.empty()) return;  // too big for an MLT text

    write_file(folder / "PIC.MLT", s.mlt);
    write_file(folder / "mail.txt", mail_around(s.mlt));
    ToolRun from_mlt = run_unpack(folder.path(), password_option(s) + " -o from-mlt.gif PIC.MLT");
    ASSERT_EQ(from_mlt.exit_code, 0) << from_mlt.err;
    ToolRun from_mail = run_unpack(folder.path(), password_option(s) + " mail.txt");
    ASSERT_EQ(from_mail.exit_code, 0) << from_mail.err;
    EXPECT_EQ(from_mail.out, "Wrote mail.gif\n");
    EXPECT_EQ(difference(read_gif(folder / "mail.gif"), reference), "");
    EXPECT_TRUE(read_file(folder / "from-mlt.gif") == read_file(folder / "PIC.GIF"));

    // The program comes back without its password being asked for: it still
    // asks on DOS.
    ToolRun rebuilt = run_unpack(folder.path(), "--com mail.txt");
    ASSERT_EQ(rebuilt.exit_code, 0) << rebuilt.err;
    EXPECT_TRUE(read_file(folder / "mail.com") == s.program) << "rebuilt program differs";
}

const std::vector<Sample>& converter_made() {
    static const std::vector<Sample> samples = converter_samples();
    return samples;
}

TEST(UnpackSampleSet, ConverterMadeProgramsComeBackAsTheirScreen) {
    for (const Sample& s : converter_made()) check_sample(s);
}

TEST(UnpackSampleSet, TestPicturesComeBackAsTheirScreen) {
    for (const Sample& s : built_samples()) check_sample(s);
}

// The brightest palette entry (green x 256 + red + blue, the last of equals):
// the colour the converter stamps its mark in.
uint8_t highlight_colour(const Bytes& program) {
    int best = 0, best_key = -1;
    for (int i = 0; i < 256; ++i) {
        const uint8_t* rgb = program.data() + viewer::palette_offset + 3 * i;
        int key = rgb[1] * 256 + rgb[0] + rgb[2];
        if (key >= best_key) best_key = key, best = i;
    }
    return static_cast<uint8_t>(best);
}

// The mark's frame (columns 251 and 309, rows 181 and 193 without a bottom
// crop, moved up by it) is in the picture, in the highlight colour.
TEST(UnpackSampleSet, TheMarkIsInThePicture) {
    struct Case {
        std::string options;
        int bottom_rows;
        bool marked;
    } cases[] = {{"", 0, true}, {"-t10 -b5", 5, true}, {"-%", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const Sample* sample = nullptr;
        for (const Sample& s : converter_made())
            if (s.options == c.options) sample = &s;
        ASSERT_NE(sample, nullptr);
        TempFolder folder;
        write_file(folder / "PIC.COM", sample->program);
        ASSERT_EQ(run_unpack(folder.path(), "PIC.COM").exit_code, 0);
        Picture picture = read_gif(folder / "PIC.GIF");
        ASSERT_EQ(picture.fault, "");
        const uint8_t highlight = highlight_colour(sample->program);
        int frame = 0;
        for (int row : {181 - c.bottom_rows, 193 - c.bottom_rows})
            for (int column = 251; column <= 309; ++column) frame += picture.pixels[row * 320 + column] == highlight;
        if (c.marked)
            EXPECT_EQ(frame, 2 * 59);
        else
            EXPECT_LT(frame, 2 * 59);
    }
}

}  // namespace
