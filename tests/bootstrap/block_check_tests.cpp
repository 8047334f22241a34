// The build-time layout check of the bootstrap block (check_block.cmake)
// must reject every broken layout that the MLT writer or DOS would trip on.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "text/bootstrap/bootstrap_block.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace {

// Runs the check on `block`; true when it accepts it.
bool check_accepts(const std::string& block) {
    // The check reads its input from a file, so the block goes into a fresh folder, with a stamp
    // file name beside it.
    const moxlar_test::TempFolder folder;
    const std::string input = folder.file("block.bin");
    moxlar_test::write_text(input, block);
    // CMake runs the check as a script with -P, its output discarded; acceptance is only a zero
    // exit code.
    const std::string command = std::string(MOXLAR_CMAKE) + " -DINPUT=" + input + " -DSTAMP=" + folder.file("stamp") +
                                " -P " + MOXLAR_BLOCK_CHECK + " > /dev/null";
    return moxlar_test::run_shell(command).exit_code == 0;
}

std::size_t at(std::size_t line, std::size_t column) { return (line - 1) * text::bootstrap_line_size + column; }

TEST(BootstrapBlockCheck, AcceptsTheBlockAndRejectsBrokenLayouts) {
    const std::string block(text::bootstrap_block, text::bootstrap_block + text::bootstrap_size);
    // The untouched block must pass first, or every rejection below would prove nothing.
    ASSERT_TRUE(check_accepts(block));

    struct Breakage {
        const char* what;
        std::function<void(std::string&)> apply;
    };
    const std::vector<Breakage> breakages = {
        {"a space in the code", [](std::string& b) { b[at(3, 20)] = ' '; }},
        {"a DEL character", [](std::string& b) { b[at(5, 1)] = '\x7F'; }},
        {"LF missing", [](std::string& b) { b[at(4, 65)] = 'x'; }},
        {"one byte short", [](std::string& b) { b.pop_back(); }},
        {"name mark moved", [](std::string& b) { b[at(2, 46)] = '>'; }},
        {"name filler changed", [](std::string& b) { b[at(2, 59)] = '='; }},
        {"size field not hex", [](std::string& b) { b[at(7, 61)] = 'G'; }},
        {"check field outside the alphabet", [](std::string& b) { b[at(7, 58)] = '|'; }},
        {"size mark missing", [](std::string& b) { b[at(7, 63)] = '='; }},
        {"EXE signature",
         [](std::string& b) {
             // DOS loads a file that starts with MZ or ZM as an EXE, whatever its extension.
             b[0] = 'M';
             b[1] = 'Z';
         }},
        {"reversed EXE signature",
         [](std::string& b) {
             b[0] = 'Z';
             b[1] = 'M';
         }},
    };
    for (const Breakage& breakage : breakages) {
        // Each breakage starts from a fresh copy, so only one fault is present at a time.
        std::string broken = block;
        breakage.apply(broken);
        EXPECT_FALSE(check_accepts(broken)) << breakage.what;
    }
}

}  // namespace
