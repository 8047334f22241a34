// Small pieces the intake stages share: ending the run after a message, and
// reads and seeks on DOS handles that hide the host's partial transfers.
#pragma once

#include <cstdint>
#include <string_view>

#include "run/run_state.h"
#include "dos/dos.h"

namespace intake::detail {

// Prints the message and a line end, then ends through the common exit.
[[noreturn]] void end_run(run::Run& run, std::string_view message);
// The same with a bell between the message and the line end.
[[noreturn]] void end_run_with_bell(run::Run& run, std::string_view message);

// The header block of the raw picture file could not be read: the DOS error
// code as one character, " Error reading raw file", then the MLT writer's
// error line and the same character; ends through the common exit.
[[noreturn]] void report_raw_header_error(run::Run& run, dos::Error error);

// Reads until `count` bytes arrived or the file ends. A DOS read stops
// short only at the end of the file; the loop keeps that true on any host.
dos::Answer<uint16_t> read_fully(dos::Dos& dos, dos::Handle handle, uint8_t* buffer, uint16_t count);

// Sets the position from the start of the file. Positions past 2 GB are
// reached in two moves, since one DOS seek takes a signed 32-bit distance.
dos::Error seek_to(dos::Dos& dos, dos::Handle handle, uint32_t position);

}  // namespace intake::detail
