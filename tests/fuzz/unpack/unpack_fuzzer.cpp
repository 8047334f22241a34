// Arbitrary bytes through the back-converter's reader: find the picture
// program (a .COM or an MLT text anywhere in the bytes), check it, expand
// its stream and build the screen. Every input must end in a result or a
// problem with a message. What it accepts must hold up: the screen keeps
// colour 0 outside the picture rows and 6-bit DAC levels (grey ones when
// the mono flag is set), and the program, written as an MLT text again,
// reads back byte for byte. The input's first bytes also go through the
// password's UTF-8 reading.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "text/mlt.h"
#include "layout/mlt_layout.h"
#include "unpack/password.h"
#include "unpack/unpack.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    unpack::dos_keys_from_utf8(std::string_view(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 40)));

    auto result = unpack::unpack_screen(bytes);
    if (!result.ok()) {
        if (result.problem().message.empty()) __builtin_trap();
        return 0;
    }
    const unpack::Unpacked& u = result.value();
    const std::size_t first = u.facts.picture_offset, end = first + u.facts.picture_length;
    for (std::size_t i = 0; i < unpack::screen_pixels; ++i)
        if ((i < first || i >= end) && u.screen.pixels[i] != 0) __builtin_trap();
    for (std::size_t i = 0; i < unpack::dac_size; ++i) {
        if (u.screen.dac[i] > 63) __builtin_trap();
        if (u.facts.mono && u.screen.dac[i] != u.screen.dac[i - i % 3]) __builtin_trap();
    }
    if (u.found.program.size() <= text::mlt_size_limit) {
        auto again =
            unpack::find_program(text::build_mlt_bytes(u.found.program, "FUZZ", text::line_width_default, true));
        if (!again.ok() || again.value().program != u.found.program) __builtin_trap();
    }
    return 0;
}
