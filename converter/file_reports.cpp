// The information report (-i on a GIF) and the size report (-s).
#include "converter/file_reports.h"

#include <algorithm>
#include <string>

#include "formats/gif.h"
#include "formats/raw_picture.h"
#include "converter/run.h"
#include "intake/intake.h"
#include "run/console.h"

namespace converter {

namespace {

using run::print_decimal;
using run::print_line_end;
using run::print_text;

// Both exit codes count whole kilobytes of 1024 bytes.
inline constexpr uint64_t bytes_per_kilobyte = 1024;
inline constexpr uint64_t largest_information_level = 255;
// One below 255, which the size report keeps for a file it cannot open.
inline constexpr uint64_t largest_size_level = 254;
inline constexpr uint8_t size_not_found_level = 255;

// Prints a size as width, "x", height, e.g. 320x200.
void print_size(dos::Dos& dos, uint16_t width, uint16_t height) {
    print_decimal(dos, width);
    print_text(dos, "x");
    print_decimal(dos, height);
}

}  // namespace

// Reads the screen descriptor and first image descriptor at fixed offsets in header_buffer; only
// the signature print is limited by header_bytes. Every line is printed before terminate ends the
// run with the kilobyte level.
void print_information_report(Run& run) {
    const auto& picture = run.picture;
    const uint8_t* header = picture.header_buffer.data();
    auto word = [&](std::size_t offset) { return formats::le16(header, offset); };

    print_line_end(run.dos);
    print_text(run.dos, run.names.source);
    print_text(run.dos, " is ");
    print_text(run.dos, run::format_grouped(run.values.source_size));
    print_text(run.dos, " bytes ");
    // Prints the signature and version bytes as they stand, fewer when the header is shorter.
    const std::size_t signature = std::min<std::size_t>(gif::signature_and_version_size, picture.header_bytes);
    for (std::size_t i = 0; i < signature; ++i) run::print_char(run.dos, header[i]);
    print_text(run.dos, " format");
    print_line_end(run.dos);

    // Truncating division: 1500 bytes give 1, and 300000 bytes give 292, which is capped to 255.
    const uint64_t kilobytes = run.values.source_size / bytes_per_kilobyte;
    run.settings.info_only = static_cast<uint8_t>(std::min(kilobytes, largest_information_level));

    const uint8_t flags = header[gif::header_packed];
    // A global table whose size field is n holds 2 << n entries: n = 0 gives 2, n = 7 gives 256.
    // The count is shown even when the table flag is clear.
    const uint16_t colours = static_cast<uint16_t>(2u << (flags & gif::colour_table_size_bits));
    print_text(run.dos, "Display area: ");
    print_size(run.dos, word(gif::header_screen_width), word(gif::header_screen_height));
    print_text(run.dos, " with ");
    print_decimal(run.dos, colours);
    print_text(run.dos, " colors");
    print_line_end(run.dos);

    // Where the first image descriptor stands when it follows the global
    // colour table directly (a GIF89a extension there hides it).
    const std::size_t image = gif::global_colour_table + 3u * colours;
    // With 256 colours the descriptor is looked for 768 bytes past the table start; when any other
    // byte stands there, the image lines are left out.
    if (header[image] == gif::image_introducer) {
        const std::size_t descriptor = image + gif::introducer_size;
        print_text(run.dos, "  Image size: ");
        print_size(run.dos, word(descriptor + gif::descriptor_width), word(descriptor + gif::descriptor_height));
        print_line_end(run.dos);
        // Both warnings only inform; the report goes on either way.
        if (header[descriptor + gif::descriptor_packed] & gif::interlace_flag) {
            print_text(run.dos, "This image is INTERLACED and cannot be used by MOXLAR");
            print_line_end(run.dos);
        }
        if (!(flags & gif::colour_table_flag)) {
            print_text(run.dos, "This image has NO GLOBAL COLOR MAP and cannot be used by MOXLAR");
            print_line_end(run.dos);
        }
    }

    print_text(run.dos, "Border color: ");
    print_decimal(run.dos, header[gif::header_background]);
    print_text(run.dos, " decimal");
    print_line_end(run.dos);

    const uint16_t width = word(gif::header_screen_width), height = word(gif::header_screen_height);
    // The scaled size appears only when the screen exceeds the frame in either direction.
    if (width > raw_picture::frame_width || height > raw_picture::frame_height) {
        const intake::FitSize scaled = intake::fit_to_screen(width, height);
        print_text(run.dos, " Scaled size: ");
        print_size(run.dos, scaled.width, scaled.height);
        print_line_end(run.dos);
    }
    run.dos.terminate(run.settings.info_only);
}

// The name runs from the first non-blank byte to the first zero byte or the end of the buffer.
// Blanks after its first character, trailing ones too, stay in it.
void print_size_report(Run& run) {
    const dos::CommandTail& tail = run.dos.command_tail();
    const uint8_t* text = tail.text.data();
    std::size_t at = 0;
    while (text[at] == ' ') ++at;
    if (text[at] == 0) show_help_screen(run);
    std::size_t end = at;
    while (end < tail.text.size() && text[end] != 0) ++end;
    const std::string name(reinterpret_cast<const char*>(text + at), end - at);

    // The file is opened only to learn its size, and it is closed again straight away.
    auto opened = run.dos.open(name, dos::OpenMode::read);
    if (!opened.ok()) {
        print_text(run.dos, name);
        print_text(run.dos, " not found");
        print_line_end(run.dos);
        run.dos.terminate(size_not_found_level);
    }
    auto size = run.dos.file_size(opened.value);
    run.dos.close(opened.value);
    // A failed size query counts as 0 bytes, which gives level 1.
    const uint64_t bytes = size.ok() ? size.value : 0;
    print_text(run.dos, name);
    print_text(run.dos, " is ");
    print_text(run.dos, run::format_grouped(bytes));
    print_text(run.dos, " bytes. ");
    // Kilobytes plus one: 0 bytes give 1, 1025 bytes give 2, and 300000 bytes give 293, which is
    // capped to 254.
    const auto level = static_cast<uint8_t>(std::min(bytes / bytes_per_kilobyte + 1, largest_size_level));
    print_text(run.dos, "Errorlevel = ");
    print_decimal(run.dos, level);
    print_line_end(run.dos);
    run.dos.terminate(level);
}

}  // namespace converter
