// PNG conversion, the way a JPEG is converted: writes the carried PNG
// converter program to a temporary file, runs it on the PNG with the made
// GIF's name, deletes it again and takes the made GIF's size; source intake
// then opens the made GIF. With -g the run ends after the GIF, with -i on
// what the PNG header tells.
#include <algorithm>
#include <array>
#include <string>

#include "formats/png_head.h"
#include "formats/exit_codes.h"
#include "intake/carried_programs.h"
#include "intake/carried_converter.h"
#include "intake/intake.h"
#include "intake/intake_io.h"
#include "run/console.h"
#include "run/exit.h"

namespace intake {

namespace {

using run::Run;

inline constexpr uint8_t report_exit_code = 0;

const detail::CarriedConverter& png_converter() {
    static const detail::CarriedConverter converter{png_converter_file,
                                                    pngconv::program_bytes(),
                                                    "PNG",
                                                    "Cannot run PNG conversion. Check disk space",
                                                    "Sorry, the PNG converter could not convert ",
                                                    "Moxlar: Converting ",
                                                    pngconv_exit::converted};
    static_assert(pngconv_exit::converted == 0);
    return converter;
}

// -i on a PNG: its size, then the picture size from its header chunk.
[[noreturn]] void report_png_information(Run& run, const std::string& name, dos::Handle handle) {
    std::array<uint8_t, png_format::head_size> head{};
    dos::Answer<uint16_t> got{dos::Error::none, 0};
    if (detail::seek_to(run.dos, handle, 0) == dos::Error::none)
        got = detail::read_fully(run.dos, handle, head.data(), static_cast<uint16_t>(head.size()));
    run.dos.close(handle);
    if (!got.ok()) detail::end_run(run, "Error reading " + name);

    run::print_text(run.dos, name);
    run::print_text(run.dos, " is ");
    run::print_text(run.dos, run::format_grouped(run.values.converted_size));
    run::print_text(run.dos, " bytes");
    run::print_line_end(run.dos);
    const bool has_header = got.value == head.size() &&
                            std::equal(png_format::header_chunk_type.begin(), png_format::header_chunk_type.end(),
                                       head.begin() + png_format::first_chunk_type);
    if (has_header) {
        run::print_text(run.dos, "Image size is ");
        run::print_text(run.dos, std::to_string(formats::be32(head.data(), png_format::width)));
        run::print_text(run.dos, "x");
        run::print_text(run.dos, std::to_string(formats::be32(head.data(), png_format::height)));
    } else {
        run::print_text(run.dos, "No more information in this file");
    }
    run::print_line_end(run.dos);
    run.dos.terminate(report_exit_code);
}

}  // namespace

void convert_png(Run& run, const std::string& png_name) {
    detail::take_picture(run, png_name, png_converter().format, run.values.converted_size, report_png_information);
    detail::convert_picture(run, png_converter(), png_name, png_converter().format, run.values.converted_size);
}

}  // namespace intake
