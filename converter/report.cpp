// The conversion report: the sources used and the outputs made, with their
// sizes; the -k and -c deletions (-c only once the MLT is made). Ends the run.
#include "converter/report.h"

#include "run/console.h"
#include "run/exit.h"
#include "converter/run.h"
#include "text/mlt.h"
#include "viewer/stub_layout.h"

namespace converter {

using run::bell;
using run::common_exit;
using run::format_grouped;
using run::print_char;
using run::print_line_end;
using run::print_text;
using run::Run;
namespace {

// The MLT writer's limit on the picture program it encodes.
constexpr uint32_t mlt_size_limit = 50700;

// The run made the picture program but no MLT: it is too big for one.
constexpr uint8_t too_big_for_mlt_exit_code = 2;

void print_sized(Run& run, std::string_view lead, std::string_view name, uint64_t size) {
    print_text(run.dos, lead);
    print_text(run.dos, name);
    print_text(run.dos, " [");
    print_text(run.dos, format_grouped(size));
    print_text(run.dos, " bytes]");
}

void print_deleted(Run& run, std::string_view name) {
    print_text(run.dos, "Moxlar: ");
    print_text(run.dos, name);
    print_text(run.dos, " deleted");
    print_line_end(run.dos);
}

// The picture the made GIF came from, then the made GIF (or its
// deletion under -k).
void report_converted_source(Run& run, const std::string& name, uint64_t size) {
    print_sized(run, "Source: ", name, size);
    print_line_end(run.dos);
    if (run.settings.kill_gif) {
        run.dos.remove(run.names.made_gif);
        print_deleted(run, run.names.made_gif);
    } else {
        print_sized(run, "Source: ", run.names.made_gif, run.values.made_gif_size);
        print_line_end(run.dos);
    }
}

void report_sources(Run& run) {
    const uint64_t converted_size = run.values.jpeg_size != 0 ? run.values.jpeg_size : run.values.converted_size;
    if (converted_size != 0) report_converted_source(run, run.names.converted, converted_size);
    if (run.values.source_size != run.values.made_gif_size) {
        print_sized(run, "Source: ", run.names.opened_source, run.values.source_size);
        print_line_end(run.dos);
    }
}

// -c gives up the program only for its MLT: without one the program is
// the only output, and it stays.
bool mlt_made(const Run& run) { return run.values.mlt_excess == 0 && !run.settings.no_mlt; }

void report_program(Run& run) {
    if (run.settings.delete_com && mlt_made(run)) {
        run.dos.remove(run.names.program);
        print_deleted(run, run.names.program);
        return;
    }
    print_sized(run, "Moxlar: ", run.names.program, run.values.program_size);
    const uint8_t* password = run.program_head.data() + viewer::password_field;
    if (password[0] != 0) {
        print_text(run.dos, " with password: ");
        for (std::size_t i = 0; i < viewer::password_max_length && password[i] != '\r' && password[i] != 0; ++i)
            print_char(run.dos, password[i]);
    }
    print_line_end(run.dos);
}

void report_mlt(Run& run) {
    if (run.values.mlt_excess != 0) {
        print_line_end(run.dos);
        print_text(run.dos, "Sorry, ");
        print_text(run.dos, run.names.program);
        print_text(run.dos, " is too big to make an ASCII email MLT file");
        print_char(run.dos, bell);
        print_line_end(run.dos);
        print_text(run.dos, "The COM file must not exceed ");
        print_text(run.dos, format_grouped(mlt_size_limit));
        print_text(run.dos, " bytes");
        print_line_end(run.dos);
        print_text(run.dos, run.names.program);
        print_text(run.dos, " is ");
        print_text(run.dos, format_grouped(run.values.mlt_excess));
        print_text(run.dos, " bytes too big");
        print_line_end(run.dos);
        print_text(run.dos, "Please try encoding using the -x or -y options or --fit");
        print_line_end(run.dos);
        text::print_older_mlt(run);
    } else if (run.settings.no_mlt) {
        print_text(run.dos, "Moxlar: No MLT file");
        print_line_end(run.dos);
    } else {
        print_text(run.dos, "Moxlar: ");
        print_text(run.dos, run.names.mlt);
        print_text(run.dos, " [");
        print_text(run.dos, format_grouped(run.values.mlt_program_bytes));
        print_text(run.dos, " bytes program] [");
        print_text(run.dos, format_grouped(run.values.mlt_total_size));
        print_text(run.dos, " bytes total]");
        print_line_end(run.dos);
    }
}

}  // namespace

void print_conversion_report(Run& run) {
    if (!run.values.fit_choice.empty()) {
        print_text(run.dos, "Moxlar: ");
        print_text(run.dos, run.values.fit_choice);
        print_line_end(run.dos);
    }
    report_sources(run);
    report_program(run);
    report_mlt(run);
    if (run.settings.delete_com && !mlt_made(run)) {
        print_text(run.dos, "Moxlar: ");
        print_text(run.dos, run.names.program);
        print_text(run.dos, " kept, since no MLT file was made");
        print_line_end(run.dos);
    }
    // A program that got no MLT because it is too big is not the whole job.
    if (run.values.mlt_excess != 0) run::exit_with_code(run, too_big_for_mlt_exit_code);
    common_exit(run);
}

}  // namespace converter
