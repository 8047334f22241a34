// The VGA's DAC registers as a screen shows them: one definition for the
// converter's preview (dos/) and the back-converter's pictures (unpack/),
// which must show a picture program's colours alike.
#pragma once

#include <algorithm>
#include <cstdint>

namespace vga_dac {

// A DAC register holds six bits a channel; the VGA ignores the top two of
// a byte written to it.
inline constexpr uint8_t level_bits = 0x3F;
inline constexpr unsigned largest_level = 63;

// A 6-bit level as an 8-bit channel value. The DAC's output is linear from
// 0 to 63, so level v shows v/63 of full brightness: round(v * 255 / 63).
// (Copying the top bits down, (v << 2) | (v >> 4), is up to one step off:
// 15 gives 60 for 60.7, 50 gives 203 for 202.4.)
constexpr uint8_t to_8bit(uint8_t level) {
    return static_cast<uint8_t>(((level & level_bits) * 255u + largest_level / 2) / largest_level);
}

// The grey the VGA BIOS sums a register to (mono): 0.30 R + 0.59 G + 0.11 B
// in 8-bit fractions, rounded, at most 63.
constexpr uint8_t grey(uint8_t red, uint8_t green, uint8_t blue) {
    const unsigned sum = (77u * red + 151u * green + 28u * blue + 0x80u) >> 8;
    return static_cast<uint8_t>(std::min(sum, largest_level));
}

}  // namespace vga_dac
