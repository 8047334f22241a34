// The converter's program entry on a POSIX host: the arguments become the
// DOS command tail (with short forms for names DOS cannot carry), and the
// run's exit code becomes the process's.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "converter/command_line.h"
#include "converter/run.h"
#include "dos/cleanup_posix.h"
#include "dos/command_shell_posix.h"
#include "dos/dos_posix.h"
#include "dos/host_names_posix.h"
#include "host/printable.h"

namespace {

using converter::refusal_exit_code;
using converter::too_long_exit_code;

// The converter's grammar asks the host through the DOS layer.
const converter::PathKindOf host_path_kind = dos::host_path_kind;

bool is_name_word(std::string_view word) { return converter::is_name_word(word, host_path_kind); }

}  // namespace

int main(int argc, char** argv) {
    dos::cleanup::install_signal_handlers();
    std::vector<std::string> words(argv + 1, argv + argc);
    // The two long options every Linux command answers; any other long
    // option is a DOS option word like the rest.
    if (!words.empty() && words[0] == "--version") {
        std::printf("moxlar %s\n", converter::program_version);
        return 0;
    }
    if (!words.empty() && words[0] == "--help") words.clear();  // the help screen
    for (const std::string& word : words) {
        if (is_name_word(word)) continue;
        if (std::optional<std::string> refusal = converter::option_refusal(word)) {
            std::fprintf(stderr, "%s\n", host::printable(*refusal).c_str());
            return refusal_exit_code;
        }
    }
    // A mask the host's shell expanded (moxlar *.gif out): each file in turn,
    // with the options and the output path given.
    if (auto mask = converter::expanded_mask(words, host_path_kind)) {
        return dos::command_shell::run_converter_for_each(dos::PosixDos::own_program_name(), mask->files, mask->options,
                                                          mask->outputs);
    }
    dos::HostNames names;
    std::optional<std::string> tail = names.carry_words(words, is_name_word);
    if (!tail) {
        std::fprintf(stderr, "%s\n", host::printable(names.refusal()).c_str());
        return too_long_exit_code;
    }
    dos::PosixDos machine(*tail, std::move(names));
    return converter::run_converter(machine);
}
