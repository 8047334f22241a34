// Wildcard batch runs: the command tail becomes a FOR loop of the command
// shell named by COMSPEC, which starts the converter again for every file
// the mask matches, with the same options and output path. This run converts
// nothing itself; it puts the video mode back if a child changed it and
// rings the bell at the end, and ends with the shell's exit code.
#include "converter/batch.h"

#include <algorithm>

#include "converter/run.h"
#include "run/console.h"
#include "run/exit.h"

namespace converter {

using run::bell;
using run::print_char;
using run::print_line_end;
using run::print_text;
using run::Run;

namespace {

constexpr uint8_t blank = ' ';
constexpr uint8_t carriage_return = '\r';

[[noreturn]] void refuse(Run& run, std::string_view message) {
    print_text(run.dos, message);
    print_char(run.dos, bell);
    print_line_end(run.dos);
    error_exit(run);
}

// A wildcard is allowed only in the file mask.
void test_for_wildcard(Run& run, uint8_t c) {
    if (c == '*') refuse(run, "Sorry, '*' is an illegal option");
    if (c == '?') show_help_screen(run);
}

// One of the template's blank areas, filled from the left. Input longer
// than the area is refused, never written over the fixed texts.
class Area {
public:
    Area(BatchLine& line, std::size_t start, std::size_t size, std::string_view refusal)
        : line_(line), at_(start), end_(start + size), refusal_(refusal) {}

    void put(Run& run, uint8_t c) {
        if (at_ == end_) refuse(run, refusal_);
        line_[at_++] = c;
    }

private:
    BatchLine& line_;
    std::size_t at_;
    std::size_t end_;
    std::string_view refusal_;
};

// Fills the template from the command tail (steps 1 to 4 of the scan).
BatchLine fill_template(Run& run) {
    const dos::CommandTail& tail = run.dos.command_tail();
    // The tail with its CR: the scan stops at the first character below blank.
    std::array<uint8_t, dos::CommandTail::capacity + 1> text{};
    const std::size_t length = std::min<std::size_t>(tail.length, dos::CommandTail::capacity - 1);
    std::copy_n(tail.text.begin(), length, text.begin());
    text[length] = carriage_return;

    BatchLine line = batch_line_template();
    Area mask(line, batch_line::mask_area, batch_line::mask_size, "Sorry, the file mask is longer than 32 characters");
    // The last place of the options area stays blank: filled, it would glue
    // the options to the "%N" behind them and so to each file's name.
    Area options(line, batch_line::options_area, batch_line::options_size - 1,
                 "Sorry, the options are longer than 32 characters");
    // The output area takes the closing CR as well, in its place 126 at the latest.
    Area output(line, batch_line::output_area, batch_line::output_size + 1,
                "Sorry, the output path is longer than 32 characters");

    std::size_t at = 0;
    bool first_option = true;
    for (;;) {
        while (text[at] == blank) ++at;
        if (text[at] != '-' && text[at] != '/') break;
        // A blank between option words: a password runs to the next blank,
        // so "-pABC" glued to "-n" would swallow it.
        if (!first_option) options.put(run, blank);
        first_option = false;
        options.put(run, text[at++]);
        for (; text[at] > blank; ++at) {
            test_for_wildcard(run, text[at]);
            options.put(run, text[at]);
        }
        if (text[at] < blank) show_help_screen(run);  // options only, no file mask
    }
    if (text[at] < blank) show_help_screen(run);

    for (; text[at] > blank; ++at) mask.put(run, text[at]);
    if (text[at] == blank) {
        ++at;
        for (;; ++at) {
            test_for_wildcard(run, text[at]);
            output.put(run, text[at]);
            if (text[at] < blank) break;  // the closing CR, copied too
        }
    }
    return line;
}

// Step 5: the template with every run of blanks collapsed into one, up to
// and including the first character at or below CR.
void write_shell_tail(const BatchLine& line, dos::CommandTail& tail) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const uint8_t c = line[i];
        if (c <= carriage_return) {
            tail.text[length] = c;
            break;
        }
        if (c == blank && length > 0 && tail.text[length - 1] == blank) continue;
        tail.text[length++] = c;
    }
    tail.length = static_cast<uint8_t>(length);
}

}  // namespace

BatchLine batch_line_template() {
    BatchLine line;
    line.fill(blank);
    std::copy(batch_line::loop_start.begin(), batch_line::loop_start.end(), line.begin());
    line[batch_line::mask_close] = ')';
    std::copy(batch_line::do_text.begin(), batch_line::do_text.end(), line.begin() + batch_line::do_part);
    std::copy(batch_line::variable_text.begin(), batch_line::variable_text.end(), line.begin() + batch_line::variable);
    line[batch_line::carriage_return] = carriage_return;
    return line;
}

void run_batch(Run& run) {
    const BatchLine line = fill_template(run);
    write_shell_tail(line, run.dos.command_tail());

    std::optional<std::string> shell = run.dos.environment("COMSPEC");
    if (!shell) refuse(run, "Fatal error. Cannot find COMSPEC in environment");

    const uint8_t video_mode = run.dos.video_mode();
    run.dos.flush_console();
    auto ran = run.dos.execute(*shell, run.dos.command_tail());
    if (!ran.ok()) {
        run.dos.fast_write_char(static_cast<uint8_t>('0' + static_cast<uint8_t>(ran.error)));
        print_text(run.dos, " Fatal EXEC error");
        print_line_end(run.dos);
        error_exit(run);
    }
    if (run.dos.video_mode() != video_mode) run.dos.set_video_mode(video_mode);
    print_char(run.dos, bell);
    // The shell's code: on the host the stand-in's, the highest code of
    // the runs (non-zero when one failed or nothing matched).
    run::exit_with_code(run, ran.value);
}

}  // namespace converter
