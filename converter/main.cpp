// The converter's program entry on a POSIX host: the arguments become the
// DOS command tail (with short forms for names DOS cannot carry), and the
// run's exit code becomes the process's.
#include <cstdio>
#include <string>
#include <vector>

#include "converter/run.h"
#include "dos/cleanup_posix.h"
#include "dos/command_shell_posix.h"
#include "dos/dos_posix.h"
#include "dos/host_names_posix.h"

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
    // A mask the host's shell expanded (moxlar *.gif out): each file in turn,
    // with the options and the output path given.
    if (auto mask = dos::command_shell::expanded_mask(words)) {
        dos::PosixDos probe("");
        return dos::command_shell::run_converter_for_each(probe.own_program_name(), mask->files, mask->options,
                                                          mask->outputs);
    }
    dos::HostNames names;
    std::optional<std::string> tail = names.carry_words(words);
    if (!tail) {
        std::fprintf(stderr, "%s\n", names.refusal().c_str());
        return 255;
    }
    dos::PosixDos machine(*tail, std::move(names));
    return converter::run_converter(machine);
}
