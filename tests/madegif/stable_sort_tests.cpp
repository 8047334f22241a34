// The programs that quantize through the shared libimagequant bring their
// own stable qsort: the library's calls must reach it, not the C
// library's, or the palettes would hang on how the C library sorts ties.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace {

using moxlar_test::quoted;
using moxlar_test::run_shell;
using moxlar_test::TempFolder;

// Whether the dynamic linker's trace (LD_DEBUG=bindings) binds
// libimagequant's qsort to `program` itself.
bool qsort_of_libimagequant_binds_to(const std::string& trace, const std::string& program) {
    for (std::size_t at = trace.find("libimagequant"); at != std::string::npos;
         at = trace.find("libimagequant", at + 1)) {
        const std::size_t line_end = trace.find('\n', at);
        const std::string line = trace.substr(at, line_end - at);
        if (line.find("`qsort'") != std::string::npos) return line.find(" to " + program + " ") != std::string::npos;
    }
    return false;
}

TEST(StableSort, LibimagequantsQsortResolvesToTheProgramsOwn) {
    for (const std::string program : {PNGCONV_PROGRAM, IMGCONV_PROGRAM, SCALE_PROGRAM}) {
        SCOPED_TRACE(program);
        // Every symbol bound at start-up; the program then ends on its usage text.
        const auto ran = run_shell("LD_BIND_NOW=1 LD_DEBUG=bindings " + quoted(program));
        EXPECT_TRUE(qsort_of_libimagequant_binds_to(ran.output, program)) << ran.output.substr(0, 2000);
    }
}

TEST(StableSort, TheQuantizersCallsReachTheProgramsOwn) {
    // Bound lazily, at the library's first call, while a picture of many
    // colours is quantized.
    TempFolder folder;
    moxlar_test::imagemagick({"-seed", "1", "-size", "320x200", "plasma:", folder.file("many.png")}, folder.path());
    const auto ran = run_shell("LD_DEBUG=bindings " + quoted(PNGCONV_PROGRAM) + " many.png many.gif", folder.path());
    ASSERT_EQ(ran.exit_code, 0) << ran.output.substr(0, 2000);
    EXPECT_TRUE(qsort_of_libimagequant_binds_to(ran.output, PNGCONV_PROGRAM)) << ran.output.substr(0, 2000);
}

}  // namespace
