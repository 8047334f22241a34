// The built picture converter program on files that claim more than they
// hold: each format cut in half, and a few bytes claiming a picture at the
// GIF decoder program's pixel bound. Each must be refused with its one
// line and code within 64 MiB; the address space is bounded in the child
// as a guard, CPU time only against a hang. Time and peak memory are
// printed for the report.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image_fixtures.h"

namespace {

using image_fixtures::Bytes;
using image_fixtures::TempFolder;
using moxlar_test::ProgramRun;

const std::string program = IMGCONV_PROGRAM;

constexpr uint64_t refusal_bytes = uint64_t{64} << 20;
constexpr uint64_t address_space_bytes = uint64_t{2} << 30;
constexpr unsigned hang_guard_seconds = 120;

ProgramRun convert_bounded(const TempFolder& folder, const std::string& label, const Bytes& file) {
    moxlar_test::write_file(folder.file("BOMB.IMG"), file);
    const ProgramRun run = moxlar_test::run_program(program, {"BOMB.IMG", "BOMB.GIF"}, folder.path(),
                                                    {address_space_bytes, hang_guard_seconds});
    std::printf("[ measured ] %s (%zu bytes): exit %d, %.2f s, %.2f s CPU, %.1f MiB peak\n", label.c_str(), file.size(),
                run.exit_code, run.seconds, run.cpu_seconds, double(run.peak_kib) / 1024);
    return run;
}

void expect_refused_within_bound(const ProgramRun& run) {
    EXPECT_EQ(run.exit_code, imgconv::damaged) << run.errors;
    EXPECT_EQ(std::count(run.errors.begin(), run.errors.end(), '\n'), 1) << run.errors;
    EXPECT_LE(run.peak_kib * 1024, long(refusal_bytes));
}

TEST(ImageConverterBounds, FilesCutInHalfAreRefusedWithinTheSmallBound) {
    TempFolder folder;
    // A photo-like 1600 x 1200 picture, 8 bits a channel, in each format.
    const std::vector<std::string> photo = {"-seed",   "5",          "-size",  "320x240", "plasma:fractal",
                                            "-resize", "1600x1200!", "-depth", "8"};
    for (const std::string name : {"WEBP:p.webp", "HEIC:p.heic", "AVIF:p.avif", "TIFF:p.tif", "BMP3:p.bmp"}) {
        SCOPED_TRACE(name);
        const Bytes whole = image_fixtures::make_image(folder, name, photo);
        const Bytes half(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2));
        expect_refused_within_bound(convert_bounded(folder, "1600 x 1200 " + name + " cut in half", half));
    }
}

// Signature and headers of a picture at the bound, 16,384 x 8,192, with
// next to nothing behind them.
TEST(ImageConverterBounds, ClaimsAtThePixelBoundWithLittleDataAreRefusedWithinTheSmallBound) {
    TempFolder folder;
    Bytes garbage(200);
    for (std::size_t i = 0; i < garbage.size(); ++i) garbage[i] = static_cast<uint8_t>(i * 37);
    Bytes heic =
        image_fixtures::make_image(folder, "HEIC:small.heic", {"-seed", "5", "-size", "96x60", "plasma:fractal"});
    const Bytes ispe = {'i', 's', 'p', 'e'};
    for (auto at = std::search(heic.begin(), heic.end(), ispe.begin(), ispe.end()); at != heic.end();
         at = std::search(at + 1, heic.end(), ispe.begin(), ispe.end())) {
        const uint8_t sides[8] = {0, 0, 0x40, 0, 0, 0, 0x20, 0};  // 16,384 and 8,192
        std::copy(std::begin(sides), std::end(sides), at + 8);
    }
    Bytes webp = image_fixtures::webp_claiming(16383, 8192);
    std::copy(garbage.begin(), garbage.begin() + 16, webp.end() - 16);
    const Bytes two_colours = {0, 0, 0, 0, 255, 255, 255, 0};
    // Four good rows of a picture 16,384 wide, Deflate coded, as the one
    // strip of a picture 8,192 high: the rest is missing.
    Bytes rows(4 * 16384);
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i * 7 + i / 16384 * 13);
    uLongf coded_size = compressBound(static_cast<uLong>(rows.size()));
    Bytes four_rows(coded_size);
    ASSERT_EQ(compress(four_rows.data(), &coded_size, rows.data(), static_cast<uLong>(rows.size())), Z_OK);
    four_rows.resize(coded_size);
    const struct {
        const char* what;
        Bytes file;
    } cases[] = {
        {"BMP, 24 bits, no rows", image_fixtures::build_bmp({16384, 8192}, {}, garbage)},
        {"BMP, run-length coded, cut",
         image_fixtures::build_bmp({16384, 8192, 1, 8, 1}, two_colours, {255, 1, 255, 1})},
        {"TIFF, uncompressed, one short strip", image_fixtures::build_tiff(16384, 8192, garbage)},
        {"TIFF, Deflate strip of noise", image_fixtures::build_tiff(16384, 8192, garbage, {{259, 8}})},
        {"TIFF, strip past the end", image_fixtures::build_tiff(16384, 8192, garbage, {{273, 60000}})},
        {"TIFF, one Deflate strip of four good rows", image_fixtures::build_tiff(16384, 8192, four_rows, {{259, 8}})},
        {"WebP, lossless header and noise", webp},
        {"HEIC, sizes patched", heic},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        expect_refused_within_bound(convert_bounded(folder, std::string("16384 x 8192 claim: ") + c.what, c.file));
    }
}

}  // namespace
