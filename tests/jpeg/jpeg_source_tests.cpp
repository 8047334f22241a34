// JPEG sources through the built converter, run as a person runs it in a
// folder of their own: photo.jpg becomes its picture program and MLT file
// by way of the made GIF; -g, -k, -j, "$" and -i; a JPEG the converter
// program cannot read or refuses from its header; a stripped and an
// installed converter; a phone's portrait shot, turned upright; CMYK
// JPEGs.
#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gif_fixtures.h"
#include "jpeg_fixtures.h"
#include "run/console.h"

namespace {

namespace fs = std::filesystem;
using jpeg_fixtures::Bytes;
using jpeg_fixtures::has_line;
using jpeg_fixtures::last;
using jpeg_fixtures::names_in;
using jpeg_fixtures::Outcome;
using jpeg_fixtures::read_file;
using jpeg_fixtures::TempFolder;
using run::format_grouped;

// Runs the converter in the folder with the given arguments and returns what it printed and its
// exit code. The program defaults to the built MOXLAR_BINARY, and the stripped and installed runs
// pass their own copy instead.
Outcome moxlar(const TempFolder& folder, const std::vector<std::string>& arguments,
               const std::string& program = MOXLAR_BINARY) {
    return jpeg_fixtures::run_converter(program, folder, arguments);
}

// Builds a report line such as the source size line: the lead, a space, then the size grouped by
// format_grouped inside "[... bytes]". The size is cast to uint32_t before formatting.
std::string sized(const std::string& lead, std::uintmax_t size) {
    return lead + " [" + format_grouped(static_cast<uint32_t>(size)) + " bytes]";
}

// Makes a 640 x 400 JPEG at quality 90 in the folder, named PHOTO.JPG unless another name is
// given. It returns the JPEG's bytes so tests can compare sizes and copy the same photo into other
// folders.
Bytes photo(const TempFolder& folder, const std::string& name = "PHOTO.JPG") {
    return jpeg_fixtures::make_jpeg(folder, name, 640, 400, {"-quality", "90"});
}

TEST(JpegSource, PhotoBecomesTheProgramAndMltOfTheMadeGif) {
    // Three folders keep the three runs from seeing each other's files. The full run goes in
    // folder, the JPEG converter on its own in alone, and the GIF-only conversion in as_gif.
    TempFolder folder, alone, as_gif;
    const Bytes jpeg = photo(folder, "photo.jpg");
    const Outcome run = moxlar(folder, {"photo.jpg"});
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    // The expected names are in byte order, so the uppercase outputs come before the lowercase
    // source. The source keeps its own spelling, and only the made files are uppercase.
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"PHOTO.COM", "PHOTO.GIF", "PHOTO.MLT", "photo.jpg"}));
    EXPECT_TRUE(has_line(run, "Available memory: 1023K bytes"));
    EXPECT_TRUE(has_line(run, "Moxlar: DAV2ERA converting PHOTO.JPG to PHOTO.GIF"));
    EXPECT_TRUE(has_line(run, "Moxlar: Reading PHOTO.GIF..."));
    // The scaling line names the JPEG's own 640 x 400 size, which shows that the made GIF keeps
    // the full picture.
    EXPECT_TRUE(has_line(run, "Scaling image from 640x400 to 320x166"));
    const auto gif_size = fs::file_size(folder.file("PHOTO.GIF"));
    // The last four console lines are the report. They give the JPEG's size, the made GIF's size,
    // the program's size, and a line for the MLT.
    const auto report = last(run, 4);
    ASSERT_EQ(report.size(), 4u);
    EXPECT_EQ(report[0], sized("Source: PHOTO.JPG", jpeg.size()));
    EXPECT_EQ(report[1], sized("Source: PHOTO.GIF", gif_size));
    EXPECT_EQ(report[2], sized("Moxlar: PHOTO.COM", fs::file_size(folder.file("PHOTO.COM"))));
    // The MLT's size is not known to the test, so only the start of its line is checked.
    EXPECT_TRUE(report[3].starts_with("Moxlar: PHOTO.MLT [")) << report[3];
    // The error stream is a pipe: no progress display in it.
    EXPECT_EQ(run.errors, "");

    // The made GIF is what the JPEG converter program makes on its own ...
    jpeg_fixtures::write_file(alone.file("in.jpg"), jpeg);
    // The JPEG converter program is run on its own, with a copy of the same bytes, in a separate
    // folder.
    const auto child = jpeg_fixtures::run_program(JPEGCONV_PROGRAM, {"in.jpg", "out.gif"}, alone.path());
    ASSERT_EQ(child.exit_code, 0);
    // The GIF written by the standalone converter must equal the one the full run made, byte for
    // byte.
    EXPECT_TRUE(read_file(alone.file("out.gif")) == read_file(folder.file("PHOTO.GIF")));
    // ... and the outputs are those of that GIF converted as a GIF.
    jpeg_fixtures::write_file(as_gif.file("PHOTO.GIF"), read_file(folder.file("PHOTO.GIF")));
    // Converting the made GIF as an ordinary GIF source must give the same program and MLT. So a
    // JPEG source ends up exactly where its GIF would.
    const Outcome gif_run = moxlar(as_gif, {"PHOTO.GIF"});
    ASSERT_EQ(gif_run.exit_code, 0);
    EXPECT_TRUE(read_file(as_gif.file("PHOTO.COM")) == read_file(folder.file("PHOTO.COM")));
    EXPECT_TRUE(read_file(as_gif.file("PHOTO.MLT")) == read_file(folder.file("PHOTO.MLT")));
}

// The same photo under the names phones, cameras, web downloads and DOS give
// a JPEG, typed as a person types them: the made GIF, the program and the
// MLT are byte for byte those of the photo as BASE.jpg.
TEST(JpegSource, EveryJpegNameConvertsAsTheSamePhotoAsDotJpgDoes) {
    // This folder only produces the JPEG bytes. Each case writes those bytes under its own name in
    // a fresh folder.
    TempFolder made;
    const Bytes jpeg = photo(made, "source.jpg");
    // file is the name on disk and arguments is what is typed. base is the stem of every output.
    // dos_name is how the console shows the JPEG: a typed .jpeg shows as .JPE, while a name found
    // from the base alone keeps all four letters, as PHOTO.JPEG.
    const struct {
        std::string file;
        std::vector<std::string> arguments;
        std::string base;
        std::string dos_name;  // as the console shows the JPEG
    } cases[] = {
        {"photo.jpeg", {"photo.jpeg"}, "PHOTO", "PHOTO.JPE"},
        {"IMG_1234.JPEG", {"IMG_1234.JPEG"}, "IMG_1234", "IMG_1234.JPE"},
        {"pic.jfif", {"-j", "pic.jfif"}, "PIC", "PIC.JFI"},
        {"pic.jpe", {"pic.jpe"}, "PIC", "PIC.JPE"},
        {"photo.jpeg", {"photo"}, "PHOTO", "PHOTO.JPEG"},        // found from the base name
        {"Photo.JFIF", {"-j", "Photo"}, "PHOTO", "PHOTO.JFIF"},  // -j finds it too
        {"photo.dat", {"photo.dat"}, "PHOTO", "PHOTO.DAT"},      // known by its content alone
    };
    // There is one reference folder per base name: PHOTO for four cases and PIC for three. Each is
    // built from BASE.jpg the first time its base comes up, and reused after that.
    std::map<std::string, TempFolder> references;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " typed as " + c.arguments.back());
        // operator[] default-constructs the TempFolder in the map. The reference is then made
        // there by converting BASE.jpg once.
        if (!references.count(c.base)) {
            const TempFolder& reference = references[c.base];
            jpeg_fixtures::write_file(reference.file(c.base + ".jpg"), jpeg);
            ASSERT_EQ(moxlar(reference, {c.base + ".jpg"}).exit_code, 0);
        }
        // at() is used because the entry exists by now, whether it was made in this pass or an
        // earlier one.
        const TempFolder& reference = references.at(c.base);
        TempFolder folder;
        jpeg_fixtures::write_file(folder.file(c.file), jpeg);
        const Outcome run = moxlar(folder, c.arguments);
        ASSERT_EQ(run.exit_code, 0) << run.errors;
        EXPECT_TRUE(has_line(run, "Moxlar: DAV2ERA converting " + c.dos_name + " to " + c.base + ".GIF"));
        // The first of the four report lines names the source as the console shows it, with the
        // JPEG's byte count.
        EXPECT_EQ(last(run, 4).at(0), sized("Source: " + c.dos_name, jpeg.size()));
        std::vector<std::string> expected{c.base + ".COM", c.base + ".GIF", c.base + ".MLT", c.file};
        // The expected list is sorted to match names_in. Without sorting, an output named after
        // the source's base could fall on either side of the source, depending on its spelling.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names_in(folder.path()), expected);
        // Each of the three outputs must equal the reference's output of the same name.
        for (const char* extension : {".GIF", ".COM", ".MLT"}) {
            const std::string output = c.base + extension;
            EXPECT_TRUE(read_file(folder.file(output)) == read_file(reference.file(output))) << output;
        }
        EXPECT_TRUE(read_file(folder.file(c.file)) == jpeg) << "the source is untouched";
    }
}

// A JPEG saved as photo.gif cannot have its made GIF written over itself. The converter says so
// and writes PHOTO~1.GIF, while the program and MLT keep the base PHOTO.
TEST(JpegSource, AJpegUnderAGifNameConvertsInItsOwnFolderBesideIt) {
    TempFolder folder, reference;
    const Bytes jpeg = photo(reference, "photo.jpg");
    jpeg_fixtures::write_file(folder.file("photo.gif"), jpeg);  // saved under the wrong extension
    // The reference is the same JPEG under its right name. Its outputs are what the misnamed file
    // must also give.
    ASSERT_EQ(moxlar(reference, {"photo.jpg"}).exit_code, 0);
    const Outcome run = moxlar(folder, {"photo.gif"});
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_TRUE(has_line(run, "Moxlar: PHOTO.GIF holds a JPEG picture, so the made GIF is PHOTO~1.GIF"));
    EXPECT_TRUE(has_line(run, "Moxlar: DAV2ERA converting PHOTO.GIF to PHOTO~1.GIF"));
    EXPECT_EQ(names_in(folder.path()),
              (std::vector<std::string>{"PHOTO.COM", "PHOTO.MLT", "PHOTO~1.GIF", "photo.gif"}));
    EXPECT_TRUE(read_file(folder.file("photo.gif")) == jpeg) << "the source is untouched";
    // The made GIF is compared under its two names: PHOTO~1.GIF here, PHOTO.GIF in the reference.
    EXPECT_TRUE(read_file(folder.file("PHOTO~1.GIF")) == read_file(reference.file("PHOTO.GIF")));
    EXPECT_TRUE(read_file(folder.file("PHOTO.COM")) == read_file(reference.file("PHOTO.COM")));
    EXPECT_TRUE(read_file(folder.file("PHOTO.MLT")) == read_file(reference.file("PHOTO.MLT")));
}

// Each input here fails in one console line with exit code 1 and an empty error stream, and none
// of them leaves a file behind.
TEST(JpegSource, AFileOfNoKindItReadsIsSaidSoInOneLine) {
    TempFolder folder;
    jpeg_fixtures::write_file(folder.file("notes.txt"), Bytes{'T', 'o', ' ', 'd', 'o', '\n'});
    jpeg_fixtures::write_file(folder.file("empty.jpeg"), Bytes{});
    const struct {
        std::vector<std::string> arguments;
        std::string line;
    } cases[] = {
        {{"notes.txt"}, "Sorry, NOTES.TXT is not a GIF, JPEG, PNG, WebP, HEIC, AVIF, TIFF or BMP picture"},
        {{"-j", "notes.txt"}, "NOTES.JPG JPEG file not found"},
        {{"empty.jpeg"}, "Sorry, EMPTY.JPE is empty"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        const Outcome run = moxlar(folder, c.arguments);
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(last(run, 1), std::vector<std::string>{c.line});
        EXPECT_EQ(run.errors, "");
    }
    // The folder holds only the two inputs afterwards, so no failed run wrote a partial output.
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"empty.jpeg", "notes.txt"}));
}

// With -k the made GIF is deleted once the program is written. The second report line says so in
// place of the GIF's size.
TEST(JpegSource, KillGifDeletesTheMadeGifAfterTheProgram) {
    TempFolder folder;
    const Bytes jpeg = photo(folder);
    const Outcome run = moxlar(folder, {"-k", "PHOTO.JPG"});
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"PHOTO.COM", "PHOTO.JPG", "PHOTO.MLT"}));
    EXPECT_TRUE(has_line(run, "Moxlar: DAV2ERA converting PHOTO.JPG"));
    const auto report = last(run, 4);
    EXPECT_EQ(report.at(0), sized("Source: PHOTO.JPG", jpeg.size()));
    EXPECT_EQ(report.at(1), "Moxlar: PHOTO.GIF deleted");
    EXPECT_TRUE(report.at(2).starts_with("Moxlar: PHOTO.COM [")) << report[2];
}

// -g stops after the GIF, so there is no program and no MLT. The last three lines are the
// converting line, the source size and the GIF size.
TEST(JpegSource, GifOnlyEndsWithTheTwoSizeLines) {
    TempFolder folder;
    const Bytes jpeg = photo(folder);
    // -k does not apply: the GIF is the product.
    const Outcome run = moxlar(folder, {"-gk", "PHOTO.JPG"});
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"PHOTO.GIF", "PHOTO.JPG"}));
    EXPECT_EQ(last(run, 3),
              (std::vector<std::string>{"Moxlar: DAV2ERA converting PHOTO.JPG to PHOTO.GIF",
                                        sized("Source: PHOTO.JPG", jpeg.size()),
                                        sized("Moxlar: PHOTO.GIF", fs::file_size(folder.file("PHOTO.GIF")))}));
}

TEST(JpegSource, JpegOptionTakesTheJpegOfTheTypedNameIntoTheOutputPath) {
    TempFolder folder;
    photo(folder, "picture.jpg");
    jpeg_fixtures::write_file(folder.file("picture.xyz"), Bytes{'n', 'o'});
    fs::create_directory(folder.file("out"));
    const Outcome run = moxlar(folder, {"-j", "picture.xyz", "out"});
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_TRUE(has_line(run, "Moxlar: DAV2ERA converting PICTURE.JPG to OUT\\PICTURE.GIF"));
    EXPECT_EQ(names_in(folder.file("out")), (std::vector<std::string>{"PICTURE.COM", "PICTURE.GIF", "PICTURE.MLT"}));
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"out", "picture.jpg", "picture.xyz"}));
}

// -$ leaves the working files VAZAVIZ.$$$ and MXLR-RAW.$$$ in the folder after the run.
TEST(JpegSource, KeepOptionLeavesTheRunnableConverterProgram) {
    TempFolder folder;
    photo(folder);
    const Outcome run = moxlar(folder, {"-$", "PHOTO.JPG"});
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    const auto names = names_in(folder.path());
    EXPECT_NE(std::find(names.begin(), names.end(), "VAZAVIZ.$$$"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "MXLR-RAW.$$$"), names.end());
    // The kept file is the converter program itself.
    const auto again =
        jpeg_fixtures::run_program(folder.file("VAZAVIZ.$$$"), {"PHOTO.JPG", "AGAIN.GIF"}, folder.path());
    // The kept program's GIF of the same JPEG must equal the PHOTO.GIF that the run made.
    EXPECT_EQ(again.exit_code, 0) << again.errors;
    EXPECT_TRUE(read_file(folder.file("AGAIN.GIF")) == read_file(folder.file("PHOTO.GIF")));
}

// -i prints the file's size and what its header says, ending with exit code 0. The exception is a
// file that is not a JPEG, which ends with 255.
TEST(JpegSource, InformationReportReadsTheJpegHead) {
    TempFolder folder;
    const Bytes baseline = photo(folder);
    const Bytes progressive = jpeg_fixtures::make_jpeg(folder, "PROG.JPG", 300, 200, {"-interlace", "JPEG"});
    // A small GIF made with giflib is saved as FAKE.JPG, so -i meets a file that is not a JPEG
    // under a JPEG name.
    const Bytes gif = gif_fixtures::encode_with_giflib(gif_fixtures::full_screen(8, 8, 4, Bytes(64, 1)));
    jpeg_fixtures::write_file(folder.file("FAKE.JPG"), gif);
    // Exif orientations: a quarter turn shows the sides swapped.
    for (const auto& [name, orientation] : {std::pair{"LEFT.JPG", 8}, std::pair{"DOWN.JPG", 3}}) {
        jpeg_fixtures::write_file(folder.file(name), baseline);
        // Orientation 8 is a quarter turn and is written little-endian ("II"). Orientation 3 is a
        // half turn and is written big-endian ("MM"), so both byte orders are read.
        jpeg_fixtures::tag_orientation(folder, name, orientation, orientation == 8 ? "II" : "MM");
    }
    // The sizes of the tagged files are read after tagging, because the tag changes their length.
    // The photo's own bytes serve only for PHOTO.JPG.
    const struct {
        const char* name;
        std::size_t size;
        int exit_code;
        std::string last_line;
    } cases[] = {
        {"PHOTO.JPG", baseline.size(), 0, "Image size is 640x400"},
        {"LEFT.JPG", fs::file_size(folder.file("LEFT.JPG")), 0, "Image size is 400x640"},
        {"DOWN.JPG", fs::file_size(folder.file("DOWN.JPG")), 0, "Image size is 640x400"},
        {"PROG.JPG", progressive.size(), 0, "No more information in this file"},
        {"FAKE.JPG", gif.size(), 255, "This is NOT a JPEG file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = moxlar(folder, {"-i", c.name});
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(last(run, 2),
                  (std::vector<std::string>{std::string(c.name) + " is " + format_grouped(uint32_t(c.size)) + " bytes",
                                            c.last_line}));
        EXPECT_EQ(run.errors, "") << "nothing is converted";
    }
    // -i writes nothing, so the folder holds the five inputs alone.
    EXPECT_EQ(names_in(folder.path()),
              (std::vector<std::string>{"DOWN.JPG", "FAKE.JPG", "LEFT.JPG", "PHOTO.JPG", "PROG.JPG"}));
}

// An older PHOTO.GIF sits beside a JPEG that cannot be decoded. The failed conversion must leave
// that GIF byte for byte and must not go on to convert it.
TEST(JpegSource, UnreadableJpegDoesNotTurnAnOlderGifIntoTheSource) {
    TempFolder folder;
    const Bytes old_gif = gif_fixtures::encode_with_giflib(gif_fixtures::full_screen(320, 200, 16, Bytes(64000, 3)));
    jpeg_fixtures::write_file(folder.file("PHOTO.GIF"), old_gif);
    // A start of image and an end of image, nothing between.
    jpeg_fixtures::write_file(folder.file("PHOTO.JPG"), Bytes{0xFF, 0xD8, 0xFF, 0xD9});
    const Outcome run = moxlar(folder, {"PHOTO.JPG"});
    EXPECT_EQ(run.exit_code, 1);
    // (No bell: the console is a pipe.)
    EXPECT_EQ(last(run, 1), std::vector<std::string>{"Sorry, DAV2ERA could not convert PHOTO.JPG [Code 1]"});
    // The JPEG converter's own message reaches the error stream, and the console ends with the
    // code it exited with.
    EXPECT_NE(run.errors.find("JPEG datastream contains no image\n"), std::string::npos) << run.errors;
    EXPECT_TRUE(read_file(folder.file("PHOTO.GIF")) == old_gif);
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"PHOTO.GIF", "PHOTO.JPG"}));
}

// A GIF saved as PHOTO.JPG is read as a GIF, with no JPEG conversion. -n makes only the program,
// which must match the one from the same GIF under its right name.
TEST(JpegSource, AGifUnderAJpegNameIsReadAsTheGifItIs) {
    TempFolder folder, reference;
    const Bytes gif = gif_fixtures::encode_with_giflib(gif_fixtures::full_screen(320, 200, 16, Bytes(64000, 3)));
    jpeg_fixtures::write_file(folder.file("PHOTO.JPG"), gif);
    jpeg_fixtures::write_file(reference.file("PHOTO.GIF"), gif);
    const Outcome run = moxlar(folder, {"-n", "PHOTO.JPG"});
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    ASSERT_EQ(moxlar(reference, {"-n", "PHOTO.GIF"}).exit_code, 0);
    EXPECT_TRUE(has_line(run, "Moxlar: Reading PHOTO.JPG..."));
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"PHOTO.COM", "PHOTO.JPG"}));
    EXPECT_TRUE(read_file(folder.file("PHOTO.COM")) == read_file(reference.file("PHOTO.COM")));
}

// The header claims 65,500 x 65,500, which is 4,290,250,000 pixels, over the 134,217,728 bound.
// The run is refused from the header alone, under a 64 MiB address space and a 120-second guard,
// and leaves no file.
TEST(JpegSource, AHeaderClaimOverTheDecoderBoundEndsTheRunAtOnce) {
    TempFolder folder;
    // 16 x 16 of data under a 65,500 x 65,500 frame header.
    const Bytes jpeg = jpeg_fixtures::with_claimed_size(jpeg_fixtures::flat_jpeg(16, 16, false, false), 65500, 65500);
    jpeg_fixtures::write_file(folder.file("BIG.JPG"), jpeg);
    // 64 << 20 is 67,108,864 bytes, or 64 MiB.
    constexpr uint64_t address_space = uint64_t{64} << 20;
    constexpr unsigned hang_guard_seconds = 120;
    const auto run =
        jpeg_fixtures::run_program(MOXLAR_BINARY, {"BIG.JPG"}, folder.path(), {address_space, hang_guard_seconds});
    // Time, CPU time and peak memory are printed for the record only. No check is made on them.
    std::printf("[ measured ] converter on a 65500 x 65500 claim (%zu bytes): %.2f s, %.2f s CPU, %.1f MiB peak\n",
                jpeg.size(), run.seconds, run.cpu_seconds, double(run.peak_kib) / 1024);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.output.find("Sorry, DAV2ERA could not convert BIG.JPG [Code 1]\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.errors, "Screen of more than 134,217,728 pixels: too large to convert\n");
    EXPECT_EQ(names_in(folder.path()), std::vector<std::string>{"BIG.JPG"});
}

// Half a JPEG still converts with exit code 0. The decoder's warning about the early end goes to
// the error stream, and -n keeps the outputs to the GIF and the program.
TEST(JpegSource, TruncatedJpegStillConverts) {
    TempFolder folder;
    const Bytes jpeg = photo(folder);
    // The iterator offset is cast to long so that the half size can be added to begin().
    jpeg_fixtures::write_file(folder.file("PHOTO.JPG"),
                              Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() / 2)));
    const Outcome run = moxlar(folder, {"-n", "PHOTO.JPG"});
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    EXPECT_NE(run.errors.find("Premature end of JPEG file"), std::string::npos);
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"PHOTO.COM", "PHOTO.GIF", "PHOTO.JPG"}));
}

TEST(JpegSource, StrippedAndInstalledConvertersStillConvertJpegs) {
    TempFolder folder, stripped, installed;
    photo(folder);
    fs::copy_file(MOXLAR_BINARY, stripped.file("moxlar"));
    const auto strip = jpeg_fixtures::run_program(STRIP_PROGRAM, {"moxlar"}, stripped.path());
    ASSERT_EQ(strip.exit_code, 0) << strip.errors;
    // A smaller file shows that strip removed something, so the next runs really use a stripped
    // converter.
    ASSERT_LT(fs::file_size(stripped.file("moxlar")), fs::file_size(MOXLAR_BINARY));
    // cmake installs the build into its own prefix and strips it. The installed converter is then
    // found under bin/.
    const auto install = jpeg_fixtures::run_program(
        CMAKE_PROGRAM, {"--install", BUILD_FOLDER, "--prefix", installed.path(), "--strip"}, installed.path());
    ASSERT_EQ(install.exit_code, 0) << install.output << install.errors;

    for (const std::string& program : {stripped.file("moxlar"), installed.file("bin/moxlar")}) {
        SCOPED_TRACE(program);
        // PHOTO.COM is removed before each run, so its presence afterwards proves that this
        // converter wrote it.
        fs::remove(folder.file("PHOTO.COM"));
        const Outcome run = moxlar(folder, {"-n", "PHOTO.JPG"}, program);
        EXPECT_EQ(run.exit_code, 0) << run.errors;
        EXPECT_TRUE(fs::exists(folder.file("PHOTO.COM")));
    }
}

// A phone's portrait shot: stored 640 x 480 with orientation 6, seen
// 480 x 640; the made GIF and the program show it upright (the DOSBox test
// looks at the screen).
TEST(JpegSource, PortraitPhoneShotIsMadeUpright) {
    TempFolder folder;
    jpeg_fixtures::make_jpeg(folder, "IMG_4032.JPG", 640, 480, {"-quality", "90"});
    // Orientation 6 is a quarter turn. The stored 640 x 480 picture is seen as 480 x 640.
    jpeg_fixtures::tag_orientation(folder, "IMG_4032.JPG", 6, "MM", true);
    const Outcome run = moxlar(folder, {"IMG_4032.JPG"});
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    // Scaling starts from the upright 480 x 640, not the stored 640 x 480.
    EXPECT_TRUE(has_line(run, "Scaling image from 480x640 to 180x200"));
    // giflib reads the made GIF back to confirm that it is stored upright at the full 480 x 640.
    const auto gif = gif_fixtures::decode_with_giflib(read_file(folder.file("IMG_4032.GIF")));
    ASSERT_TRUE(gif.ok) << gif.error;
    EXPECT_EQ(gif.width, 480);
    EXPECT_EQ(gif.height, 640);
    EXPECT_EQ(names_in(folder.path()),
              (std::vector<std::string>{"IMG_4032.COM", "IMG_4032.GIF", "IMG_4032.JPG", "IMG_4032.MLT"}));
}

// Orientation 1 says what an untagged JPEG means: the made GIF, the
// program and the MLT are those of the untagged JPEG, byte for byte.
TEST(JpegSource, OrientationOneGivesTheUntaggedOutputs) {
    TempFolder untagged, tagged;
    const Bytes jpeg = photo(untagged);
    jpeg_fixtures::write_file(tagged.file("PHOTO.JPG"), jpeg);
    jpeg_fixtures::tag_orientation(tagged, "PHOTO.JPG", 1, "MM", true);
    // Tagging must change the file. Otherwise the comparison below would only compare a file with
    // itself.
    ASSERT_FALSE(read_file(tagged.file("PHOTO.JPG")) == jpeg);
    // Each folder is converted the same way. The tagged and untagged outputs are then compared
    // name by name.
    for (const TempFolder* folder : {&untagged, &tagged}) ASSERT_EQ(moxlar(*folder, {"PHOTO.JPG"}).exit_code, 0);
    for (const char* name : {"PHOTO.GIF", "PHOTO.COM", "PHOTO.MLT"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(read_file(tagged.file(name)) == read_file(untagged.file(name)));
    }
}

// What print and layout programs save, as ImageMagick's -colorspace CMYK
// writes it (YCCK, Adobe's inverted samples), becomes a program.
TEST(JpegSource, CmykJpegBecomesAProgram) {
    TempFolder folder;
    // ImageMagick makes the CMYK JPEG from a plasma fractal with a fixed seed, so every run gets
    // the same picture.
    jpeg_fixtures::imagemagick(
        {"-seed", "7", "-size", "400x300", "plasma:fractal", "-quality", "90", "-colorspace", "CMYK", "CMYK.JPG"},
        folder.path());
    const Outcome run = moxlar(folder, {"CMYK.JPG"});
    ASSERT_EQ(run.exit_code, 0) << run.errors;
    // A CMYK source converts with nothing on the error stream, which means no decoder warnings.
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(names_in(folder.path()), (std::vector<std::string>{"CMYK.COM", "CMYK.GIF", "CMYK.JPG", "CMYK.MLT"}));
}

}  // namespace
