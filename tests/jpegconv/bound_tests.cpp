// The built JPEG converter program on JPEGs that claim more work than their
// data holds: a frame header's picture size, thousands of scans, corrupt
// data. Each run's address space is bounded in the child, so a run that
// takes more memory fails (and its message shows it); CPU time is only
// guarded against a hang. Time and peak memory are printed for the report.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "children/jpegconv/jpeg_to_gif.h"
#include "jpeg_fixtures.h"

namespace {

using jpeg_fixtures::Bytes;
using jpeg_fixtures::ProgramRun;
using jpeg_fixtures::TempFolder;

const std::string program = JPEGCONV_PROGRAM;

// What a file of little data may take, and what a picture at the GIF
// decoder program's pixel bound may.
constexpr uint64_t small_run_bytes = uint64_t{64} << 20;
constexpr uint64_t at_limit_run_bytes = uint64_t{1} << 30;
constexpr unsigned hang_guard_seconds = 120;

const std::string too_many_pixels = "Screen of more than 134,217,728 pixels: too large to convert\n";

ProgramRun convert_bounded(const TempFolder& folder, const std::string& label, const Bytes& jpeg,
                           uint64_t address_space) {
    jpeg_fixtures::write_file(folder.file("BOMB.JPG"), jpeg);
    const ProgramRun run = jpeg_fixtures::run_program(program, {"BOMB.JPG", "BOMB.GIF"}, folder.path(),
                                                      {address_space, hang_guard_seconds});
    std::printf("[ measured ] %s (%zu bytes): exit %d, %.2f s, %.2f s CPU, %.1f MiB peak\n", label.c_str(), jpeg.size(),
                run.exit_code, run.seconds, run.cpu_seconds, double(run.peak_kib) / 1024);
    return run;
}

// 134217728 as "134,217,728".
std::string grouped(uint64_t number) {
    std::string digits = std::to_string(number);
    for (int at = int(digits.size()) - 3; at > 0; at -= 3) digits.insert(std::size_t(at), ",");
    return digits;
}

std::string with_number(const std::string& format, long number) {
    char text[128];
    std::snprintf(text, sizeof text, format.c_str(), number);
    return text;
}

TEST(JpegConverterBounds, HeaderClaimsOverTheDecoderBoundAreRefusedBeforeDecoding) {
    struct Claim {
        uint16_t width, height;
        bool grey;
    };
    const Claim claims[] = {{65500, 65500, false}, {65500, 65500, true}, {30000, 30000, false}, {16384, 8193, false}};
    for (const Claim& claim : claims) {
        const std::string label = std::to_string(claim.width) + " x " + std::to_string(claim.height) +
                                  (claim.grey ? " grey" : " colour") + " claim";
        SCOPED_TRACE(label);
        TempFolder folder;
        const Bytes jpeg = jpeg_fixtures::with_claimed_size(jpeg_fixtures::flat_jpeg(16, 16, claim.grey, false),
                                                            claim.width, claim.height);
        ASSERT_LT(jpeg.size(), 1024u);
        const ProgramRun run = convert_bounded(folder, label, jpeg, small_run_bytes);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.errors, too_many_pixels);
        EXPECT_LE(run.peak_kib * 1024, long(small_run_bytes));
        EXPECT_EQ(jpeg_fixtures::names_in(folder.path()), std::vector<std::string>{"BOMB.JPG"});
    }
}

TEST(JpegConverterBounds, ScansPastTheBoundAreRefused) {
    struct Case {
        int width, height, scans;
        uint64_t address_space;
        int exit_code;
    };
    // A 5,000-scan file, small and at the pixel bound; the bound itself and
    // one past it.
    const Case cases[] = {
        {2048, 2048, 5000, small_run_bytes, 1},
        {16384, 8192, 5000, at_limit_run_bytes, 1},
        {256, 256, jpegconv::max_scans, small_run_bytes, 0},
        {256, 256, jpegconv::max_scans + 1, small_run_bytes, 1},
    };
    const std::string refusal = with_number("More than %ld scans: too many to convert\n", jpegconv::max_scans);
    for (const Case& c : cases) {
        const std::string label =
            std::to_string(c.width) + " x " + std::to_string(c.height) + ", " + std::to_string(c.scans) + " scans";
        SCOPED_TRACE(label);
        TempFolder folder;
        const Bytes jpeg =
            jpeg_fixtures::with_repeated_last_scan(jpeg_fixtures::flat_jpeg(c.width, c.height, false, true), c.scans);
        ASSERT_EQ(jpeg_fixtures::scan_count(jpeg), c.scans);
        const ProgramRun run = convert_bounded(folder, label, jpeg, c.address_space);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.errors;
        EXPECT_EQ(run.errors, c.exit_code == 0 ? "" : refusal);
        EXPECT_LE(run.peak_kib * 1024, long(c.address_space));
        EXPECT_EQ(jpeg_fixtures::names_in(folder.path()).size(), c.exit_code == 0 ? 2u : 1u);
    }
}

TEST(JpegConverterBounds, CorruptDataStopsAtTheWarningBound) {
    TempFolder folder;
    // Ten scans, six of them refinements of bits never sent: 63 warnings each.
    const Bytes jpeg =
        jpeg_fixtures::with_repeated_last_scan(jpeg_fixtures::flat_jpeg(256, 256, false, true), 10, true);
    const ProgramRun run = convert_bounded(folder, "10 scans of corrupt refinements", jpeg, small_run_bytes);
    EXPECT_EQ(run.exit_code, 1);
    const std::string stop =
        with_number("More than %ld corrupt-data warnings: conversion stopped\n", jpegconv::max_corrupt_data_warnings);
    ASSERT_GE(run.errors.size(), stop.size());
    EXPECT_EQ(run.errors.substr(run.errors.size() - stop.size()), stop) << run.errors;
    EXPECT_EQ(jpeg_fixtures::names_in(folder.path()), std::vector<std::string>{"BOMB.JPG"});
}

// A JPEG of several scans (progressive, or one scan a component) is read
// whole into a buffer of every block's coefficients, 128 bytes a block,
// before any row comes out. A file with fewer bits than its picture has
// blocks cannot hold the first scan of each component, which codes every
// block with at least one bit: it is refused before that buffer is taken.
TEST(JpegConverterBounds, ScannedClaimsBeyondTheirDataAreRefusedBeforeTheCoefficients) {
    using jpeg_fixtures::flat_jpeg;
    using jpeg_fixtures::FlatCoding;
    using jpeg_fixtures::with_claimed_size;
    // A progressive photo as ImageMagick writes it at its default quality
    // (4:4:4), cut short as a broken download leaves it.
    TempFolder source;
    const Bytes photo =
        jpeg_fixtures::make_jpeg(source, "photo.jpg", 1024, 768, {"-interlace", "JPEG", "-sampling-factor", "1x1"});
    const std::size_t photo_blocks = 3 * (1024 / 8) * (768 / 8);
    ASSERT_GT(photo.size(), photo_blocks / 8 * 4);
    auto cut = [](const Bytes& jpeg, std::size_t size) { return Bytes(jpeg.begin(), jpeg.begin() + long(size)); };
    auto padded = [](Bytes jpeg, std::size_t size) {
        jpeg.resize(size, 0);  // behind the end marker: read by no one
        return jpeg;
    };
    // 2048 x 2048 with 2 x 2 subsampled chroma: 65,536 + 2 x 16,384 blocks.
    const Bytes claim_2048 = with_claimed_size(flat_jpeg(16, 16, false, true), 2048, 2048);
    const std::size_t least_2048 = (65536 + 2 * 16384) / 8;
    ASSERT_LT(claim_2048.size(), least_2048);

    struct Case {
        std::string label;
        Bytes jpeg;
        int exit_code;
        std::string refusal;
    };
    const Case cases[] = {
        {"16384 x 8192 progressive 4:4:4 claim",
         with_claimed_size(flat_jpeg(16, 16, false, true, {.full_chroma = true}), 16384, 8192), 1,
         "16,384 x 8,192 pixels"},
        {"16384 x 8192 progressive 4:2:0 claim", with_claimed_size(flat_jpeg(16, 16, false, true), 16384, 8192), 1,
         "16,384 x 8,192 pixels"},
        {"16384 x 8192 progressive grey claim", with_claimed_size(flat_jpeg(16, 16, true, true), 16384, 8192), 1,
         "16,384 x 8,192 pixels"},
        {"16384 x 8192 sequential claim, a scan a component",
         with_claimed_size(flat_jpeg(16, 16, false, false, {.scan_a_component = true}), 16384, 8192), 1,
         "16,384 x 8,192 pixels"},
        // Arithmetic coding packs a flat picture below a bit a block: made so
        // honestly, it is refused all the same.
        {"16384 x 8192 progressive, arithmetic-coded, one colour",
         flat_jpeg(16384, 8192, false, true, {.arithmetic = true}), 1, "16,384 x 8,192 pixels"},
        {"progressive photo cut below a bit a block", cut(photo, photo_blocks / 8 - 1), 1, "1,024 x 768 pixels"},
        {"progressive photo cut at half", cut(photo, photo.size() / 2), 2, ""},
        {"2048 x 2048 claim, one byte short of a bit a block", padded(claim_2048, least_2048 - 1), 1,
         "2,048 x 2,048 pixels"},
        {"2048 x 2048 claim, a bit a block", padded(claim_2048, least_2048), 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        const ProgramRun run = convert_bounded(folder, c.label, c.jpeg, small_run_bytes);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.errors;
        EXPECT_LE(run.peak_kib * 1024, long(small_run_bytes));
        if (c.exit_code == 1) {
            EXPECT_EQ(run.errors,
                      grouped(c.jpeg.size()) + " bytes for " + c.refusal + ": too little data to convert\n");
            EXPECT_EQ(jpeg_fixtures::names_in(folder.path()), std::vector<std::string>{"BOMB.JPG"});
        } else {
            EXPECT_EQ(jpeg_fixtures::names_in(folder.path()).size(), 2u);
        }
    }
}

TEST(JpegConverterBounds, ClaimsAtTheDecoderBoundStillConvert) {
    struct Case {
        std::string label;
        Bytes jpeg;
        int exit_code;
    };
    const Case cases[] = {
        // 16 x 16 of data: the rest is grey, after one warning.
        {"16384 x 8192 claim",
         jpeg_fixtures::with_claimed_size(jpeg_fixtures::flat_jpeg(16, 16, false, false), 16384, 8192), 2},
        {"16384 x 8192 progressive, at the scan bound",
         jpeg_fixtures::with_repeated_last_scan(jpeg_fixtures::flat_jpeg(16384, 8192, false, true),
                                                jpegconv::max_scans),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder folder;
        const ProgramRun run = convert_bounded(folder, c.label, c.jpeg, at_limit_run_bytes);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.errors;
        EXPECT_LE(run.peak_kib * 1024, long(at_limit_run_bytes));
        const Bytes gif = jpeg_fixtures::read_file(folder.file("BOMB.GIF"));
        ASSERT_GE(gif.size(), 10u);
        EXPECT_EQ(gif[6] | gif[7] << 8, 16384);
        EXPECT_EQ(gif[8] | gif[9] << 8, 8192);
    }
}

}  // namespace
