// The POSIX layer's start and end, tick clock and memory blocks (see
// dos_posix.h).
#include <unistd.h>

#include <algorithm>

#include "dos/bios_clock.h"
#include "dos/dos_posix.h"

namespace dos {

// Delegates with an empty HostNames, so no drive letters or typed spellings are recorded for
// resolving names.
PosixDos::PosixDos(std::string_view command_tail_text) : PosixDos(command_tail_text, HostNames{}) {}

PosixDos::PosixDos(std::string_view command_tail_text, HostNames names) : names_(std::move(names)) {
    tail_.assign(command_tail_text);
    keyboard_is_terminal_ = ::isatty(STDIN_FILENO) == 1;
    // True whenever standard output is not a terminal, for example a regular file or a pipe.
    console_is_file_ = ::isatty(STDOUT_FILENO) != 1;
}

PosixDos::~PosixDos() {
    // A carriage return still held back goes into the console buffer so the final flush writes it.
    if (carriage_return_waiting_) console_.push_back('\r');
    flush_console();
    leave_raw_mode();
    for (auto& [handle, file] : files_) {
        ::close(handle);
        if (file.is_output()) drop_output(file);
    }
    keep_scratch_files();
}

// --- Clock and memory -------------------------------------------------------------

uint32_t PosixDos::tick_count() { return bios_ticks_now(); }

uint8_t* PosixDos::allocate(uint16_t paragraphs) {
    // One paragraph is 16 bytes, widened to size_t before multiplying; 4096 paragraphs give 65536
    // bytes, zero-filled by make_unique.
    blocks_.push_back(std::make_unique<uint8_t[]>(std::size_t{paragraphs} * 16));
    return blocks_.back().get();
}

void PosixDos::release(uint8_t* block) {
    // Frees the block; a pointer that allocate did not return matches nothing and is ignored.
    std::erase_if(blocks_, [block](const auto& b) { return b.get() == block; });
}

}  // namespace dos
