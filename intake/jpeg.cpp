// JPEG conversion: writes the carried JPEG converter program to a temporary
// file, runs it on the JPEG with the made GIF's name, deletes it again and
// takes the made GIF's size; source intake then opens the made GIF. With -g
// the run ends after the GIF, with -i on what the JPEG header tells.
#include <algorithm>
#include <array>
#include <string>

#include "children/jpegconv/program_image.h"
#include "run/console.h"
#include "run/exit.h"
#include "intake/intake.h"
#include "intake/intake_io.h"

namespace intake {

namespace {

using run::Run;

// The program goes out in writes of at most this size.
inline constexpr std::size_t copy_block = 50000;

// The converter program's answers that mean it wrote the GIF: a clean run,
// and one where the JPEG library warned about corrupt data.
inline constexpr uint8_t converted = 0;
inline constexpr uint8_t converted_with_warnings = 2;

// Ends that do not go through the common exit.
inline constexpr uint8_t cannot_run_exit_code = 255;
inline constexpr uint8_t not_jpeg_exit_code = 255;
inline constexpr uint8_t report_exit_code = 0;
inline constexpr uint8_t gif_only_exit_code = 0;

inline constexpr uint16_t paragraphs_per_kilobyte = 64;

// What the information report looks for at the head of a JPEG.
namespace jpeg_head {
inline constexpr uint8_t marker = 0xFF;
inline constexpr uint8_t start_of_image = 0xD8;
inline constexpr uint8_t baseline_frame = 0xC0;
// The frame marker is looked for at every offset from 2 to 1,025; its
// height and width (high byte first) stand 5 and 7 bytes behind it.
inline constexpr std::size_t first_search_offset = 2;
inline constexpr std::size_t last_search_offset = 1025;
inline constexpr std::size_t height_offset = 5;
inline constexpr std::size_t width_offset = 7;
inline constexpr std::size_t bytes_read = last_search_offset + width_offset + 2;  // 1,034
}  // namespace jpeg_head

uint16_t big_endian_word(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] << 8 | bytes[1]); }

[[noreturn]] void end_at_once(Run& run, std::string_view message, uint8_t exit_code) {
    run::print_text(run.dos, message);
    run::print_line_end(run.dos);
    run.dos.terminate(exit_code);
}

// -i on a JPEG: its size, then the picture size from the first baseline
// frame marker near the start. The bytes are searched as they come, without
// following the segment structure; bytes past the end of the file read as 0.
[[noreturn]] void report_jpeg_information(Run& run, dos::Handle handle) {
    std::array<uint8_t, jpeg_head::bytes_read> head{};
    dos::Result<uint16_t> got{dos::Error::none, 0};
    if (detail::seek_to(run.dos, handle, 0) == dos::Error::none)
        got = detail::read_fully(run.dos, handle, head.data(), static_cast<uint16_t>(head.size()));
    run.dos.close(handle);
    const std::string& name = run.names.candidate_jpg;
    if (!got.ok()) detail::end_run(run, "Error reading " + name);

    run::print_text(run.dos, name);
    run::print_text(run.dos, " is ");
    run::print_text(run.dos, run::format_grouped(run.values.jpeg_size));
    run::print_text(run.dos, " bytes");
    run::print_line_end(run.dos);

    const std::size_t held = got.value;
    if (held < 2 || head[0] != jpeg_head::marker || head[1] != jpeg_head::start_of_image)
        end_at_once(run, "This is NOT a JPEG file", not_jpeg_exit_code);
    for (std::size_t at = jpeg_head::first_search_offset; at <= jpeg_head::last_search_offset && at + 1 < held; ++at) {
        if (head[at] != jpeg_head::marker || head[at + 1] != jpeg_head::baseline_frame) continue;
        run::print_text(run.dos, "Image size is ");
        run::print_decimal(run.dos, big_endian_word(&head[at + jpeg_head::width_offset]));
        run::print_text(run.dos, "x");
        run::print_decimal(run.dos, big_endian_word(&head[at + jpeg_head::height_offset]));
        run::print_line_end(run.dos);
        run.dos.terminate(report_exit_code);
    }
    end_at_once(run, "No more information in this file", report_exit_code);
}

// Creates the JPEG converter file and writes the whole program into it.
// A short write leaves no partial program behind.
void write_converter_program(Run& run) {
    auto created = run.dos.create_program_file(jpeg_converter_file);
    if (!created.ok()) detail::end_run(run, "Could not create JPEG conversion file");

    auto image = jpegconv::program_bytes();
    std::size_t written = 0;
    while (written < image.size()) {
        auto piece = static_cast<uint16_t>(std::min(image.size() - written, copy_block));
        auto result = run.dos.write(created.value, image.data() + written, piece);
        if (!result.ok() || result.value != piece) break;
        written += piece;
    }
    run.dos.close(created.value);
    if (written != image.size()) {
        run.dos.remove(jpeg_converter_file);
        detail::end_run(run, "Disk full? Cannot write JPEG conversion file");
    }
}

// The converter program gets the work buffers' memory while it runs.
void release_work_buffers(Run& run) {
    for (uint8_t** buffer : {&run.buffer_b, &run.buffer_a}) {
        if (*buffer) run.dos.release(*buffer);
        *buffer = nullptr;
    }
}

void reserve_work_buffers(Run& run) {
    run.buffer_a = run.dos.allocate(run::work_buffer_paragraphs);
    if (run.buffer_a) run.buffer_b = run.dos.allocate(run::work_buffer_paragraphs);
    if (!run.buffer_b) detail::end_run(run, "Not enough memory [needs 180K]");
}

void print_available_memory(Run& run) {
    run::print_text(run.dos, "Available memory: ");
    run::print_decimal(run.dos, run.dos.largest_free_paragraphs() / paragraphs_per_kilobyte);
    run::print_text(run.dos, "K bytes");
    run::print_line_end(run.dos);
}

void print_converting(Run& run) {
    run::print_text(run.dos, "Moxlar: DAV2ERA converting ");
    run::print_text(run.dos, run.names.candidate_jpg);
    // With -k alone the made GIF is a passing file, not worth naming.
    if (run.settings.jpeg_to_gif_only || !run.settings.kill_gif) {
        run::print_text(run.dos, " to ");
        run::print_text(run.dos, run.names.made_gif);
    }
    run::print_line_end(run.dos);
}

[[noreturn]] void refuse_to_run(Run& run, dos::Error error) {
    if (error != dos::Error::none) run.dos.fast_write_char(static_cast<uint8_t>('0' + static_cast<uint8_t>(error)));
    run::print_text(run.dos, "Cannot run DAV2ERA conversion. Check disk space");
    run::print_char(run.dos, run::bell);
    run::print_line_end(run.dos);
    run.dos.terminate(cannot_run_exit_code);
}

// Runs the program with its tail: the JPEG name, a blank, the made GIF's
// name. The program file is deleted afterwards unless "$" keeps it.
dos::Result<uint8_t> run_converter_program(Run& run) {
    const std::string tail_text = run.names.candidate_jpg + " " + run.names.made_gif;
    dos::Result<uint8_t> child{dos::Error::invalid_function, 0};
    // The tail area holds 126 characters before its carriage return.
    if (tail_text.size() < dos::CommandTail::capacity) {
        run.dos.command_tail().assign(tail_text);
        run.dos.flush_console();
        child = run.dos.execute(jpeg_converter_file, run.dos.command_tail());
    }
    if (!run.settings.keep_temp_files) run.dos.remove(jpeg_converter_file);
    return child;
}

// The made GIF counts only when the program says it wrote it: an older GIF
// of that name is no result of this run.
void refuse_failed_conversion(Run& run, uint8_t exit_code) {
    run::print_text(run.dos, "Sorry, DAV2ERA could not convert ");
    run::print_text(run.dos, run.names.candidate_jpg);
    run::print_text(run.dos, " [Code ");
    run::print_decimal(run.dos, exit_code);
    detail::end_run_with_bell(run, "]");
}

void take_made_gif_size(Run& run) {
    auto opened = run.dos.open(run.names.made_gif, dos::OpenMode::read);
    if (!opened.ok()) detail::end_run(run, run.names.made_gif + " file not found");
    auto end = run.dos.seek(opened.value, 0, dos::SeekFrom::end);
    run.dos.close(opened.value);
    if (!end.ok()) detail::end_run(run, "Seek to end of file error");
    run.values.made_gif_size = end.value;
}

[[noreturn]] void report_gif_only(Run& run) {
    run::print_text(run.dos, "Source: ");
    run::print_text(run.dos, run.names.candidate_jpg);
    run::print_text(run.dos, " [" + run::format_grouped(run.values.jpeg_size) + " bytes]");
    run::print_line_end(run.dos);
    run::print_text(run.dos, "Moxlar: ");
    run::print_text(run.dos, run.names.made_gif);
    run::print_text(run.dos, " [" + run::format_grouped(run.values.made_gif_size) + " bytes]");
    run::print_line_end(run.dos);
    run.dos.terminate(gif_only_exit_code);
}

}  // namespace

void convert_jpeg(Run& run) {
    const std::string& jpeg_name = run.names.candidate_jpg;
    auto opened = run.dos.open(jpeg_name, dos::OpenMode::read);
    if (!opened.ok()) detail::end_run(run, jpeg_name + " JPEG file not found");
    auto end = run.dos.seek(opened.value, 0, dos::SeekFrom::end);
    if (!end.ok()) {
        run.dos.close(opened.value);
        detail::end_run(run, "Seek to end of file error");
    }
    run.values.jpeg_size = end.value;
    if (run.settings.info_only) report_jpeg_information(run, opened.value);
    run.dos.close(opened.value);

    write_converter_program(run);
    release_work_buffers(run);
    print_available_memory(run);
    print_converting(run);
    const auto child = run_converter_program(run);
    if (!child.ok()) refuse_to_run(run, child.error);
    if (child.value != converted && child.value != converted_with_warnings) refuse_failed_conversion(run, child.value);
    take_made_gif_size(run);
    reserve_work_buffers(run);
    if (run.settings.jpeg_to_gif_only) report_gif_only(run);
}

}  // namespace intake
