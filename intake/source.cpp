// Source intake: finds the source among its candidate names, sends a JPEG
// or PNG through its conversion, checks it is a GIF, takes its size and
// logical screen, and settles the early exits of -r and -q and the border
// colour. Called first by the run sequence.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "formats/gif.h"
#include "formats/raw_picture.h"
#include "formats/png_head.h"
#include "run/console.h"
#include "run/exit.h"
#include "intake/intake.h"
#include "intake/intake_io.h"

namespace intake {

namespace {

using run::Run;

// Screens beyond these need the external converter's scaling at all.
inline constexpr uint16_t resize_limit_width = 640;
inline constexpr uint16_t resize_limit_height = 480;

inline constexpr std::string_view jpeg_extension = ".JPG";

bool typed_as_jpeg(const run::FileNames& names) {
    std::string head = dos::upper_dos_name(std::string_view(names.extension).substr(0, jpeg_extension.size()));
    return head == jpeg_extension;
}

void print_screen_size(dos::Dos& dos, const run::PictureFacts& picture) {
    run::print_decimal(dos, picture.screen_width);
    run::print_text(dos, "x");
    run::print_decimal(dos, picture.screen_height);
}

struct OpenedSource {
    dos::Handle handle = 0;
    bool found = false;
    bool is_jpeg_candidate = false;
};

// Tries the candidates in order: the first-candidate name, then the typed
// directory's base name with .MQB, .GIF and, unless a picture was converted
// already, .JPG and .PNG.
OpenedSource open_first_candidate(Run& run, const std::string& first, bool converted) {
    const auto& n = run.names;
    const std::array<const std::string*, 5> candidates = {&first, &n.candidate_mqb, &n.candidate_gif, &n.candidate_jpg,
                                                          &n.candidate_png};
    const std::size_t converted_ones = 2;  // .JPG and .PNG
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (converted && i >= candidates.size() - converted_ones) break;
        const std::string& name = *candidates[i];
        if (name.empty()) continue;
        auto opened = run.dos.open(name, dos::OpenMode::read);
        if (!opened.ok()) continue;
        run.names.opened_source = name;
        return {opened.value, true, candidates[i] == &n.candidate_jpg};
    }
    return {};
}

bool starts_as_png(const uint8_t* bytes, std::size_t count) {
    return count >= png_format::signature.size() &&
           std::equal(png_format::signature.begin(), png_format::signature.end(), bytes);
}

// True when `name` opens and its content starts as a PNG does.
bool holds_png(Run& run, const std::string& name) {
    if (name.empty()) return false;
    auto opened = run.dos.open(name, dos::OpenMode::read);
    if (!opened.ok()) return false;
    std::array<uint8_t, png_format::signature.size()> head{};
    auto got = detail::read_fully(run.dos, opened.value, head.data(), static_cast<uint16_t>(head.size()));
    run.dos.close(opened.value);
    return got.ok() && starts_as_png(head.data(), got.value);
}

bool exists(Run& run, const std::string& name) {
    auto opened = run.dos.open(name, dos::OpenMode::read);
    if (opened.ok()) run.dos.close(opened.value);
    return opened.ok();
}

// -j, -g or a typed .JPG: the JPEG name is converted, as a PNG when it
// holds one. Without a file of that name, a typed name that holds a PNG is
// converted (-g SHOT.PNG), and with -g also the .PNG candidate (-g SHOT);
// otherwise the JPEG conversion reports the JPEG as not found.
void convert_named_picture(Run& run) {
    const auto& n = run.names;
    if (exists(run, n.candidate_jpg)) {
        if (holds_png(run, n.candidate_jpg))
            convert_png(run, n.candidate_jpg);
        else
            convert_jpeg(run);
        return;
    }
    if (holds_png(run, n.source)) return convert_png(run, n.source);
    if (run.settings.jpeg_to_gif_only && holds_png(run, n.candidate_png)) return convert_png(run, n.candidate_png);
    convert_jpeg(run);
}

// Reads the first bytes of the source into the header buffer.
void read_header(Run& run, dos::Handle handle) {
    auto& picture = run.picture;
    picture.header_buffer.fill(0);
    auto got = detail::read_fully(run.dos, handle, picture.header_buffer.data(),
                                  static_cast<uint16_t>(picture.header_buffer.size()));
    if (!got.ok()) {
        run.dos.close(handle);
        detail::end_run(run, "Error reading " + run.names.opened_source);
    }
    picture.header_bytes = got.value;
}

bool named_as_png(std::string_view name) { return name.ends_with(".PNG"); }

// Tests for the "GI" that every GIF starts with. A .PNG that is no GIF is
// no PNG either (the content test came first): said as such, not as a GIF.
void test_gif_signature(Run& run, dos::Handle handle) {
    const auto& picture = run.picture;
    if (picture.header_bytes < 2 || picture.header_buffer[0] != 'G' || picture.header_buffer[1] != 'I') {
        run.dos.close(handle);
        const std::string& name = run.names.opened_source;
        if (named_as_png(name))
            detail::end_run_with_bell(
                run, "Sorry, " + name + (picture.header_bytes == 0 ? " is empty" : " is not a PNG picture"));
        detail::end_run_with_bell(run, name + " is not a GIF File");
    }
}

void take_source_size(Run& run, dos::Handle handle) {
    auto end = run.dos.file_size(handle);
    run.dos.close(handle);
    if (!end.ok()) detail::end_run(run, "Seek to end of file error");
    run.values.source_size = end.value;
}

void take_screen(run::PictureFacts& picture) {
    const uint8_t* header = picture.header_buffer.data();
    picture.screen_width = formats::le16(header, gif::header_screen_width);
    picture.screen_height = formats::le16(header, gif::header_screen_height);
    picture.screen_flags = header[gif::header_packed];
    picture.large_screen =
        picture.screen_width > raw_picture::frame_width || picture.screen_height > raw_picture::frame_height;
}

// -r ends here for a screen the external converter need not reduce; -q is
// dropped for one that fits the picture program's screen already.
void apply_scaling_exits(Run& run) {
    const auto& picture = run.picture;
    if (run.settings.resize_only && picture.screen_width <= resize_limit_width &&
        picture.screen_height <= resize_limit_height) {
        run::print_text(run.dos, run.names.opened_source);
        run::print_text(run.dos, " is ");
        print_screen_size(run.dos, picture);
        run::print_text(run.dos, " and does not need resizing");
        run::print_line_end(run.dos);
        run::common_exit(run);  // nothing to do is not a failure
    }
    if (run.settings.quantize_count != 0 && !picture.large_screen) {
        run::print_text(run.dos, "Moxlar: ");
        run::print_text(run.dos, run.names.opened_source);
        run::print_text(run.dos, " is ");
        print_screen_size(run.dos, picture);
        run::print_text(run.dos, " and does not need scaling");
        run::print_line_end(run.dos);
        run.settings.quantize_count = 0;
    }
}

// An output of this run that is the source itself would destroy it: the
// run refuses before anything is written.
void refuse_outputs_over_source(Run& run) {
    const auto& s = run.settings;
    const auto& n = run.names;
    std::vector<const std::string*> outputs;
    if (s.resize_only) {
        outputs = {&n.reduced};
    } else if (s.quantize_count != 0) {
        outputs = {&n.quantized};
    } else if (!s.info_only) {
        outputs = {&n.program};
        if (!s.no_mlt) outputs.push_back(&n.mlt);
    }
    for (const std::string* output : outputs) {
        if (!run.dos.same_file(n.opened_source, *output)) continue;
        detail::end_run_with_bell(run, "Sorry, " + n.opened_source + " is the source and cannot be overwritten");
    }
}

}  // namespace

void take_source(Run& run) {
    // The re-run converts the quantized picture file made by the first pass.
    std::string first = run.rerun ? run.names.quantized : run.names.source;
    bool converted = false;
    if (!run.rerun) {
        if (run.settings.jpeg_source || typed_as_jpeg(run.names)) {
            convert_named_picture(run);
            converted = true;
            first = run.names.made_gif;
        }
    }

    OpenedSource source = open_first_candidate(run, first, converted);
    if (!source.found) detail::end_run_with_bell(run, "No source file found");
    read_header(run, source.handle);
    const bool is_png = starts_as_png(run.picture.header_buffer.data(), run.picture.header_bytes);
    if (!converted && (is_png || source.is_jpeg_candidate)) {
        // Content decides: a PNG under any of the names, or the JPEG found
        // under the base name, is converted once; the GIF it makes heads the
        // candidates, and neither .JPG nor .PNG is tried again.
        run.dos.close(source.handle);
        if (is_png)
            convert_png(run, run.names.opened_source);
        else
            convert_jpeg(run);
        converted = true;
        first = run.names.made_gif;
        source = open_first_candidate(run, first, converted);
        if (!source.found) detail::end_run_with_bell(run, "No source file found");
        read_header(run, source.handle);
    }

    test_gif_signature(run, source.handle);
    take_source_size(run, source.handle);
    take_screen(run.picture);
    apply_scaling_exits(run);
    refuse_outputs_over_source(run);
    run.picture.border_colour = run.settings.no_border ? 0 : run.picture.header_buffer[gif::header_background];
}

}  // namespace intake
