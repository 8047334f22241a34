// Photo-like pictures that miss the size limits, made by ImageMagick in a
// fresh folder, and converter runs on them, for the --fit tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace fit_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

using moxlar_test::read_file;
using Folder = moxlar_test::TempFolder;

// ImageMagick's recipes, each at 320 x 200 (seed 7 unless given): how far
// the picture program of each misses the MLT limit without --fit.
struct Recipe {
    std::string file;    // the DOS name it is saved under
    std::string magick;  // what convert makes it from
    int seed = 7;
};

inline const std::vector<Recipe>& over_limit_pictures() {
    static const std::vector<Recipe> recipes = {
        {"PLASMA.GIF", "plasma:fractal -colors 256"},                                     // a little over
        {"GRAD.GIF", "gradient:navy-orange -attenuate 0.5 +noise Gaussian -colors 256"},  // some 4 KB over
        {"NOISE.GIF", "xc: +noise Random -colors 256"},                                   // over 65,250 too
        {"PHOTO.JPG", "plasma:fractal -attenuate 0.6 +noise Gaussian -quality 92"},       // its made GIF over
    };
    return recipes;
}

inline void make_picture(const Folder& folder, const Recipe& recipe) {
    std::string command = "convert -size 320x200 -seed " + std::to_string(recipe.seed) + " " + recipe.magick + " " +
                          recipe.file + " > /dev/null";
    ASSERT_EQ(moxlar_test::run_shell(command, folder.path()).exit_code, 0)
        << "ImageMagick's convert failed: " << command;
}

struct Run {
    int exit_code = -1;
    std::string console;
};

// The converter with these options on `source` in the folder.
inline Run moxlar(const Folder& folder, const std::string& options, const std::string& source) {
    const moxlar_test::ShellRun run =
        moxlar_test::run_shell("'" MOXLAR_BINARY "' " + options + " " + source, folder.path());
    return {run.exit_code, run.output};
}

// The console's lines that start with `lead`.
inline std::vector<std::string> lines_starting(const std::string& console, const std::string& lead) {
    std::vector<std::string> found;
    std::size_t start = 0;
    for (std::size_t end; (end = console.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = console.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind(lead, 0) == 0) found.push_back(line);
    }
    return found;
}

}  // namespace fit_test
