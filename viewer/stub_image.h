// The assembled viewer stub (viewer/stub.asm), carried by the converter as
// the template of every picture program.
#pragma once

#include <cstddef>
#include <span>

namespace viewer {
extern const unsigned char stub_image[];
extern const std::size_t stub_image_size;

inline std::span<const unsigned char> stub_bytes() { return {stub_image, stub_image_size}; }
}  // namespace viewer
