// Wildcard batch runs: a command tail with "*" or "?" runs the converter
// once for every matching file through the command shell, as a FOR loop.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "run/run_state.h"

namespace converter {

// The shell's command line as a template of 126 characters and CR, whose
// three blank areas the scan of the command tail fills from the left.
namespace batch_line {
inline constexpr std::string_view loop_start = "/C FOR %N IN (";  // 0-13
inline constexpr std::size_t mask_area = 14;
inline constexpr std::size_t mask_size = 32;   // 14-45
inline constexpr std::size_t mask_close = 46;  // ")"
inline constexpr std::size_t do_part = 47;
inline constexpr std::string_view do_text = " DO MOXLAR ";  // 47-57
inline constexpr std::size_t options_area = 58;
inline constexpr std::size_t options_size = 33;  // 58-90
inline constexpr std::size_t variable = 91;
inline constexpr std::string_view variable_text = "%N";  // 91-92, then a blank
inline constexpr std::size_t output_area = 94;
inline constexpr std::size_t output_size = 32;  // 94-125
inline constexpr std::size_t carriage_return = 126;
inline constexpr std::size_t size = 127;

static_assert(mask_area == loop_start.size());
static_assert(mask_close == mask_area + mask_size);
static_assert(options_area == do_part + do_text.size());
static_assert(variable == options_area + options_size);
static_assert(output_area == variable + variable_text.size() + 1);
static_assert(carriage_return == output_area + output_size);
}  // namespace batch_line

using BatchLine = std::array<uint8_t, batch_line::size>;

// The empty template: fixed texts, blank areas, CR.
BatchLine batch_line_template();

// Takes over the run from the mode choice, with the untouched command tail.
// Never returns.
[[noreturn]] void run_batch(run::Run& run);

}  // namespace converter
