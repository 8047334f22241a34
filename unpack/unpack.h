// The back-converter's core: finds a MOXLAR picture program in the bytes of
// a file (the .COM itself, or an MLT text whole, cut at its clip line or
// inside a longer text such as a saved e-mail), checks that it is one the
// converter made, and rebuilds the screen its viewer stub shows. All of it
// works in memory and never trusts a length or a field it has not checked;
// every malformed input ends in a Problem, never in a crash.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace unpack {

// What is wrong with an input.
enum class Fault : uint8_t {
    foreign,    // neither a picture program nor an MLT text of ours
    truncated,  // ours, but it ends early
    altered,    // ours, but it holds something the converter never writes
};

struct Problem {
    Fault fault = Fault::foreign;
    std::string message;  // our words, without the file's name
};

// A value, or the problem that stopped it.
template <class T>
class ValueOrProblem {
public:
    ValueOrProblem(T value) : value_(std::move(value)) {}
    ValueOrProblem(Problem problem) : problem_(std::move(problem)) {}
    bool ok() const { return value_.has_value(); }
    T& value() { return *value_; }
    const T& value() const { return *value_; }
    const Problem& problem() const { return problem_; }

private:
    std::optional<T> value_;
    Problem problem_;
};

// Inputs larger than this hold no picture program we could have made, not
// even inside a long saved e-mail.
inline constexpr std::size_t max_input_size = 64u << 20;

// --- Finding the picture program ---------------------------------------------

enum class Form : uint8_t {
    program,   // the file is the .COM picture program
    mlt_text,  // the program came out of an MLT text
};

struct Found {
    Form form = Form::program;
    std::vector<uint8_t> program;  // the picture program's bytes
    std::size_t mlt_line = 0;      // MLT text: line where its bootstrap block starts (from 1)
};

// A picture program when the bytes start with the viewer stub; otherwise
// the first MLT program in the text: its bootstrap block (lines may end in
// CR LF, LF or CR and carry trailing blanks), then the encoded text up to
// "~", decoded to as many bytes as the block's size field names. A copy
// whose program fails check_program or decode_stream is passed over like
// one whose text is damaged; with no intact copy, the first copy's fault is
// returned. A .COM is not checked yet: see check_program.
ValueOrProblem<Found> find_program(std::span<const uint8_t> bytes);

// --- Checking it ----------------------------------------------------------------

// What the viewer stub's fields and the raw picture header say.
struct ProgramFacts {
    uint16_t picture_offset = 0;             // first picture byte in video memory
    uint16_t picture_length = 0;             // bytes the stream expands to
    uint16_t top_rows = 0, bottom_rows = 0;  // rows the crops left out
    bool mono = false;                       // the viewer sums the palette to grey
    bool no_border = false;                  // the viewer leaves the border colour alone
    uint8_t border_index = 0;                // raw header byte 7
    // The keys the viewer waits for: the password's characters, then CR.
    // Empty when the program has no password.
    std::vector<uint8_t> password_keys;
    std::string name;  // the name field without its blanks
};

// Checks that the program is one of ours: the viewer stub byte for byte
// outside its fields, fields the converter can write, the raw picture
// header's mark, a palette of 6-bit values, and a size within the limit.
// The stream itself is checked by decode_stream.
ValueOrProblem<ProgramFacts> check_program(std::span<const uint8_t> program);

// --- The picture ------------------------------------------------------------------

// Expands a compressed picture stream by the viewer's decoding rule. It must
// start with a clear code, name no code before it is defined, end with the
// end code after exactly `picture_length` pixels, and stop there: zero bits
// in the rest of its last byte and no byte after it.
ValueOrProblem<std::vector<uint8_t>> decode_stream(std::span<const uint8_t> stream, uint16_t picture_length);

inline constexpr unsigned screen_width = 320;
inline constexpr unsigned screen_height = 200;
inline constexpr std::size_t screen_pixels = screen_width * screen_height;
inline constexpr std::size_t dac_size = 768;

// What the viewer leaves on a VGA in mode 13h after a fresh mode set.
struct Screen {
    std::array<uint8_t, screen_pixels> pixels{};  // video memory: palette indices
    std::array<uint8_t, dac_size> dac{};          // DAC registers: R, G, B, 0-63
    uint8_t border = 0;                           // overscan register
};

// The picture rows at the picture offset (the cropped rows keep index 0 of
// the mode set), the palette as loaded, summed to grey when the mono flag
// is set, and the border colour unless the no-border flag is set (the mode
// set leaves 0 there).
Screen make_screen(std::span<const uint8_t> program, const ProgramFacts& facts, std::span<const uint8_t> pixels);

// An 8-bit palette (256 x R, G, B) from the screen's 6-bit DAC, as a VGA
// shows it (formats/vga_dac.h, as the converter's preview does).
std::vector<uint8_t> palette_8bit(const Screen& screen);

// find_program, check_program and decode_stream in one: the screen of the
// first picture program in these bytes. For the fuzzer and the tests; the
// tool asks for the password between the check and the decoding.
struct Unpacked {
    Found found;
    ProgramFacts facts;
    Screen screen;
};
ValueOrProblem<Unpacked> unpack_screen(std::span<const uint8_t> bytes);

}  // namespace unpack
