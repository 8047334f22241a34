// The uuencoder through whole runs on the fake DOS ("-u NAME"): the file it
// writes, read back by the distribution's uudecode; its messages, dots and
// exit codes; the overwrite question; the failure rows.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "converter/run.h"
#include "dos/dos_fake.h"
#include "text/uuencode.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

std::vector<uint8_t> random_bytes(std::size_t n, uint32_t seed) {
    std::mt19937 generator(seed);
    std::vector<uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<uint8_t>(generator());
    return bytes;
}

struct Ending {
    int exit_code;
    std::string console;  // after the banner line
};

Ending run_on(dos::FakeDos& dos, std::string_view tail) {
    dos.set_command_tail(tail);
    int code = converter::run_converter(dos);
    std::string console = dos.console();
    std::size_t banner_end = console.find("\r\n", 2);
    return {code, console.substr(banner_end + 2)};
}

std::string as_text(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Decodes UUE text with the distribution's uudecode in a fresh folder and
// returns the file it wrote under `name`.
std::vector<uint8_t> uudecode(const std::vector<uint8_t>& uue, const std::string& name) {
    const moxlar_test::TempFolder folder;
    moxlar_test::write_file(folder / "IN.UUE", uue);
    if (moxlar_test::run_shell("uudecode IN.UUE", folder.path()).exit_code != 0)
        throw std::runtime_error("uudecode failed");
    std::vector<uint8_t> decoded = moxlar_test::read_file(folder / name);
    return decoded;
}

class RoundTrip : public ::testing::TestWithParam<std::size_t> {};

TEST_P(RoundTrip, UudecodeRestoresTheBytes) {
    const std::size_t size = GetParam();
    dos::FakeDos dos;
    const auto source = random_bytes(size, static_cast<uint32_t>(size));
    dos.add_file("DATA.BIN", source);
    Ending end = run_on(dos, "-u data.bin");
    ASSERT_EQ(end.exit_code, 0) << end.console;
    const auto& uue = dos.file("DATA.UUE");
    EXPECT_EQ(uudecode(uue, "data.bin"), source);

    // Dots: one per 21,000-byte read, the last read being the short one.
    const std::string dots(size / 21000 + 1, '.');
    EXPECT_EQ(end.console,
              "\r\nMOXLAR V4.20 UUEncoder\r\nUUEncoding DATA.BIN\r\n" + dots + "\r\nFile UUEncoded as DATA.UUE\r\n");
    // Every data character lies in "!".."`": no blank in any data line.
    const std::string text = as_text(uue);
    std::size_t data_start = text.find("begin 644 data.bin\r\n") + 20;
    for (std::size_t i = data_start; i < text.size() - 5; ++i) {
        if (text[i] == '\r' || text[i] == '\n') continue;
        ASSERT_GE(text[i], '!') << "at " << i;
        ASSERT_LE(text[i], '`') << "at " << i;
    }
    EXPECT_EQ(text.substr(text.size() - 10), "\r\n`\r\nend\r\n");
}

INSTANTIATE_TEST_SUITE_P(Sizes, RoundTrip,
                         ::testing::Values(0, 1, 44, 45, 46, 100, 21000, 21001, std::size_t{1} << 20));

TEST(Uuencoder, HeaderNamesTheFileInLowerCaseInAFourteenPlaceField) {
    dos::FakeDos dos;
    dos.add_file("PIC.GIF", "GIF89a");
    ASSERT_EQ(run_on(dos, "-u Pic.Gif").exit_code, 0);
    const std::string text = as_text(dos.file("PIC.UUE"));
    EXPECT_EQ(text.substr(0, text.find("\r\n", text.find("begin")) + 2),
              "section 1 of 1 of file pic.gif       < uuencoded by MOXLAR V4.20 >\r\n"
              "\r\n"
              "begin 644 pic.gif\r\n");
}

TEST(Uuencoder, LinesOfAHundredBytesSource) {
    dos::FakeDos dos;
    dos.add_file("A", random_bytes(100, 7));
    ASSERT_EQ(run_on(dos, "-u a").exit_code, 0);
    const std::string text = as_text(dos.file("A.UUE"));
    std::vector<std::string> lines;
    for (std::size_t at = text.find("begin 644 a\r\n") + 13, next; at < text.size(); at = next + 2) {
        next = text.find("\r\n", at);
        lines.push_back(text.substr(at, next - at));
    }
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].size(), 61u);
    EXPECT_EQ(lines[0][0], 'M');
    EXPECT_EQ(lines[1][0], 'M');
    EXPECT_EQ(lines[2][0], '*');  // 10 bytes
    EXPECT_EQ(lines[2].size(), 17u);
    EXPECT_EQ(lines[3], "`");
    EXPECT_EQ(lines[4], "end");
}

TEST(Uuencoder, ZeroValuesBecomeGraveAccents) {
    uint8_t zeros[3] = {0, 0, 0};
    uint8_t line[8];
    ASSERT_EQ(text::uue::encode_line(zeros, 3, line), 7u);
    EXPECT_EQ(std::string(line, line + 7), "#````\r\n");
}

TEST(Uuencoder, ExistingUueFileIsReplacedOnlyAfterYes) {
    dos::FakeDos dos;
    dos.add_file("PIC.GIF", "GIF89a");
    dos.add_file("PIC.UUE", "old");
    dos.queue_keys("xY");
    Ending yes = run_on(dos, "-u pic.gif");
    EXPECT_EQ(yes.exit_code, 0);
    EXPECT_EQ(yes.console,
              "\r\nMOXLAR V4.20 UUEncoder\r\nPIC.UUE exists. Overwrite? [yn] \r\nUUEncoding PIC.GIF\r\n"
              ".\r\nFile UUEncoded as PIC.UUE\r\n");
    EXPECT_NE(as_text(dos.file("PIC.UUE")), "old");

    dos::FakeDos refusing;
    refusing.add_file("PIC.GIF", "GIF89a");
    refusing.add_file("PIC.UUE", "old");
    refusing.queue_keys("n");
    Ending no = run_on(refusing, "-u pic.gif");
    EXPECT_EQ(no.exit_code, 1);
    EXPECT_EQ(no.console,
              "\r\nMOXLAR V4.20 UUEncoder\r\nPIC.UUE exists. Overwrite? [yn] \r\nAborted at user request\r\n");
    EXPECT_EQ(as_text(refusing.file("PIC.UUE")), "old");
}

TEST(Uuencoder, OutputGoesToTheOutputPathAndTheSourceIsTakenAsTyped) {
    dos::FakeDos dos;
    dos.add_directory("OUT");
    dos.add_file("PIC", "x");
    dos.add_file("PIC.GIF", "GIF89a");
    ASSERT_EQ(run_on(dos, "-u pic out").exit_code, 0);
    EXPECT_EQ(uudecode(dos.file("OUT\\PIC.UUE"), "pic"), std::vector<uint8_t>{'x'});
}

struct FailureCase {
    const char* name;
    std::function<void(dos::FakeDos&)> fault;
    std::string last_line;
};

class Failures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failures, EndWith255AndLeaveNoUueFile) {
    dos::FakeDos dos;
    dos.add_file("BIG.BIN", random_bytes(50000, 3));
    GetParam().fault(dos);
    Ending end = run_on(dos, "-u big.bin");
    EXPECT_EQ(end.exit_code, 255);
    EXPECT_EQ(end.console.substr(end.console.rfind("\r\n", end.console.size() - 3) + 2), GetParam().last_line + "\r\n");
    EXPECT_FALSE(dos.exists("BIG.UUE"));
    EXPECT_EQ(dos.open_handles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, Failures,
    ::testing::Values(
        FailureCase{"SourceMissing", [](dos::FakeDos& d) { d.remove("BIG.BIN"); }, "BIG.BIN not found"},
        FailureCase{"Create", [](dos::FakeDos& d) { d.fail_create("BIG.UUE"); }, "Error creating output file"},
        FailureCase{"Header", [](dos::FakeDos& d) { d.fail_writes_after("BIG.UUE", 10); },
                    "Error writing output header"},
        FailureCase{"DataLine", [](dos::FakeDos& d) { d.fail_writes_after("BIG.UUE", 30000); },
                    "..Error writing to output file"},
        FailureCase{"Read", [](dos::FakeDos& d) { d.fail_reads_after("BIG.BIN", 21000, dos::Error::access_denied); },
                    "..Error reading input file"},
        FailureCase{"ClosingLines", [](dos::FakeDos& d) { d.fail_writes_after("BIG.UUE", 70095); },
                    "...Error writing to output file"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
