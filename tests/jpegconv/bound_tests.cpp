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
using jpeg_fixtures::TempDir;

const std::string program = JPEGCONV_PROGRAM;

// What a file of little data may take, and what a picture at the GIF
// decoder program's pixel bound may.
constexpr uint64_t small_run_bytes = uint64_t{64} << 20;
constexpr uint64_t at_limit_run_bytes = uint64_t{1} << 30;
constexpr unsigned hang_guard_seconds = 120;

const std::string too_many_pixels = "Screen of more than 134,217,728 pixels: too large to convert\n";

ProgramRun convert_bounded(const TempDir& folder, const std::string& label, const Bytes& jpeg, uint64_t address_space) {
    jpeg_fixtures::write_file(folder.file("BOMB.JPG"), jpeg);
    const ProgramRun run = jpeg_fixtures::run_program(program, {"BOMB.JPG", "BOMB.GIF"}, folder.path(),
                                                      {address_space, hang_guard_seconds});
    std::printf("[ measured ] %s (%zu bytes): exit %d, %.2f s, %.2f s CPU, %.1f MiB peak\n", label.c_str(), jpeg.size(),
                run.exit_code, run.seconds, run.cpu_seconds, double(run.peak_kib) / 1024);
    return run;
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
        TempDir folder;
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
        TempDir folder;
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
    TempDir folder;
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
        TempDir folder;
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
