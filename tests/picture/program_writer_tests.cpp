// The picture program writer: file layout, stub flags, the size limit and
// the error ends.
#include <gtest/gtest.h>

#include "run/exit.h"
#include "formats/raw_picture.h"
#include "picture/lzw_coder.h"
#include "picture/picture.h"
#include "picture/program_file.h"
#include "picture_fixture.h"

namespace {

using picture_test::PictureRun;

const std::string compressing = "Moxlar: Compressing: ";

std::vector<uint8_t> stream_of(const std::vector<uint8_t>& file) {
    return {file.begin() + viewer::stream_offset, file.end()};
}

TEST(PictureProgram, SingleColourWithoutMarkIs2610Bytes) {
    PictureRun p(picture_test::distinct_palette(), std::vector<uint8_t>(64000, 5));
    p.run.settings.no_mark = true;
    auto head = p.run.program_head;
    EXPECT_FALSE(p.run_stage(picture::write_picture_program));
    ASSERT_TRUE(p.dos.exists("PIC.COM"));
    const auto& file = p.dos.file("PIC.COM");
    EXPECT_EQ(file.size(), 2610u);
    EXPECT_EQ(p.run.values.program_size, 2610);
    EXPECT_TRUE(std::equal(head.begin(), head.end(), file.begin()));
    auto decoded = picture_test::decode_stream(stream_of(file));
    EXPECT_EQ(decoded.pixels, std::vector<uint8_t>(64000, 5));
    EXPECT_EQ(p.dos.console(), compressing + ".\r\n");
    EXPECT_FALSE(p.run.picture.raw_open);
    EXPECT_EQ(p.dos.open_handles(), 0u);
}

TEST(PictureProgram, MonoAndNoBorderRaiseTheirFlags) {
    for (auto [mono, no_border] :
         {std::pair{false, false}, std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
        PictureRun p(picture_test::distinct_palette(), std::vector<uint8_t>(64000, 5));
        p.run.settings.mono = mono;
        p.run.settings.no_border = no_border;
        p.run_stage(picture::write_picture_program);
        const auto& file = p.dos.file("PIC.COM");
        EXPECT_EQ(file[viewer::mono_flag_field], mono ? 1 : 0);
        EXPECT_EQ(file[viewer::no_border_flag_field], no_border ? 1 : 0);
    }
}

TEST(PictureProgram, CroppedStreamExpandsToThePictureLength) {
    std::vector<uint8_t> pixels(64000);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(i / 320);
    PictureRun p(picture_test::distinct_palette(), pixels, 10, 5);
    p.run_stage(picture::write_picture_program);
    const auto& file = p.dos.file("PIC.COM");
    EXPECT_EQ(formats::le16(file.data(), viewer::picture_offset_field), 3200);
    EXPECT_EQ(formats::le16(file.data(), viewer::picture_length_field), 59200);
    auto decoded = picture_test::decode_stream(stream_of(file));
    ASSERT_EQ(decoded.pixels.size(), 59200u);
    EXPECT_EQ(decoded.pixels[0], 10);
    EXPECT_EQ(decoded.pixels[59199], 194);
    // The mark in the highlight colour, five rows higher than uncropped.
    uint8_t highlight = p.run.picture.highlight_colour;
    EXPECT_EQ(decoded.pixels[(176 - 10) * 320 + 251], highlight);
    EXPECT_NE(decoded.pixels[(181 - 10) * 320 + 250], highlight);
}

TEST(PictureProgram, CropsThatLeaveNoPictureAreRefused) {
    PictureRun p(picture_test::distinct_palette(), std::vector<uint8_t>(64000, 5), 150, 50);
    EXPECT_EQ(p.run_stage(picture::write_picture_program), run::failure_exit_code);
    EXPECT_EQ(p.dos.console(), "Sorry, the -T and -B crops leave no picture\a\r\n");
    EXPECT_FALSE(p.dos.exists("PIC.COM"));
}

// Noise pixels whose stream is exactly `length` bytes (the file ends the
// picture early, so the pixel count sets the length). Codes of 12 bits make
// the byte count step by one or two, so some noise seeds miss a length.
std::vector<uint8_t> pixels_for_stream_length(uint32_t length) {
    for (uint32_t seed = 5; seed < 40; ++seed) {
        auto noise = picture_test::noise_pixels(64000, seed);
        auto first = [&](std::size_t count) {
            return std::vector<uint8_t>(noise.begin(), noise.begin() + static_cast<std::ptrdiff_t>(count));
        };
        auto stream_length = [&](std::size_t count) { return picture_test::stream_length_of(first(count)); };
        std::size_t low = 1, high = noise.size();
        while (low < high) {  // first count whose stream reaches the length
            std::size_t middle = (low + high) / 2;
            if (stream_length(middle) < length)
                low = middle + 1;
            else
                high = middle;
        }
        if (stream_length(low) == length) return first(low);
    }
    ADD_FAILURE() << "no noise picture gives " << length << " bytes";
    return {};
}

TEST(PictureProgram, LimitIs65250BytesInclusive) {
    EXPECT_EQ(picture::program_size_for(63058), 65250u);
    EXPECT_TRUE(picture::within_program_limit(65250));
    EXPECT_FALSE(picture::within_program_limit(65251));
}

// Every code but the first after a clear creates a table entry, so a
// stream's length depends only on its number of codes: 63,058 bytes is not
// among the lengths the coder can make. The largest program written is
// 65,249 bytes; the next length, 65,251, is refused.
TEST(PictureProgram, LargestReachableProgramIsWrittenTheNextIsRefused) {
    auto fits = pixels_for_stream_length(63057);
    PictureRun written(picture_test::distinct_palette(), fits);
    written.run.settings.no_mark = true;
    EXPECT_FALSE(written.run_stage(picture::write_picture_program));
    EXPECT_EQ(written.dos.file("PIC.COM").size(), 65249u);
    EXPECT_EQ(written.run.values.program_size, 65249);
    EXPECT_EQ(picture_test::decode_stream(stream_of(written.dos.file("PIC.COM"))).pixels, fits);

    auto too_big = pixels_for_stream_length(63059);
    PictureRun refused(picture_test::distinct_palette(), too_big);
    refused.run.settings.no_mark = true;
    EXPECT_EQ(refused.run_stage(picture::write_picture_program), run::failure_exit_code);
    EXPECT_FALSE(refused.dos.exists("PIC.COM"));
    const std::string& console = refused.dos.console();
    std::string expected_end =
        "\r\nSorry, COM file would be 65,251 bytes. The limit is 65250 bytes\r\n"
        "Try using the -X or -Y option on this picture\a\r\n";
    ASSERT_GE(console.size(), expected_end.size());
    EXPECT_EQ(console.substr(console.size() - expected_end.size()), expected_end);
    EXPECT_FALSE(refused.dos.exists(raw_picture::file_name));  // common exit removed it
}

TEST(PictureProgram, FileThatCannotBeCreatedIsReported) {
    PictureRun p(picture_test::distinct_palette(), std::vector<uint8_t>(64000, 5));
    p.dos.fail_create("PIC.COM");
    EXPECT_EQ(p.run_stage(picture::write_picture_program), run::failure_exit_code);
    EXPECT_EQ(p.dos.console(), compressing + ".\r\nCOM file creation error: PIC.COM\r\n");
}

// The part written is not kept: an output cut short never takes the place
// of the file of its name (the layer writes it aside until it is complete).
TEST(PictureProgram, ShortWriteIsReportedAndTheOldFileStays) {
    for (std::size_t limit : {1000u, 2192u, 2300u}) {
        PictureRun p(picture_test::distinct_palette(), std::vector<uint8_t>(64000, 5));
        p.dos.add_file("PIC.COM", "old program");
        p.dos.fail_writes_after("PIC.COM", limit);
        EXPECT_EQ(p.run_stage(picture::write_picture_program), run::failure_exit_code);
        EXPECT_EQ(p.dos.console(), compressing + ".\r\nError writing COM file\a\r\n") << limit;
        ASSERT_TRUE(p.dos.exists("PIC.COM"));
        EXPECT_EQ(p.dos.file("PIC.COM"),
                  std::vector<uint8_t>(std::string_view("old program").begin(), std::string_view("old program").end()));
        EXPECT_EQ(p.dos.open_handles(), 0u);
    }
}

TEST(PictureProgram, ReadErrorEndsTheRunWithoutAProgram) {
    PictureRun p(picture_test::distinct_palette(), std::vector<uint8_t>(64000, 5));
    p.dos.close(p.run.picture.raw_handle);  // every read now fails: invalid handle
    EXPECT_EQ(p.run_stage(picture::write_picture_program), run::failure_exit_code);
    EXPECT_EQ(p.dos.console(), compressing + "\r\n6Error reading picture file\a\r\n");
    EXPECT_FALSE(p.dos.exists("PIC.COM"));
}

TEST(PictureProgram, StreamAlwaysStartsBehindTheHeadAndCarriesThePalette) {
    auto palette = picture_test::distinct_palette();
    PictureRun p(palette, picture_test::noise_pixels(30000, 9));
    p.run_stage(picture::write_picture_program);
    const auto& file = p.dos.file("PIC.COM");
    EXPECT_TRUE(std::equal(palette.begin(), palette.end(), file.begin() + viewer::palette_offset));
    EXPECT_EQ(file[viewer::raw_header_offset], 'Q');
    auto decoded = picture_test::decode_stream(stream_of(file));
    EXPECT_TRUE(decoded.fault.empty());
    EXPECT_EQ(decoded.bytes_used, file.size() - viewer::stream_offset);
}

}  // namespace
