// Decoding: writes the carried GIF decoder program to a temporary file, runs
// it on the opened source, deletes it again, answers its exit code and opens
// the raw picture file it wrote. Called by the run sequence after intake.
#include <algorithm>
#include <string>

#include "formats/exit_codes.h"
#include "intake/carried_converter.h"
#include "intake/carried_programs.h"
#include "formats/raw_picture.h"
#include "run/console.h"
#include "run/exit.h"
#include "intake/intake.h"
#include "intake/intake_io.h"

namespace intake {

namespace {

using run::Run;

void remove_program_file(Run& run) { run.dos.remove(decoder_program_file); }

// The decoder takes the source name up to a zero byte; the length counts
// the zero byte and no carriage return follows. False when the name does
// not fit the command-tail area.
bool build_decoder_tail(dos::CommandTail& tail, const std::string& source) {
    if (source.size() + 1 > dos::CommandTail::capacity) return false;
    std::copy(source.begin(), source.end(), tail.text.begin());
    tail.text[source.size()] = 0;
    tail.length = static_cast<uint8_t>(source.size() + 1);
    return true;
}

void refuse_picture(Run& run, uint8_t exit_code) {
    run.dos.remove(raw_picture::file_name);
    run::print_text(run.dos, "Sorry, GIF is not standard [Code ");
    run::print_decimal(run.dos, exit_code);
    detail::end_run(run, "] and cannot be used");
}

}  // namespace

void decode_source(Run& run) {
    detail::write_program_file(run, decoder_program_file, gifdecode::program_bytes(),
                               "Could not create shell decode file", "Disk full? Cannot write shell decode file");

    const std::string& source = run.names.opened_source;
    if (!build_decoder_tail(run.dos.command_tail(), source)) {
        remove_program_file(run);
        detail::end_run(run, "DOS shell error converting file");
    }
    run::print_text(run.dos, "Moxlar: Reading ");
    run::print_text(run.dos, source);
    run::print_text(run.dos, "...");
    run::print_line_end(run.dos);

    run.dos.flush_console();
    auto child = run.dos.execute(decoder_program_file, run.dos.command_tail());
    remove_program_file(run);
    if (!child.ok()) detail::end_run(run, "DOS shell error converting file");
    // Usable: a clean end, and a clean end with bytes after the trailer.
    if (child.value != gifdecode_exit::converted && child.value != gifdecode_exit::converted_with_more_data)
        refuse_picture(run, child.value);

    auto raw = run.dos.open(raw_picture::file_name, dos::OpenMode::read_write);
    if (!raw.ok()) detail::end_run_with_bell(run, "Cannot find raw data file");
    run.picture.raw_handle = raw.value;
    run.picture.raw_open = true;
}

}  // namespace intake
