// The common exit and its failure form.
#include "run/console.h"
#include "run/exit.h"
#include "formats/raw_picture.h"

namespace run {

namespace {

[[noreturn]] void end_with(Run& run, uint8_t exit_code) {
    if (!run.settings.keep_temp_files) run.dos.remove(raw_picture::file_name);
    if (run.windows_present) {
        print_text(run.dos, "Press any key or mouse button to resume...");
        print_line_end(run.dos);
        for (;;) {
            if (run.dos.key_waiting()) {
                run.dos.read_key();
                break;
            }
            if (run.dos.mouse_buttons() != 0) break;
        }
    }
    run.dos.terminate(exit_code);
}

}  // namespace

void common_exit(Run& run) { end_with(run, 0); }

void error_exit(Run& run) { end_with(run, failure_exit_code); }

void exit_with_code(Run& run, uint8_t exit_code) { end_with(run, exit_code); }

}  // namespace run
