// The common exit and the plain end of stages that are not built yet.
#include "run/console.h"
#include "run/exit.h"
#include "children/gifdecode/raw_picture.h"

namespace run {

void common_exit(Run& run) {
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
    run.dos.terminate(0);
}

void stage_not_built(Run& run, const char* stage) {
    print_text(run.dos, "Moxlar: ");
    print_text(run.dos, stage);
    print_text(run.dos, " is not built yet");
    print_line_end(run.dos);
    common_exit(run);
}

}  // namespace run
