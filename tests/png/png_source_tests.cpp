// PNG sources through the built converter, run as a person runs it in a
// folder of their own: shot.png becomes its picture program and MLT file by
// way of the made GIF; -g, -k, "$" and -i as for a JPEG; the .PNG found
// from the base name; a truncated or damaged PNG; a palette kept exactly;
// a stripped and an installed converter.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "gif_fixtures.h"
#include "png_fixtures.h"
#include "run/console.h"

namespace {

namespace fs = std::filesystem;
using moxlar_test::has_line;
using moxlar_test::last;
using moxlar_test::names_in;
using moxlar_test::Outcome;
using moxlar_test::read_file;
using moxlar_test::write_file;
using png_fixtures::Bytes;
using png_fixtures::TempFolder;
using run::format_grouped;

// Runs the given converter, the built one unless another is named, in the folder with these
// arguments; its Outcome carries the exit code, the output lines and the error text that the tests
// check.
Outcome moxlar(const TempFolder& folder, const std::vector<std::string>& arguments,
               const std::string& program = MOXLAR_BINARY) {
    return moxlar_test::run_converter(program, folder, arguments);
}

// Builds a report line of the form "lead [size bytes]", with the size grouped as
// run::format_grouped writes it, so each expected size line is spelled the way the converter
// prints it.
std::string sized(const std::string& lead, std::uintmax_t size) {
    return lead + " [" + format_grouped(static_cast<uint32_t>(size)) + " bytes]";
}

// A 480x300 24-bit PNG drawn from a plasma with a fixed seed; the bytes are returned so later
// steps can check sizes and copy them elsewhere.
Bytes shot(const TempFolder& folder, const std::string& name = "shot.png") {
    return png_fixtures::make_png(folder, "PNG24:" + name, {"-seed", "4", "-size", "480x300", "plasma:fractal"});
}

// A lower-case shot.png gives upper-case SHOT.COM, SHOT.GIF and SHOT.MLT beside it, and the source
// keeps its name; names_in lists them in byte order, so the lower-case name comes last.
TEST(PngSource, ShotBecomesTheProgramAndMltOfTheMadeGif) {
    TempFolder folder, alone, as_gif;
    const Bytes png = shot(folder);
    const Outcome run = moxlar(folder, {"shot.png"});
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"SHOT.COM", "SHOT.GIF", "SHOT.MLT", "shot.png"}));
    EXPECT_TRUE(has_line(run, "Moxlar: Converting SHOT.PNG to SHOT.GIF"));
    EXPECT_TRUE(has_line(run, "Moxlar: Reading SHOT.GIF..."));
    EXPECT_TRUE(has_line(run, "Scaling image from 480x300 to 320x166"));
    // The last four output lines are the report: the PNG source size, the made GIF's size, the
    // program's size, and the MLT line, whose size is checked only by its opening.
    const auto report = last(run, 4);
    ASSERT_EQ(report.size(), 4u);
    EXPECT_EQ(report[0], sized("Source: SHOT.PNG", png.size()));
    EXPECT_EQ(report[1], sized("Source: SHOT.GIF", fs::file_size(folder.file("SHOT.GIF"))));
    EXPECT_EQ(report[2], sized("Moxlar: SHOT.COM", fs::file_size(folder.file("SHOT.COM"))));
    EXPECT_TRUE(report[3].starts_with("Moxlar: SHOT.MLT [")) << report[3];

    // The made GIF is what the PNG converter program makes on its own ...
    write_file(alone.file("in.png"), png);
    // The PNG converter program run alone on the same bytes must write a byte-identical GIF, so
    // the converter adds nothing of its own to the GIF it makes.
    const auto child = moxlar_test::run_program(PNGCONV_PROGRAM, {"in.png", "out.gif"}, alone.path());
    ASSERT_EQ(child.exit_code, 0);
    EXPECT_TRUE(read_file(alone.file("out.gif")) == read_file(folder.file("SHOT.GIF")));
    // ... and the outputs are those of that GIF converted as a GIF.
    write_file(as_gif.file("SHOT.GIF"), read_file(folder.file("SHOT.GIF")));
    // A separate folder is fed the made GIF as the source; matching COM and MLT files show that a
    // PNG is only turned into a GIF and then handled as any GIF.
    const Outcome gif_run = moxlar(as_gif, {"SHOT.GIF"});
    ASSERT_EQ(gif_run.exit_code, 0);
    EXPECT_TRUE(read_file(as_gif.file("SHOT.COM")) == read_file(folder.file("SHOT.COM")));
    EXPECT_TRUE(read_file(as_gif.file("SHOT.MLT")) == read_file(folder.file("SHOT.MLT")));
}

TEST(PngSource, BaseNameFindsThePngAfterTheOtherCandidates) {
    TempFolder folder;
    shot(folder);
    // With only shot.png present, the base name "shot" still finds it; under -n no SHOT.MLT
    // appears among the outputs.
    const Outcome run = moxlar(folder, {"-n", "shot"});
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_TRUE(has_line(run, "Moxlar: Converting SHOT.PNG to SHOT.GIF"));
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"SHOT.COM", "SHOT.GIF", "shot.png"}));
}

TEST(PngSource, PngUnderAnotherExtensionIsConvertedByItsContent) {
    TempFolder folder;
    // The PNG is written under a .dat name, so the converter must recognise it by its bytes; the
    // outputs take the base name, as DRAWING.GIF and DRAWING.COM.
    shot(folder, "drawing.dat");
    const Outcome run = moxlar(folder, {"-n", "drawing.dat"});
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_TRUE(has_line(run, "Moxlar: Converting DRAWING.DAT to DRAWING.GIF"));
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"DRAWING.COM", "DRAWING.GIF", "drawing.dat"}));
}

// A PNG saved under a .gif name: converted where it lies, its made GIF
// named apart from it (DRAWIN~1.GIF), the rest as for drawing.png.
TEST(PngSource, APngUnderAGifNameConvertsInItsOwnFolderBesideIt) {
    // The same PNG under drawing.png gives reference outputs; the cases below must match them byte
    // for byte.
    TempFolder reference;
    const Bytes png = shot(reference, "drawing.png");
    ASSERT_EQ(moxlar(reference, {"drawing.png"}).exit_code, 0);
    const std::string named_apart = "Moxlar: DRAWING.GIF holds a PNG picture, so the made GIF is DRAWIN~1.GIF";
    // For each option set: the outputs expected besides drawing.gif, and lines that must appear
    // somewhere in the run's output.
    const struct {
        std::vector<std::string> options;
        std::vector<std::string> files;  // besides drawing.gif
        std::vector<std::string> lines;  // among the run's lines
    } cases[] = {
        {{},
         {"DRAWING.COM", "DRAWING.MLT", "DRAWIN~1.GIF"},
         {named_apart, "Moxlar: Converting DRAWING.GIF to DRAWIN~1.GIF", "Moxlar: Reading DRAWIN~1.GIF..."}},
        {{"-k"},
         {"DRAWING.COM", "DRAWING.MLT"},
         {named_apart, "Moxlar: Converting DRAWING.GIF", "Moxlar: DRAWIN~1.GIF deleted"}},
        {{"-g"}, {"DRAWIN~1.GIF"}, {named_apart, "Moxlar: Converting DRAWING.GIF to DRAWIN~1.GIF"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.empty() ? "no options" : c.options[0]);
        // A fresh folder per case, so no case finds another's outputs.
        TempFolder folder;
        write_file(folder.file("drawing.gif"), png);
        std::vector<std::string> arguments = c.options;
        arguments.push_back("drawing.gif");
        const Outcome run = moxlar(folder, arguments);
        ASSERT_EQ(run.exit_code, 0) << run.errors;
        for (const std::string& line : c.lines) EXPECT_TRUE(has_line(run, line)) << line;
        std::vector<std::string> files = c.files;
        // drawing.gif is appended last because names_in sorts bytewise: upper-case names such as
        // DRAWIN~1.GIF, where '~' sorts after 'G', all come before a lower-case name.
        files.push_back("drawing.gif");
        EXPECT_EQ(names_in(folder.path()), files);
        EXPECT_TRUE(read_file(folder.file("drawing.gif")) == png) << "the source is untouched";
        for (const std::string& name : c.files) {
            // The made GIF is compared with the reference's DRAWING.GIF and every other output
            // with its namesake; under -k no GIF is left, so only the COM and MLT are compared.
            const std::string as_png = name == "DRAWIN~1.GIF" ? "DRAWING.GIF" : name;
            EXPECT_TRUE(read_file(folder.file(name)) == read_file(reference.file(as_png))) << name;
        }
    }

    // Into another folder the made GIF keeps its name: it is not the source.
    TempFolder folder;
    write_file(folder.file("drawing.gif"), png);
    fs::create_directory(folder.file("out"));
    // With an output folder the made GIF cannot clash with the source, so it keeps the plain name,
    // and the message gives the path with a DOS backslash.
    const Outcome run = moxlar(folder, {"drawing.gif", "out"});
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_TRUE(has_line(run, "Moxlar: Converting DRAWING.GIF to OUT\\DRAWING.GIF"));
    EXPECT_EQ(names_in(folder.file("out")), (std::vector<std::string>{"DRAWING.COM", "DRAWING.GIF", "DRAWING.MLT"}));
    EXPECT_TRUE(read_file(folder.file("out/DRAWING.GIF")) == read_file(reference.file("DRAWING.GIF")));
}

TEST(PngSource, KillGifDeletesTheMadeGifAfterTheProgram) {
    TempFolder folder;
    const Bytes png = shot(folder, "SHOT.PNG");
    // -k deletes the made GIF once the program is built, so the report shows the PNG size, then
    // the deletion, then the program.
    const Outcome run = moxlar(folder, {"-k", "SHOT.PNG"});
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"SHOT.COM", "SHOT.MLT", "SHOT.PNG"}));
    EXPECT_TRUE(has_line(run, "Moxlar: Converting SHOT.PNG"));
    const auto report = last(run, 4);
    EXPECT_EQ(report.at(0), sized("Source: SHOT.PNG", png.size()));
    EXPECT_EQ(report.at(1), "Moxlar: SHOT.GIF deleted");
    EXPECT_TRUE(report.at(2).starts_with("Moxlar: SHOT.COM [")) << report[2];
}

TEST(PngSource, GifOnlyEndsWithTheTwoSizeLines) {
    // -gk stops after the GIF just as -g does: out holds SHOT.GIF in both runs, so -k leaves the
    // only output in place.
    for (const std::string options : {"-g", "-gk"}) {
        SCOPED_TRACE(options);
        TempFolder folder;
        const Bytes png = shot(folder, "SHOT.PNG");
        fs::create_directory(folder.file("out"));
        const Outcome run = moxlar(folder, {options, "SHOT.PNG", "out"});
        EXPECT_EQ(run.exit_code, 0) << run.errors;
        EXPECT_EQ(names_in(folder.file("out")), std::vector<std::string>{"SHOT.GIF"});
        EXPECT_EQ(last(run, 3),
                  (std::vector<std::string>{
                      "Moxlar: Converting SHOT.PNG to OUT\\SHOT.GIF", sized("Source: SHOT.PNG", png.size()),
                      sized("Moxlar: OUT\\SHOT.GIF", fs::file_size(folder.file("out/SHOT.GIF")))}));
    }
}

TEST(PngSource, KeepOptionLeavesTheRunnableConverterProgram) {
    TempFolder folder;
    shot(folder, "SHOT.PNG");
    // -$ keeps the converter programs as MXLR-PNG.$$$ and MXLR-RAW.$$$; the PNG one takes input
    // and output names like the PNG converter program and must remake the same GIF.
    const Outcome run = moxlar(folder, {"-$", "SHOT.PNG"});
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    const auto names = names_in(folder.path());
    EXPECT_NE(std::find(names.begin(), names.end(), "MXLR-PNG.$$$"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "MXLR-RAW.$$$"), names.end());
    const auto again = moxlar_test::run_program(folder.file("MXLR-PNG.$$$"), {"SHOT.PNG", "AGAIN.GIF"}, folder.path());
    EXPECT_EQ(again.exit_code, 0) << again.errors;
    EXPECT_TRUE(read_file(folder.file("AGAIN.GIF")) == read_file(folder.file("SHOT.GIF")));
}

TEST(PngSource, InformationReportReadsThePngHeader) {
    TempFolder folder;
    const Bytes png = shot(folder, "SHOT.PNG");
    // -i reports only the PNG's size and its dimensions from the header; no file is written and no
    // error text appears.
    const Outcome run = moxlar(folder, {"-i", "SHOT.PNG"});
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(last(run, 2), (std::vector<std::string>{"SHOT.PNG is " + format_grouped(uint32_t(png.size())) + " bytes",
                                                      "Image size is 480x300"}));
    EXPECT_EQ(run.errors, "") << "nothing is converted";
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"SHOT.PNG"});
}

TEST(PngSource, TruncatedOrDamagedPngEndsWithTheConvertersReasonAndKeepsTheOlderGif) {
    TempFolder folder;
    const Bytes png = shot(folder, "good.png");
    Bytes damaged = png;
    const auto idat = std::search(png.begin(), png.end(), std::begin("IDAT"), std::end("IDAT") - 1);
    // Flipping one bit 100 bytes past the IDAT type leaves the file's length intact but damages
    // its compressed data.
    damaged.at(static_cast<std::size_t>(idat - png.begin()) + 100) ^= 0x10;  // inside the image data
    // An older 320x200 GIF of index 3 everywhere is written before each run; it must survive a
    // failed conversion unchanged.
    const Bytes old_gif = gif_fixtures::encode_with_giflib(gif_fixtures::full_screen(320, 200, 16, Bytes(64000, 3)));
    const struct {
        const char* what;
        Bytes bytes;
        std::string reason;
    } cases[] = {
        {"truncated", Bytes(png.begin(), png.begin() + static_cast<long>(png.size() * 2 / 3)),
         "the PNG file ends before its picture does (truncated?)\n"},
        {"damaged", damaged, "damaged PNG file: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(folder.file("SHOT.PNG"), c.bytes);
        write_file(folder.file("SHOT.GIF"), old_gif);
        const Outcome run = moxlar(folder, {"SHOT.PNG"});
        // The converter exits with 1 while naming the PNG converter's own code, 3, in its last
        // line.
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(last(run, 1),
                  std::vector<std::string>{"Sorry, the PNG converter could not convert SHOT.PNG [Code 3]"});
        // The child's error text names itself and the full path of the source before the reason.
        EXPECT_TRUE(run.errors.starts_with("moxlar-pngconv: " + folder.file("SHOT.PNG") + ": " + c.reason))
            << run.errors;
        EXPECT_TRUE(read_file(folder.file("SHOT.GIF")) == old_gif);
        // No program, MLT or new GIF is left behind; only the three files written by the test
        // remain.
        EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"SHOT.GIF", "SHOT.PNG", "good.png"}));
    }
}

TEST(PngSource, PaletteOfThePngIsTheMadeGifsTable) {
    TempFolder folder;
    const Bytes png = png_fixtures::make_png(folder, "PNG8:PAL.PNG",
                                             {"-seed", "4", "-size", "200x120", "plasma:fractal", "-colors", "100"});
    const Outcome run = moxlar(folder, {"-n", "PAL.PNG"});
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    const auto gif = gif_fixtures::decode_with_giflib(read_file(folder.file("PAL.GIF")));
    ASSERT_TRUE(gif.ok) << gif.error;
    const auto plte = std::search(png.begin(), png.end(), std::begin("PLTE"), std::end("PLTE") - 1);
    ASSERT_NE(plte, png.end());
    // The two bytes before "PLTE" are the low half of the chunk's length; for example a length of
    // 300 gives 100 entries. The high half is always zero for a palette of at most 768 bytes.
    const std::size_t entries = (std::size_t(plte[-2]) << 8 | plte[-1]) / 3;
    // More than 64 entries, so the made table must be padded up to the next power of two, 128.
    ASSERT_GT(entries, 64u);
    // cppcheck-suppress derefInvalidIteratorRedundantCheck ; ASSERT_NE above returns at the end
    Bytes table(plte + 4, plte + 4 + static_cast<long>(3 * entries));
    // The GIF's table is the PNG's palette followed by black entries up to 128, which is 384
    // bytes.
    table.resize(3 * 128, 0);
    EXPECT_EQ(gif.palette, table);
    // The GIF's pixels, shown as RGB, must also equal ImageMagick's reading of the PNG over black.
    EXPECT_EQ(png_fixtures::gif_rgb(read_file(folder.file("PAL.GIF"))),
              png_fixtures::imagemagick_rgb(folder, "PAL.PNG", "black"));
}

TEST(PngSource, StrippedAndInstalledConvertersStillConvertPngs) {
    TempFolder folder, stripped, installed;
    shot(folder, "SHOT.PNG");
    // A copy of the converter is stripped, and a second one is installed with --strip under its
    // own prefix; each must be smaller or installed before it is run.
    fs::copy_file(MOXLAR_BINARY, stripped.file("moxlar"));
    const auto strip = moxlar_test::run_program(STRIP_PROGRAM, {"moxlar"}, stripped.path());
    ASSERT_EQ(strip.exit_code, 0) << strip.errors;
    ASSERT_LT(fs::file_size(stripped.file("moxlar")), fs::file_size(MOXLAR_BINARY));
    const auto install = moxlar_test::run_program(
        CMAKE_PROGRAM, {"--install", BUILD_FOLDER, "--prefix", installed.path(), "--strip"}, installed.path());
    ASSERT_EQ(install.exit_code, 0) << install.output << install.errors;

    for (const std::string& program : {stripped.file("moxlar"), installed.file("bin/moxlar")}) {
        SCOPED_TRACE(program);
        // The outputs are removed before each run, so the existence check below reflects that run
        // only; under -n no MLT is made.
        fs::remove(folder.file("SHOT.COM"));
        fs::remove(folder.file("SHOT.GIF"));
        const Outcome run = moxlar(folder, {"-n", "SHOT.PNG"}, program);
        EXPECT_EQ(run.exit_code, 0) << run.errors;
        EXPECT_TRUE(has_line(run, "Moxlar: Converting SHOT.PNG to SHOT.GIF"));
        EXPECT_TRUE(fs::exists(folder.file("SHOT.COM")));
    }
}

}  // namespace
