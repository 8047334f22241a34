// The viewer stub, run inside picture programs on the real-mode test machine:
// exact pixels and palette, password, options, failures and the waits.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <string>

#include "tests/machine/machine.h"
#include "tests/viewer/picture_program.h"
#include "viewer/stub_image.h"
#include "viewer/stub_layout.h"

namespace {

using test_machine::Machine;
using test_machine::Outcome;
using test_machine::RunResult;
using viewer_test::Program;
using viewer_test::ProgramSpec;

// A mode 13h screen is 320 × 200 bytes, one palette index each. 13h and 03h are the BIOS mode
// numbers the machine records.
constexpr std::size_t screen_pixels = 64000;
constexpr uint16_t row_bytes = 320;
constexpr uint8_t mode_graphics = 0x13;
constexpr uint8_t mode_text = 0x03;

// Labels of the assembled stub, from the NASM listing the build keeps.
const std::map<std::string, std::size_t>& stub_labels() {
    // The listing is parsed once, on first use. A label on a line with an offset takes that
    // offset. A label alone on its line waits and takes the offset of the next line that shows
    // one. Lines with neither are skipped without touching the waiting labels. Offsets count from
    // the start of the stub.
    static const std::map<std::string, std::size_t> labels = [] {
        std::map<std::string, std::size_t> found;
        std::ifstream listing(MOXLAR_STUB_LISTING);
        std::regex label_line(R"(^\s*\d+\s+([0-9A-F]{8})\s+\S+\s+([A-Za-z_][A-Za-z0-9_]*):)");
        std::regex bare_label(R"(^\s*\d+\s+([A-Za-z_][A-Za-z0-9_]*):\s*(;.*)?$)");
        std::string line;
        std::smatch match;
        std::size_t last_offset = 0;
        std::vector<std::string> waiting;  // labels on a line of their own take the next offset
        std::regex any_offset(R"(^\s*\d+\s+([0-9A-F]{8})\s)");
        while (std::getline(listing, line)) {
            // This pattern is tried first because any_offset would also match a label line and
            // lose the label's name.
            if (std::regex_search(line, match, label_line)) {
                last_offset = std::stoul(match[1].str(), nullptr, 16);
                found[match[2].str()] = last_offset;
            } else if (std::regex_search(line, match, bare_label)) {
                waiting.push_back(match[1].str());
                // continue skips the flush below, so the bare label keeps waiting.
                continue;
            } else if (std::regex_search(line, match, any_offset)) {
                last_offset = std::stoul(match[1].str(), nullptr, 16);
            } else {
                continue;
            }
            // Example: a bare label followed by an instruction line at offset 00000010 gets 10h.
            for (const auto& name : waiting) found[name] = last_offset;
            waiting.clear();
        }
        return found;
    }();
    return labels;
}

uint16_t stub_address(const std::string& label) {
    auto it = stub_labels().find(label);
    if (it == stub_labels().end()) throw std::runtime_error("no label " + label + " in the listing");
    // Adding load_offset turns a listing offset into the address the code runs at, which is where
    // the hooks below are placed.
    return static_cast<uint16_t>(it->second + viewer::load_offset);
}

// Sixty copies of byte CDh, the line drawn above and below the usage text.
std::string bar() { return std::string(60, '\xCD'); }

// The stub's exact console output for usage, with CR LF line ends and two tab-indented option
// lines. Tests compare it whole.
std::string usage_screen() {
    return "\r\n" + bar() + "\r\n" +
           " MOXLAR picture program\r\n"
           " Made with the MOXLAR picture converter\r\n"
           "\r\n"
           " Usage: FILENAME [-options]\r\n"
           "Option: -tnn Display nn/10th seconds\r\n"
           "\t-m   Mono\r\n"
           "\t-v   Keep graphic video mode\r\n"
           "\r\n"
           " The MOXLAR project\r\n"
           " Web: https://moxlar.example.org\r\n"
           " E-mail: moxlar@example.org\r\n"
           "\r\n"
           " Latest version: https://moxlar.example.org\r\n"
           " or by e-mail from moxlar@example.org\r\n" +
           bar() + "\r\n";
}

// The base case is a full-screen pattern, palette seed 7 and border index 9, which differs from
// the 0 a mode set leaves, so a border write shows.
ProgramSpec plain_spec() {
    ProgramSpec parts;
    parts.pixels = viewer_test::pattern_pixels(screen_pixels);
    parts.palette = viewer_test::random_palette(7);
    parts.border_index = 9;
    return parts;
}

std::vector<uint8_t> screen(const Machine& machine) {
    auto memory = machine.video_memory();
    // Only the 64,000 visible bytes are compared, not the rest of the video window.
    return {memory.begin(), memory.begin() + screen_pixels};
}

// The screen a fresh mode set and the copy leave: zeros around the picture.
std::vector<uint8_t> expected_screen(const ProgramSpec& parts, uint8_t around = 0) {
    // picture_offset plus the pixel count must not exceed 64,000. Example: offset 3,200 with
    // 59,200 pixels fills bytes 3,200-62,399 and leaves 1,600 bytes at around.
    std::vector<uint8_t> expected(screen_pixels, around);
    std::copy(parts.pixels.begin(), parts.pixels.end(), expected.begin() + parts.picture_offset);
    return expected;
}

std::vector<uint8_t> grey_palette(const std::vector<uint8_t>& palette) {
    std::vector<uint8_t> grey(palette.size());
    // Each R, G, B triple becomes three copies of its grey level, so the DAC can be compared
    // whole.
    for (std::size_t i = 0; i < palette.size(); i += 3) {
        uint8_t level = viewer_test::grey_level(palette[i], palette[i + 1], palette[i + 2]);
        grey[i] = grey[i + 1] = grey[i + 2] = level;
    }
    return grey;
}

// Index of the first difference, for short failure messages.
std::string first_difference(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
    if (got.size() != want.size()) return "sizes differ";
    // mismatch cannot run past want because the sizes were found equal.
    auto [a, b] = std::mismatch(got.begin(), got.end(), want.begin());
    if (a == got.end()) return "";
    return "first difference at " + std::to_string(a - got.begin()) + ": got " + std::to_string(*a) + ", want " +
           std::to_string(*b);
}

std::vector<uint8_t> dac(const Machine& machine) { return {machine.dac().begin(), machine.dac().end()}; }

// Runs a program to its end; every path must end with exit code 0.
void run_to_end(Machine& machine, const Program& program, std::string_view tail) {
    // tail goes to load_com unchanged. Most cases start it with a space and one case omits it.
    machine.load_com(program.bytes, tail);
    RunResult result = machine.run();
    // A fatal failure here ends only this helper, and the calling test still runs its later
    // checks.
    ASSERT_EQ(result.outcome, Outcome::exited) << result.describe();
    ASSERT_EQ(machine.exit_code(), 0);
}

void expect_picture_shown(const Machine& machine, const ProgramSpec& parts, bool grey) {
    // Zeros around the picture assume that a fresh mode set cleared video memory.
    EXPECT_EQ(first_difference(screen(machine), expected_screen(parts)), "");
    EXPECT_EQ(dac(machine), grey ? grey_palette(parts.palette) : parts.palette);
}

// ---------------------------------------------------------------------------

TEST(ViewerLayout, ListingPlacesEveryFieldWhereTheConverterWritesIt) {
    // Each label in the listing must sit at the layout constant that build_program writes through,
    // so a field moved in the assembly fails here rather than in a picture test.
    const std::pair<const char*, std::size_t> fields[] = {
        {"password", viewer::password_field},
        {"reserved", viewer::reserved_field},
        {"picture_offset", viewer::picture_offset_field},
        {"picture_length", viewer::picture_length_field},
        {"mono_flag", viewer::mono_flag_field},
        {"no_border_flag", viewer::no_border_flag_field},
        {"name_field", viewer::name_field},
        {"video_segment", viewer::video_segment_field},
        {"picture_block", viewer::picture_block_field},
        {"keep_mode", viewer::keep_mode_field},
        {"display_time", viewer::display_time_field},
    };
    for (const auto& [label, offset] : fields) {
        ASSERT_TRUE(stub_labels().count(label)) << label;
        EXPECT_EQ(stub_labels().at(label), offset) << label;
    }
}

TEST(ViewerLayout, TemplateHoldsTheStoredValues) {
    auto stub = viewer::stub_bytes();
    ASSERT_EQ(stub.size(), viewer::stub_size);
    // Little-endian 16-bit read.
    auto word = [&](std::size_t at) { return stub[at] | stub[at + 1] << 8; };
    EXPECT_EQ(stub[viewer::password_field], 0);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(stub[viewer::reserved_field + i], 0);
    EXPECT_EQ(word(viewer::picture_offset_field), 0);
    // Untouched, the template already describes a full-screen picture at offset 0.
    EXPECT_EQ(word(viewer::picture_length_field), viewer::full_picture_length);
    EXPECT_EQ(stub[viewer::mono_flag_field], 0);
    EXPECT_EQ(stub[viewer::no_border_flag_field], 0);
    for (std::size_t i = 0; i < viewer::name_field_size; ++i) EXPECT_EQ(stub[viewer::name_field + i], ' ');
    EXPECT_EQ(word(viewer::video_segment_field), 0xA000);
    EXPECT_EQ(stub[viewer::keep_mode_field], 0);
    EXPECT_EQ(word(viewer::display_time_field), 0);
}

TEST(ViewerEncoder, MatchesTheWorkedExamples) {
    // Four sevens encode as 256, 7, 258, 7, 257 at 9 bits each: 45 bits in 6 bytes, where 258
    // stands for 7 7.
    const uint8_t sevens[] = {7, 7, 7, 7};
    EXPECT_EQ(viewer_test::encode(sevens).bytes, (std::vector<uint8_t>{0x00, 0x0F, 0x08, 0x3C, 0x10, 0x10}));
    // The codes are 256, 65, 66, 258, 260, 257, where 258 is 65 66 and 260 is 258 followed by 65:
    // 54 bits in 7 bytes.
    const uint8_t pairs[] = {65, 66, 65, 66, 65, 66, 65};
    EXPECT_EQ(viewer_test::encode(pairs).bytes, (std::vector<uint8_t>{0x00, 0x83, 0x08, 0x11, 0x48, 0x30, 0x20}));
    // One value over the whole screen builds ever longer strings of itself, so few codes are
    // needed, and the exact size depends on where the codes widen.
    std::vector<uint8_t> flat(screen_pixels, 3);
    EXPECT_EQ(viewer_test::encode(flat).bytes.size(), 418u);
}

TEST(ViewerPicture, PlainPictureShowsExactPixelsPaletteAndBorder) {
    ProgramSpec parts = plain_spec();
    Program program = viewer_test::build_program(parts);
    Machine machine;
    // The key ends the untimed display, and keys_left() == 0 below shows it was read.
    machine.push_key('x');
    run_to_end(machine, program, "");
    expect_picture_shown(machine, parts, false);
    EXPECT_EQ(machine.border_colour(), 9);
    EXPECT_EQ(machine.mode_history(), (std::vector<uint8_t>{mode_graphics, mode_text}));
    EXPECT_EQ(machine.console(), "");
    EXPECT_EQ(machine.keys_left(), 0u);
    // Mode, then the palette from the start of a retrace, then the border.
    const auto& events = machine.events();
    auto at = [&](const std::string& name) { return std::find(events.begin(), events.end(), name); };
    // A missing event makes find return end, which would make the order checks meaningless, so the
    // retrace must be present.
    ASSERT_NE(at("retrace"), events.end());
    EXPECT_LT(at("mode 13h"), at("retrace"));
    EXPECT_LT(at("retrace"), at("dac 0"));
    EXPECT_LT(at("dac 0"), at("border 9"));
}

TEST(ViewerPicture, NoiseFillsTheTableAndStillDecodesExactly) {
    // Full-screen noise would not fit in a program: 120 rows of it, cropped.
    ProgramSpec parts = plain_spec();
    // Rows 40-159 are 38,400 noise pixels at offset 12,800, which leaves 40 rows of zeros above
    // and 40 below.
    parts.picture_offset = 40 * row_bytes;
    parts.pixels = viewer_test::noise_pixels(120 * row_bytes, 11);
    Program program = viewer_test::build_program(parts);
    ASSERT_LE(program.bytes.size(), viewer::max_program_size);
    // Noise hardly repeats, so each code covers one or two pixels and the 3,838 free codes run out
    // again and again.
    ASSERT_GE(program.stream.clear_codes, 5);  // the table filled up again and again
    Machine machine;
    machine.push_key('x');
    run_to_end(machine, program, "");
    expect_picture_shown(machine, parts, false);
}

TEST(ViewerPicture, CroppedRowsStayColourZeroAfterAFreshModeSet) {
    ProgramSpec parts = plain_spec();
    parts.picture_offset = 10 * row_bytes;                // 10 rows off the top
    parts.pixels.resize(screen_pixels - 15 * row_bytes);  // and 5 off the bottom
    ASSERT_EQ(parts.pixels.size(), 59200u);
    Program program = viewer_test::build_program(parts);
    Machine machine;
    auto memory = machine.linear_memory();
    // The 0xEE fill means the zeros expected around the picture can only come from the mode set.
    std::fill_n(memory.begin() + 0xA0000, screen_pixels, 0xEE);  // whatever text mode left
    machine.push_key('x');
    run_to_end(machine, program, "");
    expect_picture_shown(machine, parts, false);
}

TEST(ViewerPicture, ModeAlreadySetIsNotResetAndTheOldScreenStaysAroundThePicture) {
    ProgramSpec parts = plain_spec();
    parts.picture_offset = 20 * row_bytes;
    parts.pixels.resize(screen_pixels - 40 * row_bytes);
    Program program = viewer_test::build_program(parts);
    Machine machine;
    // Already in mode 13h with -v, the stub neither sets a mode nor returns to text, so the 0xEE
    // rows above and below the picture stay.
    machine.set_video_mode(mode_graphics);
    auto memory = machine.linear_memory();
    std::fill_n(memory.begin() + 0xA0000, screen_pixels, 0xEE);  // an earlier picture
    machine.push_key('x');
    run_to_end(machine, program, " -v");
    EXPECT_TRUE(machine.mode_history().empty());
    EXPECT_EQ(first_difference(screen(machine), expected_screen(parts, 0xEE)), "");
}

TEST(ViewerPicture, MonoFlagAndOptionMSwitchBetweenGreyAndColour) {
    // Each -m lowers the stored flag by one and a non-zero flag means grey, so 1 - 1 gives colour
    // and 0 - 1 gives grey.
    struct Case {
        uint8_t mono_flag;
        const char* tail;
        bool grey;
    } cases[] = {{0, "", false}, {1, "", true}, {1, " -m", false}, {0, " -m", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mono_flag) + c.tail);
        ProgramSpec parts = plain_spec();
        parts.mono_flag = c.mono_flag;
        Program program = viewer_test::build_program(parts);
        Machine machine;
        machine.push_key('x');
        run_to_end(machine, program, c.tail);
        expect_picture_shown(machine, parts, c.grey);
        // Grey must come from exactly one summing event over all 256 entries, and colour from
        // none.
        bool summed = std::count(machine.events().begin(), machine.events().end(), "grey 0 256") == 1;
        EXPECT_EQ(summed, c.grey);
    }
}

TEST(ViewerPicture, NoBorderFlagLeavesTheOverscanAlone) {
    ProgramSpec parts = plain_spec();
    parts.no_border_flag = 1;
    Program program = viewer_test::build_program(parts);
    Machine machine;
    machine.push_key('x');
    run_to_end(machine, program, "");
    expect_picture_shown(machine, parts, false);
    // No value at all means the overscan register was never written.
    EXPECT_FALSE(machine.border_colour().has_value());
}

// The largest programs reach to about 30 bytes below the end of the
// segment, where the stack of a careless viewer would be. A stream's size
// follows from its number of codes alone, and near the limit every code is
// 12 bits: sizes step by 1 and 2 bytes and 63,058 is one they skip, so the
// largest conforming program has 65,249 bytes (last byte at FFE0h). The
// same program padded with one byte reaches the 65,250-byte limit (FFE1h).
TEST(ViewerPicture, LargestProgramDecodesToTheLastPixel) {
    // The target is max_program_size minus program_head_size and one byte, so a stream of exactly
    // this size gives a 65,249-byte program.
    const std::size_t target = viewer::max_program_size - viewer::program_head_size - 1;  // 63,057
    ProgramSpec parts = plain_spec();
    // Noise first, then flat bands: find the noisy length whose stream hits
    // the target exactly; another noise seed when the sizes step over it.
    bool found = false;
    for (uint32_t seed = 1; seed < 20 && !found; ++seed) {
        std::vector<uint8_t> noise = viewer_test::noise_pixels(screen_pixels, seed);
        auto picture_with = [&](std::size_t noisy) {
            std::vector<uint8_t> pixels(screen_pixels);
            // The first noisy pixels come from the noise. The rest are bands that change value
            // every two rows (640 pixels) and add little to the stream.
            for (std::size_t i = 0; i < screen_pixels; ++i) pixels[i] = i < noisy ? noise[i] : uint8_t(i / 640);
            return pixels;
        };
        auto stream_size = [&](std::size_t noisy) { return viewer_test::encode(picture_with(noisy)).bytes.size(); };
        std::size_t low = 0, high = screen_pixels;
        // This binary search finds the largest noisy length whose stream still fits the target,
        // taking the size to grow with the noise. low = 0 is a picture of bands only.
        while (high - low > 1) {
            std::size_t middle = (low + high) / 2;
            (stream_size(middle) <= target ? low : high) = middle;
        }
        // Sizes step by one or two bytes, so the exact target may lie a little below low. Up to
        // eight lengths are tried before the next seed.
        for (std::size_t noisy = low; noisy + 8 > low && !found; --noisy) {
            if (stream_size(noisy) == target) {
                parts.pixels = picture_with(noisy);
                found = true;
            }
        }
    }
    ASSERT_TRUE(found) << "no picture with a stream of exactly " << target << " bytes";
    Program program = viewer_test::build_program(parts);
    // build_program puts program_head_size bytes in front of the stream, which lands one byte
    // under the limit.
    ASSERT_EQ(program.bytes.size(), viewer::max_program_size - 1);
    for (bool padded : {false, true}) {
        SCOPED_TRACE(padded ? "padded to 65,250 bytes" : "65,249 bytes");
        // The extra byte lies after the end code and must not change the picture.
        if (padded) program.bytes.push_back(0);
        Machine machine;
        machine.push_key('x');
        run_to_end(machine, program, "");
        expect_picture_shown(machine, parts, false);
    }
}

// A program cut short (a damaged transfer) has no end code: the decoder
// stops where the stream would run past the end of the segment instead of
// reading on through the wrapped memory.
TEST(ViewerPicture, StreamWithoutEndCodeStopsAtTheSegmentEnd) {
    ProgramSpec parts = plain_spec();
    Program program = viewer_test::build_program(parts);
    // Cutting half the stream's length from the end removes the end code and about half of the
    // codes.
    program.bytes.resize(program.bytes.size() - program.stream.bytes.size() / 2);
    Machine machine;
    machine.push_key('x');
    bool stopped_at_end = false;
    // The hook only records that the overrun branch ran. The run must still exit with 0 and return
    // to text mode.
    machine.add_arrival_hook(std::nullopt, stub_address("stream_overrun"), [&](Machine&) {
        stopped_at_end = true;
        return test_machine::HookAction::keep_running;
    });
    run_to_end(machine, program, "");  // memory past the cut holds zeros here
    EXPECT_TRUE(stopped_at_end);
    EXPECT_EQ(machine.mode_history(), (std::vector<uint8_t>{mode_graphics, mode_text}));
}

// ---------------------------------------------------------------------------

TEST(ViewerPassword, EachCase) {
    struct Case {
        const char* name;
        bool has_password;
        std::string password;
        std::string keys;
        bool shown;
    } cases[] = {
        {"none", false, "", "", true},
        {"empty: Enter alone", true, "", "\r", true},
        {"right", true, "Moxlar7", "Moxlar7\r", true},
        {"sixteen characters", true, "ABCDEFGHIJKLMNOP", "ABCDEFGHIJKLMNOP\r", true},
        {"wrong first key", true, "Moxlar7", "x", false},
        {"case counts", true, "Moxlar7", "m", false},
        {"wrong last character", true, "Moxlar7", "Moxlar8", false},
        {"Enter missing", true, "Moxlar7", "Moxlar7x", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramSpec parts = plain_spec();
        parts.has_password = c.has_password;
        parts.password = c.password;
        Program program = viewer_test::build_program(parts);
        Machine machine;
        // Each case queues exactly the keys it types. A key read with none queued fails the run,
        // so keys_left() == 0 in the wrong-key cases shows that the stub stops at the first key
        // that does not match, Enter included.
        machine.push_keys(c.keys);
        // -t1 is 2 ticks at one tick per read, so a shown picture ends without a key.
        machine.set_ticks_per_read(1);
        run_to_end(machine, program, " -t1");  // a timed display needs no key
        EXPECT_EQ(machine.console(), c.has_password ? "Ready: " : "");
        EXPECT_EQ(machine.keys_left(), 0u);
        if (c.shown) {
            expect_picture_shown(machine, parts, false);
        } else {
            // A refused password ends the program before any mode set or clock read.
            EXPECT_TRUE(machine.mode_history().empty());
            EXPECT_TRUE(machine.tick_reads().empty());
        }
    }
}

// ---------------------------------------------------------------------------

TEST(ViewerOptions, CommandLineTable) {
    struct Case {
        const char* tail;
        bool usage;
        bool keep_mode;
        bool grey;
        uint16_t display_ticks;  // 0: until a key
    } cases[] = {
        {"", false, false, false, 0},
        {" -t50", false, false, false, 100},
        {" -T5", false, false, false, 10},
        {" -t50 ", false, false, false, 100},
        {" -t", false, false, false, 0},
        {" -t0", false, false, false, 0},
        {" -t32768", false, false, false, 0},  // 65,536 ticks: 16 bits wrap to no limit
        {" -v", false, true, false, 0},
        {" -V", false, true, false, 0},
        {" -m", false, false, true, 0},
        {" -vm", false, true, true, 0},
        {" -mv -t5", false, true, true, 10},
        {" -t5v", false, true, false, 10},
        {" -v/m", false, true, true, 0},
        {" /v -m", false, true, true, 0},
        {" -m -m", false, false, true, 0},  // each -m lowers the flag: 0 - 2 is still grey
        {"  -v  ", false, true, false, 0},
        {"-v", false, true, false, 0},
        {" -", false, false, false, 0},
        {" -v -", false, true, false, 0},
        {" -v/", false, true, false, 0},
        {" \t-v", false, false, false, 0},  // a control character ends the options
        {" /HELP", true, false, false, 0},
        {" -h", true, false, false, 0},
        {" picture", true, false, false, 0},
        {" -v x", true, false, false, 0},
        {" -vx", true, false, false, 0},
        {" --", true, false, false, 0},
        {" - v", true, false, false, 0},
    };
    ProgramSpec parts = plain_spec();
    Program program = viewer_test::build_program(parts);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("tail \"") + c.tail + "\"");
        Machine machine;
        // The count starts at a known value, and 5,000 plus the longest timed wait of 100 ticks is
        // far from any wrap.
        machine.set_tick_count(5000);
        machine.set_ticks_per_read(1);
        // Untimed displays wait for a key. Usage cases end before any wait and get none.
        if (c.display_ticks == 0 && !c.usage) machine.push_key('x');
        run_to_end(machine, program, c.tail);
        if (c.usage) {
            EXPECT_EQ(machine.console(), usage_screen());
            EXPECT_TRUE(machine.mode_history().empty());
            continue;
        }
        EXPECT_EQ(machine.console(), "");
        expect_picture_shown(machine, parts, c.grey);
        // With -v the program stays in mode 13h at the end, so only the graphics mode set is
        // recorded.
        const std::vector<uint8_t> modes =
            c.keep_mode ? std::vector<uint8_t>{mode_graphics} : std::vector<uint8_t>{mode_graphics, mode_text};
        EXPECT_EQ(machine.mode_history(), modes);
        if (c.display_ticks) {
            ASSERT_FALSE(machine.tick_reads().empty());
            // The wait is twice the tenths given: -t50 waits 100 ticks and -T5 waits 10.
            EXPECT_EQ(machine.tick_reads().back() - machine.tick_reads().front(), c.display_ticks);
        } else {
            EXPECT_TRUE(machine.tick_reads().empty());
            EXPECT_EQ(machine.keys_left(), 0u);
        }
    }
}

// ---------------------------------------------------------------------------

TEST(ViewerFailure, NoVgaShowsTheUsageScreenAndLeavesTheMode) {
    Program program = viewer_test::build_program(plain_spec());
    Machine machine;
    // Without a VGA the stub prints the usage text and never changes the mode, even with no
    // options.
    machine.set_vga_present(false);
    run_to_end(machine, program, "");
    EXPECT_EQ(machine.console(), usage_screen());
    EXPECT_TRUE(machine.mode_history().empty());
    EXPECT_EQ(machine.video_mode(), mode_text);
}

TEST(ViewerFailure, RefusedMemorySaysSoAndEnds) {
    Program program = viewer_test::build_program(plain_spec());
    for (int granted : {0, 1}) {  // the code table block, then the picture block refused
        SCOPED_TRACE(granted);
        Machine machine;
        // granted is the number of memory requests allowed before one is refused.
        machine.limit_memory_requests(granted);
        run_to_end(machine, program, "");
        EXPECT_EQ(machine.console(), "Not enough memory");
        EXPECT_TRUE(machine.mode_history().empty());
    }
    Machine machine;  // too little memory in the machine at all
    // The top is 1800h paragraphs above the PSP. After the program's own 1000h-paragraph block,
    // only 800h paragraphs (32 KiB) remain for its other blocks.
    machine.set_memory_top(test_machine::default_psp_segment + 0x1800);
    run_to_end(machine, program, "");
    EXPECT_EQ(machine.console(), "Not enough memory");
}

TEST(ViewerFailure, ShrinksItsBlockToTheStackTop) {
    Program program = viewer_test::build_program(plain_spec());
    Machine machine;
    machine.push_key('x');
    run_to_end(machine, program, "");
    auto blocks = machine.memory_blocks();
    auto own =
        std::find_if(blocks.begin(), blocks.end(), [&](const auto& b) { return b.segment == machine.psp_segment(); });
    ASSERT_NE(own, blocks.end());
    // The stack top FFFEh lies in paragraph FFFh, so keeping it needs FFFh + 1 = 1000h paragraphs,
    // which is 64 KiB.
    EXPECT_EQ(own->paragraphs, 0xFFFE / 16 + 1);
    EXPECT_EQ(blocks.size(), 4u);  // environment, program, code table, picture
}

// ---------------------------------------------------------------------------
// Waits. A hook at the start of the wait schedules what happens during it.

void at_wait(Machine& machine, std::function<void(Machine&)> then) {
    // then runs when execution arrives at wait_for_user, and the program carries on afterwards.
    machine.add_arrival_hook(std::nullopt, stub_address("wait_for_user"), [then](Machine& m) {
        then(m);
        return test_machine::HookAction::keep_running;
    });
}

TEST(ViewerWait, TimedEndsOnTime) {
    Program program = viewer_test::build_program(plain_spec());
    Machine machine;
    machine.set_tick_count(1000);
    machine.set_ticks_per_read(1);
    // -t50 is 100 ticks: reads go from 1000 to 1100 at one tick per read.
    run_to_end(machine, program, " -t50");
    const auto& reads = machine.tick_reads();
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.front(), 1000u);
    EXPECT_EQ(reads.back(), 1100u);
    EXPECT_EQ(reads.size(), 101u);  // every tick seen, none skipped
}

TEST(ViewerWait, TimedEndsOnAKeyWhichIsTaken) {
    Program program = viewer_test::build_program(plain_spec());
    Machine machine;
    at_wait(machine, [](Machine& m) {
        m.set_tick_count(1000);
        m.set_instructions_per_tick(1000);  // the clock runs from the start of the wait
        // This key, scan code 1Ch and character 0Dh, arrives 20,000 instructions into the wait,
        // about 20 ticks and well before the 100-tick limit.
        m.push_key(0x1C0D, m.instructions() + 20'000);
    });
    run_to_end(machine, program, " -t50");
    const auto& reads = machine.tick_reads();
    ASSERT_FALSE(reads.empty());
    // The bounds leave a margin around 20 ticks, since the exact count depends on how many
    // instructions each pass of the wait takes.
    EXPECT_GE(reads.back() - reads.front(), 15u);
    EXPECT_LT(reads.back() - reads.front(), 100u);
    EXPECT_EQ(machine.keys_left(), 0u);
    EXPECT_EQ(machine.mode_history().back(), mode_text);
}

TEST(ViewerWait, TimedAcrossMidnightWaitsForTheLowWordAgain) {
    Program program = viewer_test::build_program(plain_spec());
    // The start is 30 ticks before the daily count restarts at 0.
    const uint32_t start = test_machine::ticks_per_day - 30;
    const uint32_t target = (start + 100) & 0xFFFF;  // the count starts again from 0 at midnight
    {
        Machine machine;
        machine.set_tick_count(start);
        machine.set_ticks_per_read(1);
        run_to_end(machine, program, " -t50");
        const auto& reads = machine.tick_reads();
        EXPECT_EQ(reads.front(), start);
        EXPECT_EQ(reads.back(), target);
        // There are 30 reads up to the last tick of the day, then 0 through target. The stub waits
        // for the low word of start + 100, not for 100 elapsed ticks.
        EXPECT_EQ(reads.size(), 30u + target + 1);
    }
    {
        Machine machine;  // a key after midnight still ends it
        at_wait(machine, [&](Machine& m) {
            m.set_tick_count(start);
            m.set_instructions_per_tick(1000);
            // 60,000 instructions is about 60 ticks, so the key comes about 30 ticks after
            // midnight.
            m.push_key('x', m.instructions() + 60'000);
        });
        run_to_end(machine, program, " -t50");
        const auto& reads = machine.tick_reads();
        EXPECT_EQ(reads.front(), start);
        EXPECT_LT(reads.back(), 100u);  // after midnight, before the target
        EXPECT_LT(reads.back(), target);
        EXPECT_EQ(machine.keys_left(), 0u);
    }
}

TEST(ViewerWait, UntimedEndsOnAKey) {
    Program program = viewer_test::build_program(plain_spec());
    Machine machine;
    uint64_t key_time = 0;
    at_wait(machine, [&](Machine& m) {
        // The key is due 5,000 instructions into the wait. Ending no earlier shows the stub waited
        // for it, polling the mouse meanwhile.
        key_time = m.instructions() + 5'000;
        m.push_key('x', key_time);
    });
    run_to_end(machine, program, "");
    EXPECT_GE(machine.instructions(), key_time);
    EXPECT_EQ(machine.keys_left(), 0u);
    EXPECT_GT(machine.mouse_status_calls(), 10);  // the mouse was asked while waiting
}

TEST(ViewerWait, UntimedEndsOnAMouseButton) {
    Program program = viewer_test::build_program(plain_spec());
    Machine machine;
    machine.script_mouse_buttons({0, 0, 0, 2});  // right button on the fourth look
    run_to_end(machine, program, "");            // no key at all: a key read would fail the run
    // Exactly four calls: the first non-zero button state ends the wait.
    EXPECT_EQ(machine.mouse_status_calls(), 4);
    EXPECT_EQ(machine.mode_history().back(), mode_text);
}

TEST(ViewerWait, WithoutMouseDriverOnlyAKeyEndsIt) {
    Program program = viewer_test::build_program(plain_spec());
    for (bool null_vector : {false, true}) {
        SCOPED_TRACE(null_vector ? "vector 33h zero" : "driver does not answer");
        Machine machine;
        // true installs a driver whose vector the hook zeroes when the wait begins. false leaves
        // no driver to answer.
        machine.set_mouse_driver_present(null_vector);  // a zero vector must not be called at all
        // The buttons always read pressed, so any status call would end the wait at once and leave
        // the key queued.
        machine.script_mouse_buttons({1, 1, 1, 1});
        uint64_t key_time = 0;
        at_wait(machine, [&](Machine& m) {
            if (null_vector) {
                // Four zero bytes at 0000:00CCh, the vector of interrupt 33h.
                const uint8_t zero[4] = {};
                m.write_bytes(0, 0x33 * 4, zero);
            }
            key_time = m.instructions() + 5'000;
            m.push_key('x', key_time);
        });
        run_to_end(machine, program, "");
        EXPECT_GE(machine.instructions(), key_time);
        EXPECT_EQ(machine.keys_left(), 0u);
        // No status call at all: in both setups the key alone ended the wait.
        EXPECT_EQ(machine.mouse_status_calls(), 0);
    }
}

}  // namespace
