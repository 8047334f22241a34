// The executables of the programs the converter carries (embedded in its
// core at build time from children/gifdecode, children/jpegconv,
// children/pngconv and children/imgconv) and writes out to run them: the
// GIF decoder program to "$MOXLAR$.$$$" when a GIF is decoded, the JPEG
// converter program to "VAZAVIZ.$$$", the PNG converter program to
// "MXLR-PNG.$$$" and the picture converter program to "MXLR-IMG.$$$" when
// a JPEG, a PNG or a WebP, HEIC, AVIF, TIFF or BMP picture is converted.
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

namespace imgconv {
extern const unsigned char program_image[];
extern const std::size_t program_image_size;

inline std::span<const unsigned char> program_bytes() { return {program_image, program_image_size}; }
}  // namespace imgconv
