// The built PNG converter program on PNGs that claim more than they hold:
// an ancillary chunk whose length field claims a gigabyte, a picture at the
// GIF decoder program's pixel bound with next to no image data. Each run's
// address space is bounded in the child, and its peak memory checked; CPU
// time is only guarded against a hang. Time and peak memory are printed for
// the report. Large and many ancillary chunks in a real PNG still leave its
// picture as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "children/pngconv/png_reader.h"
#include "children/pngconv/png_to_gif.h"
#include "png_fixtures.h"

namespace {

using moxlar_test::ProgramRun;
using png_fixtures::Bytes;
using png_fixtures::Chunk;
using png_fixtures::TempFolder;

const std::string program = PNGCONV_PROGRAM;

constexpr uint64_t small_run_bytes = uint64_t{64} << 20;
constexpr uint64_t at_limit_run_bytes = uint64_t{1} << 30;
// A huge chunk's claim must not be met by a failed allocation (which ends
// the same way): such runs get room for it, and their peak is what counts.
constexpr uint64_t claim_room_bytes = uint64_t{4} << 30;
constexpr unsigned hang_guard_seconds = 120;

constexpr uint8_t grey_type = 0, rgb_type = 2;
const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

Bytes header_chunk(uint32_t width, uint32_t height, uint8_t colour_type) {
    Bytes data;
    for (uint32_t value : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) data.push_back(static_cast<uint8_t>(value >> shift));
    data.insert(data.end(), {8, colour_type, 0, 0, 0});  // 8 bits, deflate, adaptive filters, not interlaced
    return png_fixtures::chunk_bytes({"IHDR", data});
}

// Signature, a 1 x 1 header, then a chunk of `type` whose length field
// claims `claimed` bytes, followed by 16 bytes: 57 bytes in all.
Bytes huge_chunk_png(const std::string& type, uint32_t claimed) {
    Bytes png = signature;
    const Bytes header = header_chunk(1, 1, grey_type);
    png.insert(png.end(), header.begin(), header.end());
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(claimed >> shift));
    png.insert(png.end(), type.begin(), type.end());
    png.insert(png.end(), 16, 'x');
    return png;
}

ProgramRun convert_bounded(const TempFolder& folder, const std::string& label, const Bytes& png,
                           uint64_t address_space) {
    moxlar_test::write_file(folder.file("BOMB.PNG"), png);
    const ProgramRun run =
        moxlar_test::run_program(program, {"BOMB.PNG", "BOMB.GIF"}, folder.path(), {address_space, hang_guard_seconds});
    std::printf("[ measured ] %s (%zu bytes): exit %d, %.2f s, %.2f s CPU, %.1f MiB peak\n", label.c_str(), png.size(),
                run.exit_code, run.seconds, run.cpu_seconds, double(run.peak_kib) / 1024);
    return run;
}

TEST(PngConverterBounds, HugeChunkClaimsAreRefusedWithoutTheirMemory) {
    // Text, compressed text, international text, suggested palette, colour
    // profile, camera data, unknown; and the two ancillary chunks read.
    const std::string types[] = {"tEXt", "zTXt", "iTXt", "sPLT", "iCCP", "eXIf", "juNK", "bKGD", "tRNS"};
    constexpr uint32_t one_gibibyte = uint32_t{1} << 30;
    for (const std::string& type : types) {
        SCOPED_TRACE(type);
        TempFolder folder;
        const Bytes png = huge_chunk_png(type, one_gibibyte);
        ASSERT_EQ(png.size(), 57u);
        const ProgramRun run = convert_bounded(folder, "1 GiB " + type + " claim", png, claim_room_bytes);
        EXPECT_EQ(run.exit_code, pngconv::not_a_usable_png);
        EXPECT_EQ(run.errors, "moxlar-pngconv: BOMB.PNG: the PNG file ends before its picture does (truncated?)\n");
        EXPECT_LE(run.peak_kib * 1024, long(small_run_bytes));
        EXPECT_EQ(moxlar_test::names_in(folder.path()), std::vector<std::string>{"BOMB.PNG"});
    }
}

TEST(PngConverterBounds, AClaimAtTheDecoderBoundWithLittleDataEndsWithinTheLargeBound) {
    TempFolder folder;
    // 16,384 x 8,192 RGB, one row of image data.
    const Bytes png = png_fixtures::build_png(16384, 8192, 8, rgb_type, {}, {Bytes(3 * 16384, 0x40)});
    const ProgramRun run = convert_bounded(folder, "16384 x 8192 claim, one row", png, at_limit_run_bytes);
    EXPECT_EQ(run.exit_code, pngconv::not_a_usable_png) << run.errors;
    EXPECT_LE(run.peak_kib * 1024, long(at_limit_run_bytes));
}

TEST(PngConverterBounds, LargeAndManyAncillaryChunksLeaveThePictureAsItWas) {
    const std::vector<Bytes> rows = {{0, 50, 100, 150}, {200, 250, 25, 75}, {125, 175, 225, 5}};
    std::vector<Chunk> ancillary;
    Bytes text = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
    text.resize(4 * pngconv::max_chunk_bytes, 'y');
    ancillary.push_back({"tEXt", text});
    ancillary.push_back({"juNK", Bytes(4 * pngconv::max_chunk_bytes, 'z')});
    for (uint32_t i = 0; i < 2 * pngconv::max_kept_chunks; ++i) ancillary.push_back({"tEXt", {'N', 0, 'x'}});
    ancillary.push_back({"bKGD", {0, 0x7F}});

    png_fixtures::MemorySink plain, annotated;
    const pngconv::Conversion plain_result =
        pngconv::convert_png({nullptr, png_fixtures::build_png(4, 3, 8, grey_type, {{"bKGD", {0, 0x7F}}}, rows)}, plain,
                             pngconv::default_limits());
    const Bytes png = png_fixtures::build_png(4, 3, 8, grey_type, ancillary, rows);
    const pngconv::Conversion annotated_result =
        pngconv::convert_png({nullptr, png}, annotated, pngconv::default_limits());
    ASSERT_EQ(plain_result.code, pngconv::converted) << plain_result.message;
    ASSERT_EQ(annotated_result.code, pngconv::converted) << annotated_result.message;
    EXPECT_TRUE(annotated.data == plain.data);

    TempFolder folder;
    const ProgramRun run = convert_bounded(folder, "PNG with 512 KiB of ancillary chunks", png, small_run_bytes);
    EXPECT_EQ(run.exit_code, pngconv::converted) << run.errors;
    EXPECT_TRUE(moxlar_test::read_file(folder.file("BOMB.GIF")) == plain.data);
}

}  // namespace
