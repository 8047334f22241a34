// Quantized scaling and resizing through the external converter on the fake
// DOS: the HSI file, the lines and dots, the converter's command tail byte
// for byte, the scratch files, and every failure row.
#include <algorithm>
#include <string>

#include "formats/raw_picture.h"
#include "formats/hsi_file.h"
#include "intake/intake.h"
#include "intake_fixture.h"
#include "run/exit.h"

namespace intake_test {
namespace {

// The program path that SetUp stores as MOXLAR and adds as a fake file. Every size row expects the
// child to be run under exactly this name.
constexpr char converter_program[] = "C:\\TOOLS\\SCALER.EXE";

// What the fake converter saw when it ran. The child callback registered in converter_answers
// fills it, and the tests read it after scale() returns.
struct Received {
    std::string tail;          // the 100 characters and the CR behind them
    std::vector<uint8_t> hsi;  // the HSI file as the converter found it
    // The name the child was started under, compared with converter_program or with the lower-case
    // scaler path.
    std::string program;
};

class ExternalScalingTest : public IntakeTest {
public:
    // The reduced output name. The resize test expects the tail to end in "-o PIC.RIF" and not in
    // the quantized name.
    ExternalScalingTest() { run.names.reduced = "PIC.RIF"; }
    // WithoutMoxlarVariable clears named_converter_ in its constructor, which runs before SetUp.
    // In that fixture MOXLAR, the program file and the default child are never set here.
    void SetUp() override {
        if (!named_converter_) return;
        dos.set_environment("MOXLAR", converter_program);
        dos.add_file(converter_program, "program");
        // The default converter exits with 0 and writes its output. A failure row's fault calls
        // converter_answers again, which replaces this child before scaling.
        converter_answers(0, true);
    }

    // The external converter: records what it got, writes its output file
    // (the name at position 37 of its tail) unless told not to, answers `code`.
    void converter_answers(uint8_t code, bool writes_output, const std::string& program = converter_program) {
        // Registers the callback as the child for `program`, so the run's execute of that name
        // lands here instead of starting a process.
        dos.set_child(program, [this, code, writes_output](dos::FakeDos& machine, std::string_view name,
                                                           const dos::CommandTail& tail) {
            received.program = std::string(name);
            // Copies length + 1 bytes so the CR after the 100 characters is kept. The expected
            // tails from tail_of end in "\r" for the same reason.
            received.tail.assign(reinterpret_cast<const char*>(tail.text.data()), tail.length + 1u);
            // Taken while the child runs, because the run deletes the HSI file after the converter
            // returns (unless temporary files are kept).
            received.hsi = machine.file(hsi::file_name);
            // Offset 36 is the 37th character. Before it stand 16 size characters plus "
            // HSI-FILE.$$$ -g -o " (20). When resizing, 17 spaces plus "HSI-FILE.$$$ -g -o " (19)
            // also come to 36. The 64-character field runs to the end of the 100.
            std::string output(received.tail.substr(36, 64));
            // Cuts the padding spaces. If the field is all spaces, npos + 1 wraps to 0 and the
            // name becomes empty.
            output.erase(output.find_last_not_of(' ') + 1);
            // With writes_output false, no output file appears; the ConverterWroteNothing row
            // checks the message for that.
            if (writes_output) machine.add_file(output, "GIF89a");
            // The child's exit code. The ConverterFailed row answers 3 and expects "[Code 3]".
            return code;
        });
    }

    // The size options carry 'a' + times as their letter: one quantizing option gives -Xb/-Yb and
    // two give -Xc/-Yc.
    void quantize(uint8_t times = 1) {
        run.settings.quantize_count = times;
        std::fill(std::begin(run.settings.quantize_letters), std::end(run.settings.quantize_letters),
                  static_cast<char>('a' + times));
    }

    // end_code gives nullopt when scale_externally returns normally, and the exit code when the
    // run ends.
    std::optional<uint8_t> scale() {
        return end_code([&] { intake::scale_externally(run); });
    }

    Received received;
    using IntakeTest::dos;
    using IntakeTest::run;

protected:
    // True by default; the protected access lets derived fixtures switch the converter setup off
    // before SetUp.
    bool named_converter_ = true;
};

// The expected 100-character tail plus CR. The size text and output name together with the fixed
// middle must stay within 100 characters. For example, " -Xb 320 -Yb 200" (16) + 20 + "PIC.MQB"
// (7) = 43, padded with 57 spaces.
std::string tail_of(const std::string& sizes, const std::string& output) {
    std::string tail = sizes + " HSI-FILE.$$$ -g -o " + output;
    return tail + std::string(100 - tail.size(), ' ') + "\r";
}

// One screen size: the source size, the scaling factor, the size written into the HSI file, the
// progress dot count, the reported quantized size and the size text expected in the tail.
struct SizeCase {
    uint16_t width, height;
    uint32_t factor;  // 0: no reduction
    uint16_t hsi_width, hsi_height;
    std::size_t dots;
    const char* final_size;
    const char* tail_sizes;
};
// Names each parameterized case by its source size in test output.
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.width << "x" << c.height; }

class SizeTable : public ExternalScalingTest, public testing::WithParamInterface<SizeCase> {};

TEST_P(SizeTable, LinesDotsHsiFileAndTail) {
    const SizeCase& c = GetParam();
    const auto raw = raw_file(c.width, c.height, 9);
    open_raw(raw);
    quantize();
    // On failure, the console text is printed to show which message ended the run.
    ASSERT_EQ(scale(), std::nullopt) << dos.console();

    const std::string hsi_size = std::to_string(c.hsi_width) + "x" + std::to_string(c.hsi_height);
    std::string expected;
    // Only a reduced picture gets the "Scaling from" line, with its progress dots right after the
    // HSI size and before CRLF.
    if (c.factor)
        expected = "Moxlar: Scaling from " + std::to_string(c.width) + "x" + std::to_string(c.height) + " to " +
                   hsi_size + std::string(c.dots, '.') + "\r\n";
    expected += "Moxlar: Quantizing image from " + hsi_size + " to " + c.final_size + "\r\n";
    // The console echoes the converter's command tail after the program's label, CR included, just
    // as the converter receives it.
    expected += "ALCHEMY " + tail_of(c.tail_sizes, "PIC.MQB");
    EXPECT_EQ(dos.console(), expected);
    EXPECT_EQ(received.tail, tail_of(c.tail_sizes, "PIC.MQB"));
    EXPECT_EQ(received.program, converter_program);

    // The HSI file: header, palette times 4, then the (sampled) pixels.
    const std::vector<uint8_t>& h = received.hsi;
    // 800 bytes is the 32-byte header plus the 768-byte palette; the pixels come after them.
    ASSERT_GE(h.size(), 800u);
    EXPECT_EQ(std::string(h.begin(), h.begin() + 6), "mhwanh");
    // Bytes 6 to 13 hold width and height high byte first, between fixed pairs. For example, 640
    // gives 0x02 0x80.
    EXPECT_EQ(std::vector<uint8_t>(h.begin() + 6, h.begin() + 14),
              (std::vector<uint8_t>{0, 4, uint8_t(c.hsi_width >> 8), uint8_t(c.hsi_width), uint8_t(c.hsi_height >> 8),
                                    uint8_t(c.hsi_height), 1, 0}));
    // The rest of the 32-byte header, bytes 14 to 31, is zero.
    EXPECT_TRUE(std::all_of(h.begin() + 14, h.begin() + 32, [](uint8_t b) { return b == 0; }));
    // Each of the 768 raw palette bytes, found from raw offset 16 on, appears multiplied by 4 at
    // HSI offset 32 + i.
    for (std::size_t i = 0; i < 768; ++i) ASSERT_EQ(h[32 + i], raw[16 + i] * 4) << i;
    ASSERT_EQ(h.size(), 800u + std::size_t{c.hsi_width} * c.hsi_height);
    // Steps are source size times the factor over the target size, and a source index is the
    // output index times the step over the factor. For 1024x768 with factor 62 and target 640x480,
    // the column step is 63488 / 640 = 99 and the row step 47616 / 480 = 99.
    const uint32_t f = c.factor ? c.factor : 100;
    const uint32_t row_step = c.height * f / c.hsi_height, column_step = c.width * f / c.hsi_width;
    for (uint32_t j = 0; j < c.hsi_height; ++j)
        for (uint32_t i = 0; i < c.hsi_width; ++i)
            ASSERT_EQ(h[800 + j * c.hsi_width + i], pattern_pixel(i * column_step / f, j * row_step / f))
                << i << "," << j;

    // Both scratch files are gone, the work buffers released, nothing open.
    EXPECT_FALSE(dos.exists(hsi::file_name));
    // The raw picture file is removed as well as the HSI file once scaling is done.
    EXPECT_FALSE(dos.exists(raw_picture::file_name));
    // Both work buffers are released and set to null by the time scaling returns.
    EXPECT_EQ(run.buffer_a, nullptr);
    EXPECT_EQ(run.buffer_b, nullptr);
    EXPECT_EQ(dos.open_handles(), 0u);
}

// The 500x400 and 640x480 rows keep factor 0, so their HSI size equals the source size and no
// scaling line or dots appear.
INSTANTIATE_TEST_SUITE_P(Screens, SizeTable,
                         testing::Values(SizeCase{500, 400, 0, 500, 400, 0, "300x200", " -Xb 300 -Yb 200"},
                                         SizeCase{640, 480, 0, 640, 480, 0, "320x200", " -Xb 320 -Yb 200"},
                                         SizeCase{800, 600, 80, 640, 480, 24, "320x200", " -Xb 320 -Yb 200"},
                                         SizeCase{1024, 768, 62, 640, 480, 24, "320x200", " -Xb 320 -Yb 200"},
                                         SizeCase{700, 500, 91, 640, 455, 22, "320x189", " -Xb 320 -Yb 189"},
                                         SizeCase{2000, 1000, 32, 640, 320, 16, "320x133", " -Xb 320 -Yb 133"},
                                         // Sizes of fewer digits stand right-aligned in their four places.
                                         SizeCase{30000, 600, 2, 600, 12, 0, "320x5", " -Xb 320 -Yb   5"}));

TEST_F(ExternalScalingTest, ColumnAndRowStepOf1024x768Is99) {
    open_raw(raw_file(1024, 768, 0));
    quantize();
    ASSERT_EQ(scale(), std::nullopt);
    // Output pixel 1 comes from source column 99 / 62 = 1, pixel 2 from 198 / 62 = 3.
    EXPECT_EQ(received.hsi[800 + 2], pattern_pixel(3, 0));
    // The third output row, at offset 640 * 2, comes from source row 198 / 62 = 3.
    EXPECT_EQ(received.hsi[800 + 640 * 2], pattern_pixel(0, 3));
}

// With resize_only, 17 spaces stand where the size options go. This keeps the output name at
// offset 36, and that name is the reduced file instead of the quantized one.
TEST_F(ExternalScalingTest, ResizingSendsNoSizesAndNamesTheReducedFile) {
    open_raw(raw_file(1024, 768, 0));
    run.settings.resize_only = true;
    ASSERT_EQ(scale(), std::nullopt);
    EXPECT_EQ(received.tail, std::string(17, ' ') + "HSI-FILE.$$$ -g -o PIC.RIF" + std::string(57, ' ') + "\r");
    // Resizing prints no quantizing line, but the first 40 characters still give the scaling line.
    EXPECT_EQ(dos.console().find("Quantizing"), std::string::npos);
    EXPECT_EQ(dos.console().substr(0, 40), "Moxlar: Scaling from 1024x768 to 640x480");
}

// quantize(2) fills the letters with 'c', so both size options become -Xc and -Yc.
TEST_F(ExternalScalingTest, TwoQuantizingOptionsGiveLetterC) {
    open_raw(raw_file(800, 600, 0));
    quantize(2);
    ASSERT_EQ(scale(), std::nullopt);
    EXPECT_EQ(received.tail, tail_of(" -Xc 320 -Yc 200", "PIC.MQB"));
}

// With keep_temp_files, the HSI file stays as the converter read it and the raw file stays byte
// for byte as opened.
TEST_F(ExternalScalingTest, KeepingTemporaryFilesKeepsBoth) {
    const auto raw = raw_file(640, 480, 0);
    open_raw(raw);
    quantize();
    run.settings.keep_temp_files = true;
    ASSERT_EQ(scale(), std::nullopt);
    EXPECT_EQ(dos.file(hsi::file_name), received.hsi);
    EXPECT_EQ(dos.file(raw_picture::file_name), raw);
}

// named_converter_ is cleared here, so SetUp leaves MOXLAR unset and the test supplies its own
// program.
class WithoutMoxlarVariable : public ExternalScalingTest {
protected:
    WithoutMoxlarVariable() { named_converter_ = false; }

    void expect_our_scaler_runs() {
        dos.add_file("/fake/moxlar-scale", "program");
        // The child is registered under the lower-case path given to add_file.
        converter_answers(0, true, "/fake/moxlar-scale");
        open_raw(raw_file(640, 480, 0));
        quantize();
        ASSERT_EQ(scale(), std::nullopt) << dos.console();
        ASSERT_EQ(dos.executed().size(), 1u);
        // The program is recorded in upper case although it was added in lower case, and it is the
        // only program run.
        EXPECT_EQ(dos.executed().at(0).program, "/FAKE/MOXLAR-SCALE");
    }
};

TEST_F(WithoutMoxlarVariable, RunsOurScalerBesideTheConverter) { expect_our_scaler_runs(); }

// "MOXLAR=" names no program: the same as unset.
TEST_F(WithoutMoxlarVariable, AnEmptyValueRunsOurScalerToo) {
    // MOXLAR is set before expect_our_scaler_runs, so scaling sees the empty value.
    dos.set_environment("MOXLAR", "");
    expect_our_scaler_runs();
}

// One failure row: its test name, the source size, a fault installed before scaling, and the text
// the console must end with.
struct FailureCase {
    const char* name;
    uint16_t width, height;
    std::function<void(ExternalScalingTest&)> fault;
    std::string ending;        // the console's end
    bool common_exit = false;  // the header read error ends through the common exit
};

class Failures : public ExternalScalingTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(Failures, EndTheRunAndRemoveTheScratchFiles) {
    const FailureCase& c = GetParam();
    open_raw(raw_file(c.width, c.height, 0));
    quantize();
    // The fault is installed after the raw file is opened and quantizing is set, just before
    // scale() runs.
    c.fault(*this);
    EXPECT_EQ(scale(), run::failure_exit_code);
    const std::string& console = dos.console();
    // Guards the substr below, which would throw if the console were shorter than the expected
    // ending.
    ASSERT_GE(console.size(), c.ending.size()) << console;
    EXPECT_EQ(console.substr(console.size() - c.ending.size()), c.ending) << console;
    EXPECT_FALSE(dos.exists(hsi::file_name));
    EXPECT_FALSE(dos.exists(raw_picture::file_name));
    // Open handles are only checked for rows that do not end through the common exit.
    if (!c.common_exit) {
        EXPECT_EQ(dos.open_handles(), 0u);
    }
}

// Each row ends with the failure exit code, and both scratch files must be gone afterwards.
INSTANTIATE_TEST_SUITE_P(
    Rows, Failures,
    testing::Values(
        FailureCase{"HeaderBlockUnreadable", 800, 600,
                    [](ExternalScalingTest& t) { t.dos.fail_call(TestDos::Call::read, 1, dos::Error::access_denied); },
                    "5 Error reading raw file\r\nError in MLT routine at #\r\n", true},
        FailureCase{"FactorZero", 64001, 10, [](ExternalScalingTest&) {}, "How did we get here?\r\n"},
        FailureCase{"HsiNotCreated", 640, 480, [](ExternalScalingTest& t) { t.dos.fail_create(hsi::file_name); },
                    "5 Error writing raw file. Disk full?\r\n"},
        FailureCase{"HsiHeadShort", 640, 480,
                    [](ExternalScalingTest& t) { t.dos.fail_writes_after(hsi::file_name, 100); },
                    "0 Error writing raw file. Disk full?\r\n"},
        FailureCase{"PieceUnreadable", 640, 480,
                    [](ExternalScalingTest& t) { t.dos.fail_call(TestDos::Call::read, 2, dos::Error::invalid_handle); },
                    "6 Error writing raw file. Disk full?\r\n"},
        FailureCase{"PieceUnwritable", 640, 480,
                    [](ExternalScalingTest& t) { t.dos.fail_writes_after(hsi::file_name, 5000); },
                    "0 Error writing raw file. Disk full?\r\n"},
        FailureCase{"RowUnreadable", 800, 600,
                    [](ExternalScalingTest& t) { t.dos.fail_call(TestDos::Call::read, 30, dos::Error::access_denied); },
                    "..Error reading input file\r\n"},
        FailureCase{"RowShort", 800, 600,
                    [](ExternalScalingTest& t) {
                        // RowShort closes the opened raw file and puts in one holding only 800 *
                        // 300 pixels.
                        t.dos.close(t.run.picture.raw_handle);
                        t.dos.add_file(raw_picture::file_name, raw_file(800, 600, 0, 800 * 300));
                        // The reopened handle is stored back in the run, so scaling reads the
                        // shortened file and meets its end partway through the rows.
                        t.run.picture.raw_handle = t.dos.open(raw_picture::file_name, dos::OpenMode::read_write).value;
                    },
                    ".........Error reading input file\r\n"},
        FailureCase{"ConverterNotStarted", 640, 480,
                    [](ExternalScalingTest& t) { t.dos.fail_execute(dos::Error::file_not_found); },
                    "\r2 = DOS EXEC error. Please check MOXLAR= in environment\r\n"},
        FailureCase{"ConverterFailed", 640, 480, [](ExternalScalingTest& t) { t.converter_answers(3, true); },
                    "\r\nSorry, the external converter failed [Code 3]\r\n"},
        FailureCase{"ConverterWroteNothing", 640, 480, [](ExternalScalingTest& t) { t.converter_answers(0, false); },
                    "\r\nSorry, the external converter wrote no PIC.MQB\r\n"},
        FailureCase{"OutputNameTooLong", 640, 480,
                    [](ExternalScalingTest& t) { t.run.names.quantized = std::string(61, 'D') + "\\PIC.MQB"; },
                    "Sorry, the output name is longer than 64 characters\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace intake_test
