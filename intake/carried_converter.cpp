// The carried converter programs' common steps (JPEG, PNG and the others).
#include "intake/carried_converter.h"

#include <algorithm>

#include "dos/names83.h"
#include "intake/intake_io.h"
#include "intake/picture_kinds.h"
#include "run/console.h"
#include "run/exit.h"

namespace intake::detail {

namespace {

using run::Run;

// The program goes out in writes of at most this size.
inline constexpr std::size_t copy_block = 50000;

inline constexpr uint8_t cannot_run_exit_code = 255;
inline constexpr uint8_t gif_only_exit_code = 0;

[[noreturn]] void refuse_to_run(Run& run, const CarriedConverter& converter, dos::Error error) {
    if (error != dos::Error::none) run.dos.fast_write_char(static_cast<uint8_t>('0' + static_cast<uint8_t>(error)));
    run::print_text(run.dos, converter.cannot_run);
    run::print_char(run.dos, run::bell);
    run::print_line_end(run.dos);
    run.dos.terminate(cannot_run_exit_code);
}

}  // namespace

void write_converter_program(Run& run, const CarriedConverter& converter) {
    const std::string format(converter.format);
    auto created = run.dos.create_program_file(converter.program_file);
    if (!created.ok()) end_run(run, "Could not create " + format + " conversion file");

    const auto image = converter.image;
    std::size_t written = 0;
    while (written < image.size()) {
        auto piece = static_cast<uint16_t>(std::min(image.size() - written, copy_block));
        auto result = run.dos.write(created.value, image.data() + written, piece);
        if (!result.ok() || result.value != piece) break;
        written += piece;
    }
    run.dos.close(created.value);
    if (written != image.size()) {
        run.dos.remove(converter.program_file);
        end_run(run, "Disk full? Cannot write " + format + " conversion file");
    }
}

void release_work_buffers(Run& run) {
    for (uint8_t** buffer : {&run.buffer_b, &run.buffer_a}) {
        if (*buffer) run.dos.release(*buffer);
        *buffer = nullptr;
    }
}

void reserve_work_buffers(Run& run) {
    run.buffer_a = run.dos.allocate(run::work_buffer_paragraphs);
    if (run.buffer_a) run.buffer_b = run.dos.allocate(run::work_buffer_paragraphs);
    if (!run.buffer_b) end_run(run, "Not enough memory [needs 180K]");
}

void name_made_gif_apart_from(Run& run, std::string_view picture_format, const std::string& picture) {
    auto& names = run.names;
    if (!run.dos.same_file(picture, names.made_gif)) return;
    // "GIF": the extension without its dot.
    const std::string gif_extension(format_of(PictureKind::gif)->extensions.front().substr(1));
    for (unsigned number = 1;; ++number) {
        const std::size_t kept = dos::base_length - 1 - std::to_string(number).size();  // room for "~N"
        const std::string other =
            names.output_path + dos::numbered_short_name({names.base.substr(0, kept), gif_extension}, number);
        if (run.dos.same_file(picture, other)) continue;
        names.made_gif = other;
        break;
    }
    run::print_text(run.dos, "Moxlar: " + picture + " holds a " + std::string(picture_format) +
                                 " picture, so the made GIF is " + names.made_gif);
    run::print_line_end(run.dos);
}

void print_converting(Run& run, std::string_view lead, const std::string& picture) {
    run::print_text(run.dos, lead);
    run::print_text(run.dos, picture);
    // With -k alone the made GIF is a passing file, not worth naming.
    if (run.settings.jpeg_to_gif_only || !run.settings.kill_gif) {
        run::print_text(run.dos, " to ");
        run::print_text(run.dos, run.names.made_gif);
    }
    run::print_line_end(run.dos);
}

uint8_t run_converter_program(Run& run, const CarriedConverter& converter, const std::string& picture) {
    // Under -k alone the made GIF only passes through this run.
    if (run.settings.kill_gif && !run.settings.jpeg_to_gif_only) run.dos.make_passing(run.names.made_gif);
    return run_converter_program_into(run, converter, picture, run.names.made_gif);
}

uint8_t run_converter_program_into(Run& run, const CarriedConverter& converter, const std::string& picture,
                                   const std::string& gif) {
    const std::string tail_text = picture + " " + gif;
    dos::Answer<uint8_t> child{dos::Error::invalid_function, 0};
    // The tail area holds 126 characters before its carriage return.
    if (tail_text.size() < dos::CommandTail::capacity) {
        run.dos.command_tail().assign(tail_text);
        run.dos.flush_console();
        child = run.dos.execute(converter.program_file, run.dos.command_tail());
    }
    if (!run.settings.keep_temp_files) run.dos.remove(converter.program_file);
    if (!child.ok()) refuse_to_run(run, converter, child.error);
    return child.value;
}

void refuse_failed_conversion(Run& run, const CarriedConverter& converter, const std::string& picture,
                              uint8_t exit_code) {
    run::print_text(run.dos, converter.failed_lead);
    run::print_text(run.dos, picture);
    run::print_text(run.dos, " [Code ");
    run::print_decimal(run.dos, exit_code);
    end_run_with_bell(run, "]");
}

void take_made_gif_size(Run& run) {
    auto opened = run.dos.open(run.names.made_gif, dos::OpenMode::read);
    if (!opened.ok()) end_run(run, run.names.made_gif + " file not found");
    auto end = run.dos.file_size(opened.value);
    run.dos.close(opened.value);
    if (!end.ok()) end_run(run, "Seek to end of file error");
    run.values.made_gif_size = end.value;
}

void report_gif_only(Run& run, const std::string& picture, uint64_t picture_size) {
    run::print_text(run.dos, "Source: ");
    run::print_text(run.dos, picture);
    run::print_text(run.dos, " [" + run::format_grouped(picture_size) + " bytes]");
    run::print_line_end(run.dos);
    run::print_text(run.dos, "Moxlar: ");
    run::print_text(run.dos, run.names.made_gif);
    run::print_text(run.dos, " [" + run::format_grouped(run.values.made_gif_size) + " bytes]");
    run::print_line_end(run.dos);
    run.dos.terminate(gif_only_exit_code);
}

}  // namespace intake::detail
