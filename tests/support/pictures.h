// Measures of pictures the tests and benchmarks share.
#pragma once

#include <cstdint>
#include <span>

namespace moxlar_test {

// Peak signal-to-noise ratio of samples (RGB bytes, say) against a
// reference, in dB: infinite when they are equal, NaN when their sizes
// differ or there is nothing to compare.
double psnr(std::span<const uint8_t> reference, std::span<const uint8_t> samples);

// The colour a picture program stamps its mark in: the brightest-looking
// entry of a 256-entry palette (green counts most), the last of equals.
uint8_t highlight_entry(std::span<const uint8_t> palette);

}  // namespace moxlar_test
