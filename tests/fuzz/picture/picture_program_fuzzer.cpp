// Writes picture programs from arbitrary settings, palettes and pixel
// patterns, and reads each stream back with the tests' own decoder: it must
// expand to the framed picture exactly as the feed rules give it. The only
// allowed ends are the writer's refusals.
//
// Input: the kept band's height (1 + b % 16 rows; 254: none),
// the row it starts at, flags (1 blend, 2 period 320, 4 no mark, 8 mono,
// 16 no border), tolerance, then up to 768 palette bytes, then a pixel
// pattern tiled over the band. Bands of a few rows keep each run short (16
// rows of noise already fill the coder's table and wrap it); the crops place
// the band anywhere, the mark's rows included. Whole frames, and programs
// over the size limit, are the unit tests' business.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "picture/picture.h"
#include "tests/picture/picture_fixture.h"

namespace {

constexpr int frame_rows = 200;
constexpr int widest_band = 16;

int kept_rows(uint8_t selector) {
    if (selector == 254) return 0;  // the crops leave nothing: refused
    return 1 + selector % widest_band;
}

}  // namespace

// Every run takes and frees two 64 KB work buffers and a framed picture file:
// a small quarantine lets freed memory be reused instead of faulting in new
// pages each run.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=4"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const int kept = kept_rows(data[0]);
    const int top = data[1] % (frame_rows + 1 - kept), bottom = frame_rows - kept - top;
    const uint8_t flags = data[2], tolerance = data[3];
    std::size_t at = 4;
    picture_test::Palette palette(768);
    for (std::size_t i = 0; i < 768 && at < size; ++i) palette[i] = data[at++] & 63;
    // Only the kept band is read; the rows around it keep what they held.
    static std::vector<uint8_t> frame(64000, 0);
    const std::size_t band_start = 320 * static_cast<std::size_t>(top), band_end = 64000 - 320 * std::size_t(bottom);
    if (at < size) {
        const std::size_t pattern = size - at;
        for (std::size_t i = band_start; i < band_end; i += pattern)
            std::memcpy(frame.data() + i, data + at, std::min(pattern, band_end - i));
    } else {
        std::fill(frame.begin() + static_cast<std::ptrdiff_t>(band_start),
                  frame.begin() + static_cast<std::ptrdiff_t>(band_end), 0);
    }

    picture_test::PictureRun p(palette, frame, static_cast<uint8_t>(top), static_cast<uint8_t>(bottom));
    const int period = flags & 1 ? (flags & 2 ? 320 : 321) : 0;
    if (period) p.blend(tolerance, static_cast<uint16_t>(period));
    p.run.settings.no_mark = flags & 4;
    p.run.settings.mono = flags & 8;
    p.run.settings.no_border = flags & 16;

    if (p.run_stage(picture::write_picture_program)) {
        // Only crops that leave nothing and programs over the limit end here.
        if (p.dos.console().find("Sorry, ") == std::string::npos || p.dos.exists("PIC.COM")) __builtin_trap();
        if (top + bottom < 200 && p.dos.console().find("65250") == std::string::npos) __builtin_trap();
        return 0;
    }
    const auto& program = p.dos.file("PIC.COM");
    if (program.size() > 65250 || program.size() != p.run.values.program_size) __builtin_trap();
    auto decoded = picture_test::decode_stream({program.begin() + viewer::stream_offset, program.end()});
    if (!decoded.fault.empty() || !decoded.padding_zero) __builtin_trap();
    if (decoded.bytes_used != program.size() - viewer::stream_offset) __builtin_trap();
    auto expected = picture_test::expected_feed(frame, palette, top, bottom, tolerance, period, !(flags & 4),
                                                p.run.picture.highlight_colour);
    if (decoded.pixels != expected) __builtin_trap();
    return 0;
}
