/*
 * Carries out the shared intake helpers: message-then-exit routines that leave through
 * run::error_exit, and read and seek wrappers over the dos::Dos handle calls.
 */
#include "intake/intake_io.h"

#include <limits>

#include "run/console.h"
#include "run/exit.h"

namespace intake::detail {

void end_run(run::Run& run, std::string_view message) {
    run::print_text(run.dos, message);
    run::print_line_end(run.dos);
    run::error_exit(run);
}

void end_run_with_bell(run::Run& run, std::string_view message) {
    run::print_text(run.dos, message);
    run::print_char(run.dos, run::bell);
    run::print_line_end(run.dos);
    run::error_exit(run);
}

void report_raw_header_error(run::Run& run, dos::Error error) {
    // The error code becomes one character by adding it to '0', so code 5 prints as '5'.
    const auto digit = static_cast<uint8_t>('0' + static_cast<uint8_t>(error));
    run.dos.fast_write_char(digit);
    run::print_text(run.dos, " Error reading raw file");
    run::print_line_end(run.dos);
    run::print_text(run.dos, "Error in MLT routine at #");
    run::print_line_end(run.dos);
    run::error_exit(run);
}

dos::Answer<uint16_t> read_fully(dos::Dos& dos, dos::Handle handle, uint8_t* buffer, uint16_t count) {
    uint16_t total = 0;
    while (total < count) {
        auto got = dos.read(handle, buffer + total, static_cast<uint16_t>(count - total));
        // On a failed read, the bytes already gathered are returned along with the error.
        if (!got.ok()) return {got.error, total};
        // A zero-byte read marks the end of the file; without this break the loop would never end.
        if (got.value == 0) break;
        total = static_cast<uint16_t>(total + got.value);
    }
    return {dos::Error::none, total};
}

dos::Error seek_to(dos::Dos& dos, dos::Handle handle, uint32_t position) {
    constexpr uint32_t longest_move = std::numeric_limits<int32_t>::max();
    uint32_t first = position < longest_move ? position : longest_move;
    auto moved = dos.seek(handle, static_cast<int32_t>(first), dos::SeekFrom::start);
    // Stops after one move if it failed or covered the whole distance. A position of 3,000,000,000
    // instead moves 2,147,483,647 first, then 852,516,353 from there.
    if (!moved.ok() || first == position) return moved.error;
    return dos.seek(handle, static_cast<int32_t>(position - first), dos::SeekFrom::current).error;
}

}  // namespace intake::detail
