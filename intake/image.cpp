// Conversion of the pictures the carried picture converter program reads
// (WebP, HEIC, AVIF, TIFF, BMP), the way a PNG is converted: the program
// written to a temporary file, run on the picture with the made GIF's
// name, deleted again, the made GIF measured; source intake then opens the
// made GIF. With -g the run ends after the GIF. With -i the program makes a
// GIF in a temporary file only to tell the picture's size as it is seen
// (turned upright, its first frame or page), which no head of these
// formats says alone.
#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "formats/byte_order.h"
#include "formats/exit_codes.h"
#include "formats/gif.h"
#include "intake/carried_converter.h"
#include "intake/carried_programs.h"
#include "intake/intake.h"
#include "intake/intake_io.h"
#include "intake/picture_kinds.h"
#include "run/console.h"
#include "run/exit.h"

namespace intake {

namespace {

using run::Run;

inline constexpr uint8_t report_exit_code = 0;

const detail::CarriedConverter& image_converter() {
    static const detail::CarriedConverter converter{image_converter_file,
                                                    imgconv::program_bytes(),
                                                    "picture",
                                                    "Cannot run picture conversion. Check disk space",
                                                    "Sorry, the picture converter could not convert ",
                                                    "Moxlar: Converting ",
                                                    imgconv_exit::converted};
    static_assert(imgconv_exit::converted == 0);
    return converter;
}

// The format's title by the picture's first bytes ("WebP"), for the
// console; "picture" should the file have changed since it was looked at.
std::string_view format_title(Run& run, dos::Handle handle) {
    std::array<uint8_t, content_head_size> head{};
    const auto got = detail::read_fully(run.dos, handle, head.data(), static_cast<uint16_t>(head.size()));
    const PictureFormat* format = got.ok() ? format_of(kind_of_content(std::span(head.data(), got.value))) : nullptr;
    return format ? format->title : image_converter().format;
}

// The screen of the GIF the program wrote for -i, from its header.
struct ScreenSize {
    uint16_t width = 0, height = 0;
};
std::optional<ScreenSize> gif_screen(Run& run, const std::string& gif) {
    auto opened = run.dos.open(gif, dos::OpenMode::read);
    if (!opened.ok()) return std::nullopt;
    std::array<uint8_t, gif::header_size> header{};
    const auto got = detail::read_fully(run.dos, opened.value, header.data(), static_cast<uint16_t>(header.size()));
    run.dos.close(opened.value);
    if (!got.ok() || got.value != header.size()) return std::nullopt;
    return ScreenSize{formats::le16(header.data(), gif::header_screen_width),
                      formats::le16(header.data(), gif::header_screen_height)};
}

// -i: the picture's size, then its picture size as the made GIF would have
// it, from a GIF the program writes to a temporary file.
[[noreturn]] void report_image_information(Run& run, const std::string& name) {
    run::print_text(run.dos, name);
    run::print_text(run.dos, " is ");
    run::print_text(run.dos, run::format_grouped(run.values.converted_size));
    run::print_text(run.dos, " bytes");
    run::print_line_end(run.dos);

    detail::write_converter_program(run, image_converter());
    detail::release_work_buffers(run);
    const uint8_t answer = detail::run_converter_program_into(run, image_converter(), name, image_report_gif_file);
    if (answer != imgconv_exit::converted) detail::refuse_failed_conversion(run, image_converter(), name, answer);
    const std::optional<ScreenSize> screen = gif_screen(run, image_report_gif_file);
    if (!run.settings.keep_temp_files) run.dos.remove(image_report_gif_file);
    if (!screen) detail::end_run(run, std::string(image_report_gif_file) + " file not found");
    run::print_text(run.dos, "Image size is ");
    run::print_decimal(run.dos, screen->width);
    run::print_text(run.dos, "x");
    run::print_decimal(run.dos, screen->height);
    run::print_line_end(run.dos);
    run.dos.terminate(report_exit_code);
}

}  // namespace

void convert_image(Run& run, const std::string& picture_name) {
    auto opened = run.dos.open(picture_name, dos::OpenMode::read);
    if (!opened.ok()) detail::end_run(run, picture_name + " picture file not found");
    const std::string title(format_title(run, opened.value));
    auto end = run.dos.file_size(opened.value);
    run.dos.close(opened.value);
    if (!end.ok()) detail::end_run(run, "Seek to end of file error");
    run.values.converted_size = end.value;
    run.names.converted = picture_name;
    // The web page's build carries no picture converter program: its
    // libraries are not built for the browser.
    if (image_converter().image.empty())
        detail::end_run(run, "Sorry, " + picture_name + " is a " + title + " picture, which this build cannot convert");
    if (run.settings.info_only) report_image_information(run, picture_name);

    detail::convert_picture(run, image_converter(), picture_name, title, run.values.converted_size);
}

}  // namespace intake
