// Prints how many instructions the MLT bootstrap block executes, from DOS
// starting the MLT program to the first instruction of the rebuilt program,
// per byte of that program: for a small and a near-limit program, both line
// widths. The printable stage is a fixed cost; the decoder's share grows
// with the program.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "tests/bootstrap/mlt_program.h"
#include "tests/machine/machine.h"

namespace {

// Instructions up to the program start, or 0 when the program never starts.
uint64_t instructions_to_program_start(const std::vector<uint8_t>& file) {
    test_machine::Machine machine;
    machine.load_com(file, "");
    bool arrived = false;
    uint64_t count = 0;
    machine.add_arrival_hook(machine.psp_segment(), 0x100, [&](test_machine::Machine& m) {
        if (m.instructions() == 0) return test_machine::HookAction::keep_running;
        arrived = true;
        count = m.instructions();
        return test_machine::HookAction::stop;
    });
    machine.run();
    return arrived ? count : 0;
}

}  // namespace

int main() {
    std::printf("%8s %6s %14s %12s\n", "n", "pairs", "instructions", "per byte");
    for (std::size_t n : {2192u, 10000u, 50700u}) {
        for (std::size_t pairs : {32u, 36u}) {
            const std::vector<uint8_t> program = bootstrap_test::random_bytes(n, static_cast<uint32_t>(n));
            const uint64_t count = instructions_to_program_start(bootstrap_test::mlt_program(program, pairs));
            if (count == 0) {
                std::printf("%8zu %6zu the program did not start\n", n, pairs);
                return 1;
            }
            std::printf("%8zu %6zu %14llu %12.2f\n", n, pairs, static_cast<unsigned long long>(count),
                        static_cast<double>(count) / static_cast<double>(n));
        }
    }
    // The fixed part: a one-byte program.
    const std::vector<uint8_t> one = {0x90};
    std::printf("printable stage and set-up, n = 1: %llu instructions\n",
                static_cast<unsigned long long>(instructions_to_program_start(bootstrap_test::mlt_program(one, 32))));
    return 0;
}
