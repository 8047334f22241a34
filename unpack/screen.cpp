// The screen a picture program leaves: what its viewer stub writes into
// video memory, the DAC and the overscan register after a fresh mode set.
#include <algorithm>

#include "unpack/unpack.h"
#include "viewer/stub_layout.h"

namespace unpack {

uint8_t grey_level(uint8_t red, uint8_t green, uint8_t blue) {
    // 0.30, 0.59 and 0.11 in 8-bit fractions, rounded, as the VGA BIOS sums.
    unsigned grey = (77u * red + 151u * green + 28u * blue + 0x80u) >> 8;
    return static_cast<uint8_t>(std::min(grey, 63u));
}

Screen make_screen(std::span<const uint8_t> program, const ProgramFacts& facts, std::span<const uint8_t> pixels) {
    Screen screen;
    std::copy(pixels.begin(), pixels.end(), screen.pixels.begin() + facts.picture_offset);
    std::copy_n(program.begin() + viewer::palette_offset, dac_size, screen.dac.begin());
    if (facts.mono) {
        for (std::size_t entry = 0; entry < dac_size; entry += 3) {
            uint8_t grey = grey_level(screen.dac[entry], screen.dac[entry + 1], screen.dac[entry + 2]);
            std::fill_n(screen.dac.begin() + static_cast<std::ptrdiff_t>(entry), 3, grey);
        }
    }
    screen.border = facts.no_border ? 0 : facts.border_index;
    return screen;
}

Result<Unpacked> unpack_screen(std::span<const uint8_t> bytes) {
    Result<Found> found = find_program(bytes);
    if (!found.ok()) return found.problem();
    const std::vector<uint8_t>& program = found.value().program;
    Result<ProgramFacts> facts = check_program(program);
    if (!facts.ok()) return facts.problem();
    Result<std::vector<uint8_t>> pixels = decode_stream(
        std::span<const uint8_t>(program).subspan(viewer::stream_offset), facts.value().picture_length);
    if (!pixels.ok()) return pixels.problem();
    Screen screen = make_screen(program, facts.value(), pixels.value());
    return Unpacked{std::move(found.value()), std::move(facts.value()), screen};
}

}  // namespace unpack
