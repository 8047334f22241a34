// The run sequence: start-up, memory, the choice of mode, and the pipeline
// of stages in their fixed order; the re-run after quantized scaling.
#include <algorithm>

#include "converter/batch.h"
#include "converter/file_reports.h"
#include "run/console.h"
#include "converter/naming.h"
#include "converter/options.h"
#include "converter/report.h"
#include "converter/run.h"
#include "intake/intake.h"
#include "picture/picture.h"
#include "text/mlt.h"
#include "text/uuencode.h"
#include "viewer/stub_image.h"

namespace converter {

using run::PictureFacts;
using run::print_char;
using run::print_line_end;
using run::print_text;
using run::RunSettings;
using run::RunValues;
using run::work_buffer_paragraphs;

namespace {

constexpr char banner[] = "MOXLAR V";
constexpr uint8_t banner_mark = 254;
constexpr char banner_notice[] = "GIF/JPEG/PNG/WebP/HEIC/AVIF/TIFF/BMP to self-displaying programs";
constexpr char not_enough_memory[] = "Not enough memory [needs 180K]";

// The program's own block: its whole 64 KB segment.
constexpr uint16_t own_block_paragraphs = 4096;

// Multiplex queries that tell whether Windows runs underneath.
constexpr uint16_t windows_enhanced_mode_query = 0x4680;
constexpr uint16_t windows_version_query = 0x1600;

constexpr std::size_t rerun_rule_length = 72;

[[noreturn]] void refuse_for_memory(Run& run) {
    print_text(run.dos, not_enough_memory);
    print_line_end(run.dos);
    error_exit(run);
}

// The version query is asked only when the enhanced-mode query does not answer 0; either answer is
// enough to mark Windows present.
bool windows_answers(dos::Dos& dos) {
    if (dos.multiplex(windows_enhanced_mode_query) == 0) return true;
    uint8_t version = static_cast<uint8_t>(dos.multiplex(windows_version_query) & 0xFF);
    return version != 0x00 && version != 0x80;
}

// The program's own block is shrunk first so DOS has memory left for the work buffer; buffer_b is
// taken later, in run_sequence after choose_mode.
void take_memory(Run& run) {
    if (!run.dos.resize_program_block(own_block_paragraphs)) refuse_for_memory(run);
    run.buffer_a = run.dos.allocate(work_buffer_paragraphs);
    if (!run.buffer_a) refuse_for_memory(run);
}

}  // namespace

void choose_mode(Run& run) {
    dos::CommandTail& tail = run.dos.command_tail();
    uint8_t* text = tail.text.data();
    std::size_t end = std::min<std::size_t>(tail.length, dos::CommandTail::capacity - 1);

    // A '*' or '?' anywhere before the first control byte hands the run to batch mode, before the
    // tail has been terminated.
    for (std::size_t i = 0; i < end && text[i] >= ' '; ++i)
        if (text[i] == '*' || text[i] == '?') run_batch(run);

    // From here on every scan, in options and naming alike, stops at this NUL.
    text[end] = 0;
    std::size_t at = 0;
    while (text[at] == ' ') ++at;
    if (text[at] == 0) show_help_screen(run);
    // A single switch token with nothing behind it asks for that option's detailed help: "-N"
    // alone shows the help for n, while "-N A.GIF" goes on to a normal run.
    if (text[at] == '-' || text[at] == '/') {
        uint8_t letter = text[at + 1];
        if (letter == 0) show_option_help(run, letter);  // a switch with no letter
        std::size_t behind = at + 2;
        while (text[behind] == ' ') ++behind;
        if (text[behind] == 0) show_option_help(run, letter);
    }
}

void start_up(Run& run) {
    print_line_end(run.dos);
    print_text(run.dos, banner);
    print_text(run.dos, program_version);
    print_char(run.dos, ' ');
    print_char(run.dos, banner_mark);
    print_char(run.dos, ' ');
    print_text(run.dos, banner_notice);
    print_line_end(run.dos);

    auto stub = viewer::stub_bytes();
    // The copy is capped at stub_size even if the stub image is longer.
    std::copy_n(stub.begin(), std::min(stub.size(), viewer::stub_size), run.program_head.begin());

    const dos::CommandTail& tail = run.dos.command_tail();
    // The tail is saved as a length byte plus its text before options blank it and naming
    // upper-cases it; restart_after_quantizing restores the live tail from this copy.
    run.saved_command_tail[0] = tail.length;
    std::copy(tail.text.begin(), tail.text.end(), run.saved_command_tail.begin() + 1);

    if (windows_answers(run.dos)) run.windows_present = true;
}

void run_sequence(Run& run) {
    take_memory(run);
    choose_mode(run);
    run.buffer_b = run.dos.allocate(work_buffer_paragraphs);
    if (!run.buffer_b) refuse_for_memory(run);

    parse_options(run);
    // On the re-run the names of the first pass are kept, with the source already switched to the
    // quantized file.
    if (!run.rerun) name_files(run);

    // Option -u uuencodes the source as named and ends the run there.
    if (!run.rerun && run.settings.uuencode) text::uuencode_file(run);
    intake::take_source(run);
    if (run.settings.info_only) print_information_report(run);
    intake::decode_source(run);
    // With -r or any -q the source is scaled by an external step; -r then ends with exit code 0,
    // while -q restarts the whole sequence on the quantized result.
    if (run.settings.resize_only || run.settings.quantize_count > 0) {
        intake::scale_externally(run);
        if (run.settings.resize_only) {
            print_text(run.dos, "File reduced");
            print_line_end(run.dos);
            run.dos.terminate(0);
        }
        restart_after_quantizing(run);
    }
    if (run.picture.large_screen) {
        intake::scale_picture(run);
        intake::frame_picture(run, true);
    } else {
        intake::frame_picture(run, false);
    }
    if (run.settings.display) picture::show_preview(run, show_help_screen);
    picture::write_picture_program(run);
    if (!run.settings.no_mlt) text::write_mlt_file(run);
    print_conversion_report(run);
}

void restart_after_quantizing(Run& run) {
    // Settings and picture facts go back to their defaults and only the three source sizes
    // survive, so the final report can still list the converted picture and the made GIF.
    run.settings = RunSettings{};
    run.picture = PictureFacts{};
    RunValues kept;
    kept.jpeg_size = run.values.jpeg_size;
    kept.converted_size = run.values.converted_size;
    kept.made_gif_size = run.values.made_gif_size;
    run.values = kept;

    dos::CommandTail& tail = run.dos.command_tail();
    tail.length = run.saved_command_tail[0];
    std::copy(run.saved_command_tail.begin() + 1, run.saved_command_tail.end(), tail.text.begin());
    // rerun is set before the options are parsed again, so -q is not counted twice, names are not
    // rebuilt and --fit notes are not repeated.
    run.rerun = true;
    reset_crop_values(run);
    run.names.source = run.names.quantized;

    // The buffers are normally released by the external scaling already.
    for (uint8_t** buffer : {&run.buffer_a, &run.buffer_b}) {
        // Each pointer is cleared whether or not it was held, so take_memory on the next pass
        // starts from empty buffers.
        if (*buffer) run.dos.release(*buffer);
        *buffer = nullptr;
    }

    print_line_end(run.dos);
    print_text(run.dos, std::string(rerun_rule_length, '-'));
    print_line_end(run.dos);
    print_text(run.dos, "Moxlar: Converting ");
    print_text(run.dos, run.names.source);
    print_line_end(run.dos);
    // The throw leaves run_sequence for run_converter's loop, which starts it again without
    // repeating start_up.
    throw RestartRequest{};
}

uint8_t run_converter(dos::Dos& dos) {
    Run run(dos);
    // The run ends when a dos::ProgramEnd reaches the outer handler; the console is flushed before
    // that exception's exit code is returned.
    try {
        start_up(run);
        for (;;) {
            try {
                run_sequence(run);
            } catch (const RestartRequest&) {
                // Prepared by restart_after_quantizing: go round once more.
            }
        }
    } catch (const dos::ProgramEnd& end) {
        dos.flush_console();
        return end.exit_code;
    }
}

}  // namespace converter
