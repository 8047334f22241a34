// The two reports on a file instead of a conversion: -i describes a GIF as
// the converter sees it, -s gives any file's size. Both end the run at once
// with a size as the exit code, for batch files to test.
#pragma once

#include "run/run_state.h"

namespace converter {

// -i on a GIF, after source intake: name, size and signature, screen and
// colours, the first image's size and the two properties the converter
// cannot use, border colour, the size scaling would give. Exit code: the
// size in whole kilobytes, at most 255.
[[noreturn]] void print_information_report(run::Run& run);

// -s: the rest of the command tail, as typed, names the file. Exit code:
// its size in kilobytes plus one, at most 254; 255 when it cannot be opened.
// Without a name, the help screen.
[[noreturn]] void print_size_report(run::Run& run);

}  // namespace converter
