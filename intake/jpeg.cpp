// JPEG conversion: writes the carried JPEG converter program to a temporary
// file, runs it on the JPEG with the made GIF's name, deletes it again and
// takes the made GIF's size; source intake then opens the made GIF. With -g
// the run ends after the GIF, with -i on what the JPEG header tells.
#include <array>
#include <string>
#include <utility>

#include "formats/byte_order.h"
#include "formats/exif.h"
#include "formats/exit_codes.h"
#include "intake/carried_programs.h"
#include "run/console.h"
#include "run/exit.h"
#include "intake/carried_converter.h"
#include "intake/intake.h"
#include "intake/intake_io.h"
#include "intake/picture_kinds.h"

namespace intake {

namespace {

using run::Run;

// Ends that do not go through the common exit.
inline constexpr uint8_t not_jpeg_exit_code = 255;
inline constexpr uint8_t report_exit_code = 0;

// What the information report looks for at the head of a JPEG (its start
// of image is the content mark of picture_kinds.cpp).
namespace jpeg_head {
inline constexpr uint8_t marker = 0xFF;
inline constexpr uint8_t baseline_frame = 0xC0;
// The frame marker is looked for at every offset from 2 to 1,025; its
// height and width (high byte first) stand 5 and 7 bytes behind it.
inline constexpr std::size_t first_search_offset = 2;
inline constexpr std::size_t last_search_offset = 1025;
inline constexpr std::size_t height_offset = 5;
inline constexpr std::size_t width_offset = 7;
inline constexpr std::size_t bytes_read = last_search_offset + width_offset + 2;  // 1,034
}  // namespace jpeg_head

[[noreturn]] void end_at_once(Run& run, std::string_view message, uint8_t exit_code) {
    run::print_text(run.dos, message);
    run::print_line_end(run.dos);
    run.dos.terminate(exit_code);
}

// -i on a JPEG: its size, then the picture size from the first baseline
// frame marker near the start. The bytes are searched as they come, without
// following the segment structure; bytes past the end of the file read as 0.
// The size is the picture's as it is seen, turned by the Exif orientation
// at the head (as the JPEG converter program turns it).
[[noreturn]] void report_jpeg_information(Run& run, const std::string& name, dos::Handle handle) {
    std::array<uint8_t, jpeg_head::bytes_read> head{};
    dos::Answer<uint16_t> got{dos::Error::none, 0};
    if (detail::seek_to(run.dos, handle, 0) == dos::Error::none)
        got = detail::read_fully(run.dos, handle, head.data(), static_cast<uint16_t>(head.size()));
    run.dos.close(handle);
    if (!got.ok()) detail::end_run(run, "Error reading " + name);

    run::print_text(run.dos, name);
    run::print_text(run.dos, " is ");
    run::print_text(run.dos, run::format_grouped(run.values.jpeg_size));
    run::print_text(run.dos, " bytes");
    run::print_line_end(run.dos);

    const std::size_t held = got.value;
    if (kind_of_content(std::span(head.data(), held)) != PictureKind::jpeg)
        end_at_once(run, "This is NOT a JPEG file", not_jpeg_exit_code);
    for (std::size_t at = jpeg_head::first_search_offset; at <= jpeg_head::last_search_offset && at + 1 < held; ++at) {
        if (head[at] != jpeg_head::marker || head[at + 1] != jpeg_head::baseline_frame) continue;
        uint16_t width = formats::be16(head.data(), at + jpeg_head::width_offset);
        uint16_t height = formats::be16(head.data(), at + jpeg_head::height_offset);
        if (exif::swaps_sides(exif::orientation_in_head({head.data(), held}))) std::swap(width, height);
        run::print_text(run.dos, "Image size is ");
        run::print_decimal(run.dos, width);
        run::print_text(run.dos, "x");
        run::print_decimal(run.dos, height);
        run::print_line_end(run.dos);
        run.dos.terminate(report_exit_code);
    }
    end_at_once(run, "No more information in this file", report_exit_code);
}

const detail::CarriedConverter& jpeg_converter() {
    static const detail::CarriedConverter converter{jpeg_converter_file,
                                                    jpegconv::program_bytes(),
                                                    "JPEG",
                                                    "Cannot run DAV2ERA conversion. Check disk space",
                                                    "Sorry, DAV2ERA could not convert ",
                                                    "Moxlar: DAV2ERA converting ",
                                                    jpegconv_exit::converted_with_warnings,
                                                    true};
    static_assert(jpegconv_exit::converted == 0);
    return converter;
}

}  // namespace

void convert_jpeg(Run& run, const std::string& jpeg_name) {
    detail::take_picture(run, jpeg_name, jpeg_converter().format, run.values.jpeg_size, report_jpeg_information);
    detail::convert_picture(run, jpeg_converter(), jpeg_name, jpeg_converter().format, run.values.jpeg_size);
}

}  // namespace intake
