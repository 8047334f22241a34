// The built PNG converter program as the converter runs it: a child process
// in a temporary folder with the PNG's name and the GIF's name.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "children/pngconv/png_to_gif.h"
#include "png_fixtures.h"

namespace {

namespace fs = std::filesystem;
using moxlar_test::names_in;
using moxlar_test::read_file;
using moxlar_test::run_program;
using moxlar_test::write_file;
using png_fixtures::Bytes;
using png_fixtures::MemorySink;
using png_fixtures::TempFolder;

// Path of the built converter, from the PNGCONV_PROGRAM macro.
const std::string program = PNGCONV_PROGRAM;

Bytes plasma_png(const TempFolder& folder, const std::string& name, const std::string& size = "120x80") {
    // The fixed seed makes plasma:fractal draw the same picture on every run, and the PNG24 prefix
    // makes an 8-bit RGB PNG.
    return png_fixtures::make_png(folder, "PNG24:" + name, {"-seed", "5", "-size", size, "plasma:fractal"});
}

TEST(PngConverterProgram, WritesTheGifItsCoreMakesAndNothingElse) {
    TempFolder folder;
    const Bytes png = plasma_png(folder, "in.png");
    const auto run = run_program(program, {"in.png", "out.gif"}, folder.path());
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "");
    MemorySink memory;
    // The program's output must equal, byte for byte, what convert_png makes in memory from the
    // same PNG with the default limits.
    ASSERT_EQ(pngconv::convert_png({nullptr, png}, memory, pngconv::default_limits()).code, pngconv::converted);
    EXPECT_TRUE(read_file(folder.file("out.gif")) == memory.data);
    // Only the input and the output are left, so no temporary file survives a successful run.
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"in.png", "out.gif"}));
    struct stat facts {};
    ASSERT_EQ(::stat(folder.file("out.gif").c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0644u) << "a plain new file, not the temporary file's owner-only mode";
}

TEST(PngConverterProgram, UsageTextForWrongLines) {
    TempFolder folder;
    // Zero, one and three words; each must exit with 1 and print the usage line.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{}, {"in.png"}, {"in.png", "out.gif", "more"}}) {
        SCOPED_TRACE(words.size());
        const auto run = run_program(program, words, folder.path());
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.errors.find("Usage: moxlar-pngconv INFILE.PNG OUTFILE.GIF\n"), std::string::npos) << run.errors;
    }
}

TEST(PngConverterProgram, FailuresSayWhyAndLeaveTheOlderGif) {
    TempFolder folder;
    const Bytes png = plasma_png(folder, "good.png");
    // The first third of a valid PNG, for the truncated case.
    write_file(folder.file("cut.png"), Bytes(png.begin(), png.begin() + static_cast<long>(png.size() / 3)));
    // Begins with a GIF signature, so it is refused as not a PNG.
    write_file(folder.file("gif.png"), Bytes{'G', 'I', 'F', '8', '9', 'a'});
    fs::create_directory(folder.file("folder.png"));
    const Bytes old_gif = {'o', 'l', 'd'};
    write_file(folder.file("out.gif"), old_gif);
    write_file(folder.file("elsewhere"), Bytes{'k', 'e', 'e', 'p'});
    // link.gif is a symbolic link; the program must refuse to write through it, so elsewhere keeps
    // its bytes.
    fs::create_symlink(folder.file("elsewhere"), folder.file("link.gif"));

    const struct {
        std::vector<std::string> words;
        int exit_code;
        std::string message;
    } cases[] = {
        {{"none.png", "out.gif"}, 2, "moxlar-pngconv: none.png: cannot be opened: No such file or directory\n"},
        {{"folder.png", "out.gif"}, 2, "moxlar-pngconv: folder.png: cannot be opened: Is a directory\n"},
        {{"gif.png", "out.gif"}, 3, "moxlar-pngconv: gif.png: not a PNG file\n"},
        {{"cut.png", "out.gif"},
         3,
         "moxlar-pngconv: cut.png: the PNG file ends before its picture does (truncated?)\n"},
        {{"good.png", "link.gif"},
         5,
         "moxlar-pngconv: link.gif: cannot be written (a link, a folder, no right or no room)\n"},
        {{"good.png", "good.png"}, 5, "moxlar-pngconv: good.png: is the input file\n"},
        {{"good.png", "nowhere/out.gif"},
         5,
         "moxlar-pngconv: nowhere/out.gif: cannot be written (a link, a folder, no right or no room)\n"},
    };
    // Failing to open gives exit code 2, unusable content 3, and an output that cannot be written,
    // or that names the input file, 5.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words[1]);
        const auto run = run_program(program, c.words, folder.path());
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.errors, c.message);
    }
    // After all the failures, the older out.gif, the link's target and the input named as output
    // are unchanged, and no new names appear, so no nowhere folder is made either.
    EXPECT_TRUE(read_file(folder.file("out.gif")) == old_gif);
    EXPECT_TRUE(read_file(folder.file("elsewhere")) == (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(read_file(folder.file("good.png")) == png);
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"cut.png", "elsewhere", "folder.png", "gif.png",
                                                                 "good.png", "link.gif", "out.gif"}));
}

TEST(PngConverterProgram, ASignalRemovesTheUnfinishedGifAndEndsTheProgramByThatSignal) {
    TempFolder folder;
    // Many colours on many pixels: quantizing takes a while.
    png_fixtures::make_png(folder, "PNG24:big.png",
                           {"-seed", "5", "-size", "400x300", "plasma:fractal", "-resize", "3000x2000!"});
    host::Child child = moxlar_test::start_program(program, {"big.png", "big.gif"}, folder.path());
    ASSERT_GT(child.pid(), 0);
    // The unfinished GIF is made before the PNG is read.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Polls every 2 ms, for up to 20 s, until a second name (the unfinished GIF) appears, so the
    // signal arrives while the program is working.
    while (names_in(folder.path()).size() < 2 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(names_in(folder.path()).size(), 2u) << "the PNG and the unfinished GIF";
    child.send(SIGTERM);
    // Ended by the signal itself, after the clean-up: a shell sees 128+n.
    const host::Ended& ended = child.wait();
    EXPECT_EQ(ended.signal, SIGTERM) << "exit code " << ended.exit_code;
    // Only the PNG remains: the program removed its unfinished GIF before it ended.
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"big.png"});
}

}  // namespace
