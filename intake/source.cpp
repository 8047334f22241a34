// Source intake: finds the source among its candidate names, tells its
// kind by its content and sends a JPEG or PNG through its conversion, takes
// its size and logical screen, and settles the early exits of -r and -q and
// the border colour. Called first by the run sequence.
#include <algorithm>
#include <array>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/gif.h"
#include "formats/raw_picture.h"
#include "run/console.h"
#include "run/exit.h"
#include "intake/intake.h"
#include "intake/intake_io.h"
#include "intake/picture_kinds.h"
#include "dos/names83.h"

namespace intake {

namespace {

using run::Run;

// Screens beyond these need the external converter's scaling at all.
inline constexpr uint16_t resize_limit_width = 640;
inline constexpr uint16_t resize_limit_height = 480;

// A typed extension that names a JPEG: each JPEG extension as DOS cuts it
// to three letters (.JPG, .JPE, .JFI), and whatever begins with one of them.
bool typed_as_jpeg(const run::FileNames& names) {
    const std::string typed = dos::upper_dos_name(names.extension);
    const auto& extensions = format_of(PictureKind::jpeg)->extensions;
    return std::any_of(extensions.begin(), extensions.end(), [&](std::string_view extension) {
        return typed.starts_with(extension.substr(0, 1 + dos::extension_length));
    });
}

void print_screen_size(dos::Dos& dos, const run::PictureFacts& picture) {
    run::print_decimal(dos, picture.screen_width);
    run::print_text(dos, "x");
    run::print_decimal(dos, picture.screen_height);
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

PictureKind kind_of_head(const run::PictureFacts& picture) {
    return kind_of_content(std::span(picture.header_buffer.data(), picture.header_bytes));
}

// Opens the first of `names` that opens as the source and reads its head.
// When none opens, the run ends.
dos::Handle open_first_of(Run& run, std::span<const std::string> names) {
    for (const std::string& name : names) {
        if (name.empty()) continue;
        auto opened = run.dos.open(name, dos::OpenMode::read);
        if (!opened.ok()) continue;
        run.names.opened_source = name;
        read_header(run, opened.value);
        return opened.value;
    }
    detail::end_run_with_bell(run, "No source file found");
}

// What the file `name` holds by its first bytes; none when it does not open.
PictureKind kind_of_file(Run& run, const std::string& name) {
    auto opened = run.dos.open(name, dos::OpenMode::read);
    if (!opened.ok()) return PictureKind::none;
    std::array<uint8_t, content_head_size> head{};
    auto got = detail::read_fully(run.dos, opened.value, head.data(), static_cast<uint16_t>(head.size()));
    run.dos.close(opened.value);
    return got.ok() ? kind_of_content(std::span(head.data(), got.value)) : PictureKind::none;
}

bool exists(Run& run, const std::string& name) {
    auto opened = run.dos.open(name, dos::OpenMode::read);
    if (opened.ok()) run.dos.close(opened.value);
    return opened.ok();
}

bool needs_converting(Run& run, const std::string& name) {
    const PictureFormat* format = format_of(kind_of_file(run, name));
    return format && format->convert;
}

// The files other programs wrote for this run (the made GIF, the quantized
// picture) can only be GIFs.
void require_gif(Run& run, dos::Handle handle) {
    if (kind_of_head(run.picture) == PictureKind::gif) return;
    run.dos.close(handle);
    detail::end_run_with_bell(run, run.names.opened_source + " is not a GIF File");
}

// A source of no kind the converter reads, said in one line.
[[noreturn]] void refuse_unreadable(Run& run, dos::Handle handle) {
    run.dos.close(handle);
    const std::string& name = run.names.opened_source;
    detail::end_run_with_bell(run,
                              "Sorry, " + name +
                                  (run.picture.header_bytes == 0 ? std::string(" is empty")
                                                                 : " is not a " + readable_formats() + " picture"));
}

// Converts `picture` into the made GIF and opens that as the source.
dos::Handle convert_and_open(Run& run, const PictureFormat& format, const std::string& picture) {
    format.convert(run, picture);
    const std::string made_gif[] = {run.names.made_gif};
    const dos::Handle handle = open_first_of(run, made_gif);
    require_gif(run, handle);
    return handle;
}

// The opened source by its content: a GIF as it is, a picture of another
// kind through its conversion, anything else refused.
dos::Handle take_by_content(Run& run, dos::Handle handle) {
    const PictureFormat* format = format_of(kind_of_head(run.picture));
    if (!format) refuse_unreadable(run, handle);
    if (!format->convert) return handle;
    run.dos.close(handle);
    return convert_and_open(run, *format, run.names.opened_source);
}

// The base name's JPEG names among the candidates, .JPG first.
std::vector<std::string> jpeg_candidates(const run::FileNames& names) {
    std::vector<std::string> jpeg_names;
    std::copy_if(names.candidates.begin(), names.candidates.end(), std::back_inserter(jpeg_names),
                 [](const std::string& candidate) { return named_as(candidate, PictureKind::jpeg); });
    return jpeg_names;
}

// -j, -g or a typed JPEG name: the name typed when it is a JPEG's, else the
// first of the base name's JPEG names that exists. Without one, a typed
// name that holds a picture to convert (-g SHOT.PNG), and with -g the first
// candidate that does (-g SHOT).
std::optional<std::string> named_picture(Run& run) {
    const auto& n = run.names;
    std::vector<std::string> jpeg_names = jpeg_candidates(n);
    if (typed_as_jpeg(n)) jpeg_names.insert(jpeg_names.begin(), n.source);
    for (const std::string& name : jpeg_names)
        if (exists(run, name)) return name;
    if (needs_converting(run, n.source)) return n.source;
    if (run.settings.jpeg_to_gif_only)
        for (const std::string& candidate : n.candidates)
            if (needs_converting(run, candidate)) return candidate;
    return std::nullopt;
}

dos::Handle open_named_picture(Run& run) {
    const PictureFormat& jpeg = *format_of(PictureKind::jpeg);
    const std::optional<std::string> named = named_picture(run);
    // None: the JPEG conversion says that the first JPEG name is not found.
    if (!named) return convert_and_open(run, jpeg, jpeg_candidates(run.names).front());
    const PictureKind kind = kind_of_file(run, *named);
    const PictureFormat* format = format_of(kind);
    if (format && format->convert) return convert_and_open(run, *format, *named);
    // Nothing to convert: -i reports on it as on a JPEG ("This is NOT a
    // JPEG file"), -g leaves a GIF to the JPEG converter, which refuses it;
    // otherwise it is read by its content.
    if (run.settings.info_only || (run.settings.jpeg_to_gif_only && kind == PictureKind::gif))
        return convert_and_open(run, jpeg, *named);
    const std::string names[] = {*named};
    return take_by_content(run, open_first_of(run, names));
}

// The source of this pass, opened, its head read: on the re-run the
// quantized picture; with -j, -g or a typed JPEG name the picture named so;
// otherwise the name typed or the first candidate that opens. A JPEG or PNG
// is converted once, and its made GIF is the source.
dos::Handle open_source(Run& run) {
    std::vector<std::string> names{run.rerun ? run.names.quantized : run.names.source};
    names.insert(names.end(), run.names.candidates.begin(), run.names.candidates.end());
    if (run.rerun) {
        const dos::Handle handle = open_first_of(run, names);
        require_gif(run, handle);
        return handle;
    }
    if (run.settings.jpeg_source || typed_as_jpeg(run.names)) return open_named_picture(run);
    return take_by_content(run, open_first_of(run, names));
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

// An output of this run that is the source itself, or the picture its made
// GIF came from, would destroy it: the run refuses before writing it.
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
    for (const std::string* source : {&n.opened_source, &n.converted}) {
        for (const std::string* output : outputs) {
            if (source->empty() || !run.dos.same_file(*source, *output)) continue;
            detail::end_run_with_bell(run, "Sorry, " + *source + " is the source and cannot be overwritten");
        }
    }
}

}  // namespace

void take_source(Run& run) {
    const dos::Handle handle = open_source(run);
    take_source_size(run, handle);
    take_screen(run.picture);
    apply_scaling_exits(run);
    refuse_outputs_over_source(run);
    run.picture.border_colour = run.settings.no_border ? 0 : run.picture.header_buffer[gif::header_background];
}

}  // namespace intake
