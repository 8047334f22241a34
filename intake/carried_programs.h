// The executables of the programs the converter carries (embedded in its
// core at build time from children/gifdecode, children/jpegconv and
// children/pngconv) and writes out to run them: the GIF decoder program to
// "$MOXLAR$.$$$" when a GIF is decoded, the JPEG converter program to
// "VAZAVIZ.$$$" and the PNG converter program to "MXLR-PNG.$$$" when a
// JPEG or a PNG is converted.
#pragma once

#include <cstddef>
#include <span>

namespace gifdecode {
extern const unsigned char program_image[];
extern const std::size_t program_image_size;

inline std::span<const unsigned char> program_bytes() { return {program_image, program_image_size}; }
}  // namespace gifdecode

namespace jpegconv {
extern const unsigned char program_image[];
extern const std::size_t program_image_size;

inline std::span<const unsigned char> program_bytes() { return {program_image, program_image_size}; }
}  // namespace jpegconv

namespace pngconv {
extern const unsigned char program_image[];
extern const std::size_t program_image_size;

inline std::span<const unsigned char> program_bytes() { return {program_image, program_image_size}; }
}  // namespace pngconv
