// The built decoder program, run as the converter runs it: a child process in
// a temporary folder with the GIF's name as its one argument.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "children/gifdecode/gif_decoder.h"
#include "children/gifdecode/memory_io.h"
#include "intake/carried_programs.h"
#include "gif_fixtures.h"
#include "test_support.h"

using namespace gif_fixtures;
using gifdecode_tests::run_program;
using gifdecode_tests::TempFolder;

namespace {

const std::string program = GIFDECODE_PROGRAM;
const std::string raw_name = "MXLR-RAW.$$$";
const std::string usage = "\r\nUsage: moxlar-gifdecode filename [no extension] creates filename.$$$\r\n";
const std::string no_raw_file = "Cannot open temporary file - Disk full?\r\n";

Bytes raw_in_memory(const Bytes& gif) {
    gifdecode::MemorySource source(gif);
    gifdecode::MemorySink sink;
    gifdecode::decode_gif(source, sink);
    return sink.data();
}

}  // namespace

TEST(GifDecoderProgram, WritesTheRawFileInTheCurrentFolderForAGifElsewhere) {
    TempFolder sources, work;
    const Bytes gif = encode_with_giflib(full_screen(400, 250, 256, noise_pixels(400 * 250, 256, 21)));
    write_file(sources.file("PIC.GIF"), gif);
    // A larger raw file left from before is replaced, not overwritten in place.
    write_file(work.file(raw_name), Bytes(200000, 0xEE));

    const auto run = run_program(program, {sources.file("PIC.GIF")}, work.path());
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, "");
    const Bytes raw = read_file(work.file(raw_name));
    EXPECT_EQ(raw.size(), 784u + 400 * 250);
    EXPECT_TRUE(raw == expected_raw(decode_with_giflib(gif), gif));
    EXPECT_FALSE(std::filesystem::exists(sources.file(raw_name)));
}

TEST(GifDecoderProgram, ExitCodesComeThroughTheProcess) {
    TempFolder work;
    const Bytes clean = encode_with_giflib(full_screen(30, 20, 16, noise_pixels(600, 16, 3)));
    Bytes trailing = clean;
    trailing.push_back(0);
    Bytes truncated = clean;
    truncated.resize(clean.size() - 10);
    Bytes local = clean;
    local[13 + 48 + 9] |= 0x80;  // the image descriptor's packed byte: a local table follows
    Bytes code_size = clean;
    code_size[13 + 48 + 10] = 12;
    Bytes no_table = clean;
    no_table[10] &= 0x7F;
    // A screen of 65,535 x 65,535 whose data holds three pixels: refused.
    const std::string nothing;
    GifBytes huge;
    huge.header(65535, 65535, 0x81).colour_table(4).image_descriptor(0, 0, 65535, 65535);
    huge.image_data(2, pack_codes({{4, 3}, {0, 3}, {1, 3}, {2, 3}, {5, 4}})).trailer();
    const std::string too_large = "Screen of more than 134,217,728 pixels: too large to convert\r\n";
    const struct {
        const char* name;
        const Bytes& gif;
        int exit_code;
        const std::string& output;
    } cases[] = {
        {"clean.gif", clean, 0, nothing},           {"trailing.gif", trailing, 15, nothing},
        {"truncated.gif", truncated, 252, nothing}, {"local.gif", local, 10, nothing},
        {"codesize.gif", code_size, 251, nothing},  {"notable.gif", no_table, 6, nothing},
        {"huge.gif", huge.data(), 16, too_large},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(work.file(c.name), c.gif);
        const auto run = run_program(program, {c.name}, work.path());
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.output, c.output);
        EXPECT_TRUE(read_file(work.file(raw_name)) == raw_in_memory(c.gif));
    }
}

TEST(GifDecoderProgram, SourceThatCannotBeOpenedShowsTheUsageLine) {
    TempFolder work;
    std::filesystem::create_directory(work.file("FOLDER.GIF"));
    const std::vector<std::vector<std::string>> argument_lists = {{"MISSING.GIF"}, {}, {"FOLDER.GIF"}};
    for (const auto& arguments : argument_lists) {
        SCOPED_TRACE(arguments.empty() ? "no argument" : arguments[0]);
        const auto run = run_program(program, arguments, work.path());
        EXPECT_EQ(run.exit_code, 2);
        EXPECT_EQ(run.output, usage);
        EXPECT_FALSE(std::filesystem::exists(work.file(raw_name)));
    }
}

TEST(GifDecoderProgram, RawFileThatCannotBeCreatedOrWrittenEndsWithThree) {
    TempFolder work;
    const Bytes gif = encode_with_giflib(full_screen(320, 200, 256, noise_pixels(64000, 256, 8)));
    write_file(work.file("PIC.GIF"), gif);

    std::filesystem::create_directory(work.file(raw_name));
    auto run = run_program(program, {"PIC.GIF"}, work.path());
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.output, no_raw_file);

    // A disk that is full: every write fails.
    std::filesystem::remove(work.file(raw_name));
    std::filesystem::create_symlink("/dev/full", work.file(raw_name));
    run = run_program(program, {"PIC.GIF"}, work.path());
    EXPECT_EQ(run.exit_code, 3);
    EXPECT_EQ(run.output, no_raw_file);
}

TEST(GifDecoderProgram, ConverterCarriesTheBuiltProgram) {
    const Bytes built = read_file(program);
    const auto carried = gifdecode::program_bytes();
    EXPECT_TRUE(std::equal(built.begin(), built.end(), carried.begin(), carried.end()));
}
