// Runs DOS programs on DOSBox, headless, and returns what they left on the
// VGA screen, for end-to-end tests on a real DOS.
//
// A session writes the given files into a fresh temporary folder, mounts it
// as drive C: and runs the steps' command lines in order. After each command
// line a test-only program (VGADUMP.COM, tests/dosbox/vgadump.asm) saves the
// video mode, the overscan colour, the 768-byte DAC and the 64,000 bytes of
// video memory at A000:0000; the session returns one ScreenDump per step.
// DOSBox runs with no sound and no window, its own configuration and HOME in
// the temporary folder, and is killed when it runs past the time limit.
//
// Typical use:
//   auto result = dosbox::run_session({{"PIC.COM", bytes}, {"KEYS.TXT", keys}},
//                                     {{"PIC.COM -v -t1 < KEYS.TXT"}});
//   ASSERT_TRUE(result.completed) << result.failure;
//   EXPECT_EQ(result.dumps[0].video_mode, 0x13);
//
// Link the target moxlar_dosbox.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace dosbox {

// A file put on drive C: before the session starts. The name is a DOS 8.3
// name (letters, digits and _-~!#$&'()@^`{}), written in upper case; DOS
// device names (CON, NUL, ...) and the runner's own names (VGADUMP.COM,
// DUMPnnn.BIN, OUTnnn.TXT) are refused.
struct DosFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// One command line run by the DOSBox shell, followed by a screen dump.
struct Step {
    // As typed at the C:\> prompt, e.g. "PIC.COM -v -t1" or
    // "PIC.COM -v -t1 < KEYS.TXT" (keys for DOS key input from a file).
    std::string command;
    // Sends the program's standard output to a file and returns it as
    // ScreenDump::console (the runner appends "> file" to the command line).
    // Leave it on: text written to the screen in graphics mode would land in
    // video memory.
    bool capture_console = true;
    // Sets text mode 03h after the dump, so the next step starts on a fresh
    // text screen. Turn it off to hand the screen on as it is (for example a
    // picture program run with -v, then another on the same screen).
    bool text_mode_after = true;
};

inline constexpr std::size_t dac_size = 768;      // 256 x red, green, blue
inline constexpr std::size_t video_size = 64000;  // 320 x 200, mode 13h

// What the screen held after one step.
struct ScreenDump {
    std::uint8_t video_mode = 0;               // int 10h/0Fh AL (13h: 320x200x256, 03h: text)
    std::uint8_t border_colour = 0;            // overscan register
    std::uint8_t exit_code = 0;                // DOS return code of the last program that ended
                                               // (the step's program; a shell built-in keeps
                                               // the previous one)
    std::array<std::uint8_t, dac_size> dac{};  // values 0..63
    std::vector<std::uint8_t> video;           // video_size bytes from A000:0000
    std::string console;                       // standard output, when captured
};

struct SessionOptions {
    // Wall-clock limit for the whole DOSBox run; DOSBox is killed past it.
    std::chrono::milliseconds time_limit{60000};
    // Emulated instructions per millisecond (DOSBox "cycles=fixed").
    std::uint32_t cycles = 100000;
};

struct SessionResult {
    bool completed = false;         // DOSBox ended by itself and every dump was read
    std::string failure;            // why not, in a sentence, with DOSBox's log tail
    std::vector<ScreenDump> dumps;  // one per step, for the steps that were dumped
    double seconds = 0;             // wall-clock time of the DOSBox run
};

// True when a DOSBox program can be found: $MOXLAR_DOSBOX if set, otherwise
// "dosbox" on PATH.
bool dosbox_available();

// Runs the steps in one DOSBox session. Never throws for DOSBox's faults:
// they come back as completed == false with a failure text. Bad arguments
// (names not 8.3, a name the runner uses itself, no steps) also come back
// as a failure without starting DOSBox.
// Set MOXLAR_DOSBOX_KEEP=1 in the environment to keep the temporary folder
// (its path is then named in failure and in the test log).
SessionResult run_session(const std::vector<DosFile>& files, const std::vector<Step>& steps,
                          const SessionOptions& options = {});

// The bytes of VGADUMP.COM, for tests that want to run it elsewhere.
std::vector<std::uint8_t> vgadump_program();

}  // namespace dosbox
