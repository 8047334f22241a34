// Prints how the MLT bootstrap block spends its characters and what it
// costs to run: the block's characters by role (counted from the block
// itself), the instructions it executes from DOS starting the MLT program to
// the first instruction of the rebuilt program, per byte of that program
// (a small and a near-limit program, both line widths, CR LF and LF line
// ends; the decoder reads the text twice, to check it and to decode it), and
// the stack room left below the decoder above the largest MLT program. The
// printable stage is a fixed cost; the decoder's share grows with the
// program.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string_view>
#include <vector>

#include "tests/bootstrap/mlt_program.h"
#include "tests/machine/machine.h"
#include "text/bootstrap/bootstrap_block.h"

namespace {

using test_machine::HookAction;
using test_machine::Machine;

constexpr uint16_t program_start = 0x100;
constexpr uint16_t stack_top = 0xFFFE;

// Instructions up to the program start, or 0 when the program never starts.
uint64_t instructions_to_program_start(const std::vector<uint8_t>& file) {
    Machine machine;
    machine.load_com(file, "");
    bool arrived = false;
    uint64_t count = 0;
    machine.add_arrival_hook(machine.psp_segment(), program_start, [&](Machine& m) {
        if (m.instructions() == 0) return HookAction::keep_running;
        arrived = true;
        count = m.instructions();
        return HookAction::stop;
    });
    machine.run();
    return arrived ? count : 0;
}

// Where the decoder starts: the second JMP SP (the first enters the loader).
uint16_t decoder_start(const std::vector<uint8_t>& file) {
    Machine machine;
    machine.load_com(file, "");
    uint16_t start = 0;
    int entries = 0;
    for (uint32_t a = 0xFE00; a < stack_top; ++a)
        machine.add_arrival_hook(machine.psp_segment(), static_cast<uint16_t>(a), [&](Machine& m) {
            if (m.registers().ip != m.registers().sp || ++entries < 2) return HookAction::keep_running;
            start = m.registers().ip;
            return HookAction::stop;
        });
    machine.run();
    return start;
}

// The printable stage as it runs behind CR LF line ends: instruction
// lengths by their first character.
void print_block_figures() {
    auto line = [](std::size_t index) {
        return std::string_view(
            reinterpret_cast<const char*>(text::bootstrap_block) + index * text::bootstrap_line_size, 64);
    };
    struct Span {
        std::size_t line, from, to;
    };
    // Line 1; line 2 to the name field's '<'; line 3 from the landing to the
    // final jump and its displacement.
    const std::string_view line3 = line(2);
    const std::size_t final_jump = line3.find_first_of("rs", 13);
    const Span spans[] = {{0, 0, 64}, {1, 0, 46}, {2, 13, final_jump + 2}};
    int steps = 0, pushes = 0, one_byte = 0, instructions = 0, fillers = 0;
    std::size_t code_chars = 0;
    for (const Span& s : spans) {
        const std::string_view text = line(s.line);
        for (std::size_t at = s.from; at < s.to;) {
            const char c = text[at];
            const std::size_t length = std::string_view("%-5=1").find(c) != std::string_view::npos ? 3
                                       : (c == 'r' || c == 's')                                    ? 2
                                                                                                   : 1;
            ++instructions;
            if (c == '-' || c == '5') ++steps;
            if (c == 'P') ++pushes;
            if (c == 'B') ++fillers;
            if (length == 1) ++one_byte;
            code_chars += std::min(length, s.to - at);  // a line's '=' takes its line end as well
            at += length;
        }
    }
    const std::string_view packed_room = line(3);
    std::size_t spare_packed = 0;
    for (char c : packed_room.substr(packed_room.find("\"\"\"") + 3))
        if (c == '=') ++spare_packed;
    std::printf(
        "printable stage: %d instructions in %zu characters; %d SUB/XOR AX steps (%d characters), "
        "%d PUSH AX, %d one-byte instructions (%d INC DX fillers)\n",
        instructions, code_chars, steps, 3 * steps, pushes, one_byte, fillers);
    std::printf("packed decoder room left unused: %zu characters\n", spare_packed);
}

}  // namespace

int main() {
    print_block_figures();

    std::printf("%8s %6s %6s %14s %12s\n", "n", "pairs", "ends", "instructions", "per byte");
    for (std::size_t n : {2192u, 10000u, 50700u}) {
        for (std::size_t pairs : {32u, 36u}) {
            for (auto ends : {bootstrap_test::LineEnds::crlf, bootstrap_test::LineEnds::lf}) {
                const std::vector<uint8_t> program = bootstrap_test::random_bytes(n, static_cast<uint32_t>(n));
                const uint64_t count = instructions_to_program_start(
                    bootstrap_test::with_line_ends(bootstrap_test::mlt_program(program, pairs), ends));
                if (count == 0) {
                    std::printf("%8zu %6zu the program did not start\n", n, pairs);
                    return 1;
                }
                std::printf("%8zu %6zu %6s %14llu %12.2f\n", n, pairs, bootstrap_test::line_ends_name(ends),
                            static_cast<unsigned long long>(count),
                            static_cast<double>(count) / static_cast<double>(n));
            }
        }
    }
    // The fixed part: a one-byte program.
    const std::vector<uint8_t> one = {0x90};
    std::printf("printable stage, loader and set-up, n = 1: %llu instructions\n",
                static_cast<unsigned long long>(instructions_to_program_start(bootstrap_test::mlt_program(one, 32))));

    // Room for interrupts between the end of the largest MLT program (CR LF
    // line ends make it longest) and the decoder, the lowest code.
    const std::vector<uint8_t> largest = bootstrap_test::random_bytes(50700, 9);
    for (std::size_t pairs : {32u, 36u}) {
        const std::vector<uint8_t> file = bootstrap_test::mlt_program(largest, pairs);
        const uint16_t start = decoder_start(file);
        const std::size_t text_end = program_start + file.size();
        std::printf("n = 50,700, %zu pairs: MLT program ends at %04zXh, decoder at %04Xh: %zu bytes of stack room\n",
                    pairs, text_end - 1, start, start - text_end);
    }
    return 0;
}
