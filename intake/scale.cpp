// Built-in scaling: point-samples a picture larger than the screen to its
// fit-to-screen size, one sampled source row at a time, into work buffer A
// (header block first), for framing to take over. Called by the run
// sequence for a large screen when no external scaling was asked for.
#include <algorithm>
#include <cstring>

#include "formats/raw_picture.h"
#include "run/console.h"
#include "run/exit.h"
#include "intake/intake.h"
#include "intake/intake_io.h"

namespace intake {

namespace {

using run::Run;
namespace raw = raw_picture;

// 200 rows x 1.2 (the 4:3 screen's pixel shape), and 320 / 1.2.
inline constexpr uint32_t columns_for_full_height = 240;
inline constexpr uint32_t rows_for_full_width = 266;
// Sizes this close to the screen's are stretched to fill it.
inline constexpr uint32_t widen_above = 310;
inline constexpr uint32_t heighten_above = 190;
inline constexpr uint32_t hundredths = 100;

[[noreturn]] void end_at_once(Run& run, std::string_view message) {
    run::print_text(run.dos, message);
    run::print_line_end(run.dos);
    run.dos.terminate(255);
}

void print_scaling(dos::Dos& dos, FitSize from, FitSize to) {
    run::print_text(dos, "Scaling image from ");
    run::print_decimal(dos, from.width);
    run::print_text(dos, "x");
    run::print_decimal(dos, from.height);
    run::print_text(dos, " to ");
    run::print_decimal(dos, to.width);
    run::print_text(dos, "x");
    run::print_decimal(dos, to.height);
    run::print_line_end(dos);
}

}  // namespace

FitSize fit_to_screen(uint16_t width, uint16_t height) {
    if (width == 0 || height == 0) return {0, 0};
    const uint32_t w = width, h = height;
    uint32_t target_width = raw::frame_width, target_height = raw::frame_height;
    const uint32_t columns = w * columns_for_full_height / h;
    if (columns <= raw::frame_width) {
        if (columns <= widen_above) target_width = columns;
    } else {
        const uint32_t rows = h * rows_for_full_width / w;
        if (rows <= heighten_above) target_height = rows;
    }
    // Beyond about 266:1 or 1:240 a side would vanish; keep one pixel.
    return {static_cast<uint16_t>(std::max<uint32_t>(target_width, 1)),
            static_cast<uint16_t>(std::max<uint32_t>(target_height, 1))};
}

SampleSteps sample_steps(FitSize source, FitSize target) {
    // At least one target pixel per side keeps both steps within 16 bits
    // for any 16-bit source (at most 54,600).
    return {static_cast<uint16_t>(uint32_t{source.width} * hundredths / target.width),
            static_cast<uint16_t>(uint32_t{source.height} * hundredths / target.height)};
}

void scale_picture(Run& run) {
    const dos::Handle handle = run.picture.raw_handle;
    uint8_t* header = run.buffer_a;
    auto got = detail::read_fully(run.dos, handle, header, raw::header_block_size);
    if (!got.ok()) detail::report_raw_header_error(run, got.error);
    std::memset(header + got.value, 0, raw::header_block_size - got.value);

    const FitSize source{formats::le16(header, raw::screen_width), formats::le16(header, raw::screen_height)};
    const FitSize target = fit_to_screen(source.width, source.height);
    formats::put_le16(header, raw::row_width, target.width);
    formats::put_le16(header, raw::row_count, target.height);
    print_scaling(run.dos, source, target);
    if (target.width == 0 || target.height == 0) return;  // nothing to sample

    // Work buffer B is free until framing fills it: it holds a source row
    // of any 16-bit width.
    uint8_t* row = run.buffer_b;
    uint8_t* out = run.buffer_a + raw::pixels;
    const SampleSteps steps = sample_steps(source, target);
    for (uint32_t j = 0; j < target.height; ++j) {
        const uint32_t source_row = j * steps.row / hundredths;
        if (j > 0) {
            const uint32_t position = raw::pixels + source_row * source.width;
            if (detail::seek_to(run.dos, handle, position) != dos::Error::none)
                end_at_once(run, "Error setting pointer");
        }
        auto read = detail::read_fully(run.dos, handle, row, source.width);
        if (!read.ok() || read.value != source.width) end_at_once(run, "Error reading input file");
        for (uint32_t i = 0; i < target.width; ++i) out[i] = row[i * steps.column / hundredths];
        out += target.width;
    }
}

}  // namespace intake
