// Quantized scaling and resizing with the built converter over real
// folders: our scaling program beside it (found without MOXLAR=), the
// re-run on the .MQB, the .RIF read back with giflib, and a recording
// program named by MOXLAR= that shows what the converter hands over.
// Standard output is a pipe here: line ends leave as LF.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

struct ProgramRun {
    int exit_code;
    std::string output;
};

class ScalingProgram : public ::testing::Test {
protected:
    ProgramRun shell(const std::string& command) {
        const moxlar_test::ShellRun run = moxlar_test::run_shell(command, folder_);
        return {run.exit_code, run.output};
    }
    ProgramRun moxlar(const std::string& arguments, const std::string& environment = "env -u MOXLAR") {
        return shell(environment + " '" MOXLAR_BINARY "' " + arguments);
    }
    void make_gif(const std::string& name, const std::string& size) {
        ASSERT_EQ(shell("convert -size " + size + " -seed 3 plasma:fractal -colors 256 " + name).exit_code, 0);
    }

    const moxlar_test::TempFolder temp_;
    const fs::path folder_ = temp_.path();
};

struct GifFacts {
    int width = 0, height = 0, images = 0;
    bool global_table = false, interlaced = true;
};

GifFacts read_gif(const fs::path& path) {
    GifFacts facts;
    int error = 0;
    GifFileType* gif = DGifOpenFileName(path.c_str(), &error);
    if (!gif) return facts;
    if (DGifSlurp(gif) == GIF_OK) {
        facts.width = gif->SWidth;
        facts.height = gif->SHeight;
        facts.images = gif->ImageCount;
        facts.global_table = gif->SColorMap != nullptr && gif->SColorMap->ColorCount == 256;
        facts.interlaced = gif->ImageCount > 0 && gif->SavedImages[0].ImageDesc.Interlace;
        if (gif->ImageCount > 0 && (gif->SavedImages[0].ImageDesc.Width != gif->SWidth ||
                                    gif->SavedImages[0].ImageDesc.Height != gif->SHeight))
            facts.images = -1;
    }
    DGifCloseFile(gif, &error);
    return facts;
}

TEST_F(ScalingProgram, QuantizedScalingConvertsTheMqbInASecondPass) {
    make_gif("Big.gif", "800x600");
    ProgramRun r = moxlar("-q big.gif");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("Moxlar: Scaling from 800x600 to 640x480........................\n"), std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("Moxlar: Quantizing image from 640x480 to 320x200\n"), std::string::npos);
    EXPECT_NE(r.output.find(std::string(72, '-') + "\nMoxlar: Converting BIG.MQB\n"), std::string::npos);
    EXPECT_NE(r.output.find("Source: BIG.MQB ["), std::string::npos) << r.output;
    GifFacts mqb = read_gif(folder_ / "BIG.MQB");
    EXPECT_EQ(mqb.width, 320);
    EXPECT_EQ(mqb.height, 200);
    EXPECT_EQ(mqb.images, 1);
    EXPECT_TRUE(mqb.global_table);
    EXPECT_FALSE(mqb.interlaced);
    EXPECT_TRUE(fs::exists(folder_ / "BIG.COM"));
    EXPECT_TRUE(fs::exists(folder_ / "BIG.MLT"));
    EXPECT_FALSE(fs::exists(folder_ / "HSI-FILE.$$$"));
    EXPECT_FALSE(fs::exists(folder_ / "MXLR-RAW.$$$"));
}

TEST_F(ScalingProgram, ResizingEndsWithFileReducedAndARifGif) {
    make_gif("big.gif", "1024x768");
    ProgramRun r = moxlar("-r -$ big.gif");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.substr(r.output.size() - 13), "File reduced\n");
    EXPECT_NE(r.output.find("ALCHEMY " + std::string(17, ' ') + "HSI-FILE.$$$ -g -o BIG.RIF"), std::string::npos);
    GifFacts rif = read_gif(folder_ / "BIG.RIF");
    EXPECT_EQ(rif.width, 640);
    EXPECT_EQ(rif.height, 480);
    EXPECT_EQ(rif.images, 1);
    EXPECT_FALSE(rif.interlaced);
    // -$ keeps both scratch files.
    EXPECT_EQ(fs::file_size(folder_ / "HSI-FILE.$$$"), 800u + 640 * 480);
    EXPECT_TRUE(fs::exists(folder_ / "MXLR-RAW.$$$"));
    EXPECT_FALSE(fs::exists(folder_ / "BIG.COM"));
}

// "MOXLAR=" as a shell sets it, empty: our scaler runs, as when it is unset.
TEST_F(ScalingProgram, AnEmptyMoxlarVariableRunsOurScaler) {
    make_gif("big.gif", "1024x768");
    ProgramRun r = moxlar("-r big.gif", "MOXLAR=");
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(r.output.find("DOS EXEC error"), std::string::npos) << r.output;
    EXPECT_EQ(read_gif(folder_ / "BIG.RIF").width, 640) << r.output;
}

TEST_F(ScalingProgram, MoxlarVariableNamesTheProgramThatRuns) {
    make_gif("pic.gif", "700x500");
    const std::string record = (folder_ / "record.txt").string();
    ProgramRun r = moxlar("-q -q pic.gif", "MOXLAR='" MOXLAR_RECORDER "' MOXLAR_RECORD='" + record + "'");
    // The recording program writes no picture: the run says so and fails.
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("Sorry, the external converter wrote no PIC.MQB"), std::string::npos) << r.output;
    // The tail as handed over, byte for byte, is what the converter shows.
    const std::string tail = " -Xc 320 -Yc 189 HSI-FILE.$$$ -g -o PIC.MQB";
    EXPECT_NE(r.output.find("ALCHEMY " + tail + std::string(100 - tail.size(), ' ') + "\r"), std::string::npos);
    std::ifstream in(record);
    std::stringstream words;
    words << in.rdbuf();
    std::vector<std::string> lines;
    for (std::string line; std::getline(words, line);) lines.push_back(line);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.begin() + 5),
              (std::vector<std::string>{"-Xc", "320", "-Yc", "189"}));
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 6, lines.begin() + 8), (std::vector<std::string>{"-g", "-o"}));
    EXPECT_EQ(lines[9], "--");
    // Names reach the child as absolute host paths: the HSI file in the
    // child's current folder (the run's scratch folder), the output in the
    // folder the run was started in.
    const fs::path child_folder = lines[0].substr(4);
    EXPECT_EQ(fs::path(lines[5]), child_folder / "HSI-FILE.$$$");
    EXPECT_EQ(fs::path(lines[8]), fs::canonical(folder_) / "PIC.MQB");
}

}  // namespace
