// The conversion core: the JPEG library set up with the program's error
// handler, messages, comment reader, progress display and bounds; the
// options applied after the header is read; scanlines of palette indices
// handed to the GIF writer.
//
// The library reports a fatal error by calling error_exit, which must not
// return; ours jumps back to the setjmp in decompress(). So decompress()
// and every callback the library calls hold only plain locals (nothing with
// a destructor is ever jumped over); the objects with destructors live in
// the Job, which belongs to convert_jpeg, a frame the jump never leaves.
// With the default two-pass quantizing the library only decodes: the picture
// is kept here and quantized by TwoPassQuantizer, which makes the library's
// palette and indices in less time and codes each row while it maps the
// next. Otherwise the GIF writer codes the library's rows on a thread of its
// own while the library works on the next ones.
//
// The Exif orientation (saved APP1 segments) turns the picture before it is
// coded: the kept picture is mapped in the rows it is seen in, so the
// palette and the indices are the library's two-pass quantizing of the
// turned picture. Where the library quantizes (or gives grey levels), its
// rows are kept and coded turned. CMYK and YCCK JPEGs come from the library
// as CMYK and are made RGB (or grey, -mono) here, then quantized here.
#include "children/jpegconv/jpeg_to_gif.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <system_error>

#include "children/jpegconv/cmyk.h"
#include "children/jpegconv/coding_thread.h"
#include "children/jpegconv/quantizer.h"
#include "children/jpegconv/turned_picture.h"
#include "formats/exif.h"
#include "formats/exit_codes.h"
#include "formats/grouped_number.h"
#include "formats/raw_picture.h"

// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

namespace jpegconv {

namespace {

// The program's messages, in the order of `Message` from first_message_code.
constexpr const char* message_table[] = {
    "Unsupported output file format",
    "Output file format cannot handle %d colormap entries",
    "GIF output must be grayscale or RGB",
    "GIF output got confused",
    "Color map file is invalid or of unsupported format",
    "Output image of %d x %d pixels is larger than a GIF can hold",
    "%s is the input file",
    "Screen of more than %s pixels: too large to convert",
    "More than %d scans: too many to convert",
    "More than %d corrupt-data warnings: conversion stopped",
    "Exif orientation %d: the picture is turned to be seen upright",
    "CMYK made RGB, %s",
    "%s: too little data to convert",
};
constexpr int message_count = static_cast<int>(std::size(message_table));

constexpr long largest_gif_side = 65535;
// An APP1 segment's data is at most this long; saved whole, for its Exif.
constexpr unsigned largest_marker_data = 0xFFFF - 2;

#define MOXLAR_TEXT_OF(x) #x
#define MOXLAR_TEXT(x) MOXLAR_TEXT_OF(x)
constexpr char turbo_version[] = MOXLAR_TEXT(LIBJPEG_TURBO_VERSION);
constexpr int percent = 100;

struct Job;

struct ErrorHandler {
    jpeg_error_mgr library;  // first: the library sees only this part
    std::jmp_buf jump;
    void (*library_emit)(j_common_ptr, int) = nullptr;  // the library's own emit_message
};

struct ProgressMonitor {
    jpeg_progress_mgr library;  // first: the library sees only this part
    int shown_pass = -1;
    int shown_percent = -1;
};

// One conversion's state. Owned by convert_jpeg.
struct Job {
    jpeg_decompress_struct cinfo{};
    ErrorHandler errors{};
    ProgressMonitor progress{};
    const Conversion* conversion = nullptr;
    JpegInput input;
    GifWriter* writer = nullptr;
    std::optional<CodingThread> coding;  // none when no thread could be started
    Console* console = nullptr;
    bool progress_shown = false;
    bool other_format = false;
    exif::Orientation orientation = exif::Orientation::upright;
    // A CMYK or YCCK JPEG: the library's CMYK rows, made RGB or grey here.
    bool inks = false;
    bool grey_from_inks = false;  // -mono
    InkSamples ink_samples = InkSamples::plain;
    JSAMPARRAY ink_rows = nullptr;  // in the library's image pool
    // The two-pass quantizing done here (to a palette of its choosing or the
    // -map colours), and the decoded picture it reads; or the library's
    // rows, kept to be coded turned.
    std::optional<TwoPassQuantizer> quantizer;
    bool map_colours = false;
    std::unique_ptr<uint8_t[]> picture;
    std::optional<TurnedPicture> turned;
    std::unique_ptr<uint8_t[]> index_rows;  // the row being mapped and the row before
    std::string comment;
    uint8_t palette[3 * gif::max_colours] = {};
};

Job& job_of(j_common_ptr cinfo) { return *static_cast<Job*>(cinfo->client_data); }

// Wipes the progress line before a message, so the message starts a line.
void erase_progress(Job& job) {
    if (!job.progress_shown) return;
    job.console->progress("\r                \r");
    job.progress_shown = false;
}

void output_message(j_common_ptr cinfo) {
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    Job& job = job_of(cinfo);
    erase_progress(job);
    job.console->line(text);
}

[[noreturn]] void error_exit(j_common_ptr cinfo) {
    (*cinfo->err->output_message)(cinfo);
    std::longjmp(reinterpret_cast<ErrorHandler*>(cinfo->err)->jump, 1);
}

// The library's warning count and messages, with a stop once corrupt data
// passes the bound: what follows would be decoded from noise.
void emit_message(j_common_ptr cinfo, int msg_level) {
    auto* errors = reinterpret_cast<ErrorHandler*>(cinfo->err);
    (*errors->library_emit)(cinfo, msg_level);
    if (msg_level < 0 && cinfo->err->num_warnings > max_corrupt_data_warnings)
        ERREXIT1(cinfo, static_cast<int>(Message::too_much_corrupt_data), static_cast<int>(max_corrupt_data_warnings));
}

// The percentage `done` of pass `pass` of `passes`, redrawn when it changes.
void show_pass(Job& job, int pass, int passes, int done) {
    ProgressMonitor& monitor = job.progress;
    if (pass == monitor.shown_pass && done == monitor.shown_percent) return;
    monitor.shown_pass = pass;
    monitor.shown_percent = done;
    char text[64];
    if (passes > 1)
        std::snprintf(text, sizeof text, "\rPass %d/%d: %3d%% ", pass, passes, done);
    else
        std::snprintf(text, sizeof text, "\r%s  %3d%% ", program_name, done);
    job.console->progress(text);
    job.progress_shown = true;
}

bool shows_progress(const Job& job) { return job.conversion->progress_display && job.cinfo.err->trace_level == 0; }

// The library's passes; the mapping done here is one more, the last.
void show_progress(j_common_ptr cinfo) {
    const jpeg_progress_mgr& state = *cinfo->progress;
    if (state.pass_limit <= 0) return;
    Job& job = job_of(cinfo);
    show_pass(job, state.completed_passes + 1, state.total_passes + (job.quantizer ? 1 : 0),
              static_cast<int>(state.pass_counter * percent / state.pass_limit));
}

// Called by the library before each row of blocks it reads or outputs, so
// before each scan's data: the scan bound holds here, the display is shown
// when wanted.
void watch_progress(j_common_ptr cinfo) {
    auto* jpeg = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (jpeg->input_scan_number > max_scans) ERREXIT1(cinfo, static_cast<int>(Message::too_many_scans), max_scans);
    if (shows_progress(job_of(cinfo))) show_progress(cinfo);
}

// `count` with its thousands grouped by commas ("134,217,728"), in `text`.
void write_grouped(uint64_t count, char (&text)[JMSG_STR_PARM_MAX]) {
    const std::string_view digits = formats::grouped_number(count).view();
    std::snprintf(text, sizeof text, "%.*s", static_cast<int>(digits.size()), digits.data());
}

// `text` behind the first `at` characters of a message parameter, as far as
// it holds.
void append_text(char (&parameter)[JMSG_STR_PARM_MAX], std::size_t& at, const char* text) {
    for (; *text != '\0' && at + 1 < JMSG_STR_PARM_MAX; ++text) parameter[at++] = *text;
    parameter[at] = '\0';
}

void append_grouped(char (&parameter)[JMSG_STR_PARM_MAX], std::size_t& at, uint64_t count) {
    char grouped[JMSG_STR_PARM_MAX];
    write_grouped(count, grouped);
    append_text(parameter, at, grouped);
}

// One byte of the JPEG from the library's source, for the comment reader.
unsigned next_byte(j_decompress_ptr cinfo) {
    jpeg_source_mgr* source = cinfo->src;
    if (source->bytes_in_buffer == 0 && !(*source->fill_input_buffer)(cinfo)) ERREXIT(cinfo, JERR_CANT_SUSPEND);
    --source->bytes_in_buffer;
    return GETJOCTET(*source->next_input_byte++);
}

// Comment markers: read always, shown from trace level 1 on. Printable
// characters stand as they are, line ends start new lines, others show as '.'.
boolean read_comment(j_decompress_ptr cinfo) {
    Job& job = job_of(reinterpret_cast<j_common_ptr>(cinfo));
    long length = static_cast<long>(next_byte(cinfo) << 8);
    length += next_byte(cinfo);
    length -= 2;
    const bool shown = cinfo->err->trace_level >= 1;
    if (shown) job.comment = "Comment: ";
    for (; length > 0; --length) {
        const unsigned c = next_byte(cinfo);
        if (!shown) continue;
        if (c == '\n' || c == '\r') {
            job.console->line(job.comment);
            job.comment.clear();
        } else {
            job.comment.push_back(c >= ' ' && c < 0x7F ? static_cast<char>(c) : '.');
        }
    }
    if (shown && !job.comment.empty()) job.console->line(job.comment);
    return TRUE;
}

// The options as typed, in order, on the decompression settings.
void apply_options(Job& job) {
    j_decompress_ptr cinfo = &job.cinfo;
    const Conversion& conversion = *job.conversion;
    bool colours_given = false;
    for (const Option& option : conversion.options)
        if (option.kind == Option::Kind::colours || option.kind == Option::Kind::map) colours_given = true;

    for (const Option& option : conversion.options) {
        switch (option.kind) {
        case Option::Kind::colours:
            cinfo->quantize_colors = TRUE;
            cinfo->desired_number_of_colors =
                option.first > gif::max_colours ? static_cast<int>(gif::max_colours) : static_cast<int>(option.first);
            break;
        case Option::Kind::fast:
            cinfo->two_pass_quantize = FALSE;
            cinfo->dither_mode = JDITHER_ORDERED;
            if (!colours_given) cinfo->desired_number_of_colors = 216;
            cinfo->dct_method = JDCT_IFAST;
            cinfo->do_fancy_upsampling = FALSE;
            break;
        case Option::Kind::mono: cinfo->out_color_space = JCS_GRAYSCALE; break;
        case Option::Kind::dct:
            switch (static_cast<DctMethod>(option.choice)) {
            case DctMethod::integer: cinfo->dct_method = JDCT_ISLOW; break;
            case DctMethod::fast: cinfo->dct_method = JDCT_IFAST; break;
            case DctMethod::floating: cinfo->dct_method = JDCT_FLOAT; break;
            }
            break;
        case Option::Kind::dither:
            switch (static_cast<DitherMode>(option.choice)) {
            case DitherMode::floyd_steinberg: cinfo->dither_mode = JDITHER_FS; break;
            case DitherMode::none: cinfo->dither_mode = JDITHER_NONE; break;
            case DitherMode::ordered: cinfo->dither_mode = JDITHER_ORDERED; break;
            }
            break;
        case Option::Kind::scale:
            cinfo->scale_num = option.first;
            cinfo->scale_denom = option.second;
            break;
        case Option::Kind::map: {
            const std::size_t count = conversion.map_colours.size();
            if (count == 0 || count > gif::max_colours) ERREXIT(cinfo, static_cast<int>(Message::bad_colour_map_file));
            cinfo->colormap = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                                          static_cast<JDIMENSION>(count), 3);
            for (std::size_t i = 0; i < count; ++i)
                for (int c = 0; c < 3; ++c) cinfo->colormap[c][i] = conversion.map_colours[i][c];
            cinfo->actual_number_of_colors = static_cast<int>(count);
            cinfo->quantize_colors = TRUE;
            break;
        }
        case Option::Kind::no_smooth: cinfo->do_fancy_upsampling = FALSE; break;
        case Option::Kind::one_pass: cinfo->two_pass_quantize = FALSE; break;
        case Option::Kind::max_memory: cinfo->mem->max_memory_to_use = static_cast<long>(option.bytes); break;
        case Option::Kind::other_format: job.other_format = true; break;
        }
    }
}

// The orientation of the first Exif segment the library saved.
exif::Orientation saved_orientation(j_decompress_ptr cinfo) {
    for (jpeg_saved_marker_ptr marker = cinfo->marker_list; marker; marker = marker->next) {
        const std::span<const uint8_t> data(marker->data, marker->data_length);
        if (marker->marker == JPEG_APP0 + 1 && exif::is_exif_segment(data)) return exif::orientation_of_segment(data);
    }
    return exif::Orientation::upright;
}

// A CMYK or YCCK JPEG: the library gives CMYK (it makes no RGB of it), this
// program quantizes. Samples are inverted when Adobe's segment says so.
void take_inks(Job& job) {
    j_decompress_ptr cinfo = &job.cinfo;
    job.inks = true;
    job.grey_from_inks = cinfo->out_color_space == JCS_GRAYSCALE;
    job.ink_samples = cinfo->saw_Adobe_marker ? InkSamples::inverted : InkSamples::plain;
    job.map_colours = cinfo->colormap != nullptr;
    cinfo->out_color_space = JCS_CMYK;
    cinfo->quantize_colors = FALSE;
    cinfo->colormap = nullptr;
    if (!job.grey_from_inks)
        TRACEMSS(cinfo, 1, static_cast<int>(Message::cmyk_made_rgb),
                 job.ink_samples == InkSamples::inverted ? "inverted samples (Adobe)" : "plain samples");
}

// The output the GIF needs: greyscale or RGB (made from CMYK here), one
// palette index a pixel.
void prepare_output(Job& job) {
    j_decompress_ptr cinfo = &job.cinfo;
    if (job.other_format) ERREXIT(cinfo, static_cast<int>(Message::unsupported_format));
    if (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK) {
        take_inks(job);
    } else {
        if (cinfo->out_color_space != JCS_GRAYSCALE && cinfo->out_color_space != JCS_RGB)
            ERREXIT(cinfo, static_cast<int>(Message::not_grey_or_rgb));
        if (cinfo->out_color_space == JCS_RGB || cinfo->data_precision > 8) cinfo->quantize_colors = TRUE;
    }
    if (cinfo->desired_number_of_colors > static_cast<int>(gif::max_colours))
        cinfo->desired_number_of_colors = static_cast<int>(gif::max_colours);
    jpeg_calc_output_dimensions(cinfo);
    if (cinfo->output_components != (job.inks ? 4 : 1)) ERREXIT(cinfo, static_cast<int>(Message::confused));
    if (cinfo->output_width > largest_gif_side || cinfo->output_height > largest_gif_side)
        ERREXIT2(cinfo, static_cast<int>(Message::too_large_for_gif), static_cast<int>(cinfo->output_width),
                 static_cast<int>(cinfo->output_height));
    // The GIF decoder program refuses a larger screen: nothing is decoded
    // for a picture that would only be refused there.
    if (uint64_t{cinfo->output_width} * cinfo->output_height > raw_picture::max_screen_pixels) {
        char bound[JMSG_STR_PARM_MAX];
        write_grouped(raw_picture::max_screen_pixels, bound);
        ERREXITS(cinfo, static_cast<int>(Message::too_many_pixels), bound);
    }
}

// A JPEG of several scans (progressive, or a scan a component) is read
// whole into a buffer of every block's coefficients, 128 bytes a block,
// before its first row comes out. The first scan of each component codes
// every block with at least one bit (a DC difference's Huffman code, which
// no run covers), so a file of fewer bits than blocks cannot hold the
// picture its header claims. It is refused before the buffer is taken,
// which keeps memory in proportion to the file. Arithmetic coding can pack
// a flat picture tighter; such a file is refused all the same.
void check_data_for_blocks(Job& job) {
    j_decompress_ptr cinfo = &job.cinfo;
    if (!cinfo->progressive_mode && cinfo->comps_in_scan == cinfo->num_components) return;
    uint64_t blocks = 0;
    for (int c = 0; c < cinfo->num_components; ++c)
        blocks += uint64_t{cinfo->comp_info[c].width_in_blocks} * cinfo->comp_info[c].height_in_blocks;
    const uint64_t bytes = job.input.size();
    if (bytes * 8 >= blocks) return;
    // "166 bytes for 16,384 x 8,192 pixels", written into the message's
    // own parameter (59 characters at most)
    char(&claim)[JMSG_STR_PARM_MAX] = cinfo->err->msg_parm.s;
    std::size_t at = 0;
    append_grouped(claim, at, bytes);
    append_text(claim, at, " bytes for ");
    append_grouped(claim, at, cinfo->image_width);
    append_text(claim, at, " x ");
    append_grouped(claim, at, cinfo->image_height);
    append_text(claim, at, " pixels");
    cinfo->err->msg_code = static_cast<int>(Message::too_little_data);
    (*cinfo->err->error_exit)(reinterpret_cast<j_common_ptr>(cinfo));
}

// The colour table: the quantizer's palette, or the 256 grey levels of
// unquantized greyscale output. Returns the number of colours.
unsigned take_palette(Job& job) {
    j_decompress_ptr cinfo = &job.cinfo;
    uint8_t* out = job.palette;
    if (job.quantizer) {
        const int colours = job.quantizer->colour_count();
        for (int i = 0; i < colours; ++i) {
            const auto colour = job.quantizer->colour(i);
            std::memcpy(out + 3 * i, colour.data(), 3);
        }
        return static_cast<unsigned>(colours);
    }
    if (!cinfo->quantize_colors) {
        for (unsigned i = 0; i < gif::max_colours; ++i)
            out[3 * i] = out[3 * i + 1] = out[3 * i + 2] = static_cast<uint8_t>(i);
        return gif::max_colours;
    }
    const int colours = cinfo->actual_number_of_colors;
    if (colours < 1 || colours > static_cast<int>(gif::max_colours))
        ERREXIT1(cinfo, static_cast<int>(Message::too_many_colours), colours);
    const bool grey = cinfo->out_color_components == 1;
    for (int i = 0; i < colours; ++i)
        for (int c = 0; c < 3; ++c) out[3 * i + c] = cinfo->colormap[grey ? 0 : c][i];
    return static_cast<unsigned>(colours);
}

// The library's two passes are taken over when it would hold the whole
// picture for them: RGB output quantized in two passes to a palette of its
// own choosing, with no memory bound (the library keeps the picture within
// one) and a colour count it accepts. RGB made from CMYK is always
// quantized here, in two passes, whatever -onepass, -fast or -maxmemory
// ask of the library; with -map to the map's colours.
void take_over_quantizing(Job& job) {
    jpeg_decompress_struct& cinfo = job.cinfo;
    if (job.inks) {
        if (job.grey_from_inks) return;
        if (!job.map_colours && cinfo.desired_number_of_colors < TwoPassQuantizer::fewest_colours)
            ERREXIT1(&cinfo, JERR_QUANT_FEW_COLORS, TwoPassQuantizer::fewest_colours);
        job.quantizer.emplace();
        return;
    }
    const auto& options = job.conversion->options;
    const bool memory_bounded = std::any_of(
        options.begin(), options.end(), [](const Option& option) { return option.kind == Option::Kind::max_memory; });
    if (!cinfo.quantize_colors || !cinfo.two_pass_quantize || cinfo.out_color_components != 3 ||
        cinfo.colormap != nullptr || cinfo.buffered_image || memory_bounded ||
        cinfo.desired_number_of_colors < TwoPassQuantizer::fewest_colours)
        return;
    job.quantizer.emplace();
    job.cinfo.quantize_colors = FALSE;
}

// Coding goes to its own thread when one can be started, else stays here.
void start_coding(Job& job) {
    try {
        job.coding.emplace(*job.writer);
    } catch (const std::system_error&) {
        job.coding.reset();
    }
}

bool code_row(Job& job, const uint8_t* row, std::size_t width) {
    return job.coding ? job.coding->put_row(row, width) : job.writer->put_pixels(row, width);
}

bool finish_coding(Job& job) { return job.coding ? job.coding->finish() : job.writer->finish(); }

// The bytes of a pixel as the GIF side takes it: RGB for the quantizing
// done here, else one (an index or a grey level).
unsigned pixel_bytes(const Job& job) { return job.quantizer ? 3 : 1; }

// A CMYK JPEG's rows of the library, before they are made RGB or grey.
void allocate_ink_rows(Job& job) {
    j_decompress_ptr cinfo = &job.cinfo;
    if (!job.inks) return;
    job.ink_rows =
        (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, cinfo->output_width * 4,
                                    static_cast<JDIMENSION>(cinfo->rec_outbuf_height));
}

// The next rows of the picture into `rows`, at most the library's
// rec_outbuf_height, as pixel_bytes() takes them. Answers how many came.
JDIMENSION read_rows(Job& job, JSAMPROW* rows, JDIMENSION asked) {
    j_decompress_ptr cinfo = &job.cinfo;
    if (!job.inks) return jpeg_read_scanlines(cinfo, rows, asked);
    const JDIMENSION got = jpeg_read_scanlines(cinfo, job.ink_rows, asked);
    for (JDIMENSION row = 0; row < got; ++row) {
        if (job.grey_from_inks)
            cmyk_to_grey(job.ink_rows[row], rows[row], cinfo->output_width, job.ink_samples);
        else
            cmyk_to_rgb(job.ink_rows[row], rows[row], cinfo->output_width, job.ink_samples);
    }
    return got;
}

// Decodes the whole picture into job.picture, counting its colours as the
// rows come when quantizing here. Plain locals only.
void decode_picture(Job& job) {
    j_decompress_ptr cinfo = &job.cinfo;
    const std::size_t row_bytes = std::size_t{pixel_bytes(job)} * cinfo->output_width;
    job.picture.reset(new (std::nothrow) uint8_t[row_bytes * cinfo->output_height]);
    if (!job.picture) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    constexpr JDIMENSION most_rows = 16;
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW rows[most_rows];
        const JDIMENSION first = cinfo->output_scanline;
        const JDIMENSION asked =
            std::min({static_cast<JDIMENSION>(cinfo->rec_outbuf_height), most_rows, cinfo->output_height - first});
        for (JDIMENSION row = 0; row < asked; ++row) rows[row] = job.picture.get() + (first + row) * row_bytes;
        const JDIMENSION got = read_rows(job, rows, asked);
        if (job.quantizer && !job.map_colours) job.quantizer->count(rows[0], std::size_t{got} * cinfo->output_width);
    }
}

// The kept picture as it is to be seen.
void turn_picture(Job& job) {
    j_decompress_ptr cinfo = &job.cinfo;
    job.turned.emplace(job.picture.get(), cinfo->output_width, cinfo->output_height, pixel_bytes(job), job.orientation);
    if (!job.turned->allocate()) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    if (job.orientation != exif::Orientation::upright)
        TRACEMS1(cinfo, 1, static_cast<int>(Message::turned_upright), static_cast<int>(job.orientation));
}

// The second pass over the kept picture, in the rows it is seen in; each
// row of indices is coded while the next is mapped. Plain locals only.
void map_and_code(Job& job) {
    j_decompress_ptr cinfo = &job.cinfo;
    TurnedPicture& picture = *job.turned;
    const uint32_t width = picture.width();
    const uint32_t height = picture.height();
    job.index_rows.reset(new (std::nothrow) uint8_t[std::size_t{2} * width]);
    if (!job.index_rows) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
    // The library's second pass knows no ordered dither and gives
    // Floyd-Steinberg instead.
    job.quantizer->start_mapping(width, cinfo->dither_mode != JDITHER_NONE);
    const int passes = cinfo->progress->total_passes + 1;
    const uint8_t* coded = nullptr;
    for (uint32_t y = 0; y < height; ++y) {
        if (shows_progress(job)) show_pass(job, passes, passes, static_cast<int>(uint64_t{y} * percent / height));
        uint8_t* mapped = job.index_rows.get() + std::size_t{y % 2} * width;
        job.quantizer->map_row(picture.row(y), mapped, coded, *job.writer);
        if (!job.writer->ok()) ERREXIT(cinfo, JERR_FILE_WRITE);
        coded = mapped;
    }
    if (!job.writer->put_pixels(coded, width)) ERREXIT(cinfo, JERR_FILE_WRITE);
}

// The library's rows (indices or grey levels) of the kept picture, coded in
// the rows they are seen in. Plain locals only.
void code_turned(Job& job) {
    TurnedPicture& picture = *job.turned;
    for (uint32_t y = 0; y < picture.height(); ++y)
        if (!code_row(job, picture.row(y), picture.width())) ERREXIT(&job.cinfo, JERR_FILE_WRITE);
}

// The GIF's screen: the picture as it is seen.
void start_gif(Job& job) {
    j_decompress_ptr cinfo = &job.cinfo;
    const unsigned colours = take_palette(job);
    const bool swapped = exif::swaps_sides(job.orientation);
    const JDIMENSION width = swapped ? cinfo->output_height : cinfo->output_width;
    const JDIMENSION height = swapped ? cinfo->output_width : cinfo->output_height;
    if (!job.writer->start(static_cast<uint16_t>(width), static_cast<uint16_t>(height), job.palette, colours))
        ERREXIT(cinfo, JERR_FILE_WRITE);
}

// All of the library's work, from the header to the last scanline. Returns
// 0, or 1 after an error (reported by error_exit). Plain locals only.
int decompress(Job* job) {
    j_decompress_ptr cinfo = &job->cinfo;
    if (setjmp(job->errors.jump)) return 1;

    jpeg_create_decompress(cinfo);
    cinfo->client_data = job;
    jpeg_set_marker_processor(cinfo, JPEG_COM, read_comment);
    jpeg_save_markers(cinfo, JPEG_APP0 + 1, largest_marker_data);
    if (job->input.file)
        jpeg_stdio_src(cinfo, job->input.file);
    else
        jpeg_mem_src(cinfo, job->input.bytes.data(), static_cast<unsigned long>(job->input.bytes.size()));
    job->progress.library.progress_monitor = watch_progress;
    cinfo->progress = &job->progress.library;

    jpeg_read_header(cinfo, TRUE);
    job->orientation = saved_orientation(cinfo);
    apply_options(*job);
    prepare_output(*job);
    check_data_for_blocks(*job);
    take_over_quantizing(*job);
    jpeg_start_decompress(cinfo);
    allocate_ink_rows(*job);

    if (job->quantizer) {
        decode_picture(*job);
        jpeg_finish_decompress(cinfo);
        if (job->map_colours) {
            const auto& map = job->conversion->map_colours;
            job->quantizer->use_colours(map.data(), static_cast<int>(map.size()));
        } else {
            TRACEMS1(cinfo, 1, JTRC_QUANT_SELECTED, job->quantizer->choose_colours(cinfo->desired_number_of_colors));
        }
        turn_picture(*job);
        start_gif(*job);
        map_and_code(*job);
        if (!job->writer->finish()) ERREXIT(cinfo, JERR_FILE_WRITE);
        return 0;
    }

    if (job->orientation != exif::Orientation::upright) {
        decode_picture(*job);
        turn_picture(*job);
        start_gif(*job);  // before the library finishes, which frees a colour map it chose
        jpeg_finish_decompress(cinfo);
        start_coding(*job);
        code_turned(*job);
        if (!finish_coding(*job)) ERREXIT(cinfo, JERR_FILE_WRITE);
        return 0;
    }

    start_gif(*job);
    start_coding(*job);
    const JDIMENSION rows = static_cast<JDIMENSION>(cinfo->rec_outbuf_height);
    JSAMPARRAY buffer =
        (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, cinfo->output_width, rows);
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION got = read_rows(*job, buffer, rows);
        for (JDIMENSION row = 0; row < got; ++row)
            if (!code_row(*job, buffer[row], cinfo->output_width)) ERREXIT(cinfo, JERR_FILE_WRITE);
    }
    if (!finish_coding(*job)) ERREXIT(cinfo, JERR_FILE_WRITE);
    jpeg_finish_decompress(cinfo);
    return 0;
}

}  // namespace

int exit_code(Outcome outcome) {
    switch (outcome) {
    case Outcome::converted: return jpegconv_exit::converted;
    case Outcome::converted_with_warnings: return jpegconv_exit::converted_with_warnings;
    case Outcome::failed: return jpegconv_exit::failed;
    }
    return jpegconv_exit::failed;
}

const char* message_text(Message message) {
    const int index = static_cast<int>(message) - first_message_code;
    return index >= 0 && index < message_count ? message_table[index] : "";
}

std::vector<std::string> library_banner() {
    jpeg_error_mgr errors;
    jpeg_std_error(&errors);
    return {std::string("JPEG library ") + errors.jpeg_message_table[JMSG_VERSION] + " (libjpeg-turbo " +
                turbo_version + ")",
            errors.jpeg_message_table[JMSG_COPYRIGHT]};
}

Outcome convert_jpeg(const Conversion& conversion, JpegInput input, ByteSink& gif, Console& console) {
    GifWriter writer(gif);
    Job job;
    job.conversion = &conversion;
    job.input = input;
    job.writer = &writer;
    job.console = &console;

    job.cinfo.err = jpeg_std_error(&job.errors.library);
    job.errors.library.error_exit = error_exit;
    job.errors.library.output_message = output_message;
    job.errors.library_emit = job.errors.library.emit_message;
    job.errors.library.emit_message = emit_message;
    job.errors.library.addon_message_table = message_table;
    job.errors.library.first_addon_message = first_message_code;
    job.errors.library.last_addon_message = first_message_code + message_count - 1;
    job.errors.library.trace_level = conversion.trace_level;
    // Messages before the decompression object is made still find the job.
    job.cinfo.client_data = &job;

    const int failed = decompress(&job);
    job.coding.reset();  // after an error: stops coding an abandoned GIF
    const long warnings = job.errors.library.num_warnings;
    jpeg_destroy_decompress(&job.cinfo);
    erase_progress(job);
    if (failed) return Outcome::failed;
    return warnings > 0 ? Outcome::converted_with_warnings : Outcome::converted;
}

}  // namespace jpegconv
