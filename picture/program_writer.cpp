// The picture program writer: compresses the framed picture and writes the
// .COM file: stub template with its fields, header block copy, stream.
#include "run/console.h"
#include "run/exit.h"
#include "formats/raw_picture.h"
#include "picture/lzw_coder.h"
#include "picture/picture.h"
#include "picture/program_file.h"
#include "picture/pixel_feed.h"
#include "viewer/stub_layout.h"

namespace picture {
namespace {

using run::bell;
using run::print_char;
using run::print_line_end;
using run::print_text;

// Crops that together reach the whole height leave nothing to show.
void refuse_empty_picture(run::Run& run) {
    uint32_t cropped = uint32_t{run.settings.top_crop_offset} + run.settings.bottom_crop_offset;
    if (cropped < raw_picture::frame_pixels) return;
    print_text(run.dos, "Sorry, the -T and -B crops leave no picture");
    print_char(run.dos, bell);
    print_line_end(run.dos);
    run::error_exit(run);
}

void skip_top_crop(run::Run& run) {
    if (run.settings.top_crop_offset == 0) return;
    auto moved = run.dos.seek(run.picture.raw_handle, run.settings.top_crop_offset, dos::SeekFrom::current);
    if (moved.ok()) return;
    print_char(run.dos, static_cast<uint8_t>('0' + static_cast<uint8_t>(moved.error)));
    print_text(run.dos, "Error reading picture file");
    print_char(run.dos, bell);
    print_line_end(run.dos);
    run::error_exit(run);
}

uint32_t compress(run::Run& run) {
    print_text(run.dos, "Moxlar: Compressing: ");
    PixelFeed feed(run);
    uint32_t stream_length = compress_picture(run, feed);
    print_line_end(run.dos);
    run.dos.close(run.picture.raw_handle);  // the pixels are all in
    run.picture.raw_open = false;
    return stream_length;
}

void refuse_oversize(run::Run& run, uint32_t total) {
    print_text(run.dos, "Sorry, COM file would be ");
    print_text(run.dos, run::format_grouped(total));
    print_text(run.dos, " bytes. The limit is 65250 bytes");
    print_line_end(run.dos);
    print_text(run.dos, "Try using the -X or -Y option on this picture");
    print_char(run.dos, bell);
    print_line_end(run.dos);
    run::error_exit(run);
}

bool write_all(run::Run& run, dos::Handle file, const uint8_t* data, std::size_t size) {
    auto written = run.dos.write(file, data, static_cast<uint16_t>(size));
    return written.ok() && written.value == size;
}

void write_program_file(run::Run& run, uint32_t stream_length) {
    auto created = run.dos.create(run.names.program);
    if (!created.ok()) {
        print_text(run.dos, "COM file creation error: ");
        print_text(run.dos, run.names.program);
        run::error_exit(run);
    }
    uint8_t* head = run.program_head.data();
    if (run.settings.mono) head[viewer::mono_flag_field] = 1;
    if (run.settings.no_border) head[viewer::no_border_flag_field] = 1;
    bool written = write_all(run, created.value, head, viewer::program_head_size) &&
                   write_all(run, created.value, run.buffer_b, stream_length);
    // On the host the file takes its place only when closed complete.
    bool closed = run.dos.close(created.value) == dos::Error::none;
    if (written && closed) return;
    print_text(run.dos, "Error writing COM file");
    print_char(run.dos, bell);
    print_line_end(run.dos);
    run::error_exit(run);
}

}  // namespace

void write_picture_program(run::Run& run) {
    choose_highlight_colour(run);
    refuse_empty_picture(run);
    skip_top_crop(run);
    uint32_t stream_length = compress(run);
    uint32_t total = program_size_for(stream_length);
    if (!within_program_limit(total)) refuse_oversize(run, total);
    run.values.program_size = static_cast<uint16_t>(total);
    write_program_file(run, stream_length);
}

}  // namespace picture
