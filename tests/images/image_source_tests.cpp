// WebP, HEIC, AVIF, TIFF and BMP sources through the built converter, run as
// a person runs it in a folder of their own, on files named as browsers,
// phones, scanners and paint programs name them: each picture converts by
// way of its made GIF to the same bytes under its own name, a .gif name and
// a .dat name; the base name finds each long extension in its order; cut,
// damaged and oversized files end in one line with exit code 1 at a small
// cost in memory; -i tells the size as seen; -g and -k as for a PNG.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "image_fixtures.h"
#include "run/console.h"

namespace {

namespace fs = std::filesystem;
using image_fixtures::Bytes;
using image_fixtures::TempFolder;
using moxlar_test::has_line;
using moxlar_test::last;
using moxlar_test::names_in;
using moxlar_test::Outcome;
using moxlar_test::read_file;
using moxlar_test::write_file;
using run::format_grouped;

Outcome moxlar(const TempFolder& folder, const std::vector<std::string>& arguments) {
    return moxlar_test::run_converter(MOXLAR_BINARY, folder, arguments);
}

std::string sized(const std::string& lead, std::uintmax_t size) {
    return lead + " [" + format_grouped(static_cast<uint32_t>(size)) + " bytes]";
}

// One picture of each format as its makers name it.
struct Source {
    std::string type;      // ImageMagick's writer
    std::string name;      // as saved
    std::string dos_name;  // as the console shows it
    std::string base;      // of the outputs
    std::string title;     // the format, in messages
    std::vector<std::string> options = {};
};
const Source sources[] = {
    {"WEBP", "download.webp", "DOWNLOAD.WEB", "DOWNLOAD", "WebP"},
    {"HEIC", "IMG_0001.HEIC", "IMG_0001.HEI", "IMG_0001", "HEIC"},
    {"AVIF", "photo.avif", "PHOTO.AVI", "PHOTO", "AVIF"},
    {"TIFF", "scan.tiff", "SCAN.TIF", "SCAN", "TIFF", {"-compress", "LZW"}},
    {"BMP3", "PAINT.BMP", "PAINT.BMP", "PAINT", "BMP"},
};

// A photo-like picture larger than the screen, so that it is scaled too.
Bytes make_source(const TempFolder& folder, const Source& source, const std::string& name) {
    std::vector<std::string> words = {"-seed", "7", "-size", "480x300", "plasma:fractal"};
    words.insert(words.end(), source.options.begin(), source.options.end());
    return image_fixtures::make_image(folder, source.type + ":" + name, words);
}

TEST(ImageSource, EachFormatConvertsTheSameUnderItsOwnNameAGifNameAndADatName) {
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        TempFolder own, alone;
        const Bytes picture = make_source(own, source, source.name);
        const Outcome run = moxlar(own, {source.name});
        ASSERT_EQ(run.exit_code, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        const std::string com = source.base + ".COM", mlt = source.base + ".MLT", gif = source.base + ".GIF";
        std::vector<std::string> expected = {com, gif, mlt, source.name};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names_in(own.path()), expected);
        EXPECT_TRUE(has_line(run, "Moxlar: Converting " + source.dos_name + " to " + gif));
        const auto report = last(run, 4);
        ASSERT_EQ(report.size(), 4u);
        EXPECT_EQ(report[0], sized("Source: " + source.dos_name, picture.size()));
        EXPECT_EQ(report[1], sized("Source: " + gif, fs::file_size(own.file(gif))));

        // The made GIF is what the picture converter program makes on its own.
        write_file(alone.file("in"), picture);
        const auto child = moxlar_test::run_program(IMGCONV_PROGRAM, {"in", "out.gif"}, alone.path());
        ASSERT_EQ(child.exit_code, 0) << child.errors;
        EXPECT_TRUE(read_file(alone.file("out.gif")) == read_file(own.file(gif)));

        // Renamed as people rename files: the same program, MLT and made GIF,
        // the made GIF named apart from a picture under a .gif name.
        std::string lower = source.base;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return char(std::tolower(c)); });
        const std::string apart = source.base.substr(0, 6) + "~1.GIF";
        const struct { std::string name, made_gif; } renamed[] = {{lower + ".gif", apart}, {lower + ".dat", gif}};
        for (const auto& r : renamed) {
            SCOPED_TRACE(r.name);
            TempFolder folder;
            write_file(folder.file(r.name), picture);
            const Outcome again = moxlar(folder, {r.name});
            ASSERT_EQ(again.exit_code, 0) << again.errors;
            if (r.made_gif == apart) {
                EXPECT_TRUE(has_line(again, "Moxlar: " + source.base + ".GIF holds a " + source.title +
                                                " picture, so the made GIF is " + apart));
            }
            EXPECT_TRUE(read_file(folder.file(r.made_gif)) == read_file(own.file(gif)));
            EXPECT_TRUE(read_file(folder.file(com)) == read_file(own.file(com)));
            EXPECT_TRUE(read_file(folder.file(mlt)) == read_file(own.file(mlt)));
        }
    }
}

// A name typed without its extension: the first of the candidates that
// exists, in the order the README gives, found whatever the letter case
// the file was saved in.
TEST(ImageSource, TheBaseNameFindsTheLongExtensionsInTheirOrder) {
    const struct {
        std::vector<std::string> files;  // in ImageMagick's words: TYPE:name
        std::string converting;          // the line the run prints
    } cases[] = {
        {{"WEBP:shot.webp"}, "Moxlar: Converting SHOT.WEBP to SHOT.GIF"},
        {{"HEIC:shot.heif"}, "Moxlar: Converting SHOT.HEIF to SHOT.GIF"},
        {{"TIFF:Shot.TIFF"}, "Moxlar: Converting SHOT.TIFF to SHOT.GIF"},
        {{"PNG:shot.png", "WEBP:shot.webp"}, "Moxlar: Converting SHOT.PNG to SHOT.GIF"},
        {{"BMP3:shot.bmp", "TIFF:shot.tif", "AVIF:shot.avif"}, "Moxlar: Converting SHOT.AVIF to SHOT.GIF"},
        {{"BMP3:shot.bmp", "TIFF:shot.tif"}, "Moxlar: Converting SHOT.TIF to SHOT.GIF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.converting);
        TempFolder folder;
        for (const std::string& file : c.files)
            image_fixtures::make_image(folder, file, {"-seed", "3", "-size", "64x40", "plasma:fractal"});
        const Outcome run = moxlar(folder, {"-n", "shot"});
        ASSERT_EQ(run.exit_code, 0) << run.errors;
        EXPECT_TRUE(has_line(run, c.converting)) << run.lines.size();
    }
}

struct Bounded {
    moxlar_test::ProgramRun run;
    std::vector<std::string> lines;
};

// The converter run with its address space bounded as a guard (the child
// inherits it) and CPU time bounded against a hang; its time and peak
// memory, its carried program's among them, printed for the report.
Bounded run_bounded(const TempFolder& folder, const std::string& label, const std::string& name) {
    constexpr uint64_t address_space_bytes = uint64_t{2} << 30;
    constexpr unsigned hang_guard_seconds = 120;
    Bounded b{moxlar_test::run_program(MOXLAR_BINARY, {name}, folder.path(), {address_space_bytes, hang_guard_seconds}),
              {}};
    std::printf("[ measured ] moxlar %s (%s, %ju bytes): exit %d, %.2f s, %.2f s CPU, %.1f MiB peak\n", name.c_str(),
                label.c_str(), static_cast<uintmax_t>(fs::file_size(folder.file(name))), b.run.exit_code, b.run.seconds,
                b.run.cpu_seconds, double(b.run.peak_kib) / 1024);
    for (std::size_t start = 0, end; (end = b.run.output.find('\n', start)) != std::string::npos; start = end + 1)
        b.lines.push_back(b.run.output.substr(start, end - start));
    return b;
}

constexpr long refusal_kib = 64 * 1024;

// The converter's one line, the program's one line on the error stream,
// exit code 1, within the small bound; an older GIF of the name stays.
void expect_refused(const TempFolder& folder, const Bounded& b, const std::string& dos_name, int code,
                    const Bytes& older_gif, const std::string& gif) {
    EXPECT_EQ(b.run.exit_code, 1) << b.run.output << b.run.errors;
    ASSERT_FALSE(b.lines.empty());
    EXPECT_EQ(b.lines.back(),
              "Sorry, the picture converter could not convert " + dos_name + " [Code " + std::to_string(code) + "]");
    EXPECT_EQ(std::count(b.run.errors.begin(), b.run.errors.end(), '\n'), 1) << b.run.errors;
    EXPECT_TRUE(b.run.errors.starts_with("moxlar-imgconv: ")) << b.run.errors;
    EXPECT_LE(b.run.peak_kib, refusal_kib);
    EXPECT_TRUE(read_file(folder.file(gif)) == older_gif) << "the older GIF of that name is untouched";
}

// The header damaged where each format's readers look first.
Bytes damaged_copy(const Source& source, Bytes picture) {
    const auto overwrite = [&](const Bytes& mark) {
        const auto at = std::search(picture.begin(), picture.end(), mark.begin(), mark.end());
        EXPECT_NE(at, picture.end());
        if (at != picture.end()) std::fill(at, at + static_cast<long>(mark.size()), 'x');
    };
    if (source.type == "WEBP") overwrite({0x9D, 0x01, 0x2A});    // the key frame's start code
    if (source.type == "HEIC") overwrite({'h', 'v', 'c', 'C'});  // the decoder's configuration
    if (source.type == "AVIF") overwrite({'i', 'l', 'o', 'c'});  // where the coded data lies
    if (source.type == "TIFF") {                                 // the first directory's entry count
        const std::size_t directory = picture.at(4) | picture.at(5) << 8 | picture.at(6) << 16 | picture.at(7) << 24;
        picture.at(directory) = picture.at(directory + 1) = 0;
    }
    if (source.type == "BMP3") picture.at(28) = 7;  // bits a pixel
    return picture;
}

TEST(ImageSource, CutAndDamagedFilesAreRefusedInOneLineWithinTheSmallBound) {
    const Bytes older_gif = image_fixtures::make_image(TempFolder{}, "GIF:x.gif", {"-size", "8x8", "xc:red"});
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        TempFolder folder;
        // A 1600 x 1200 photo, as a camera or a scanner makes one.
        std::vector<std::string> words = {"-seed",   "5",          "-size",  "320x240", "plasma:fractal",
                                          "-resize", "1600x1200!", "-depth", "8"};
        words.insert(words.end(), source.options.begin(), source.options.end());
        const Bytes whole = image_fixtures::make_image(folder, source.type + ":whole", words);
        const struct {
            std::string what;
            Bytes bytes;
        } cases[] = {
            {"cut in half", Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2))},
            {"damaged", damaged_copy(source, whole)},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            write_file(folder.file(source.name), c.bytes);
            write_file(folder.file(source.base + ".GIF"), older_gif);
            const Bounded b = run_bounded(folder, "1600 x 1200 " + source.title + ", " + c.what, source.name);
            expect_refused(folder, b, source.dos_name, 3, older_gif, source.base + ".GIF");
        }
    }
}

// A picture of more pixels than the GIF decoder program takes is refused
// from its header: nothing of its pixels is decoded or allocated.
TEST(ImageSource, PicturesOverThePixelBoundAreRefusedFromTheirHeaders) {
    TempFolder folder;
    Bytes noise(300);
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 53);
    // HEIC and AVIF: a small picture whose size properties claim 20,000 x 10,000.
    const auto claiming = [&](const std::string& type) {
        Bytes file = image_fixtures::make_image(folder, type + ":small", {"-size", "96x60", "plasma:fractal"});
        const Bytes ispe = {'i', 's', 'p', 'e'};
        for (auto at = std::search(file.begin(), file.end(), ispe.begin(), ispe.end()); at != file.end();
             at = std::search(at + 1, file.end(), ispe.begin(), ispe.end())) {
            const uint8_t sides[8] = {0, 0, 0x4E, 0x20, 0, 0, 0x27, 0x10};
            std::copy(std::begin(sides), std::end(sides), at + 8);
        }
        return file;
    };
    const Bytes older_gif = image_fixtures::make_image(folder, "GIF:x.gif", {"-size", "8x8", "xc:red"});
    const struct {
        std::string name, dos_name;
        Bytes bytes;
        std::string size;
    } cases[] = {
        {"huge.webp", "HUGE.WEB", image_fixtures::webp_claiming(16383, 16383), "16383x16383"},
        {"huge.heic", "HUGE.HEI", claiming("HEIC"), "20000x10000"},
        {"huge.avif", "HUGE.AVI", claiming("AVIF"), "20000x10000"},
        {"huge.tif", "HUGE.TIF", image_fixtures::build_tiff(20000, 10000, noise), "20000x10000"},
        {"huge.bmp", "HUGE.BMP", image_fixtures::build_bmp({20000, 10000}, {}, noise), "20000x10000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(folder.file(c.name), c.bytes);
        write_file(folder.file("HUGE.GIF"), older_gif);
        const Bounded b = run_bounded(folder, "claims " + c.size, c.name);
        expect_refused(folder, b, c.dos_name, 4, older_gif, "HUGE.GIF");
        EXPECT_NE(b.run.errors.find("the picture is " + c.size + " pixels"), std::string::npos) << b.run.errors;
    }
}

// -i: the size as the made GIF has it, turned as the picture asks; no
// made GIF, no scratch file left.
TEST(ImageSource, InformationReportGivesTheSizeAsSeen) {
    TempFolder folder;
    const std::vector<std::string> picture = {"-seed", "2", "-size", "300x200", "plasma:fractal"};
    const auto with = [&](std::vector<std::string> more) {
        more.insert(more.begin(), picture.begin(), picture.end());
        return more;
    };
    const struct {
        std::string made, dos_name, size;
    } cases[] = {
        {"WEBP:shot.webp", "SHOT.WEB", "300x200"},
        {"HEIC:shot.heic", "SHOT.HEI", "300x200"},
        {"TIFF:turned.tif", "TURNED.TIF", "200x300"},
        {"BMP3:paint.bmp", "PAINT.BMP", "300x200"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.made);
        const std::string name = c.made.substr(c.made.find(':') + 1);
        const Bytes bytes =
            image_fixtures::make_image(folder, c.made, name == "turned.tif" ? with({"-orient", "RightTop"}) : with({}));
        const std::vector<std::string> before = names_in(folder.path());
        const Outcome run = moxlar(folder, {"-i", name});
        EXPECT_EQ(run.exit_code, 0) << run.errors;
        EXPECT_EQ(last(run, 2),
                  (std::vector<std::string>{c.dos_name + " is " + format_grouped(uint32_t(bytes.size())) + " bytes",
                                            "Image size is " + c.size}));
        EXPECT_EQ(names_in(folder.path()), before) << "nothing is left behind";
    }
}

TEST(ImageSource, GifOnlyAndKillGifAsForAPng) {
    TempFolder folder;
    const Bytes webp = make_source(folder, sources[0], "download.webp");
    fs::create_directory(folder.file("out"));
    const Outcome gif_only = moxlar(folder, {"-g", "download.webp", "out"});
    EXPECT_EQ(gif_only.exit_code, 0) << gif_only.errors;
    EXPECT_EQ(names_in(folder.file("out")), std::vector<std::string>{"DOWNLOAD.GIF"});
    EXPECT_EQ(last(gif_only, 3),
              (std::vector<std::string>{
                  "Moxlar: Converting DOWNLOAD.WEB to OUT\\DOWNLOAD.GIF", sized("Source: DOWNLOAD.WEB", webp.size()),
                  sized("Moxlar: OUT\\DOWNLOAD.GIF", fs::file_size(folder.file("out/DOWNLOAD.GIF")))}));

    const Outcome killed = moxlar(folder, {"-k", "download.webp"});
    ASSERT_EQ(killed.exit_code, 0) << killed.errors;
    EXPECT_EQ(names_in(folder.path()),
              (std::vector<std::string>{"DOWNLOAD.COM", "DOWNLOAD.MLT", "download.webp", "out"}));
    EXPECT_TRUE(has_line(killed, "Moxlar: Converting DOWNLOAD.WEB"));
    EXPECT_EQ(last(killed, 4).at(1), "Moxlar: DOWNLOAD.GIF deleted");
}

}  // namespace
