// The test machine itself: each service a program relies on, checked with a
// few lines of assembly.
#include "tests/machine/machine.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/machine/assemble.h"

namespace test_machine {
namespace {

// Prefixes every body with an 8086 target and an origin of 100h, so labels such as hello resolve
// to offsets in the PSP segment, where load_com puts the code at IP 100h.
std::vector<uint8_t> com(const std::string& body) { return assemble("cpu 8086\norg 100h\n" + body); }

TEST(Machine, ConsoleKeysCommandTailAndExitCode) {
    Machine machine;
    // Function 9 prints up to the '$', function 7 takes the queued key, and function 2 echoes it
    // from DL. Byte 80h of the PSP holds the tail's length, so " -t50" gives exit code 5.
    machine.load_com(com(R"(
        mov dx, hello
        mov ah, 9
        int 21h
        mov ah, 7               ; a key without echo
        int 21h
        mov dl, al
        mov ah, 2
        int 21h
        mov al, [80h]           ; tail length as exit code
        mov ah, 4Ch
        int 21h
hello:  db 'Ready: $')"),
                     " -t50");
    // Queued before the run; without a key, function 7 ends the run as a failure, as the next test
    // shows.
    machine.push_keys("x");
    RunResult result = machine.run();
    ASSERT_EQ(result.outcome, Outcome::exited) << result.describe();
    EXPECT_EQ(machine.console(), "Ready: x");
    EXPECT_EQ(machine.exit_code(), 5);
    // The five tail characters sit at 81h to 85h, so the carriage return that ends the tail is at
    // 86h.
    EXPECT_EQ(machine.read_byte(machine.psp_segment(), 0x86), '\r');
}

TEST(Machine, ReturnThroughThePspEndsWithZero) {
    Machine machine;
    // The ret pops the zero word left at SS:FFFE and lands at offset 0 of the PSP segment; the
    // machine reports that as an exit with code 0.
    machine.load_com(com("ret"));
    ASSERT_EQ(machine.run().outcome, Outcome::exited);
    EXPECT_EQ(machine.exit_code(), 0);
}

TEST(Machine, BlockingKeyReadWithEmptyQueueFails) {
    Machine machine;
    // A blocking read finds no key, and the machine ends the run with a failure instead of
    // waiting; the exit call is never reached.
    machine.load_com(com("mov ah, 7\nint 21h\nmov ax, 4C00h\nint 21h"));
    RunResult result = machine.run();
    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_NE(result.failure.find("key queue is empty"), std::string::npos) << result.failure;
}

TEST(Machine, HangingProgramStopsAtTheInstructionLimit) {
    Machine machine;
    // The jmp $ loop never ends on its own, so the run stops after exactly the limit of 1000
    // instructions.
    machine.set_instruction_limit(1000);
    machine.load_com(com("jmp $"));
    EXPECT_EQ(machine.run().outcome, Outcome::instruction_limit);
    EXPECT_EQ(machine.instructions(), 1000u);
}

// Shrinks to 64 KB, then asks for two 64 KB blocks; exit code 0 when both
// came, 1 when the first failed, 2 when the second failed.
const char* const allocate_two = R"(
        mov bx, 1000h
        mov ah, 4Ah
        int 21h
        mov bx, 1000h
        mov ah, 48h
        int 21h
        mov dx, 1
        jc fail
        mov [first], ax
        mov bx, 1000h
        mov ah, 48h
        int 21h
        mov dx, 2
        jc fail
        mov [second], ax
        mov dx, 0
fail:   mov al, dl
        mov ah, 4Ch
        int 21h
first:  dw 0
second: dw 0)";

TEST(Machine, MemoryArenaGrantsAndRefuses) {
    {
        Machine machine;
        // Function 4Ah shrinks the program's block to 1000h paragraphs, and each 48h asks for
        // another 1000h paragraphs.
        machine.load_com(com(allocate_two));
        ASSERT_EQ(machine.run().outcome, Outcome::exited);
        EXPECT_EQ(machine.exit_code(), 0);
        auto blocks = machine.memory_blocks();
        // The blocks lie end to end from the PSP: the program's 1000h paragraphs, then the first
        // block at PSP + 1000h, then the second at PSP + 2000h.
        ASSERT_EQ(blocks.size(), 4u);  // environment, program, two blocks
        EXPECT_EQ(blocks[1].paragraphs, 0x1000);
        EXPECT_EQ(blocks[2].segment, default_psp_segment + 0x1000);
        EXPECT_EQ(blocks[3].segment, default_psp_segment + 0x2000);
    }
    {
        Machine machine;
        // Exit code 2 shows that only the first 48h succeeds, so the 4Ah shrink does not use up
        // the single request this limit allows.
        machine.limit_memory_requests(1);
        machine.load_com(com(allocate_two));
        ASSERT_EQ(machine.run().outcome, Outcome::exited);
        EXPECT_EQ(machine.exit_code(), 2);
    }
    {
        Machine machine;
        // The program never checks carry after 4Ah, so only the first 48h matters here, and its
        // refusal gives exit code 1.
        machine.refuse_memory_requests(true);
        machine.load_com(com(allocate_two));
        ASSERT_EQ(machine.run().outcome, Outcome::exited);
        EXPECT_EQ(machine.exit_code(), 1);
    }
    {
        Machine machine;  // too little memory for the second block
        // The first block ends at PSP + 2000h, which leaves 800h paragraphs below the top, short
        // of the 1000h the second request asks for.
        machine.set_memory_top(default_psp_segment + 0x2800);
        machine.load_com(com(allocate_two));
        ASSERT_EQ(machine.run().outcome, Outcome::exited);
        EXPECT_EQ(machine.exit_code(), 2);
    }
}

TEST(Machine, VgaModeDacGreyBorderAndRetrace) {
    Machine machine;
    // The program waits for the retrace bit (bit 3 of port 3DAh) to clear and then to set before
    // it writes DAC entry 1. Function 101Bh turns that entry to grey, 1001h sets the border, and
    // 0Fh puts the current mode in AL.
    machine.load_com(com(R"(
        mov ax, 1A00h
        int 10h
        push ax
        mov ax, 13h
        int 10h
        mov dx, 3DAh
.clear: in al, dx
        test al, 8
        jnz .clear
.set:   in al, dx
        test al, 8
        jz .set
        mov dx, 3C8h
        mov al, 1
        out dx, al
        inc dx
        mov al, 63
        out dx, al              ; entry 1 = 63, 0, 63
        mov al, 0
        out dx, al
        mov al, 63
        out dx, al
        mov ax, 101Bh
        mov bx, 1
        mov cx, 1
        int 10h
        mov ax, 1001h
        mov bh, 5
        int 10h
        mov ax, 0A000h
        mov es, ax
        mov byte [es:320], 7
        mov ah, 0Fh
        int 10h
        pop bx
        mov ah, 4Ch             ; exit code: current mode + AL of 1A00h
        add al, bl
        int 21h)"));
    // Green of entry 1 is preset to 9 so the test can show the program's 0 replaced it; the grey
    // is worked out from 63, 0, 63.
    machine.dac_mutable()[3 * 1 + 1] = 9;  // overwritten by the program
    RunResult result = machine.run();
    ASSERT_EQ(result.outcome, Outcome::exited) << result.describe();
    EXPECT_EQ(machine.exit_code(), 0x13 + 0x1A);
    EXPECT_EQ(machine.video_mode(), 0x13);
    // Only the one mode set is recorded; the 0Fh query leaves the history alone.
    EXPECT_EQ(machine.mode_history(), std::vector<uint8_t>{0x13});
    // In mode 13h rows are 320 bytes, so offset 320 is column 0 of row 1.
    EXPECT_EQ(machine.video_memory()[320], 7);
    // (77 * 63 + 151 * 0 + 28 * 63 + 128) >> 8 = 26
    EXPECT_EQ(machine.dac()[3], 26);
    // Summing to grey gives all three channels of entry 1 the same value.
    EXPECT_EQ(machine.dac()[4], 26);
    EXPECT_EQ(machine.dac()[5], 26);
    EXPECT_EQ(machine.border_colour(), 5);
    const auto& events = machine.events();
    // The retrace event must come before the DAC write, which shows that the polling loop really
    // saw a retrace before writing.
    auto retrace = std::find(events.begin(), events.end(), "retrace");
    auto dac = std::find(events.begin(), events.end(), "dac 1");
    ASSERT_NE(retrace, events.end());
    EXPECT_LT(retrace, dac);
}

TEST(Machine, NoVgaLeavesDisplayCombinationUnanswered) {
    Machine machine;
    // With no VGA, function 1A00h leaves AL at the 00 the program loaded, and the exit code
    // carries that 00.
    machine.set_vga_present(false);
    machine.load_com(com("mov ax, 1A00h\nint 10h\nmov ah, 4Ch\nint 21h"));
    ASSERT_EQ(machine.run().outcome, Outcome::exited);
    EXPECT_EQ(machine.exit_code(), 0x00);
}

// Reads the clock twice; exit code = midnight flag of the second read * 16
// + low byte of its count.
TEST(Machine, TickClockWrapsAtMidnight) {
    Machine machine;
    // The first read sees ticks_per_day - 1. Two ticks then pass, the count wraps to 1, and the
    // second read returns 1 with the midnight flag set in AL: 1 * 16 + 1 = 0x11.
    machine.set_tick_count(ticks_per_day - 1);
    machine.set_ticks_per_read(2);
    machine.load_com(com(R"(
        xor ax, ax
        int 1Ah
        xor ax, ax
        int 1Ah
        mov cl, 4
        shl al, cl
        add al, dl
        mov ah, 4Ch
        int 21h)"));
    ASSERT_EQ(machine.run().outcome, Outcome::exited);
    EXPECT_EQ(machine.tick_reads(), (std::vector<uint32_t>{ticks_per_day - 1, 1}));
    EXPECT_EQ(machine.exit_code(), 0x11);
}

TEST(Machine, MouseScriptAndMissingDriver) {
    const char* const program = R"(
        mov bx, 77h
        mov ax, 3
        int 33h
        mov ax, 3
        int 33h                 ; second state
        mov al, bl
        mov ah, 4Ch
        int 21h)";
    {
        Machine machine;
        // Each function 3 call returns the next scripted button state in BX, so the second call
        // gives 2.
        machine.script_mouse_buttons({0, 2});
        machine.load_com(com(program));
        ASSERT_EQ(machine.run().outcome, Outcome::exited);
        EXPECT_EQ(machine.exit_code(), 2);
        EXPECT_EQ(machine.mouse_status_calls(), 2);
    }
    {
        Machine machine;
        // With no driver, BX keeps the 77h the program loaded, whatever the script holds.
        machine.set_mouse_driver_present(false);
        machine.script_mouse_buttons({1, 1});
        machine.load_com(com(program));
        ASSERT_EQ(machine.run().outcome, Outcome::exited);
        EXPECT_EQ(machine.exit_code(), 0x77);
    }
}

TEST(Machine, KeysArriveAtTheirInstructionAndStatusSeesThem) {
    Machine machine;
    // Key 011Bh (scan code 01 in the high byte) becomes visible only at instruction 500. Until
    // then function 1 reports no key, and the poll loop spins.
    machine.push_key(0x011B, 500);
    machine.load_com(com(R"(
.poll:  mov ah, 1
        int 16h
        jz .poll
        mov ah, 0
        int 16h
        mov al, ah              ; scan code as exit code
        mov ah, 4Ch
        int 21h)"));
    ASSERT_EQ(machine.run().outcome, Outcome::exited);
    EXPECT_EQ(machine.exit_code(), 0x01);
    // The key could not be seen earlier, so at least 500 instructions must have run.
    EXPECT_GE(machine.instructions(), 500u);
}

TEST(Machine, ArrivalHookSeesTheSecondArrivalAndCanResume) {
    Machine machine;
    machine.load_com(com(R"(
        cmp byte [flag], 0
        jne .again
        mov byte [flag], 1
        mov ax, 1234h
        jmp 100h
.again: mov ax, 4C09h
        int 21h
flag:   db 0)"));
    int arrivals = 0;
    Registers seen;
    // The hook fires on each arrival at PSP:100h. The first arrival is the program's start; the
    // second follows the jmp 100h, once flag is 1 and AX is 1234h. The hook stops the run there.
    machine.add_arrival_hook(machine.psp_segment(), 0x100, [&](Machine& m) {
        if (++arrivals < 2) return HookAction::keep_running;
        seen = m.registers();
        return HookAction::stop;
    });
    ASSERT_EQ(machine.run().outcome, Outcome::stopped_by_hook);
    EXPECT_EQ(seen.ax, 0x1234);
    EXPECT_EQ(seen.ip, 0x100);
    // The second run resumes at 100h. Because flag is now 1, the program goes to .again and exits
    // with code 9.
    ASSERT_EQ(machine.run().outcome, Outcome::exited);
    EXPECT_EQ(machine.exit_code(), 9);
}

TEST(Machine, StringInstructionsAreCountedOnceAndTheirStepsSeparately) {
    Machine machine;
    machine.load_com(com(R"(
        mov cx, 100
        mov di, 2000h
        rep stosw
        mov ax, 4C00h
        int 21h)"));
    ASSERT_EQ(machine.run().outcome, Outcome::exited);
    // The five instructions are two movs, rep stosw, a mov and the int; the 100 stores of rep
    // stosw are counted apart as string steps.
    EXPECT_EQ(machine.instructions(), 5u);
    EXPECT_EQ(machine.string_steps(), 100u);
}

TEST(Machine, InterruptsOverwriteMemoryJustBelowTheStackPointer) {
    const char* const program = R"(
        mov sp, 8000h
        mov word [8000h - 2], 1111h     ; below SP: not safe across an INT
        mov word [8000h - 24], 2222h
        mov word [8000h - 26], 3333h    ; below what DOS saves
        mov ah, 30h
        int 21h
        mov ax, 4C00h
        int 21h)";
    Machine machine;
    machine.load_com(com(program));
    ASSERT_EQ(machine.run().outcome, Outcome::exited);
    uint16_t psp = machine.psp_segment();
    EXPECT_NE(machine.read_word(psp, 0x8000 - 2), 0x1111);  // the flags
    // An INT 21h writes at least 24 bytes below SP, so the word 24 below is lost while the word 26
    // below survives.
    EXPECT_NE(machine.read_word(psp, 0x8000 - 24), 0x2222);
    EXPECT_EQ(machine.read_word(psp, 0x8000 - 26), 0x3333);
    Machine quiet;
    // With interrupt frames turned off, nothing is written below SP, and 1111h survives right
    // under it.
    quiet.set_interrupt_frames(false);
    quiet.load_com(com(program));
    ASSERT_EQ(quiet.run().outcome, Outcome::exited);
    EXPECT_EQ(quiet.read_word(psp, 0x8000 - 2), 0x1111);
}

TEST(Machine, RegistersAsDosLeavesThem) {
    Machine machine;
    machine.load_com(com("ret"));
    // These are the registers after load_com and before any run: CS and SS at the PSP, IP 100h, SP
    // FFFEh over a zero word (the word the bare ret pops).
    Registers r = machine.registers();
    EXPECT_EQ(r.cs, default_psp_segment);
    EXPECT_EQ(r.ss, default_psp_segment);
    EXPECT_EQ(r.ip, 0x100);
    EXPECT_EQ(r.sp, 0xFFFE);
    EXPECT_EQ(machine.read_word(r.ss, 0xFFFE), 0);
    // PSP word 02h holds the memory top, and word 2Ch holds the environment's segment.
    EXPECT_EQ(machine.read_word(r.cs, 0x02), default_memory_top);
    uint16_t env = machine.read_word(r.cs, 0x2C);
    EXPECT_EQ(machine.read_byte(env, 0), 'C');
}

}  // namespace
}  // namespace test_machine
