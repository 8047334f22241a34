// Whole conversions through the converter program (MOXLAR_BINARY) in a
// fresh temporary folder, for the end-to-end and DOSBox tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "picture/sample/sample_gif.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace picture_test {

namespace fs = std::filesystem;

using moxlar_test::read_file;

struct Conversion {
    int exit_code = -1;
    std::string console;
    std::vector<uint8_t> program;    // PIC.COM, empty when none
    std::vector<uint8_t> raw;        // MXLR-RAW.$$$ kept by "$"
    std::vector<uint8_t> mlt;        // PIC.MLT, empty when none
    std::vector<std::string> files;  // what the folder holds afterwards
    std::uintmax_t gif_size = 0, mlt_size = 0;

    bool has(const std::string& name) const { return std::find(files.begin(), files.end(), name) != files.end(); }
    // The console's lines, without their line ends.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::size_t start = 0;
        for (std::size_t end; (end = console.find('\n', start)) != std::string::npos; start = end + 1) {
            std::string line = console.substr(start, end - start);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            out.push_back(line);
        }
        return out;
    }
};

// Runs the converter in a fresh folder on PIC.GIF with the given options,
// behind `fixed` ("-n$" unless said: no MLT file, keep the raw picture file).
inline Conversion convert(const sample::Picture& picture, const std::string& options,
                          const std::string& fixed = "-n$") {
    const moxlar_test::TempFolder temp;
    const fs::path folder = temp.path();
    std::string error;
    EXPECT_TRUE(sample::write_gif(picture, (folder / "PIC.GIF").string(), error)) << error;
    Conversion result;
    const moxlar_test::ShellRun run =
        moxlar_test::run_shell("'" MOXLAR_BINARY "' " + fixed + " " + options + " PIC.GIF", folder.string());
    result.exit_code = run.exit_code;
    result.console = run.output;
    if (fs::exists(folder / "PIC.COM")) result.program = read_file(folder / "PIC.COM");
    if (fs::exists(folder / "MXLR-RAW.$$$")) result.raw = read_file(folder / "MXLR-RAW.$$$");
    if (fs::exists(folder / "PIC.MLT")) {
        result.mlt = read_file(folder / "PIC.MLT");
        result.mlt_size = result.mlt.size();
    }
    result.gif_size = fs::file_size(folder / "PIC.GIF");
    for (const auto& entry : fs::directory_iterator(folder)) result.files.push_back(entry.path().filename().string());
    std::sort(result.files.begin(), result.files.end());
    return result;
}

}  // namespace picture_test
