// The MLT file writer on the fake DOS: the file's parts and fields, the
// figures the report reads, the options -n, -z and -w, the size limit and
// the failure steps.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "run/exit.h"
#include "run/run_state.h"
#include "dos/dos_fake.h"
#include "mlt_reader.h"
#include "text/bootstrap/bootstrap_block.h"
#include "text/mlt.h"
#include "layout/mlt_layout.h"

namespace {

// Bytes of the instruction header, from the banner through the clip line and its CR LF; the header
// test checks this count.
constexpr std::size_t header_bytes = 443;
// Size of the bootstrap block that the encoded text follows.
constexpr std::size_t block_bytes = 462;
// Appears in the trailer's last line; the trailer test sizes the trailer as 212 characters plus
// this.
const std::string address = "moxlar@example.org";

std::vector<uint8_t> random_bytes(std::size_t n, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<uint8_t>(generator());
    return bytes;
}

// A fake machine with a run whose picture program PIC.COM has been written.
struct Machine {
    dos::FakeDos dos;
    // run is built on dos, so dos must be declared first, since members are initialized in
    // declaration order.
    run::Run run{dos};
    // The run holds only raw pointers into these buffers, so the Machine must outlive every write
    // call.
    std::vector<uint8_t> buffer_a = std::vector<uint8_t>(run::work_buffer_size);
    std::vector<uint8_t> buffer_b = std::vector<uint8_t>(run::work_buffer_size);
    // The bytes stored as the program file, kept so tests can compare them with the decoded text.
    std::vector<uint8_t> program;

    explicit Machine(std::size_t n, uint16_t line_width = 32, const std::string& base = "PIC") {
        run.buffer_a = buffer_a.data();
        run.buffer_b = buffer_b.data();
        run.names.base = base;
        run.names.program = base + ".COM";
        run.names.mlt = base + ".MLT";
        run.settings.line_width = line_width;
        // Seeding with n makes equal sizes give equal programs across tests.
        program = random_bytes(n, static_cast<uint32_t>(n));
        dos.add_file(run.names.program, program);
        // The failure cases change the stored file but not this size, which is how a file that
        // does not match its size is made.
        run.values.program_size = static_cast<uint16_t>(n);
    }

    // Returns the exit code when the writer ends the run, -1 when it returns.
    int write() {
        // The writer ends the run by throwing dos::ProgramEnd with its exit code; catching it
        // stands for the program exiting.
        try {
            text::write_mlt_file(run);
        } catch (const dos::ProgramEnd& end) {
            return end.exit_code;
        }
        return -1;
    }

    std::string mlt() const {
        const auto& bytes = dos.file(run.names.mlt);
        return std::string(bytes.begin(), bytes.end());
    }
};

std::string block_text() {
    // The block as built, before the writer fills in its name, size and check fields.
    return std::string(reinterpret_cast<const char*>(text::bootstrap_block), text::bootstrap_size);
}

TEST(MltFile, BootstrapBlockHasItsFixedSize) {
    EXPECT_EQ(text::bootstrap_block_size, block_bytes);
    EXPECT_EQ(text::bootstrap_size, block_bytes);
}

TEST(MltFile, WritesHeaderBlockTextAndTrailer) {
    Machine m(10000);
    ASSERT_EQ(m.write(), -1);
    std::string file = m.mlt();

    const std::string header =
        "================== MOXLAR V4.20 DOS VERSION =====================\r\n"
        "\r\n"
        "The following text is a self-displaying picture. It does NOT need\r\n"
        "decoding. The picture is 320x200x256 colors and required VGA.\r\n"
        "\r\n"
        "   1   Clip at the line below\r\n"
        "   2   Save the remaining text as PIC.COM     \r\n"
        "   3   To display the picture enter PIC     \r\n"
        "   4   For display options enter PIC /HELP     \r\n"
        "\r\n"
        "CLIP HERE ..... REMOVE THIS LINE AND EVERYTHING ABOVE IT .......\r\n";
    // This guards the constant: header_bytes and every offset built on it follow this text.
    ASSERT_EQ(header.size(), header_bytes);
    EXPECT_EQ(file.substr(0, header_bytes), header);

    // The block as built, except its three fields.
    std::string block = file.substr(header_bytes, block_bytes);
    std::string expected_block = block_text();
    // The name gets 13 places, the base padded with '>'. The size is 4 upper-case hex digits,
    // since 10000 = 0x2710.
    expected_block.replace(text::bootstrap_name_field, 13, "PIC>>>>>>>>>>");
    expected_block.replace(text::bootstrap_size_field, 4, "2710");
    // The check value depends on the program, so it is copied from the file here and verified by
    // the sum below.
    expected_block.replace(text::bootstrap_check_field, 2, block.substr(text::bootstrap_check_field, 2));
    EXPECT_EQ(block, expected_block);
    // The check value, n and every pair value of the text add up to a
    // multiple of 8192.
    auto pair_value = [](char first, char second) { return (first - 33) * 91 + (second - 33); };
    // A pair's value is the first character's offset from '!' times 91, plus the second's. The
    // largest, '{' '{', is 8280, so every 13-bit value up to 8191 fits.
    unsigned sum = 10000 + pair_value(block[text::bootstrap_check_field], block[text::bootstrap_check_field + 1]);
    // 12692 bytes is the text without its '~': 6154 pairs and 192 CR LFs, 12308 + 384.
    std::string pairs = file.substr(header_bytes + block_bytes, 12692);
    std::erase(pairs, '\r');
    std::erase(pairs, '\n');
    ASSERT_EQ(pairs.size(), 2u * 6154);
    for (std::size_t at = 0; at < pairs.size(); at += 2) sum += pair_value(pairs[at], pairs[at + 1]);
    EXPECT_EQ(sum % 8192, 0u);
    // A '<' precedes the name field and follows the size field.
    EXPECT_EQ(block[text::bootstrap_name_field - 1], '<');
    EXPECT_EQ(block[text::bootstrap_size_field + 4], '<');

    std::string encoded = file.substr(header_bytes + block_bytes, 12693);
    auto decoded = text_test::decode_mlt_text(encoded);
    ASSERT_TRUE(decoded.has_value());
    EXPECT_EQ(decoded->consumed, 12693u);
    EXPECT_TRUE(std::equal(m.program.begin(), m.program.end(), decoded->bytes.begin()));

    // The '<' directly after the '~' closes the text; the line count is left-aligned in six
    // places.
    const std::string trailer =
        "<\r\n"
        "END ....... You may remove this line and everything below it ...\r\n"
        "Lines in this program: 200   \r\n"
        "Remaining data ignored but the file must not exceed 65,300 bytes\r\n"
        "For information about Moxlar please e-mail: " +
        address + "\r\n";
    ASSERT_EQ(trailer.size(), 212 + address.size());
    EXPECT_EQ(file.substr(header_bytes + block_bytes + 12693), trailer);

    // 13155 = 462 block bytes + 12693 text bytes: the program is counted from the block to the end
    // marker, without the header.
    EXPECT_EQ(m.run.values.mlt_program_bytes, 13155);
    // 200 lines: the block's 7 lines of 64 characters plus CR LF (7 × 66 = 462) and the text's 193
    // lines.
    EXPECT_EQ(m.run.values.mlt_line_counter, 200);
    // 13828 = 443 header + 13155 program + 230 trailer, for this address.
    EXPECT_EQ(m.run.values.mlt_total_size, file.size());
    EXPECT_EQ(m.run.values.mlt_excess, 0);
    EXPECT_FALSE(m.run.settings.no_mlt);
    EXPECT_EQ(m.dos.console(), "Moxlar: Encoding: " + std::string(12, '.') + "\r\n");
    // Every handle the writer opened has been closed.
    EXPECT_EQ(m.dos.open_handles(), 0u);
}

TEST(MltFile, MatchesTheSizeFiguresForBothLineWidths) {
    struct Case {
        uint16_t n;
        uint16_t width;
        const char* size_field;
        uint16_t lines;
        uint16_t program_bytes;
        uint32_t total;
        std::size_t dots;
    };
    // Total is 443 + program bytes + 230. For example, n = 1 gives 465 = 462 + 3, and 443 + 465 +
    // 230 = 1138. The line count is 7 block line ends + text line ends + 1, so n = 51 at width 32
    // has 9 lines. The number of dots depends only on n, not on the width.
    const Case cases[] = {
        {1, 32, "0001", 8, 465, 1138, 0},           {1, 36, "0001", 8, 465, 1138, 0},
        {3, 32, "0003", 8, 467, 1140, 0},           {3, 36, "0003", 8, 467, 1140, 0},
        {13, 32, "000D", 8, 481, 1154, 0},          {13, 36, "000D", 8, 481, 1154, 0},
        {51, 32, "0033", 9, 529, 1202, 0},          {51, 36, "0033", 8, 527, 1200, 0},
        {2192, 32, "0890", 50, 3245, 3918, 2},      {2192, 36, "0890", 45, 3235, 3908, 2},
        {10000, 32, "2710", 200, 13155, 13828, 12}, {10000, 36, "2710", 178, 13111, 13784, 12},
        {50700, 32, "C60C", 983, 64815, 65488, 62}, {50700, 36, "C60C", 874, 64597, 65270, 62},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("n = " + std::to_string(c.n) + ", width " + std::to_string(c.width));
        Machine m(c.n, c.width);
        ASSERT_EQ(m.write(), -1);
        std::string file = m.mlt();
        EXPECT_EQ(file.size(), c.total);
        EXPECT_EQ(m.run.values.mlt_total_size, c.total);
        EXPECT_EQ(m.run.values.mlt_program_bytes, c.program_bytes);
        EXPECT_EQ(m.run.values.mlt_line_counter, c.lines);
        // The size field is n in upper-case hex: 50700 = 0xC60C.
        EXPECT_EQ(file.substr(header_bytes + text::bootstrap_size_field, 4), c.size_field);

        std::string count = std::to_string(c.lines);
        // The count is padded with spaces to six places, as in "200   ".
        count.resize(6, ' ');
        EXPECT_NE(file.find("\r\nLines in this program: " + count + "\r\n"), std::string::npos);
        EXPECT_EQ(m.dos.console(), "Moxlar: Encoding: " + std::string(c.dots, '.') + "\r\n");

        // The MLT program (block to end marker) has as many lines as counted.
        std::string mlt_program = file.substr(header_bytes, c.program_bytes);
        EXPECT_EQ(mlt_program.back(), '~');
        std::size_t line_ends = 0;
        for (std::size_t at = mlt_program.find("\r\n"); at != std::string::npos; at = mlt_program.find("\r\n", at + 2))
            ++line_ends;
        EXPECT_EQ(line_ends + 1, c.lines);

        // Text lines have the chosen width; block and trailer lines keep 64.
        auto decoded = text_test::decode_mlt_text(file.substr(header_bytes + block_bytes));
        ASSERT_TRUE(decoded.has_value());
        EXPECT_TRUE(std::equal(m.program.begin(), m.program.end(), decoded->bytes.begin()));
        // The banner is the same at both widths.
        EXPECT_EQ(file.substr(0, 67),
                  std::string(18, '=') + " MOXLAR V4.20 DOS VERSION " + std::string(21, '=') + "\r\n");
    }
}

TEST(MltFile, WithoutInstructionsStartsAtTheBootstrapBlock) {
    Machine full(3000);
    Machine bare(3000);
    // Without the header, every other part and figure stays the same; only the total drops by 443.
    bare.run.settings.no_instructions = true;
    ASSERT_EQ(full.write(), -1);
    ASSERT_EQ(bare.write(), -1);
    std::string with = full.mlt();
    std::string without = bare.mlt();
    EXPECT_EQ(without, with.substr(header_bytes));
    // 66 bytes: the block's first line with its CR LF.
    EXPECT_EQ(without.substr(0, 66), block_text().substr(0, 66));
    EXPECT_EQ(bare.run.values.mlt_total_size, full.run.values.mlt_total_size - header_bytes);
    EXPECT_EQ(bare.run.values.mlt_program_bytes, full.run.values.mlt_program_bytes);
    EXPECT_EQ(bare.run.values.mlt_line_counter, full.run.values.mlt_line_counter);
}

TEST(MltFile, EndMarkerStandsAloneWhenPairsFillTheLastLine) {
    Machine narrow(51, 32);
    ASSERT_EQ(narrow.write(), -1);
    std::string file = narrow.mlt();
    std::size_t text_start = header_bytes + block_bytes;
    // At width 32 the 32 pairs fill a line, so CR LF comes before '~'. At width 36 the marker
    // follows the pairs directly, as the check below shows.
    EXPECT_EQ(file.substr(text_start + 64, 8), "\r\n~<\r\nEN");

    Machine wide(51, 36);
    ASSERT_EQ(wide.write(), -1);
    EXPECT_EQ(wide.mlt().substr(text_start + 64, 5), "~<\r\nE");
}

TEST(MltFile, NoMltOptionWritesNothing) {
    // With no_mlt set, even a program over the limit (60000) records no excess and prints nothing.
    for (std::size_t n : {3000u, 60000u}) {
        Machine m(n);
        m.run.settings.no_mlt = true;
        ASSERT_EQ(m.write(), -1);
        EXPECT_FALSE(m.dos.exists("PIC.MLT"));
        EXPECT_EQ(m.run.values.mlt_excess, 0);
        EXPECT_EQ(m.dos.console(), "");
    }
}

TEST(MltFile, ProgramOverTheLimitGetsNoFile) {
    struct Case {
        std::size_t n;
        uint16_t excess;
    };
    // Excess is n minus 50700: 50701 gives 1 and 65250 gives 14550.
    for (Case c : {Case{50701, 1}, Case{65250, 14550}}) {
        Machine m(c.n);
        ASSERT_EQ(m.write(), -1);
        EXPECT_FALSE(m.dos.exists("PIC.MLT"));
        EXPECT_EQ(m.run.values.mlt_excess, c.excess);
        // Going over the limit sets no_mlt, as if the option had been given.
        EXPECT_TRUE(m.run.settings.no_mlt);
        EXPECT_EQ(m.dos.console(), "");
        EXPECT_EQ(m.dos.open_handles(), 0u);
    }
}

TEST(MltFile, ProgramOverTheLimitRemovesAnOlderMlt) {
    Machine m(50701);
    m.dos.add_file("PIC.MLT", std::vector<uint8_t>(10, 'x'));
    ASSERT_EQ(m.write(), -1);
    EXPECT_FALSE(m.dos.exists("PIC.MLT"));
    // Over the limit, an older file of the same name is removed, and the run records that.
    EXPECT_TRUE(m.run.values.older_mlt_removed);
    EXPECT_FALSE(m.run.values.older_mlt_stays);
}

TEST(MltFile, AFinishedMltTakesAnOlderOnesPlaceWithoutAWord) {
    Machine m(3000);
    m.dos.add_file("PIC.MLT", "an MLT of another picture");
    ASSERT_EQ(m.write(), -1);
    // The file equals what build_mlt_bytes makes from the same program, so nothing of the older
    // file remains.
    EXPECT_EQ(m.dos.file("PIC.MLT"), text::build_mlt_bytes(m.program, "PIC", 32, true));
    // The replacement is not reported on the console.
    EXPECT_EQ(m.dos.console().find("older"), std::string::npos) << m.dos.console();
}

TEST(MltFile, BaseNameFillsTheFieldsFromTheLeft) {
    struct Case {
        std::string base;
        std::string com, run, help, block;
    };
    // The header's name places hold 8 characters padded with spaces; the block's field holds 13
    // padded with '>'.
    const Case cases[] = {
        {"A", "A.COM       ", "A       ", "A /HELP       ", "A>>>>>>>>>>>>"},
        {"ABCDEFGH", "ABCDEFGH.COM", "ABCDEFGH", "ABCDEFGH /HELP", "ABCDEFGH>>>>>"},
        // Longer names are cut to the eight places the header has.
        {"ABCDEFGHIJKL", "ABCDEFGH.COM", "ABCDEFGH", "ABCDEFGH /HELP", "ABCDEFGH>>>>>"},
        // A character outside the printable range ends the name.
        {"AB\xE9"
         "CD",
         "AB.COM      ", "AB      ", "AB /HELP      ", "AB>>>>>>>>>>>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.base);
        Machine m(2192, 32, c.base);
        ASSERT_EQ(m.write(), -1);
        std::string file = m.mlt();
        EXPECT_NE(file.find("\r\n   2   Save the remaining text as " + c.com + "\r\n"), std::string::npos);
        EXPECT_NE(file.find("\r\n   3   To display the picture enter " + c.run + "\r\n"), std::string::npos);
        EXPECT_NE(file.find("\r\n   4   For display options enter " + c.help + "\r\n"), std::string::npos);
        EXPECT_EQ(file.substr(header_bytes + text::bootstrap_name_field - 1, 14), "<" + c.block);
    }
}

TEST(MltFile, SecondFileOfTheSameRunIsTheSame) {
    Machine m(4000);
    ASSERT_EQ(m.write(), -1);
    std::string first = m.mlt();
    // The figures from the first write, compared after the second.
    auto values = m.run.values;
    ASSERT_EQ(m.write(), -1);
    EXPECT_EQ(m.mlt(), first);
    EXPECT_EQ(m.run.values.mlt_line_counter, values.mlt_line_counter);
    EXPECT_EQ(m.run.values.mlt_program_bytes, values.mlt_program_bytes);
}

TEST(MltFile, BuildMltBytesGivesTheWrittenFile) {
    for (bool instructions : {true, false}) {
        for (uint16_t width : {uint16_t{32}, uint16_t{36}}) {
            Machine m(2500, width);
            m.run.settings.no_instructions = !instructions;
            ASSERT_EQ(m.write(), -1);
            std::vector<uint8_t> built = text::build_mlt_bytes(m.program, "PIC", width, instructions);
            EXPECT_EQ(std::string(built.begin(), built.end()), m.mlt());
        }
    }
    // One byte over the limit makes build_mlt_bytes throw instead of building.
    std::vector<uint8_t> too_big(text::mlt_size_limit + 1);
    EXPECT_THROW(text::build_mlt_bytes(too_big, "PIC", 32, true), std::invalid_argument);
}

// Each failure ends the run with its step, and no MLT of the program's name
// is left beside the new program: an older one (another picture) is removed
// and named, a part of this run's is never left.
TEST(MltFile, FailuresNameTheirStepEndTheRunAndLeaveNoMlt) {
    constexpr std::size_t text_length = 3807;  // n = 3000: 1,846 pairs, 57 line ends, '~'
    struct Case {
        const char* what;
        std::function<void(Machine&)> arrange;
        std::string console;
    };
    // 100 bytes falls inside the header and 500 inside the block (bytes 443 to 904). 915 falls 10
    // bytes into the text, and 905 + text + 5 falls 5 bytes into the trailer.
    const Case cases[] = {
        {"program file missing", [](Machine& m) { m.dos.remove("PIC.COM"); }, "Error in MLT routine at #1\r\n"},
        {"MLT file cannot be created", [](Machine& m) { m.dos.fail_create("PIC.MLT"); },
         "Error in MLT routine at #2\r\n"},
        {"header write short", [](Machine& m) { m.dos.fail_writes_after("PIC.MLT", 100); },
         "Error in MLT routine at #\r\n"},
        // The block's check field needs the program: it is read back before
        // the block is written.
        {"block write short", [](Machine& m) { m.dos.fail_writes_after("PIC.MLT", 500); },
         "Moxlar: Encoding: Error in MLT routine at #\r\n"},
        // The file is closed whole here, and then removed.
        {"program shorter than its size", [](Machine& m) { m.dos.add_file("PIC.COM", std::vector<uint8_t>(2999)); },
         "Moxlar: Encoding: Error in MLT routine at #4\r\n"},
        {"program longer than its size", [](Machine& m) { m.dos.add_file("PIC.COM", std::vector<uint8_t>(3001)); },
         "Moxlar: Encoding: Error in MLT routine at #4\r\n"},
        {"text write short", [](Machine& m) { m.dos.fail_writes_after("PIC.MLT", 915); },
         "Moxlar: Encoding: Error in MLT routine at #\r\n"},
        {"trailer write short", [](Machine& m) { m.dos.fail_writes_after("PIC.MLT", 905 + text_length + 5); },
         "Moxlar: Encoding: ...\r\nError in MLT routine at #\r\n"},
    };
    for (const Case& c : cases) {
        for (bool older : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (older ? ", beside an older MLT" : ""));
            Machine m(3000);
            if (older) m.dos.add_file("PIC.MLT", "an MLT of another picture");
            // Arranged after any older file is added, so cases that replace PIC.COM or fail
            // PIC.MLT act on the final state.
            c.arrange(m);
            EXPECT_EQ(m.write(), run::failure_exit_code);
            // The removal of an older MLT is reported after the error line.
            EXPECT_EQ(m.dos.console(), c.console + (older ? "Moxlar: older PIC.MLT deleted\r\n" : ""));
            EXPECT_FALSE(m.dos.exists("PIC.MLT"));
            EXPECT_EQ(m.dos.open_handles(), 0u);
        }
    }
}

TEST(MltFile, ErrorLineWithoutStepDigit) {
    Machine m(1);
    try {
        // Step 0 prints '#' with no digit, the same line the short-write cases expect.
        text::mlt_routine_error(m.run, 0);
        ADD_FAILURE() << "the run did not end";
    } catch (const dos::ProgramEnd& end) {
        EXPECT_EQ(end.exit_code, run::failure_exit_code);
    }
    EXPECT_EQ(m.dos.console(), "Error in MLT routine at #\r\n");
}

}  // namespace
