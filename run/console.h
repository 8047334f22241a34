// Console output and the two small keyboard operations. All text leaves one
// code-page-437 character at a time through DOS character output.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "formats/grouped_number.h"
#include "dos/dos.h"

namespace run {

struct Run;

inline constexpr uint8_t bell = 7;

void print_char(dos::Dos& dos, uint8_t character);
void print_text(dos::Dos& dos, std::string_view text);
void print_line_end(dos::Dos& dos);
// Unsigned 16-bit value in plain decimal: no sign, grouping or fill.
void print_decimal(dos::Dos& dos, uint16_t value);
// Decimal text of a value with a ',' before every third digit from the
// right (1,000; 4,294,967,301): file sizes on the host may pass 32 bits.
inline std::string format_grouped(uint64_t value) { return formats::grouped(value); }
// Takes a waiting key from the BIOS buffer; false when none waits. Never waits.
bool poll_key(dos::Dos& dos);
// Waits for y or n (either case); other keys are ignored. "n", or the end
// of input, prints "Aborted at user request" and ends through error_exit.
void ask_yes_no(Run& run);

}  // namespace run
