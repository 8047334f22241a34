// The picture program file's size rule, shared by the writer and its tests.
#pragma once

#include <cstdint>

#include "viewer/stub_layout.h"

namespace picture {

// Total size of a picture program with a stream of this many bytes.
inline constexpr uint32_t program_size_for(uint32_t stream_length) { return stream_length + viewer::program_head_size; }

// A picture program may be at most 65,250 bytes, so that its last byte lies
// at offset 65,505 of its segment at most.
inline constexpr bool within_program_limit(uint32_t total) { return total <= viewer::max_program_size; }

}  // namespace picture
