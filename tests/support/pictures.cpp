/*
 * Computes two measures on raw bytes: the PSNR between two equal-length sequences and the
 * brightest entry of a 256-colour palette.
 */
#include "tests/support/pictures.h"

#include <cmath>

namespace moxlar_test {

double psnr(std::span<const uint8_t> reference, std::span<const uint8_t> samples) {
    if (reference.size() != samples.size() || samples.empty()) return NAN;
    double squares = 0;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const double difference = double(reference[i]) - double(samples[i]);
        squares += difference * difference;
    }
    if (squares == 0) return INFINITY;
    // For example, 4 samples with squared error 4 give 10·log10(255²·4/4) ≈ 48.13 dB.
    return 10 * std::log10(255.0 * 255.0 * double(samples.size()) / squares);
}

uint8_t highlight_entry(std::span<const uint8_t> palette) {
    int best = 0, best_key = -1;
    for (int i = 0; i < 256; ++i) {
        // Green weighs 256 times as much as red plus blue. The loop reads 768 bytes, so the
        // palette must hold at least that many.
        const int key = palette[3 * i + 1] * 256 + palette[3 * i] + palette[3 * i + 2];
        // Using >= lets a later equal key replace an earlier one.
        if (key >= best_key) best_key = key, best = i;
    }
    return static_cast<uint8_t>(best);
}

}  // namespace moxlar_test
