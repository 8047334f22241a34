// The converter's program entry on a POSIX host: the arguments become the
// DOS command tail (with short forms for names DOS cannot carry), and the
// run's exit code becomes the process's.
#include <cstdio>
#include <string>
#include <vector>

#include "converter/run.h"
#include "dos/cleanup_posix.h"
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
    dos::HostNames names;
    std::optional<std::string> tail = names.carry_words(words);
    if (!tail) {
        std::fprintf(stderr, "%s\n", names.refusal().c_str());
        return 255;
    }
    dos::PosixDos machine(*tail, std::move(names));
    return converter::run_converter(machine);
}
