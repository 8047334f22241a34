// A real-mode PC for tests: an 8086-compatible CPU (libx86emu) with the few
// DOS, BIOS, mouse and VGA services that our DOS programs (the viewer stub,
// the MLT bootstrap) use, each of which a test can make fail or be absent.
//
// A test loads a .COM image with a command tail, scripts keys, clock and
// mouse, runs it, and reads back what a user would have seen: console text,
// exit code, video memory, DAC palette, border colour, video modes.
//
// Unsupported services and CPU faults end the run with a clear failure
// instead of guessing; so does an instruction limit, so a program that
// hangs cannot hang the test.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace test_machine {

// The CPU registers as a program sees them.
struct Registers {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    uint16_t si = 0, di = 0, bp = 0, sp = 0;
    uint16_t cs = 0, ds = 0, es = 0, ss = 0;
    uint16_t ip = 0, flags = 0;
};

enum class Outcome {
    exited,             // the program ended through INT 21h/4Ch or INT 20h
    stopped_by_hook,    // an arrival hook asked to stop (the run can go on)
    instruction_limit,  // the instruction limit was reached: the program hangs
    failed,             // CPU fault, unsupported service, or a wait that cannot end
};

struct RunResult {
    Outcome outcome = Outcome::failed;
    std::string failure;  // what went wrong, when outcome is not exited
    std::string describe() const;
};

// What an arrival hook tells the machine.
enum class HookAction { keep_running, stop };

// Fixed facts of the machine.
inline constexpr uint16_t default_psp_segment = 0x1000;
inline constexpr uint16_t default_memory_top = 0xA000;  // first paragraph past conventional memory
inline constexpr uint16_t video_segment = 0xA000;
inline constexpr uint32_t ticks_per_day = 0x1800B0;  // BIOS tick count wraps here at midnight
inline constexpr std::size_t video_memory_size = 0x10000;
inline constexpr std::size_t mode13_picture_size = 64000;
inline constexpr std::size_t dac_size = 768;
inline constexpr uint64_t default_instruction_limit = 50'000'000;

class Machine {
public:
    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // ---- Setting up (before load_com unless said) ----

    // PSP segment of the program loaded next; the program is at psp:0100h.
    void set_psp_segment(uint16_t segment);
    // First paragraph past the memory DOS hands out (PSP word 02h).
    void set_memory_top(uint16_t segment);
    // Environment variables ("NAME=value") and the program's own full name
    // that follows them in the environment block.
    void set_environment(std::vector<std::string> variables, std::string program_name);

    // Loads a .COM image at psp:0100h, builds the PSP with the command tail
    // (text after the program name, e.g. " -t50"; at most 126 characters,
    // CR appended) and sets the registers as DOS leaves them.
    void load_com(std::span<const uint8_t> image, std::string_view command_tail = "");

    // ---- Services that can fail or be absent ----

    // No VGA: INT 10h/1A00h returns with AL unchanged.
    void set_vga_present(bool present);
    // INT 21h/48h refuses every request (error 8, insufficient memory).
    void refuse_memory_requests(bool refuse);
    // INT 21h/48h grants only this many more requests, then refuses.
    void limit_memory_requests(int granted);
    // No mouse driver: INT 33h returns with every register unchanged.
    void set_mouse_driver_present(bool present);
    // Every INT writes its frame (flags, CS, IP; for INT 21h also the nine
    // registers DOS saves) just below SP, as on a PC; on by default.
    void set_interrupt_frames(bool write);

    // ---- Scripted input ----

    // Queues a key (ASCII in the low byte, scan code in the high byte). It
    // becomes visible to key-status calls once the instruction counter has
    // reached not_before; a blocking read takes it at once (time passes).
    void push_key(uint16_t key, uint64_t not_before_instruction = 0);
    // Queues the ASCII characters of text as keys, visible at once.
    void push_keys(std::string_view text);
    std::size_t keys_left() const;

    // Button states (BX) the mouse driver reports to successive INT 33h/03h
    // calls; when the script is used up it reports no button.
    void script_mouse_buttons(std::vector<uint16_t> states);
    int mouse_status_calls() const;

    // BIOS tick count (INT 1Ah/00h): its value now, how much it advances
    // after every read, and how many executed instructions make one tick
    // (0 = the clock does not follow instructions). Both wrap at midnight
    // (ticks_per_day) and raise the midnight flag that the next read returns.
    void set_tick_count(uint32_t ticks);
    void set_ticks_per_read(uint32_t ticks);
    void set_instructions_per_tick(uint64_t instructions);
    uint32_t tick_count() const;
    const std::vector<uint32_t>& tick_reads() const;  // values returned, in order

    // Screen state before the program runs (no entry in the mode history).
    void set_video_mode(uint8_t mode);

    // ---- Running ----

    void set_instruction_limit(uint64_t instructions);
    // Called whenever execution arrives at CS:IP, before that instruction
    // runs (any CS when cs is empty). The hook may read and change
    // registers and memory; returning HookAction::stop ends run() with
    // Outcome::stopped_by_hook, and a further run() goes on from there.
    using ArrivalHook = std::function<HookAction(Machine&)>;
    void add_arrival_hook(std::optional<uint16_t> cs, uint16_t ip, ArrivalHook hook);

    RunResult run();

    // ---- What a test reads back ----

    std::optional<uint8_t> exit_code() const;
    const std::string& console() const;  // characters written through DOS and BIOS output
    uint64_t instructions() const;       // executed so far (a REP string instruction counts once)
    uint64_t string_steps() const;       // elements moved by REP string instructions

    std::span<const uint8_t> video_memory() const;  // A000:0000, 64 KB
    std::span<const uint8_t> dac() const;           // 256 x R, G, B (6-bit)
    std::span<uint8_t> dac_mutable();
    std::optional<uint8_t> border_colour() const;  // empty until INT 10h/1001h
    uint8_t video_mode() const;
    const std::vector<uint8_t>& mode_history() const;  // every mode set, in order
    // Services and hardware events in order, e.g. "retrace", "dac 0", "grey 0 256",
    // "border 7", "mode 13h" (for ordering checks).
    const std::vector<std::string>& events() const;

    Registers registers() const;
    void set_registers(const Registers& registers);
    uint16_t psp_segment() const;

    // Memory, by real-mode address.
    uint8_t read_byte(uint16_t segment, uint16_t offset) const;
    uint16_t read_word(uint16_t segment, uint16_t offset) const;
    std::vector<uint8_t> read_bytes(uint16_t segment, uint16_t offset, std::size_t count) const;
    void write_byte(uint16_t segment, uint16_t offset, uint8_t value);
    void write_bytes(uint16_t segment, uint16_t offset, std::span<const uint8_t> bytes);
    std::span<uint8_t> linear_memory();  // the whole first megabyte (+ 64 KB wrap room)

    // Memory blocks DOS has handed out: segment and size in paragraphs.
    struct Block {
        uint16_t segment;
        uint16_t paragraphs;
    };
    std::vector<Block> memory_blocks() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace test_machine
