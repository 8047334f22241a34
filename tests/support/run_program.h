// Programs a test runs, through the host library's launch: directly (no
// shell) with its output, errors, time and peak memory, or as a shell
// command line with errors merged into the output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/launch.h"
#include "tests/support/temp_folder.h"

namespace moxlar_test {

struct ProgramRun {
    int exit_code = -1;      // -1: did not end normally; 127: could not start
    int signal = 0;          // the signal that ended it, if one did
    std::string output;      // standard output
    std::string errors;      // standard error
    double seconds = 0;      // from start to end, wall clock
    double cpu_seconds = 0;  // user and system time
    long peak_kib = 0;       // the largest resident set it reached
};

// Bounds a program runs under (0: none), set in the child before it starts
// and so inherited by the programs it runs: the address space each process
// may take, and the CPU time after which the system stops it (a guard
// against a hang, not a measure).
struct RunBounds {
    uint64_t address_space_bytes = 0;
    unsigned cpu_seconds = 0;
};

// Runs `program` with `arguments` in `directory`, without a shell, with
// standard input from /dev/null, and waits for it.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& directory, const RunBounds& bounds = {});

// Starts `program` with `arguments` in `directory`, without a shell, and
// returns at once (for a test that signals it); its standard error goes to
// `error_fd` when one is given. The caller waits.
host::Child start_program(const std::string& program, const std::vector<std::string>& arguments,
                          const std::string& directory, int error_fd = -1);

// A run of the converter, as the source tests read it.
struct Outcome {
    int exit_code = -1;
    std::vector<std::string> lines;  // standard output (a pipe: LF line ends), without line ends
    std::string errors;              // the carried converter program's progress and messages
};

// Runs the converter `program` in `folder` (as run_program does) and splits
// its output into lines.
Outcome run_converter(const std::string& program, const TempFolder& folder, const std::vector<std::string>& arguments);
// The run's last `count` lines (all of them when it has fewer).
std::vector<std::string> last(const Outcome& run, std::size_t count);
bool has_line(const Outcome& run, const std::string& line);

// ImageMagick's convert with these arguments; fails the test if it fails.
void imagemagick(const std::vector<std::string>& arguments, const std::string& directory);

struct ShellRun {
    int exit_code = -1;  // 128 + n for a command ended by signal n
    std::string output;  // standard output and standard error, as they came
};

// Runs a command line (words already quoted) with sh in `directory` (the
// current folder when empty), standard input from the file `input`.
ShellRun run_shell(const std::string& command, const std::string& directory = "",
                   const std::string& input = "/dev/null");

// A single-quoted word for sh.
std::string quoted(const std::string& word);

}  // namespace moxlar_test
