// The screen a picture program leaves: what its viewer stub writes into
// video memory, the DAC and the overscan register after a fresh mode set.
#include <algorithm>

#include "formats/vga_dac.h"
#include "unpack/unpack.h"
#include "viewer/stub_layout.h"

namespace unpack {

std::vector<uint8_t> palette_8bit(const Screen& screen) {
    std::vector<uint8_t> palette(dac_size);
    // Each 6-bit DAC value is scaled to 8 bits by vga_dac::to_8bit, one byte per entry.
    for (std::size_t i = 0; i < dac_size; ++i) palette[i] = vga_dac::to_8bit(screen.dac[i]);
    return palette;
}

Screen make_screen(std::span<const uint8_t> program, const ProgramFacts& facts, std::span<const uint8_t> pixels) {
    Screen screen;
    // The pixels start at picture_offset in the screen. Nothing here checks that they fit or that
    // the program holds the palette; both rest on facts from check_program and pixels from
    // decode_stream.
    std::copy(pixels.begin(), pixels.end(), screen.pixels.begin() + facts.picture_offset);
    std::copy_n(program.begin() + viewer::palette_offset, dac_size, screen.dac.begin());
    // In mono, each colour's three entries are replaced by one grey computed from them.
    if (facts.mono) {
        for (std::size_t entry = 0; entry < dac_size; entry += 3) {
            uint8_t grey = vga_dac::grey(screen.dac[entry], screen.dac[entry + 1], screen.dac[entry + 2]);
            std::fill_n(screen.dac.begin() + static_cast<std::ptrdiff_t>(entry), 3, grey);
        }
    }
    // When the program has no border, the background is index 0.
    screen.border = facts.no_border ? 0 : facts.border_index;
    return screen;
}

ValueOrProblem<Unpacked> unpack_screen(std::span<const uint8_t> bytes) {
    // This is the same chain run follows, without the password check or output targets; the first
    // problem ends it.
    ValueOrProblem<Found> found = find_program(bytes);
    if (!found.ok()) return found.problem();
    const std::vector<uint8_t>& program = found.value().program;
    ValueOrProblem<ProgramFacts> facts = check_program(program);
    if (!facts.ok()) return facts.problem();
    ValueOrProblem<std::vector<uint8_t>> pixels =
        decode_stream(std::span<const uint8_t>(program).subspan(viewer::stream_offset), facts.value().picture_length);
    if (!pixels.ok()) return pixels.problem();
    Screen screen = make_screen(program, facts.value(), pixels.value());
    return Unpacked{std::move(found.value()), std::move(facts.value()), screen};
}

}  // namespace unpack
