// The picture program writer: compresses the framed picture and writes the
// .COM file: stub template with its fields, header block copy, stream.
#include <algorithm>
#include <optional>
#include <span>
#include <vector>

#include "run/console.h"
#include "run/exit.h"
#include "formats/raw_picture.h"
#include "picture/fit.h"
#include "picture/lzw_coder.h"
#include "picture/picture.h"
#include "picture/program_file.h"
#include "picture/pixel_feed.h"
#include "layout/mlt_layout.h"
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

[[noreturn]] void refuse_unreadable_picture(run::Run& run, dos::Error error) {
    print_char(run.dos, static_cast<uint8_t>('0' + static_cast<uint8_t>(error)));
    print_text(run.dos, "Error reading picture file");
    print_char(run.dos, bell);
    print_line_end(run.dos);
    run::error_exit(run);
}

void skip_top_crop(run::Run& run) {
    if (run.settings.top_crop_offset == 0) return;
    auto moved = run.dos.seek(run.picture.raw_handle, run.settings.top_crop_offset, dos::SeekFrom::current);
    if (!moved.ok()) refuse_unreadable_picture(run, moved.error);
}

void close_raw_picture(run::Run& run) {
    run.dos.close(run.picture.raw_handle);  // the pixels are all in
    run.picture.raw_open = false;
}

// The coder's pixels from memory: what --fit chose.
class PixelsInMemory final : public PixelSource {
public:
    explicit PixelsInMemory(std::span<const uint8_t> pixels) : pixels_(pixels) {}
    int next_pixel() override { return at_ < pixels_.size() ? pixels_[at_++] : end; }

private:
    std::span<const uint8_t> pixels_;
    std::size_t at_ = 0;
};

uint32_t compress(run::Run& run, PixelSource& source) {
    print_text(run.dos, "Moxlar: Compressing: ");
    uint32_t stream_length = compress_picture(run, source);
    print_line_end(run.dos);
    return stream_length;
}

uint32_t compress_from_file(run::Run& run) {
    PixelFeed feed(run);
    uint32_t stream_length = compress(run, feed);
    close_raw_picture(run);
    return stream_length;
}

// The raw picture file's pixels from the first kept row to its end.
std::vector<uint8_t> read_kept_pixels(run::Run& run) {
    std::vector<uint8_t> kept(raw_picture::frame_pixels);
    std::size_t filled = 0;
    while (filled < kept.size()) {
        auto want = static_cast<uint16_t>(std::min<std::size_t>(PixelFeed::block_size, kept.size() - filled));
        auto got = run.dos.read(run.picture.raw_handle, kept.data() + filled, want);
        if (!got.ok()) refuse_unreadable_picture(run, got.error);
        if (got.value == 0) break;
        filled += got.value;
    }
    kept.resize(filled);
    close_raw_picture(run);
    return kept;
}

// --fit: the pixels as the options give them when their program fits its
// MLT text (or, with -n or when nothing brings it under the MLT limit, the
// program limit); otherwise the closest change that fits, named for the
// report. Nothing that fits leaves the pixels as they are, for the size
// checks that follow to refuse.
uint32_t compress_fitted(run::Run& run) {
    std::vector<uint8_t> kept = read_kept_pixels(run);
    FitPicture picture{run.settings, run.header_block() + raw_picture::palette, run.picture.highlight_colour, kept};
    std::vector<uint8_t> reference = picture.reference();
    uint32_t length = stream_length_of(reference);

    struct Goal {
        uint32_t program_limit;
        const char* name;
    };
    const Goal goals[] = {{text::mlt_size_limit, "the MLT"}, {viewer::max_program_size, "the COM file"}};
    std::optional<FitChoice> chosen;
    for (const Goal& goal : std::span(goals).subspan(run.settings.no_mlt ? 1 : 0)) {
        uint32_t stream_limit = goal.program_limit - viewer::program_head_size;
        if (length <= stream_limit) break;
        chosen = search_fit(picture, reference, length, stream_limit).best;
        if (chosen) {
            run.values.fit_choice = chosen->what + " to fit " + goal.name;
            break;
        }
    }
    PixelsInMemory source(chosen ? std::span<const uint8_t>(chosen->pixels) : std::span<const uint8_t>(reference));
    return compress(run, source);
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
        print_line_end(run.dos);  // the next prompt starts on a line of its own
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
    uint32_t stream_length = run.settings.fit ? compress_fitted(run) : compress_from_file(run);
    uint32_t total = program_size_for(stream_length);
    if (!within_program_limit(total)) refuse_oversize(run, total);
    run.values.program_size = static_cast<uint16_t>(total);
    write_program_file(run, stream_length);
}

}  // namespace picture
