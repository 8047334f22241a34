// Prints how many instructions the viewer stub executes per picture pixel,
// for 256-colour noise and for a smooth photo-like picture, run on the test
// machine. A REP string instruction counts as one instruction; the elements
// it moves are printed beside it.
#include <cstdio>
#include <string>

#include "tests/machine/machine.h"
#include "tests/viewer/picture_program.h"

namespace {

struct Figures {
    std::size_t pixels;
    std::size_t program_bytes;
    uint64_t instructions;
    uint64_t string_steps;
};

Figures measure(const viewer_test::ProgramSpec& parts) {
    viewer_test::Program program = viewer_test::build_program(parts);
    test_machine::Machine machine;
    machine.push_key('x');  // ends the display at the first look
    machine.load_com(program.bytes, " -v");
    test_machine::RunResult result = machine.run();
    if (result.outcome != test_machine::Outcome::exited) {
        std::fprintf(stderr, "run failed: %s\n", result.describe().c_str());
        std::exit(1);
    }
    return {parts.pixels.size(), program.bytes.size(), machine.instructions(), machine.string_steps()};
}

void print(const char* name, const Figures& f) {
    std::printf("%-34s %6zu pixels %6zu bytes  %9llu instructions  %5.2f per pixel  (+%4.2f REP steps per pixel)\n",
                name, f.pixels, f.program_bytes, static_cast<unsigned long long>(f.instructions),
                double(f.instructions) / f.pixels, double(f.string_steps) / f.pixels);
}

}  // namespace

int main() {
    constexpr uint16_t row = 320;
    viewer_test::ProgramSpec noise;
    // Full-screen noise cannot fit in a 65,250-byte program: 128 rows of it.
    noise.pixels = viewer_test::noise_pixels(128 * row, 1);
    noise.picture_offset = 36 * row;
    noise.palette = viewer_test::random_palette(1);
    print("256-colour noise (320x128)", measure(noise));

    viewer_test::ProgramSpec smooth;
    smooth.pixels = viewer_test::smooth_pixels(200 * row, 1);
    smooth.palette = viewer_test::random_palette(2);
    print("smooth gradient, mild noise", measure(smooth));
    return 0;
}
