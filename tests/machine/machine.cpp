// The test machine on libx86emu. The emulator runs the CPU; every memory and
// port access and every software interrupt comes back here, so memory is one
// flat array and the services are plain C++ below.
#include "tests/machine/machine.h"

#include <x86emu.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <stdexcept>

namespace test_machine {
namespace {

constexpr uint32_t memory_size = 0x110000;  // 1 MB plus the 64 KB a segment can reach past it
constexpr uint16_t bios_segment = 0xF000;
constexpr uint16_t iret_offset = 0xFF53;  // an IRET that every vector points at
constexpr uint32_t bios_data = 0x400;
constexpr uint32_t bda_video_mode = bios_data + 0x49;
constexpr uint32_t bda_tick_count = bios_data + 0x6C;
constexpr uint32_t bda_midnight_flag = bios_data + 0x70;
constexpr uint16_t environment_paragraphs = 0x20;

constexpr uint16_t port_dac_read_index = 0x3C7;
constexpr uint16_t port_dac_write_index = 0x3C8;
constexpr uint16_t port_dac_data = 0x3C9;
constexpr uint16_t port_input_status = 0x3DA;
constexpr uint8_t status_vertical_retrace = 0x08;
constexpr unsigned retrace_period_reads = 4;  // status reads per frame; the last one is in retrace

constexpr uint16_t dos_error_insufficient_memory = 8;
constexpr uint16_t dos_error_bad_block = 9;

std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

}  // namespace

struct Machine::Impl {
    x86emu_t* emu = nullptr;
    Machine* owner = nullptr;
    std::vector<uint8_t> memory = std::vector<uint8_t>(memory_size, 0);

    uint16_t psp = default_psp_segment;
    uint16_t memory_top = default_memory_top;
    std::vector<std::string> environment{"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\"};
    std::string program_name = "C:\\PROGRAM.COM";
    std::vector<Block> blocks;

    bool vga_present = true;
    bool refuse_memory = false;
    int memory_grants_left = -1;  // -1: no limit
    bool mouse_present = true;

    struct Key {
        uint16_t code;
        uint64_t not_before;
    };
    std::deque<Key> keys;
    std::optional<uint8_t> pending_scan_code;  // second half of an extended key for DOS input
    std::vector<uint16_t> mouse_script;
    std::size_t mouse_position = 0;
    int mouse_calls = 0;

    uint32_t ticks = 0;
    bool midnight = false;
    uint32_t ticks_per_read = 0;
    uint64_t instructions_per_tick = 0;
    uint64_t clock_mark = 0;  // instruction count the clock has caught up with
    std::vector<uint32_t> tick_reads;

    uint8_t mode = 0x03;
    std::vector<uint8_t> mode_history;
    std::vector<uint8_t> dac = std::vector<uint8_t>(dac_size, 0);
    unsigned dac_write = 0, dac_read = 0;  // register * 3 + component
    std::optional<uint8_t> border;
    unsigned status_reads = 0;
    std::vector<std::string> events;

    uint64_t instruction_limit = default_instruction_limit;
    struct Hook {
        std::optional<uint16_t> cs;
        uint16_t ip;
        ArrivalHook action;
    };
    std::vector<Hook> hooks;
    std::optional<uint64_t> resume_without_hooks_at;  // instruction count of a stop by hook
    bool stopped_by_hook = false;

    bool interrupt_frames = true;
    std::string console;
    std::optional<uint8_t> exit_code;
    std::string failure;
    uint64_t string_steps = 0;

    // ---- CPU access ----
    uint64_t instructions() const { return emu->x86.R_TSC; }
    uint32_t linear(uint16_t segment, uint16_t offset) const { return (uint32_t{segment} << 4) + offset; }
    void fail(std::string why) {
        if (failure.empty()) {
            failure = std::move(why) + " at " + hex(emu->x86.R_CS, 4) + ":" + hex(emu->x86.R_IP, 4) + " after " +
                      std::to_string(instructions()) + " instructions";
        }
        x86emu_stop(emu);
    }
    void set_carry(bool on) {
        if (on)
            emu->x86.R_FLG |= F_CF;
        else
            emu->x86.R_FLG &= ~F_CF;
    }
    void set_zero(bool on) {
        if (on)
            emu->x86.R_FLG |= F_ZF;
        else
            emu->x86.R_FLG &= ~F_ZF;
    }
    void set_segment(int index, uint16_t value) { x86emu_set_seg_register(emu, emu->x86.seg + index, value); }

    // ---- Memory arena ----
    void sort_blocks() {
        std::sort(blocks.begin(), blocks.end(), [](const Block& a, const Block& b) { return a.segment < b.segment; });
    }
    // Largest free run and the first free run of at least `wanted` paragraphs,
    // between the lowest block and the memory top.
    uint16_t largest_free(std::optional<uint16_t>* first_fit, uint16_t wanted) const {
        uint32_t largest = 0;
        uint32_t cursor = blocks.empty() ? psp : blocks.front().segment;
        auto consider = [&](uint32_t end) {
            if (end > cursor) {
                uint32_t room = end - cursor;
                largest = std::max(largest, room);
                if (first_fit && !*first_fit && room >= wanted) *first_fit = static_cast<uint16_t>(cursor);
            }
        };
        for (const Block& block : blocks) {
            consider(block.segment);
            cursor = std::max<uint32_t>(cursor, uint32_t{block.segment} + block.paragraphs);
        }
        consider(memory_top);
        return static_cast<uint16_t>(std::min<uint32_t>(largest, 0xFFFF));
    }
    void dos_allocate() {
        uint16_t wanted = emu->x86.R_BX;
        std::optional<uint16_t> found;
        uint16_t largest = largest_free(&found, wanted);
        bool refused = refuse_memory || memory_grants_left == 0 || !found;
        events.push_back("allocate " + std::to_string(wanted) + (refused ? " refused" : ""));
        if (refused) {
            emu->x86.R_AX = dos_error_insufficient_memory;
            emu->x86.R_BX = refuse_memory || memory_grants_left == 0 ? 0 : largest;
            set_carry(true);
            return;
        }
        if (memory_grants_left > 0) --memory_grants_left;
        blocks.push_back({*found, wanted});
        sort_blocks();
        emu->x86.R_AX = *found;
        set_carry(false);
    }
    void dos_release() {
        uint16_t segment = emu->x86.R_ES;
        auto it = std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) { return b.segment == segment; });
        if (it == blocks.end()) {
            emu->x86.R_AX = dos_error_bad_block;
            set_carry(true);
            return;
        }
        blocks.erase(it);
        set_carry(false);
    }
    void dos_resize() {
        uint16_t segment = emu->x86.R_ES;
        uint16_t wanted = emu->x86.R_BX;
        auto it = std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) { return b.segment == segment; });
        events.push_back("resize " + std::to_string(wanted));
        if (it == blocks.end()) {
            emu->x86.R_AX = dos_error_bad_block;
            set_carry(true);
            return;
        }
        uint32_t limit = memory_top;
        if (it + 1 != blocks.end()) limit = (it + 1)->segment;
        uint32_t room = limit - segment;
        if (wanted > room) {
            emu->x86.R_AX = dos_error_insufficient_memory;
            emu->x86.R_BX = static_cast<uint16_t>(std::min<uint32_t>(room, 0xFFFF));
            set_carry(true);
            return;
        }
        it->paragraphs = wanted;
        set_carry(false);
    }

    // ---- Keys ----
    bool key_visible() const { return !keys.empty() && keys.front().not_before <= instructions(); }
    // A blocking read: the machine lets time pass until the next key arrives.
    std::optional<uint16_t> take_key(const char* who) {
        if (keys.empty()) {
            fail(std::string(who) + " waits for a key, but the key queue is empty");
            return std::nullopt;
        }
        uint16_t key = keys.front().code;
        keys.pop_front();
        return key;
    }
    // DOS character input: an extended key gives 0 first, then its scan code.
    std::optional<uint8_t> dos_read_char(const char* who) {
        if (pending_scan_code) {
            uint8_t scan = *pending_scan_code;
            pending_scan_code.reset();
            return scan;
        }
        auto key = take_key(who);
        if (!key) return std::nullopt;
        uint8_t ascii = *key & 0xFF;
        if (ascii == 0) pending_scan_code = static_cast<uint8_t>(*key >> 8);
        return ascii;
    }

    // ---- Clock ----
    void store_clock() {
        for (int i = 0; i < 4; ++i) memory[bda_tick_count + i] = (ticks >> (8 * i)) & 0xFF;
        memory[bda_midnight_flag] = midnight ? 1 : 0;
    }
    void advance_clock(uint64_t count) {
        uint64_t total = uint64_t{ticks} + count;
        if (total >= ticks_per_day) midnight = true;
        ticks = static_cast<uint32_t>(total % ticks_per_day);
        store_clock();
    }
    void catch_up_clock() {
        if (instructions_per_tick == 0) return;
        uint64_t elapsed = instructions() - clock_mark;
        uint64_t whole = elapsed / instructions_per_tick;
        clock_mark += whole * instructions_per_tick;
        advance_clock(whole);
    }

    // ---- Video ----
    void set_mode(uint8_t requested) {
        uint8_t new_mode = requested & 0x7F;
        bool keep_memory = requested & 0x80;
        mode = new_mode;
        mode_history.push_back(new_mode);
        memory[bda_video_mode] = new_mode;
        events.push_back("mode " + hex(new_mode, 2) + "h");
        // Text mode leaves A000h alone here, so a test can still read the
        // picture a program showed before it went back to text.
        if (new_mode == 0x13 && !keep_memory) {
            std::fill_n(memory.begin() + linear(video_segment, 0), video_memory_size, 0);
        }
    }
    // Grey summing as the VGA BIOS does it: 0.30 R + 0.59 G + 0.11 B, rounded.
    void sum_to_grey(unsigned first, unsigned count) {
        events.push_back("grey " + std::to_string(first) + " " + std::to_string(count));
        for (unsigned n = 0; n < count && first + n < 256; ++n) {
            uint8_t* entry = &dac[(first + n) * 3];
            unsigned grey = (77 * entry[0] + 151 * entry[1] + 28 * entry[2] + 0x80) >> 8;
            uint8_t level = static_cast<uint8_t>(std::min(grey, 63u));
            entry[0] = entry[1] = entry[2] = level;
        }
    }
    uint8_t read_port(uint16_t port) {
        switch (port) {
        case port_input_status: {
            // Every retrace_period_reads-th read falls into a vertical retrace.
            ++status_reads;
            bool now = status_reads % retrace_period_reads == 0;
            if (now) events.push_back("retrace");
            return now ? status_vertical_retrace : 0;
        }
        case port_dac_data: {
            uint8_t value = dac[dac_read];
            dac_read = (dac_read + 1) % dac_size;
            return value;
        }
        case port_dac_write_index: return static_cast<uint8_t>(dac_write / 3);
        default: fail("read from unsupported port " + hex(port, 4) + "h"); return 0xFF;
        }
    }
    void write_port(uint16_t port, uint8_t value) {
        switch (port) {
        case port_dac_write_index:
            dac_write = value * 3u;
            events.push_back("dac " + std::to_string(value));
            return;
        case port_dac_read_index: dac_read = value * 3u; return;
        case port_dac_data:
            dac[dac_write] = value & 0x3F;
            dac_write = (dac_write + 1) % dac_size;
            return;
        default: fail("write to unsupported port " + hex(port, 4) + "h");
        }
    }

    // ---- Interrupt services ----
    void int10() {
        auto& x = emu->x86;
        switch (x.R_AH) {
        case 0x00: set_mode(x.R_AL); return;
        case 0x02:  // cursor position: nothing to model
            return;
        case 0x0E: console.push_back(static_cast<char>(x.R_AL)); return;
        case 0x0F:
            x.R_AL = mode;
            x.R_AH = mode == 0x13 ? 40 : 80;
            x.R_BH = 0;
            return;
        case 0x10:
            switch (x.R_AL) {
            case 0x01:
                border = x.R_BH;
                events.push_back("border " + std::to_string(x.R_BH));
                return;
            case 0x10: {
                uint8_t* entry = &dac[(x.R_BX & 0xFF) * 3];
                entry[0] = x.R_DH & 0x3F;
                entry[1] = x.R_CH & 0x3F;
                entry[2] = x.R_CL & 0x3F;
                return;
            }
            case 0x12: {
                events.push_back("dac block " + std::to_string(x.R_BX) + " " + std::to_string(x.R_CX));
                uint32_t from = x.R_ES_BASE + x.R_DX;
                for (unsigned n = 0; n < x.R_CX * 3u && x.R_BX * 3u + n < dac_size; ++n)
                    dac[x.R_BX * 3u + n] = memory[(from + n) % memory_size] & 0x3F;
                return;
            }
            case 0x15: {
                const uint8_t* entry = &dac[(x.R_BX & 0xFF) * 3];
                x.R_DH = entry[0];
                x.R_CH = entry[1];
                x.R_CL = entry[2];
                return;
            }
            case 0x17: {
                uint32_t to = x.R_ES_BASE + x.R_DX;
                for (unsigned n = 0; n < x.R_CX * 3u && x.R_BX * 3u + n < dac_size; ++n)
                    memory[(to + n) % memory_size] = dac[x.R_BX * 3u + n];
                return;
            }
            case 0x1B: sum_to_grey(x.R_BX, x.R_CX); return;
            }
            break;
        case 0x1A:
            if (x.R_AL == 0x00) {
                events.push_back("display combination");
                if (vga_present) {
                    x.R_AL = 0x1A;
                    x.R_BX = 0x0008;  // VGA with colour display, no second display
                }
                return;
            }
            break;
        }
        fail("unsupported INT 10h function AX=" + hex(x.R_AX, 4) + "h");
    }

    void int16() {
        auto& x = emu->x86;
        switch (x.R_AH) {
        case 0x00:
        case 0x10:
            if (auto key = take_key("INT 16h/00h")) x.R_AX = *key;
            return;
        case 0x01:
        case 0x11:
            if (key_visible()) {
                x.R_AX = keys.front().code;
                set_zero(false);
            } else {
                set_zero(true);
            }
            return;
        case 0x02: x.R_AL = 0; return;
        }
        fail("unsupported INT 16h function AH=" + hex(x.R_AH, 2) + "h");
    }

    void int1a() {
        auto& x = emu->x86;
        if (x.R_AH != 0x00) {
            fail("unsupported INT 1Ah function AH=" + hex(x.R_AH, 2) + "h");
            return;
        }
        catch_up_clock();
        x.R_CX = static_cast<uint16_t>(ticks >> 16);
        x.R_DX = static_cast<uint16_t>(ticks);
        x.R_AL = midnight ? 1 : 0;
        midnight = false;
        tick_reads.push_back(ticks);
        advance_clock(ticks_per_read);
        memory[bda_midnight_flag] = midnight ? 1 : 0;
    }

    void int33() {
        auto& x = emu->x86;
        if (!mouse_present) return;  // no driver: the call changes nothing
        switch (x.R_AX) {
        case 0x0000:
            x.R_AX = 0xFFFF;
            x.R_BX = 2;
            return;
        case 0x0001:
        case 0x0002: return;
        case 0x0003:
            ++mouse_calls;
            x.R_BX = mouse_position < mouse_script.size() ? mouse_script[mouse_position++] : 0;
            x.R_CX = 0;
            x.R_DX = 0;
            return;
        }
        fail("unsupported INT 33h function AX=" + hex(x.R_AX, 4) + "h");
    }

    void end_program(uint8_t code) {
        exit_code = code;
        events.push_back("exit " + std::to_string(code));
        x86emu_stop(emu);
    }

    void int21() {
        auto& x = emu->x86;
        switch (x.R_AH) {
        case 0x00: end_program(0); return;
        case 0x01:
            if (auto c = dos_read_char("INT 21h/01h")) {
                x.R_AL = *c;
                console.push_back(static_cast<char>(*c));
            }
            return;
        case 0x02:
            console.push_back(static_cast<char>(x.R_DL));
            x.R_AL = x.R_DL;
            return;
        case 0x06:
            if (x.R_DL == 0xFF) {
                if (key_visible() || pending_scan_code) {
                    x.R_AL = *dos_read_char("INT 21h/06h");
                    set_zero(false);
                } else {
                    x.R_AL = 0;
                    set_zero(true);
                }
            } else {
                console.push_back(static_cast<char>(x.R_DL));
                x.R_AL = x.R_DL;
            }
            return;
        case 0x07:
        case 0x08:
            if (auto c = dos_read_char(x.R_AH == 0x07 ? "INT 21h/07h" : "INT 21h/08h")) x.R_AL = *c;
            return;
        case 0x09: {
            uint32_t at = x.R_DS_BASE + x.R_DX;
            for (uint32_t n = 0;; ++n) {
                if (n > 0xFFFF) {
                    fail("INT 21h/09h string without '$'");
                    return;
                }
                char c = static_cast<char>(memory[(at + n) % memory_size]);
                if (c == '$') break;
                console.push_back(c);
            }
            x.R_AL = '$';
            return;
        }
        case 0x0B: x.R_AL = key_visible() || pending_scan_code ? 0xFF : 0x00; return;
        case 0x30:
            x.R_AX = 0x0005;  // DOS 5.0
            x.R_BX = 0;
            x.R_CX = 0;
            return;
        case 0x40:
            if (x.R_BX == 1 || x.R_BX == 2) {
                uint32_t at = x.R_DS_BASE + x.R_DX;
                for (unsigned n = 0; n < x.R_CX; ++n)
                    console.push_back(static_cast<char>(memory[(at + n) % memory_size]));
                x.R_AX = x.R_CX;
                set_carry(false);
                return;
            }
            break;
        case 0x48: dos_allocate(); return;
        case 0x49: dos_release(); return;
        case 0x4A: dos_resize(); return;
        case 0x4C: end_program(x.R_AL); return;
        case 0x62: x.R_BX = psp; return;
        }
        fail("unsupported INT 21h function AX=" + hex(x.R_AX, 4) + "h");
    }

    // A real INT pushes flags, CS and IP, and DOS saves nine registers on the
    // caller's stack before it switches to its own: memory just below SP is
    // overwritten as it would be on a PC (SP itself is unchanged afterwards).
    void write_interrupt_frame(uint8_t number) {
        if (!interrupt_frames) return;
        const auto& x = emu->x86;
        std::vector<uint16_t> words = {static_cast<uint16_t>(x.R_FLG), x.R_CS, x.R_IP};
        if (number == 0x21) {
            for (uint16_t r : {x.R_AX, x.R_BX, x.R_CX, x.R_DX, x.R_SI, x.R_DI, x.R_BP, x.R_DS, x.R_ES})
                words.push_back(r);
        }
        uint16_t sp = x.R_SP;
        for (uint16_t word : words) {
            sp = static_cast<uint16_t>(sp - 2);
            uint32_t at = x.R_SS_BASE + sp;
            memory[at % memory_size] = word & 0xFF;
            memory[(at + 1) % memory_size] = word >> 8;
        }
    }

    void interrupt(uint8_t number) {
        write_interrupt_frame(number);
        switch (number) {
        case 0x10: int10(); return;
        case 0x16: int16(); return;
        case 0x1A: int1a(); return;
        case 0x20: end_program(0); return;
        case 0x21: int21(); return;
        case 0x29: console.push_back(static_cast<char>(emu->x86.R_AL)); return;
        case 0x33: int33(); return;
        }
        fail("unsupported INT " + hex(number, 2) + "h");
    }

    // ---- Emulator callbacks ----
    static Impl& of(x86emu_t* emu) { return *static_cast<Impl*>(emu->_private); }

    static unsigned on_memio(x86emu_t* emu, u32 address, u32* value, unsigned type) {
        Impl& self = of(emu);
        unsigned width = type & 0xFF;
        unsigned bytes = width == X86EMU_MEMIO_16 ? 2 : width == X86EMU_MEMIO_32 ? 4 : 1;
        switch (type & ~0xFFu) {
        case X86EMU_MEMIO_R:
        case X86EMU_MEMIO_X: {
            if (address + bytes > memory_size) {
                self.fail("read past the memory at " + hex(address, 6) + "h");
                *value = 0;
                return 1;
            }
            uint32_t v = 0;
            for (unsigned i = 0; i < bytes; ++i) v |= uint32_t{self.memory[address + i]} << (8 * i);
            *value = v;
            return 0;
        }
        case X86EMU_MEMIO_W:
            if (address + bytes > memory_size) {
                self.fail("write past the memory at " + hex(address, 6) + "h");
                return 1;
            }
            for (unsigned i = 0; i < bytes; ++i) self.memory[address + i] = (*value >> (8 * i)) & 0xFF;
            return 0;
        case X86EMU_MEMIO_I: {
            uint32_t v = 0;
            for (unsigned i = 0; i < bytes; ++i)
                v |= uint32_t{self.read_port(static_cast<uint16_t>(address + i))} << (8 * i);
            *value = v;
            return 0;
        }
        case X86EMU_MEMIO_O:
            for (unsigned i = 0; i < bytes; ++i)
                self.write_port(static_cast<uint16_t>(address + i), (*value >> (8 * i)) & 0xFF);
            return 0;
        }
        self.fail("unknown memory access type " + hex(type, 4));
        return 1;
    }

    static int on_interrupt(x86emu_t* emu, u8 number, unsigned type) {
        Impl& self = of(emu);
        if ((type & 0xFF) != INTR_TYPE_SOFT) {
            self.fail("CPU fault " + std::to_string(number));
            return 1;
        }
        self.interrupt(number);
        return 1;  // handled here; the vector table is not used
    }

    // Before every instruction: arrival hooks, and the elements a REP string
    // instruction is about to move (CX, the most it can run).
    static int on_code(x86emu_t* emu) {
        Impl& self = of(emu);
        const auto& x = emu->x86;
        uint32_t at = x.R_CS_BASE + x.R_IP;
        uint8_t op = self.memory[at % memory_size];
        while (op == 0x26 || op == 0x2E || op == 0x36 || op == 0x3E) op = self.memory[++at % memory_size];
        if (op == 0xF2 || op == 0xF3) {
            uint8_t next = self.memory[(at + 1) % memory_size];
            if ((next >= 0xA4 && next <= 0xA7) || (next >= 0xAA && next <= 0xAF)) self.string_steps += x.R_CX;
        }
        if (self.hooks.empty()) return 0;
        if (self.resume_without_hooks_at == self.instructions()) {
            self.resume_without_hooks_at.reset();
            return 0;
        }
        for (std::size_t i = 0; i < self.hooks.size(); ++i) {
            const Hook& hook = self.hooks[i];
            if (hook.ip != x.R_IP || (hook.cs && *hook.cs != x.R_CS)) continue;
            if (hook.action(*self.owner) == HookAction::stop) {
                self.stopped_by_hook = true;
                self.resume_without_hooks_at = self.instructions();
                return 1;
            }
        }
        return 0;
    }
};

std::string RunResult::describe() const {
    switch (outcome) {
    case Outcome::exited: return "exited";
    case Outcome::stopped_by_hook: return "stopped by an arrival hook";
    case Outcome::instruction_limit: return "instruction limit reached: " + failure;
    case Outcome::failed: return "failed: " + failure;
    }
    return "unknown outcome";
}

Machine::Machine() : impl_(std::make_unique<Impl>()) {
    impl_->owner = this;
    impl_->emu = x86emu_new(X86EMU_PERM_RWX, X86EMU_PERM_RW);
    if (!impl_->emu) throw std::runtime_error("libx86emu could not create a CPU");
    impl_->emu->_private = impl_.get();
    x86emu_set_memio_handler(impl_->emu, &Impl::on_memio);
    x86emu_set_intr_handler(impl_->emu, &Impl::on_interrupt);
    x86emu_set_code_handler(impl_->emu, &Impl::on_code);
    // Every vector leads to an IRET in the BIOS area, for programs that look.
    auto& m = impl_->memory;
    m[impl_->linear(bios_segment, iret_offset)] = 0xCF;
    for (unsigned v = 0; v < 256; ++v) {
        m[v * 4 + 0] = iret_offset & 0xFF;
        m[v * 4 + 1] = iret_offset >> 8;
        m[v * 4 + 2] = bios_segment & 0xFF;
        m[v * 4 + 3] = bios_segment >> 8;
    }
    m[bda_video_mode] = impl_->mode;
}

Machine::~Machine() {
    if (impl_->emu) x86emu_done(impl_->emu);
}

void Machine::set_psp_segment(uint16_t segment) { impl_->psp = segment; }
void Machine::set_memory_top(uint16_t segment) { impl_->memory_top = segment; }
void Machine::set_environment(std::vector<std::string> variables, std::string program_name) {
    impl_->environment = std::move(variables);
    impl_->program_name = std::move(program_name);
}

void Machine::load_com(std::span<const uint8_t> image, std::string_view command_tail) {
    Impl& s = *impl_;
    if (image.size() > 0x10000 - 0x100 - 2) throw std::invalid_argument("COM image too large");
    if (command_tail.size() > 126) throw std::invalid_argument("command tail longer than 126");
    if (s.memory_top <= s.psp + 0x1000) throw std::invalid_argument("memory top leaves no 64 KB");

    // Environment block below the PSP: variables, an empty one, count 1, own name.
    uint16_t env = s.psp - environment_paragraphs;
    uint32_t at = s.linear(env, 0);
    std::fill_n(s.memory.begin() + at, environment_paragraphs * 16, 0);
    for (const std::string& variable : s.environment) {
        std::copy(variable.begin(), variable.end(), s.memory.begin() + at);
        at += static_cast<uint32_t>(variable.size()) + 1;
    }
    at += 1;
    s.memory[at++] = 1;
    s.memory[at++] = 0;
    std::copy(s.program_name.begin(), s.program_name.end(), s.memory.begin() + at);
    s.blocks = {{env, environment_paragraphs}, {s.psp, static_cast<uint16_t>(s.memory_top - s.psp)}};

    // The PSP.
    uint32_t psp = s.linear(s.psp, 0);
    std::fill_n(s.memory.begin() + psp, 0x100, 0);
    auto put_word = [&](uint32_t where, uint16_t value) {
        s.memory[where] = value & 0xFF;
        s.memory[where + 1] = value >> 8;
    };
    s.memory[psp + 0x00] = 0xCD;  // INT 20h
    s.memory[psp + 0x01] = 0x20;
    put_word(psp + 0x02, s.memory_top);
    put_word(psp + 0x16, s.psp);  // parent: itself, like the first shell
    const uint8_t handles[5] = {1, 1, 1, 0, 2};
    std::copy(std::begin(handles), std::end(handles), s.memory.begin() + psp + 0x18);
    std::fill_n(s.memory.begin() + psp + 0x1D, 15, 0xFF);
    put_word(psp + 0x2C, env);
    put_word(psp + 0x32, 20);
    put_word(psp + 0x34, 0x18);
    put_word(psp + 0x36, s.psp);
    s.memory[psp + 0x50] = 0xCD;  // INT 21h, RETF
    s.memory[psp + 0x51] = 0x21;
    s.memory[psp + 0x52] = 0xCB;
    std::fill_n(s.memory.begin() + psp + 0x5D, 11, ' ');
    std::fill_n(s.memory.begin() + psp + 0x6D, 11, ' ');
    s.memory[psp + 0x80] = static_cast<uint8_t>(command_tail.size());
    std::copy(command_tail.begin(), command_tail.end(), s.memory.begin() + psp + 0x81);
    s.memory[psp + 0x81 + command_tail.size()] = '\r';

    // The program and the rest of its segment.
    std::fill_n(s.memory.begin() + psp + 0x100, 0x10000 - 0x100, 0);
    std::copy(image.begin(), image.end(), s.memory.begin() + psp + 0x100);

    // Registers as DOS leaves them for a .COM program, a zero word on the stack.
    x86emu_t* emu = s.emu;
    x86emu_reset(emu);
    for (int index : {R_CS_INDEX, R_DS_INDEX, R_ES_INDEX, R_SS_INDEX}) s.set_segment(index, s.psp);
    auto& x = emu->x86;
    x.R_EIP = 0x100;
    x.R_EAX = 0;
    x.R_EBX = 0;
    x.R_ECX = 0x00FF;
    x.R_EDX = s.psp;
    x.R_ESI = 0x100;
    x.R_EDI = 0xFFFE;
    x.R_EBP = 0x091C;
    x.R_ESP = 0xFFFE;
    x.R_EFLG = 0x0202;
    put_word(psp + 0xFFFE, 0);
    x.R_TSC = 0;
    s.clock_mark = 0;
    s.exit_code.reset();
    s.failure.clear();
    s.resume_without_hooks_at.reset();
}

void Machine::set_vga_present(bool present) { impl_->vga_present = present; }
void Machine::refuse_memory_requests(bool refuse) { impl_->refuse_memory = refuse; }
void Machine::limit_memory_requests(int granted) { impl_->memory_grants_left = granted; }
void Machine::set_mouse_driver_present(bool present) { impl_->mouse_present = present; }
void Machine::set_interrupt_frames(bool write) { impl_->interrupt_frames = write; }

void Machine::push_key(uint16_t key, uint64_t not_before_instruction) {
    impl_->keys.push_back({key, not_before_instruction});
}
void Machine::push_keys(std::string_view text) {
    for (char c : text) push_key(static_cast<uint8_t>(c));
}
std::size_t Machine::keys_left() const { return impl_->keys.size(); }

void Machine::script_mouse_buttons(std::vector<uint16_t> states) {
    impl_->mouse_script = std::move(states);
    impl_->mouse_position = 0;
}
int Machine::mouse_status_calls() const { return impl_->mouse_calls; }

void Machine::set_tick_count(uint32_t ticks) {
    impl_->ticks = ticks % ticks_per_day;
    impl_->store_clock();
}
void Machine::set_ticks_per_read(uint32_t ticks) { impl_->ticks_per_read = ticks; }
void Machine::set_instructions_per_tick(uint64_t instructions) {
    impl_->instructions_per_tick = instructions;
    impl_->clock_mark = impl_->emu->x86.R_TSC;
}
uint32_t Machine::tick_count() const { return impl_->ticks; }
const std::vector<uint32_t>& Machine::tick_reads() const { return impl_->tick_reads; }

void Machine::set_video_mode(uint8_t mode) {
    impl_->mode = mode;
    impl_->memory[bda_video_mode] = mode;
}

void Machine::set_instruction_limit(uint64_t instructions) { impl_->instruction_limit = instructions; }
void Machine::add_arrival_hook(std::optional<uint16_t> cs, uint16_t ip, ArrivalHook hook) {
    impl_->hooks.push_back({cs, ip, std::move(hook)});
}

RunResult Machine::run() {
    Impl& s = *impl_;
    if (s.exit_code) return {Outcome::exited, {}};
    s.stopped_by_hook = false;
    s.emu->max_instr = s.instruction_limit;
    unsigned why = x86emu_run(s.emu, X86EMU_RUN_MAX_INSTR);
    if (s.exit_code) return {Outcome::exited, {}};
    if (!s.failure.empty()) return {Outcome::failed, s.failure};
    if (s.stopped_by_hook) return {Outcome::stopped_by_hook, {}};
    std::string where = " at " + hex(s.emu->x86.R_CS, 4) + ":" + hex(s.emu->x86.R_IP, 4);
    if (why & X86EMU_RUN_MAX_INSTR)
        return {Outcome::instruction_limit,
                "the program ran " + std::to_string(s.instructions()) + " instructions" + where};
    return {Outcome::failed, "the CPU stopped (HLT or bad code)" + where};
}

std::optional<uint8_t> Machine::exit_code() const { return impl_->exit_code; }
const std::string& Machine::console() const { return impl_->console; }
uint64_t Machine::instructions() const { return impl_->instructions(); }
uint64_t Machine::string_steps() const { return impl_->string_steps; }

std::span<const uint8_t> Machine::video_memory() const {
    return {impl_->memory.data() + impl_->linear(video_segment, 0), video_memory_size};
}
std::span<const uint8_t> Machine::dac() const { return impl_->dac; }
std::span<uint8_t> Machine::dac_mutable() { return impl_->dac; }
std::optional<uint8_t> Machine::border_colour() const { return impl_->border; }
uint8_t Machine::video_mode() const { return impl_->mode; }
const std::vector<uint8_t>& Machine::mode_history() const { return impl_->mode_history; }
const std::vector<std::string>& Machine::events() const { return impl_->events; }

Registers Machine::registers() const {
    const auto& x = impl_->emu->x86;
    Registers r;
    r.ax = x.R_AX;
    r.bx = x.R_BX;
    r.cx = x.R_CX;
    r.dx = x.R_DX;
    r.si = x.R_SI;
    r.di = x.R_DI;
    r.bp = x.R_BP;
    r.sp = x.R_SP;
    r.cs = x.R_CS;
    r.ds = x.R_DS;
    r.es = x.R_ES;
    r.ss = x.R_SS;
    r.ip = x.R_IP;
    r.flags = static_cast<uint16_t>(x.R_FLG);
    return r;
}

void Machine::set_registers(const Registers& r) {
    Impl& s = *impl_;
    auto& x = s.emu->x86;
    x.R_AX = r.ax;
    x.R_BX = r.bx;
    x.R_CX = r.cx;
    x.R_DX = r.dx;
    x.R_SI = r.si;
    x.R_DI = r.di;
    x.R_BP = r.bp;
    x.R_SP = r.sp;
    x.R_IP = r.ip;
    x.R_FLG = r.flags;
    s.set_segment(R_CS_INDEX, r.cs);
    s.set_segment(R_DS_INDEX, r.ds);
    s.set_segment(R_ES_INDEX, r.es);
    s.set_segment(R_SS_INDEX, r.ss);
}

uint16_t Machine::psp_segment() const { return impl_->psp; }

uint8_t Machine::read_byte(uint16_t segment, uint16_t offset) const {
    return impl_->memory[impl_->linear(segment, offset)];
}
uint16_t Machine::read_word(uint16_t segment, uint16_t offset) const {
    return static_cast<uint16_t>(read_byte(segment, offset) | read_byte(segment, static_cast<uint16_t>(offset + 1))
                                                                  << 8);
}
std::vector<uint8_t> Machine::read_bytes(uint16_t segment, uint16_t offset, std::size_t count) const {
    std::vector<uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = read_byte(segment, static_cast<uint16_t>(offset + i));
    return bytes;
}
void Machine::write_byte(uint16_t segment, uint16_t offset, uint8_t value) {
    impl_->memory[impl_->linear(segment, offset)] = value;
}
void Machine::write_bytes(uint16_t segment, uint16_t offset, std::span<const uint8_t> bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) write_byte(segment, static_cast<uint16_t>(offset + i), bytes[i]);
}
std::span<uint8_t> Machine::linear_memory() { return impl_->memory; }

std::vector<Machine::Block> Machine::memory_blocks() const { return impl_->blocks; }

}  // namespace test_machine
