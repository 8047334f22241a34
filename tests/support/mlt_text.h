// Reading an MLT text as a person saving its program would.
#pragma once

#include <cstdint>
#include <vector>

namespace moxlar_test {

// Whether the text must hold the clip line: a text written with -z starts
// with the program itself.
enum class ClipLine { required, optional };

// What a reader saves as a program: everything below the clip line. A text
// without one is taken whole; when the line is `required`, its absence also
// fails the test.
std::vector<uint8_t> below_clip_line(const std::vector<uint8_t>& mlt, ClipLine clip = ClipLine::required);

}  // namespace moxlar_test
