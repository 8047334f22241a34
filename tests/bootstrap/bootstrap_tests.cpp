// The MLT bootstrap block on the real-mode test machine: it must rebuild the
// program at 100h byte for byte and start it as DOS would have started it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "tests/bootstrap/mlt_program.h"
#include "tests/machine/assemble.h"
#include "tests/machine/machine.h"
#include "text/bootstrap/bootstrap_block.h"
#include "text/mlt.h"

namespace bootstrap_test {
namespace {

using test_machine::HookAction;
using test_machine::Machine;
using test_machine::Outcome;
using test_machine::Registers;

constexpr uint16_t program_start = 0x100;
constexpr uint16_t stack_top = 0xFFFE;
constexpr uint16_t flag_direction = 0x0400;
constexpr uint16_t flag_interrupt = 0x0200;

// What DOS leaves in the registers, with values that tell each one apart.
Registers entry_registers(const Machine& machine) {
    Registers r = machine.registers();
    r.ax = 0xFF00;  // second FCB names an invalid drive
    r.bx = 0x1357;
    r.cx = 0x2468;
    r.dx = 0x369C;
    r.bp = 0x4321;
    r.si = 0x7777;
    r.di = 0x5A5A;
    return r;
}

// Loads an MLT program as DOS would load it, with memory behind the file
// holding garbage rather than zeros (DOS clears nothing).
void load(Machine& machine, const std::vector<uint8_t>& file, std::string_view tail) {
    machine.load_com(file, tail);
    const std::size_t behind = program_start + file.size();
    std::vector<uint8_t> garbage = random_bytes(stack_top - behind, 7);
    machine.write_bytes(machine.psp_segment(), static_cast<uint16_t>(behind), garbage);
    machine.set_registers(entry_registers(machine));
}

// Runs until execution comes back to 100h, where the rebuilt program starts.
testing::AssertionResult run_to_program_start(Machine& machine) {
    bool arrived = false;
    machine.add_arrival_hook(machine.psp_segment(), program_start, [&arrived](Machine& m) {
        if (m.instructions() == 0) return HookAction::keep_running;
        arrived = true;
        return HookAction::stop;
    });
    test_machine::RunResult result = machine.run();
    if (!arrived) return testing::AssertionFailure() << result.describe();
    return testing::AssertionSuccess();
}

struct DecodingCase {
    std::size_t n;
    std::size_t line_pairs;
};

void PrintTo(const DecodingCase& c, std::ostream* out) { *out << "n=" << c.n << " pairs=" << c.line_pairs; }

class BootstrapDecoding : public testing::TestWithParam<DecodingCase> {};

// Runs an MLT program to the start of the program it carries and checks the
// program bytes and everything DOS hands a .COM program.
void expect_program_started_as_dos_would(const std::vector<uint8_t>& file, const std::vector<uint8_t>& program) {
    Machine machine;
    load(machine, file, " /HELP");
    const uint16_t psp = machine.psp_segment();
    const std::vector<uint8_t> psp_before = machine.read_bytes(psp, 0, 0x100);
    const auto behind_program = static_cast<uint16_t>(program_start + program.size());
    const std::vector<uint8_t> byte_behind = machine.read_bytes(psp, behind_program, 1);
    const Registers entry = machine.registers();

    ASSERT_TRUE(run_to_program_start(machine));

    EXPECT_EQ(machine.read_bytes(psp, program_start, program.size()), program);
    EXPECT_EQ(machine.read_bytes(psp, behind_program, 1), byte_behind) << "a byte written past the program";
    EXPECT_EQ(machine.read_bytes(psp, 0, 0x100), psp_before) << "PSP or command tail changed";
    const Registers r = machine.registers();
    EXPECT_EQ(r.cs, psp);
    EXPECT_EQ(r.ds, psp);
    EXPECT_EQ(r.es, psp);
    EXPECT_EQ(r.ss, psp);
    EXPECT_EQ(r.sp, stack_top);
    EXPECT_EQ(machine.read_word(psp, stack_top), 0);
    EXPECT_EQ(r.ax, entry.ax);
    EXPECT_EQ(r.bx, entry.bx);
    EXPECT_EQ(r.cx, entry.cx);
    EXPECT_EQ(r.dx, entry.dx);
    EXPECT_EQ(r.bp, entry.bp);
    EXPECT_EQ(r.di, entry.di);
    EXPECT_EQ(r.si, program_start);  // carries the start address, as MS-DOS sets it
    EXPECT_EQ(r.flags & flag_direction, 0);
    EXPECT_EQ(r.flags & flag_interrupt, flag_interrupt);
}

TEST_P(BootstrapDecoding, RebuildsTheProgramAndStartsItAsDosWould) {
    const auto [n, line_pairs] = GetParam();
    const std::vector<uint8_t> program = random_bytes(n, static_cast<uint32_t>(n));
    expect_program_started_as_dos_would(
        mlt_program(program, line_pairs, "PICTURE", "<\r\nEND ....... garbage \x01\xFF\x1A behind it"), program);
}

// The files the MLT writer makes: the part a reader cuts out, and with -z
// the whole file with its trailer, in every line-end form.
TEST(BootstrapDecoding, RunsWhatTheMltWriterWrites) {
    for (std::size_t n : {1, 2192, 50700}) {
        const std::vector<uint8_t> program = random_bytes(n, static_cast<uint32_t>(n) + 1);
        for (uint16_t pairs : {32, 36}) {
            SCOPED_TRACE("n " + std::to_string(n) + " pairs " + std::to_string(pairs));
            const std::vector<uint8_t> whole = text::build_mlt_bytes(program, "PIC", pairs, false);
            expect_program_started_as_dos_would(whole, program);

            const std::vector<uint8_t> with_header = text::build_mlt_bytes(program, "PIC", pairs, true);
            const std::size_t header = with_header.size() - whole.size();
            const auto marker =
                std::find(with_header.begin() + static_cast<std::ptrdiff_t>(header + text::bootstrap_size),
                          with_header.end(), '~');
            ASSERT_NE(marker, with_header.end());
            const std::vector<uint8_t> cut(with_header.begin() + static_cast<std::ptrdiff_t>(header), marker + 1);
            EXPECT_EQ(cut, mlt_program(program, pairs, "PIC"));
            expect_program_started_as_dos_would(cut, program);
            for (LineEnds ends : {LineEnds::lf, LineEnds::cr, LineEnds::mixed}) {
                SCOPED_TRACE(line_ends_name(ends));
                expect_program_started_as_dos_would(with_line_ends(whole, ends), program);
                expect_program_started_as_dos_would(with_line_ends(cut, ends), program);
            }
        }
    }
}

// Small and near-limit programs, both line widths; n = 13 and 50,700 end
// in a group of padding only; n = 51 at 32 pairs puts '~' alone on its line.
INSTANTIATE_TEST_SUITE_P(
    Sizes, BootstrapDecoding, testing::ValuesIn([] {
        std::vector<DecodingCase> cases;
        for (std::size_t n : {1, 2, 3, 12, 13, 14, 51, 52, 461, 462, 463, 1000, 2192, 10000, 50699, 50700})
            for (std::size_t pairs : {32, 36}) cases.push_back({n, pairs});
        return cases;
    }()));

TEST(BootstrapDecoding, EndMarkerAloneOnItsLine) {
    const std::vector<uint8_t> program = random_bytes(51, 51);
    const std::vector<uint8_t> file = mlt_program(program, 32);
    ASSERT_EQ(std::string(file.end() - 3, file.end()), "\r\n~");
    Machine machine;
    load(machine, file, "");
    ASSERT_TRUE(run_to_program_start(machine));
    EXPECT_EQ(machine.read_bytes(machine.psp_segment(), program_start, program.size()), program);
}

// Line ends as mail paths and editors leave them, in the block and the text
// alike: every form rebuilds the program exactly.
class BootstrapLineEnds : public testing::TestWithParam<std::tuple<LineEnds, DecodingCase>> {};

TEST_P(BootstrapLineEnds, RebuildTheProgramAndStartItAsDosWould) {
    const auto [ends, sizes] = GetParam();
    const std::vector<uint8_t> program = random_bytes(sizes.n, static_cast<uint32_t>(sizes.n) + 3);
    expect_program_started_as_dos_would(
        with_line_ends(mlt_program(program, sizes.line_pairs, "PICTURE", "<\r\nEND ....... \r\n"), ends), program);
}

INSTANTIATE_TEST_SUITE_P(Forms, BootstrapLineEnds,
                         testing::Combine(testing::ValuesIn(every_line_end),
                                          testing::Values(DecodingCase{1, 32}, DecodingCase{13, 36},
                                                          DecodingCase{51, 32}, DecodingCase{2192, 32},
                                                          DecodingCase{2192, 36}, DecodingCase{50700, 32},
                                                          DecodingCase{50700, 36})),
                         [](const testing::TestParamInfo<std::tuple<LineEnds, DecodingCase>>& info) {
                             const DecodingCase sizes = std::get<1>(info.param);
                             return std::string(line_ends_name(std::get<0>(info.param))) + "_" +
                                    std::to_string(sizes.n) + "_" + std::to_string(sizes.line_pairs);
                         });

// A damaged text never runs: the block shows its message, ends with
// errorlevel 1 and leaves the program's place as it was (nothing decoded).
class BootstrapDamage : public testing::TestWithParam<std::tuple<std::size_t, LineEnds>> {};

TEST_P(BootstrapDamage, ShowsTheMessageAndRunsNothing) {
    const auto [index, ends] = GetParam();
    const Damage& damage = damages()[index];
    const std::vector<uint8_t> program = random_bytes(3000, 17);
    const std::vector<uint8_t> file =
        with_line_ends(damage.apply(mlt_program(program, 32, "PIC", "<\r\nEND ....... \r\n")), ends);
    Machine machine;
    load(machine, file, "");
    const uint16_t psp = machine.psp_segment();
    bool started = false;
    machine.add_arrival_hook(psp, program_start, [&started](Machine& m) {
        if (m.instructions() > 0) started = true;
        return HookAction::keep_running;
    });
    const test_machine::RunResult result = machine.run();
    ASSERT_EQ(result.outcome, Outcome::exited) << result.describe();
    EXPECT_FALSE(started);
    EXPECT_EQ(machine.exit_code(), 1);
    EXPECT_EQ(machine.console(), damaged_message);
    // Behind the block's own patch (JMP SP, on line 4) nothing was written.
    constexpr uint16_t from = 300;
    const std::size_t count = std::min<std::size_t>(file.size() - from, 1000);
    EXPECT_EQ(machine.read_bytes(psp, program_start + from, count),
              std::vector<uint8_t>(file.begin() + from, file.begin() + static_cast<std::ptrdiff_t>(from + count)));
}

INSTANTIATE_TEST_SUITE_P(Damages, BootstrapDamage,
                         testing::Combine(testing::Range<std::size_t>(0, damages().size()),
                                          testing::Values(LineEnds::crlf, LineEnds::lf, LineEnds::cr)),
                         [](const testing::TestParamInfo<std::tuple<std::size_t, LineEnds>>& info) {
                             return std::string(damages()[std::get<0>(info.param)].name) + "_" +
                                    line_ends_name(std::get<1>(info.param));
                         });

// A self-modifying program is safe on every x86 only if a taken jump lies
// between each write and the execution of the written bytes (the 8086/8088
// prefetch queue, the 486 prefetch). The trace stops at every instruction of
// the printable stage, finds the bytes the previous instruction wrote and
// whether control went anywhere but to the next instruction.
TEST(BootstrapPrintableStage, RunsOnly8086CodeAndJumpsBetweenPatchAndPatchedBytes) {
    const std::vector<uint8_t> program = random_bytes(100, 100);
    Machine machine;
    load(machine, mlt_program(program, 32), "");
    const uint16_t psp = machine.psp_segment();

    std::vector<uint8_t> before = machine.read_bytes(psp, 0, 0x10000);
    std::set<uint16_t> written_since_jump;
    std::set<uint16_t> written_in_block;
    std::vector<std::string> faults;
    int executed = 0;
    int taken_jumps = 0;
    bool have_previous = false;
    uint16_t previous_ip = 0;
    bool in_decoder = false;
    uint16_t decoder_start = 0;

    auto trace = [&](Machine& m) {
        if (in_decoder) return HookAction::keep_running;
        const uint16_t ip = m.registers().ip;
        const std::vector<uint8_t> now = m.read_bytes(psp, 0, 0x10000);
        for (std::size_t a = 0; a < now.size(); ++a) {
            if (now[a] == before[a]) continue;
            written_since_jump.insert(static_cast<uint16_t>(a));
            if (a >= program_start && a < program_start + text::bootstrap_size)
                written_in_block.insert(static_cast<uint16_t>(a));
        }
        before = now;
        // Printable instructions are at most 3 bytes; anything else is a jump.
        if (have_previous && (ip <= previous_ip || ip > previous_ip + 3)) {
            written_since_jump.clear();
            ++taken_jumps;
        }
        for (uint16_t k = 0; k < 3; ++k)
            if (written_since_jump.count(static_cast<uint16_t>(ip + k)))
                faults.push_back("byte " + std::to_string(ip + k) + " runs without a jump since its write");
        have_previous = true;
        previous_ip = ip;
        if (ip < program_start || ip >= program_start + text::bootstrap_size) {
            in_decoder = true;
            decoder_start = ip;
            return HookAction::stop;
        }
        const uint8_t opcode = now[ip];
        ++executed;
        if (opcode >= 0x60 && opcode <= 0x6F)
            faults.push_back("opcode " + std::to_string(opcode) + " at " + std::to_string(ip));
        return HookAction::keep_running;
    };
    for (uint16_t a = program_start; a < program_start + text::bootstrap_size; ++a)
        machine.add_arrival_hook(psp, a, trace);
    // The decoder runs wherever SP pointed: catch its first instruction.
    for (uint32_t a = 0xFF00; a < stack_top; ++a) machine.add_arrival_hook(psp, static_cast<uint16_t>(a), trace);

    ASSERT_EQ(machine.run().outcome, Outcome::stopped_by_hook);
    ASSERT_TRUE(in_decoder);
    EXPECT_TRUE(faults.empty()) << faults.front();
    EXPECT_EQ(decoder_start, machine.registers().sp) << "entered by JMP SP";
    EXPECT_EQ(written_in_block.size(), 2u) << "only the JMP SP pre-image is patched";
    EXPECT_GE(taken_jumps, 3);  // name field, patch, JMP SP
    EXPECT_GT(executed, 50);    // the saves, the set-up and a PUSH per loader word

    // Neither the loader nor the decoder it unpacks below itself writes
    // into code that still runs: stop where the loader enters the decoder.
    const std::vector<uint8_t> loader = machine.read_bytes(psp, decoder_start, stack_top - decoder_start);
    uint16_t unpacked_start = 0;
    for (uint32_t a = 0xFE00; a < decoder_start; ++a)
        machine.add_arrival_hook(psp, static_cast<uint16_t>(a), [&unpacked_start](Machine& m) {
            if (unpacked_start != 0) return HookAction::keep_running;
            unpacked_start = m.registers().ip;
            return HookAction::stop;
        });
    ASSERT_EQ(machine.run().outcome, Outcome::stopped_by_hook);
    EXPECT_EQ(unpacked_start, machine.registers().sp) << "entered by JMP SP";
    const std::size_t loader_bytes = stack_top - decoder_start - 12;  // below the six saved registers
    EXPECT_TRUE(std::equal(loader.begin(), loader.begin() + static_cast<std::ptrdiff_t>(loader_bytes),
                           machine.read_bytes(psp, decoder_start, loader_bytes).begin()));
    const std::vector<uint8_t> decoder = machine.read_bytes(psp, unpacked_start, decoder_start - unpacked_start);
    ASSERT_TRUE(run_to_program_start(machine));
    EXPECT_EQ(machine.read_bytes(psp, program_start, program.size()), program);
    EXPECT_EQ(machine.read_bytes(psp, unpacked_start, decoder.size()), decoder);
}

// Interrupts push below SP at any time: between the end of the largest MLT
// program and the decoder at the top of the segment there must be room for
// them, or they would overwrite text not yet decoded. The decoder is the
// lowest code: the loader unpacks it below itself.
TEST(BootstrapPrintableStage, LeavesStackRoomAboveTheLargestText) {
    const std::vector<uint8_t> program = random_bytes(50700, 9);
    const std::vector<uint8_t> file = mlt_program(program, 32);
    Machine machine;
    load(machine, file, "");
    const uint16_t psp = machine.psp_segment();
    // Two JMP SPs: into the loader, then into the decoder.
    uint16_t decoder_start = 0;
    int entries = 0;
    for (uint32_t a = 0xFE00; a < stack_top; ++a)
        machine.add_arrival_hook(psp, static_cast<uint16_t>(a), [&](Machine& m) {
            if (m.registers().ip != m.registers().sp || ++entries < 2) return HookAction::keep_running;
            decoder_start = m.registers().ip;
            return HookAction::stop;
        });
    ASSERT_EQ(machine.run().outcome, Outcome::stopped_by_hook);
    const std::size_t text_end = program_start + file.size();
    EXPECT_GE(decoder_start, text_end + 256) << "only " << decoder_start - text_end << " bytes";
}

// A tiny program that shows what it was started with: the command tail, and
// whether the stack is the one DOS sets up. Padded to `size` bytes.
std::vector<uint8_t> tail_printer(std::size_t size) {
    std::vector<uint8_t> image = test_machine::assemble(R"(
        cpu     8086
        org     100h
        mov     dl, 'S'                 ; S: stack as DOS leaves it, s: not
        cmp     sp, 0FFFEh
        jne     .bad
        cmp     word [0FFFEh], 0
        je      .good
.bad:   mov     dl, 's'
.good:  mov     ah, 2
        int     21h
        mov     si, 81h
.next:  lodsb
        cmp     al, 13
        je      .done
        mov     dl, al
        mov     ah, 2
        int     21h
        jmp     .next
.done:  mov     ax, 4C00h
        int     21h)");
    image.resize(std::max(size, image.size()), 0x90);
    return image;
}

TEST(BootstrapRunsPrograms, ProgramSeesTheSameAsWhenRunAsCom) {
    for (std::size_t size : {40, 2192, 50000}) {
        for (std::size_t pairs : {32, 36}) {
            SCOPED_TRACE("size " + std::to_string(size) + " pairs " + std::to_string(pairs));
            const std::vector<uint8_t> program = tail_printer(size);
            Machine as_com;
            as_com.load_com(program, " -t1 -v");
            ASSERT_EQ(as_com.run().outcome, Outcome::exited);
            Machine as_mlt;
            load(as_mlt, mlt_program(program, pairs, "TAIL", "<\r\nEND\r\n"), " -t1 -v");
            ASSERT_EQ(as_mlt.run().outcome, Outcome::exited);
            EXPECT_EQ(as_com.console(), "S -t1 -v");
            EXPECT_EQ(as_mlt.console(), as_com.console());
            EXPECT_EQ(as_mlt.exit_code(), as_com.exit_code());
        }
    }
}

TEST(BootstrapBlock, FieldsWhereTheMltWriterFillsThem) {
    ASSERT_EQ(text::bootstrap_block_size, text::bootstrap_size);
    const std::string block(text::bootstrap_block, text::bootstrap_block + text::bootstrap_size);
    for (std::size_t line = 0; line < 7; ++line) {
        const std::string text = block.substr(line * text::bootstrap_line_size, text::bootstrap_line_size);
        EXPECT_EQ(text.substr(64), "\r\n");
        EXPECT_TRUE(std::all_of(text.begin(), text.begin() + 64, [](char c) { return c >= 0x21 && c <= 0x7E; }))
            << text;
    }
    EXPECT_EQ(block[text::bootstrap_name_field - 1], '<');
    EXPECT_EQ(block.substr(text::bootstrap_name_field, text::bootstrap_name_field_size), std::string(13, '>'));
    EXPECT_EQ(block.substr(text::bootstrap_check_field, 2), "!!");
    EXPECT_EQ(block.substr(text::bootstrap_size_field, 4), "0000");
    EXPECT_EQ(block[text::bootstrap_size_field + 4], '<');
    EXPECT_NE(block.substr(0, 2), "MZ");
    EXPECT_NE(block.substr(0, 2), "ZM");
}

}  // namespace
}  // namespace bootstrap_test
