// Writes the fuzzer's seeds (tests/fuzz/unpack/seeds): small picture
// programs and MLT texts that reach the reader's main paths: the .COM, the
// whole MLT file, the part below the clip line with 72-character lines, an
// e-mail with LF line ends, a password with grey and no border, and noise
// that fills the code table. Run: unpack_make_seeds <seed folder>.
#include <cstdio>
#include <string>

#include "tests/unpack/unpack_support.h"
#include "tests/viewer/picture_program.h"
#include "text/mlt.h"
#include "layout/mlt_layout.h"

using namespace unpack_test;

namespace {

Bytes program_of(uint16_t rows, const Bytes& pixels, uint16_t top_rows = 0) {
    viewer_test::ProgramSpec parts;
    parts.pixels = pixels;
    parts.pixels.resize(rows * 320u);
    parts.palette = viewer_test::random_palette(rows);
    parts.picture_offset = static_cast<uint16_t>(top_rows * 320u);
    parts.border_index = 3;
    return viewer_test::build_program(parts).bytes;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <seed folder>\n", argv[0]);
        return 2;
    }
    const fs::path folder = argv[1];
    const Bytes small = program_of(8, viewer_test::pattern_pixels(64000), 2);
    write_file(folder / "small.com", small);
    write_file(folder / "small.mlt", text::build_mlt_bytes(small, "SMALL", text::line_width_default, true));
    Bytes cut = text::build_mlt_bytes(small, "SMALL", text::line_width_wide, false);
    write_file(folder / "small-wide-cut.mlt", cut);
    write_file(folder / "small-mail.txt", mail_around(text::build_mlt_bytes(small, "SMALL", 32, true)));

    viewer_test::ProgramSpec locked;
    locked.pixels = viewer_test::smooth_pixels(6 * 320, 4);
    locked.palette = viewer_test::random_palette(9);
    locked.password = "Open7";
    locked.has_password = true;
    locked.mono_flag = 1;
    locked.no_border_flag = 1;
    write_file(folder / "password-grey.com", viewer_test::build_program(locked).bytes);

    write_file(folder / "noise.com", program_of(16, viewer_test::noise_pixels(16 * 320, 3)));
    return 0;
}
