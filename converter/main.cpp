// The converter's program entry on a POSIX host: the command words become
// the DOS command tail, and the run's exit code becomes the process's.
#include <cstdio>
#include <string>
#include <vector>

#include "converter/run.h"
#include "dos/cleanup_posix.h"
#include "dos/dos_posix.h"

int main(int argc, char** argv) {
    dos::cleanup::install_signal_handlers();
    std::vector<std::string> words(argv + 1, argv + argc);
    std::optional<std::string> tail = dos::command_tail_from_words(words);
    if (!tail) {
        std::fputs("Sorry, the command line is longer than 126 characters\n", stderr);
        return 255;
    }
    dos::PosixDos machine(*tail);
    return converter::run_converter(machine);
}
