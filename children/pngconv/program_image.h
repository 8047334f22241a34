// The PNG converter program's executable, carried inside the converter and
// written out to "MXLR-PNG.$$$" when a PNG is converted.
#pragma once

#include <cstddef>
#include <span>

namespace pngconv {
extern const unsigned char program_image[];
extern const std::size_t program_image_size;

inline std::span<const unsigned char> program_bytes() { return {program_image, program_image_size}; }
}  // namespace pngconv
