// Framing: centres the decoded or scaled picture across a 320 x 200 screen
// against the top edge on the border colour, writes it back over the raw
// picture file and loads the header block copy. Called by the run sequence
// after decoding, or after built-in scaling.
#include <algorithm>
#include <cstring>

#include "formats/raw_picture.h"
#include "run/exit.h"
#include "intake/intake.h"
#include "intake/intake_io.h"

namespace intake {

namespace {

using run::Run;
namespace raw = raw_picture;

// One read of this size tells a framed-size file (64,784 bytes) from one
// that is bigger; a file that fills it is refused.
inline constexpr uint16_t oversize_read = raw::framed_size + 4;  // 64,788
// A file no longer than this holds no picture at all.
inline constexpr uint16_t empty_picture_size = raw::palette_size;  // 768

// Reads the raw picture file into work buffer A and returns how many pixel
// bytes came behind the header block.
std::size_t read_decoded_picture(Run& run) {
    const dos::Handle handle = run.picture.raw_handle;
    if (detail::seek_to(run.dos, handle, 0) != dos::Error::none) detail::end_run(run, "Error setting pointer");
    auto got = detail::read_fully(run.dos, handle, run.buffer_a, oversize_read);
    if (!got.ok()) detail::end_run(run, "Error reading temporary file");
    if (got.value == oversize_read) detail::end_run(run, "Raw file too big or GIF larger than 320x200");
    if (got.value <= empty_picture_size) detail::end_run(run, "Conversion error");
    if (got.value < raw::header_block_size) {
        // A palette cut short reads as black.
        std::memset(run.buffer_a + got.value, 0, raw::header_block_size - got.value);
        return 0;
    }
    return got.value - raw::header_block_size;
}

// Builds the framed picture in work buffer B: the header block, then each
// picture row between its left and right border parts (an odd margin puts
// the extra pixel on the right), then border rows below. Pixels the file
// did not hold (a damaged GIF) take the border colour too.
void compose_frame(Run& run, uint16_t width, uint16_t height, std::size_t pixels_present) {
    const uint8_t border = run.picture.border_colour;
    const uint8_t* source = run.buffer_a + raw::pixels;
    uint8_t* out = run.buffer_b;
    std::memcpy(out, run.buffer_a, raw::header_block_size);
    out += raw::header_block_size;

    const std::size_t margin = raw::frame_width - width;
    const std::size_t left = margin / 2;
    const std::size_t right = margin - left;
    std::size_t taken = 0;
    for (uint16_t row = 0; row < height; ++row) {
        out = std::fill_n(out, left, border);
        const std::size_t present = std::min<std::size_t>(width, pixels_present - std::min(pixels_present, taken));
        out = std::copy_n(source + taken, present, out);
        out = std::fill_n(out, width - present, border);
        out = std::fill_n(out, right, border);
        taken += width;
    }
    std::fill_n(out, std::size_t{raw::frame_width} * (raw::frame_height - height), border);
}

void write_frame(Run& run) {
    const dos::Handle handle = run.picture.raw_handle;
    if (detail::seek_to(run.dos, handle, 0) != dos::Error::none) detail::end_run(run, "Error setting pointer");
    auto written = run.dos.write(handle, run.buffer_b, static_cast<uint16_t>(raw::framed_size));
    // A short write would leave a picture later stages cannot trust.
    if (!written.ok() || written.value != raw::framed_size) detail::end_run(run, "Write error");
}

// Loads the header block copy; the file then stands at the first pixel.
void load_header_block(Run& run) {
    const dos::Handle handle = run.picture.raw_handle;
    if (detail::seek_to(run.dos, handle, 0) != dos::Error::none) detail::end_run(run, "Error setting pointer");
    auto got = detail::read_fully(run.dos, handle, run.header_block(), raw::header_block_size);
    if (!got.ok() || got.value != raw::header_block_size) detail::end_run(run, "Error reading temporary file");
}

}  // namespace

void frame_picture(Run& run, bool scaled) {
    const std::size_t pixels_present = scaled ? raw::frame_pixels : read_decoded_picture(run);
    const uint16_t width = formats::le16(run.buffer_a, raw::row_width);
    const uint16_t height = formats::le16(run.buffer_a, raw::row_count);
    if (width > raw::frame_width) detail::end_run(run, "The image is too wide");
    if (height > raw::frame_height) detail::end_run(run, "The image is too deep");

    compose_frame(run, width, height, pixels_present);
    write_frame(run);
    load_header_block(run);
}

}  // namespace intake
