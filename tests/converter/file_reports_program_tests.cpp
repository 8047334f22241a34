// -s and -i through the built converter on real files: the exit code is
// what a batch file tests. GIFs made by giflib.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gif_fixtures.h"
#include "jpeg_fixtures.h"

namespace {

using gif_fixtures::Bytes;
using jpeg_fixtures::TempFolder;

// One run of the converter as seen from outside: its exit code, the last console line with its LF
// removed, and the whole output.
struct Report {
    int exit_code;
    std::string last_line;
    std::string output;
};

// The console of a run whose output is a pipe: lines end in LF alone.
Report moxlar(const TempFolder& folder, const std::vector<std::string>& arguments) {
    // The temporary folder is the working directory, so bare file names in the arguments refer to
    // files written there.
    const auto run = jpeg_fixtures::run_program(MOXLAR_BINARY, arguments, folder.path());
    std::string last;
    // When the output does not end in LF, last_line stays empty and every ends_with check on it
    // fails.
    if (!run.output.empty() && run.output.back() == '\n') {
        // Searching from size minus 2 skips the final LF. For "a\nb\n" the search starts at offset
        // 2, finds the LF at 1, and the last line is "b". With a single line the search returns
        // npos and the whole output is taken.
        const std::size_t start = run.output.rfind('\n', run.output.size() - 2);
        last = run.output.substr(start == std::string::npos ? 0 : start + 1);
        last.pop_back();
    }
    return {run.exit_code, last, run.output};
}

TEST(SizeReportProgram, ExitCodeIsKilobytesPlusOne) {
    TempFolder folder;
    const struct {
        std::size_t bytes;
        int exit_code;
    } cases[] = {{0, 1}, {1023, 1}, {1024, 2}, {1025, 2}, {253 * 1024, 254}, {253 * 1024 + 4096, 254}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The same name is rewritten for each case, so every run reads a file of exactly c.bytes
        // bytes filled with 0x5A.
        jpeg_fixtures::write_file(folder.file("data.bin"), Bytes(c.bytes, 0x5A));
        const Report report = moxlar(folder, {"-s", "data.bin"});
        EXPECT_EQ(report.exit_code, c.exit_code);
        EXPECT_TRUE(report.last_line.ends_with(" bytes. Errorlevel = " + std::to_string(c.exit_code)))
            << report.last_line;
    }
    // No file of this name is ever written, so this run takes the not-found path and exits with
    // 255.
    const Report missing = moxlar(folder, {"-s", "missing.bin"});
    EXPECT_EQ(missing.exit_code, 255);
    EXPECT_EQ(missing.last_line, "missing.bin not found");
}

TEST(InformationReportProgram, DescribesGifsMadeByGiflib) {
    TempFolder folder;
    // A full-screen picture with 256 colours and a gradient over all of them, so each image has
    // real pixel data for giflib to compress.
    auto picture = [](uint16_t width, uint16_t height) {
        return gif_fixtures::full_screen(width, height, 256, gif_fixtures::gradient_pixels(width, height, 256));
    };
    gif_fixtures::Picture interlaced = picture(320, 200);
    interlaced.images[0].interlace = true;
    gif_fixtures::Picture extension_first = picture(640, 480);
    // The extension block comes before the image, so the information report has to step over it
    // before it reaches an image descriptor.
    extension_first.before.push_back({0xFE, {Bytes{'h', 'i'}}});  // a comment
    const struct {
        const char* name;
        gif_fixtures::Picture picture;
        std::vector<std::string> lines;  // expected among the output lines
        std::vector<std::string> absent;
    } cases[] = {
        {"small.gif",
         picture(320, 200),
         {"Display area: 320x200 with 256 colors", "  Image size: 320x200"},
         {" Scaled size:"}},
        {"vga.gif", picture(640, 480), {"  Image size: 640x480", " Scaled size: 320x200"}, {}},
        {"wide.gif", picture(640, 400), {" Scaled size: 320x166"}, {}},
        {"inter.gif", interlaced, {"This image is INTERLACED and cannot be used by MOXLAR"}, {}},
        {"ext.gif",
         extension_first,
         {"Border color: 0 decimal", " Scaled size: 320x200"},
         {"Image size", "INTERLACED"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes gif = gif_fixtures::encode_with_giflib(c.picture);
        jpeg_fixtures::write_file(folder.file(c.name), gif);
        const Report report = moxlar(folder, {"-i", c.name});
        // -i returns whole kilobytes rounded down, capped at 255, with no plus one as in -s. The
        // size used is the GIF that giflib actually produced, since it is not known in advance.
        EXPECT_EQ(report.exit_code, static_cast<int>(std::min<std::size_t>(gif.size() / 1024, 255)));
        // Appending LF means the expected text must end a line, not merely appear somewhere inside
        // one.
        for (const std::string& line : c.lines) EXPECT_NE(report.output.find(line + "\n"), std::string::npos) << line;
        for (const std::string& text : c.absent) EXPECT_EQ(report.output.find(text), std::string::npos) << text;
    }
    // Five entries, one GIF per case. The -i runs must add no file to the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 5) << "nothing made";
}

}  // namespace
