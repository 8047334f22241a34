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

// A DOS write moves at most 65,535 bytes; a program goes out in as few
// writes as that allows (one while it fits).
inline constexpr std::size_t largest_write = 0xFFFF;

inline constexpr uint8_t cannot_run_exit_code = 255;
// A DOS paragraph is 16 bytes, so a kilobyte holds 1024 / 16 = 64 of them.
inline constexpr uint16_t paragraphs_per_kilobyte = 64;
// Every carried converter's answer when it wrote the GIF.
inline constexpr uint8_t converted_answer = 0;
inline constexpr uint8_t gif_only_exit_code = 0;

// Prints the DOS error as one character, '0' plus its number (error 8 prints "8"), unless there is
// none, then the converter's message, a bell and a line end, and ends the run with 255.
[[noreturn]] void refuse_to_run(Run& run, const CarriedConverter& converter, dos::Error error) {
    if (error != dos::Error::none) run.dos.fast_write_char(static_cast<uint8_t>('0' + static_cast<uint8_t>(error)));
    run::print_text(run.dos, converter.cannot_run);
    run::print_char(run.dos, run::bell);
    run::print_line_end(run.dos);
    run.dos.terminate(cannot_run_exit_code);
}

// Integer division rounds down: 9000 free paragraphs print as "140K bytes".
void print_available_memory(Run& run) {
    run::print_text(run.dos, "Available memory: ");
    run::print_decimal(run.dos, run.dos.largest_free_paragraphs() / paragraphs_per_kilobyte);
    run::print_text(run.dos, "K bytes");
    run::print_line_end(run.dos);
}

}  // namespace

// The image goes out in pieces of at most 65,535 bytes: a 150,000-byte image takes writes of
// 65,535, 65,535 and 18,930. The first failed or short write stops the loop, and the handle is
// closed either way.
void write_program_file(Run& run, const char* program_file, std::span<const unsigned char> image,
                        const std::string& cannot_create, const std::string& cannot_write) {
    auto created = run.dos.create_program_file(program_file);
    if (!created.ok()) end_run(run, cannot_create);

    std::size_t written = 0;
    while (written < image.size()) {
        // The cast cannot cut the value, since std::min keeps the piece at or below 0xFFFF.
        auto piece = static_cast<uint16_t>(std::min(image.size() - written, largest_write));
        auto result = run.dos.write(created.value, image.data() + written, piece);
        if (!result.ok() || result.value != piece) break;
        written += piece;
    }
    run.dos.close(created.value);
    // A partly written program must not stay behind to be run later, so it is removed before the
    // run ends.
    if (written != image.size()) {
        run.dos.remove(program_file);
        end_run(run, cannot_write);
    }
}

void write_converter_program(Run& run, const CarriedConverter& converter) {
    const std::string format(converter.format);
    write_program_file(run, converter.program_file, converter.image, "Could not create " + format + " conversion file",
                       "Disk full? Cannot write " + format + " conversion file");
}

// The picture's name becomes the converted one before the -i report runs, so that report can
// already use it.
void take_picture(Run& run, const std::string& name, std::string_view format, uint64_t& size, PictureReport report) {
    auto opened = run.dos.open(name, dos::OpenMode::read);
    if (!opened.ok()) end_run(run, name + " " + std::string(format) + " file not found");
    auto end = run.dos.file_size(opened.value);
    // The handle is closed before the run ends, so a failed measurement leaves no file open.
    if (!end.ok()) {
        run.dos.close(opened.value);
        end_run(run, "Seek to end of file error");
    }
    size = end.value;
    run.names.converted = name;
    if (run.settings.info_only) report(run, name, opened.value);
    run.dos.close(opened.value);
}

// The order matters: the program is written while the buffers still exist, they are released so
// the child gets their memory, and the free memory is measured only after that. The GIF's name is
// settled before the progress line prints it, and the buffers come back only once the answer has
// been checked.
void convert_picture(Run& run, const CarriedConverter& converter, const std::string& picture, std::string_view title,
                     uint64_t picture_size) {
    write_converter_program(run, converter);
    release_work_buffers(run);
    if (converter.tells_free_memory) print_available_memory(run);
    name_made_gif_apart_from(run, title, picture);
    print_converting(run, converter.converting_lead, picture);
    const uint8_t answer = run_converter_program(run, converter, picture);
    // With also_converted set to 0, only the answer 0 is taken as a written GIF.
    if (answer != converted_answer && answer != converter.also_converted)
        refuse_failed_conversion(run, converter, picture, answer);
    take_made_gif_size(run);
    reserve_work_buffers(run);
    if (run.settings.jpeg_to_gif_only) report_gif_only(run, picture, picture_size);
}

void release_work_buffers(Run& run) {
    // Buffer B is released before A, the reverse of the order they are reserved in. Both pointers
    // are left null, even one that already was.
    for (uint8_t** buffer : {&run.buffer_b, &run.buffer_a}) {
        if (*buffer) run.dos.release(*buffer);
        *buffer = nullptr;
    }
}

void reserve_work_buffers(Run& run) {
    run.buffer_a = run.dos.allocate(run::work_buffer_paragraphs);
    // B is reserved only when A was, so a failure of either leaves buffer_b null and ends the run.
    if (run.buffer_a) run.buffer_b = run.dos.allocate(run::work_buffer_paragraphs);
    if (!run.buffer_b) end_run(run, "Not enough memory [needs 180K]");
}

void name_made_gif_apart_from(Run& run, std::string_view picture_format, const std::string& picture) {
    auto& names = run.names;
    if (!run.dos.same_file(picture, names.made_gif)) return;
    // "GIF": the extension without its dot.
    const std::string gif_extension(format_of(PictureKind::gif)->extensions.front().substr(1));
    // The search takes the first number whose name is not the picture. With an eight-character
    // base, number 1 keeps 6 characters before "~1", and number 10 keeps 5 before "~10".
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
    // The default answer is invalid_function, so a tail too long to fit is reported like a program
    // that could not start.
    dos::Answer<uint8_t> child{dos::Error::invalid_function, 0};
    // The tail area holds 126 characters before its carriage return.
    if (tail_text.size() < dos::CommandTail::capacity) {
        run.dos.command_tail().assign(tail_text);
        run.dos.flush_console();
        child = run.dos.execute(converter.program_file, run.dos.command_tail());
    }
    // The program file goes whether or not the program started, unless temporary files are kept.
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
    // The closing "]" is printed by end_run_with_bell, after the code, so the message reads
    // "<lead><picture> [Code N]".
    end_run_with_bell(run, "]");
}

void take_made_gif_size(Run& run) {
    auto opened = run.dos.open(run.names.made_gif, dos::OpenMode::read);
    if (!opened.ok()) end_run(run, run.names.made_gif + " file not found");
    auto end = run.dos.file_size(opened.value);
    // The handle is closed before the size is checked, so both endings leave it closed.
    run.dos.close(opened.value);
    if (!end.ok()) end_run(run, "Seek to end of file error");
    run.values.made_gif_size = end.value;
}

void report_gif_only(Run& run, const std::string& picture, uint64_t picture_size) {
    run::print_text(run.dos, "Source: ");
    run::print_text(run.dos, picture);
    // Both sizes are printed with format_grouped, and the run then ends with exit code 0.
    run::print_text(run.dos, " [" + run::format_grouped(picture_size) + " bytes]");
    run::print_line_end(run.dos);
    run::print_text(run.dos, "Moxlar: ");
    run::print_text(run.dos, run.names.made_gif);
    run::print_text(run.dos, " [" + run::format_grouped(run.values.made_gif_size) + " bytes]");
    run::print_line_end(run.dos);
    run.dos.terminate(gif_only_exit_code);
}

}  // namespace intake::detail
