// The built picture converter program as the converter will run it: a
// child process in a temporary folder with the picture's name and the
// GIF's name, its format known by content whatever the name says.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "image_fixtures.h"

namespace {

namespace fs = std::filesystem;
using image_fixtures::Bytes;
using image_fixtures::TempFolder;
using moxlar_test::names_in;
using moxlar_test::read_file;
using moxlar_test::run_program;
using moxlar_test::write_file;

// The converter binary under test, whose path the build supplies as IMGCONV_PROGRAM; each test
// runs it as a child process inside its own temporary folder.
const std::string program = IMGCONV_PROGRAM;
// A seeded fractal plasma of 120x80 gives ImageMagick the same pixels in every case, so the
// program's GIF can be compared byte for byte with the one convert() makes in this process.
const std::vector<std::string> plasma = {"-seed", "5", "-size", "120x80", "plasma:fractal"};

TEST(ImageConverterProgram, WritesTheGifItsCoreMakesWhateverTheSourceIsCalled) {
    TempFolder folder;
    // As a phone or a browser may name them: another extension, none, a blank.
    const struct {
        std::string made, name;
    } cases[] = {{"HEIC:IMG_0001.HEIC", "IMG_0001.JPG"},
                 {"WEBP:download.webp", "download"},
                 {"TIFF:scan 01.tif", "scan 01.dat"},
                 {"BMP3:PAINT.BMP", "paint.bmp"}};
    // Each case makes its picture under `made`, whose prefix picks the format ImageMagick writes,
    // then stores the same bytes under `name`. Only the content can then tell the program the
    // format: a HEIC saved as IMG_0001.JPG, a WebP with no extension, a TIFF named .dat.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes picture = image_fixtures::make_image(folder, c.made, plasma);
        write_file(folder.file(c.name), picture);
        const auto run = run_program(program, {c.name, "out.gif"}, folder.path());
        ASSERT_EQ(run.exit_code, 0) << run.errors;
        // A successful run is silent on both standard output and standard error.
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "");
        // The expected bytes come from the core conversion with default limits, so the program may
        // add nothing to the GIF and change nothing in it.
        EXPECT_TRUE(read_file(folder.file("out.gif")) == image_fixtures::convert(picture).gif);
        struct stat facts {};
        ASSERT_EQ(::stat(folder.file("out.gif").c_str(), &facts), 0);
        // Masking with 0777 drops the file-type bits of st_mode, so only the permission bits are
        // compared with 0644.
        EXPECT_EQ(facts.st_mode & 0777, 0644u) << "a plain new file, not the temporary file's owner-only mode";
        // Removing the GIF makes each case create a new file rather than replace the last case's
        // one, so the mode check always sees a freshly made file.
        fs::remove(folder.file("out.gif"));
    }
}

TEST(ImageConverterProgram, UsageTextForWrongLines) {
    TempFolder folder;
    // The three wrong lines are no words at all, only the input, and one word too many. Because
    // find is used, the usage line may appear among other error text.
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{}, {"in.webp"}, {"in.webp", "out.gif", "more"}}) {
        SCOPED_TRACE(words.size());
        const auto run = run_program(program, words, folder.path());
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_NE(run.errors.find("Usage: moxlar-imgconv INFILE OUTFILE.GIF\n"), std::string::npos) << run.errors;
    }
}

TEST(ImageConverterProgram, EachFailureIsOneLineWithItsCodeAndLeavesTheOlderGif) {
    TempFolder folder;
    const Bytes webp = image_fixtures::make_image(folder, "WEBP:good.webp", plasma);
    // This is the first half of a valid WebP, so its header reads but the data stops early, which
    // is reported as truncated with code 3.
    write_file(folder.file("cut.webp"), Bytes(webp.begin(), webp.begin() + static_cast<long>(webp.size() / 2)));
    write_file(folder.file("notes.txt"), Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    // A width of 70000 breaks the 65,535-a-side limit even though its 70000 pixels are far below
    // the pixel limit, so the side rule alone refuses it with code 4.
    write_file(folder.file("huge.bmp"), image_fixtures::build_bmp({70000, 1}, {}, Bytes(4, 0)));
    // The fields are in declaration order: width 1, height 1, planes 1, bits 0, compression 4. The
    // message names a JPEG inside, so compression 4 is refused as an unreadable kind (code 7), not
    // as damage.
    write_file(folder.file("jpeg.bmp"), image_fixtures::build_bmp({1, 1, 1, 0, 4}, {}, Bytes(4, 0)));
    // Planes of 2 where 1 is required counts as a damaged file (code 3).
    write_file(folder.file("flat.bmp"), image_fixtures::build_bmp({1, 1, 2}, {}, Bytes(4, 0)));
    // A folder bearing a picture's name fails at opening, with the system's "Is a directory" text
    // in the message.
    fs::create_directory(folder.file("folder.webp"));
    const Bytes old_gif = {'o', 'l', 'd'};
    // This older out.gif may be neither replaced nor removed by any failing case; that is checked
    // after the loop.
    write_file(folder.file("out.gif"), old_gif);
    write_file(folder.file("elsewhere"), Bytes{'k', 'e', 'e', 'p'});
    // link.gif is a symbolic link to `elsewhere`. Writing through it must be refused with code 5,
    // and `elsewhere` must keep its four bytes.
    fs::create_symlink(folder.file("elsewhere"), folder.file("link.gif"));

    const struct {
        std::vector<std::string> words;
        int exit_code;
        std::string message;
    } cases[] = {
        {{"none.webp", "out.gif"}, 2, "moxlar-imgconv: none.webp: cannot be opened: No such file or directory\n"},
        {{"folder.webp", "out.gif"}, 2, "moxlar-imgconv: folder.webp: cannot be opened: Is a directory\n"},
        {{"cut.webp", "out.gif"},
         3,
         "moxlar-imgconv: cut.webp: the WebP file ends before its picture does (truncated?)\n"},
        {{"flat.bmp", "out.gif"}, 3, "moxlar-imgconv: flat.bmp: damaged BMP file: planes is 2, not 1\n"},
        {{"huge.bmp", "out.gif"},
         4,
         "moxlar-imgconv: huge.bmp: the picture is 70000x1 pixels; at most 134,217,728 pixels and 65,535 a side can "
         "be converted\n"},
        {{"good.webp", "link.gif"},
         5,
         "moxlar-imgconv: link.gif: cannot be written (a link, a folder, no right or no room)\n"},
        {{"good.webp", "good.webp"}, 5, "moxlar-imgconv: good.webp: is the input file\n"},
        {{"notes.txt", "out.gif"}, 7, "moxlar-imgconv: notes.txt: not a WebP, HEIC, AVIF, TIFF or BMP file\n"},
        {{"jpeg.bmp", "out.gif"},
         7,
         "moxlar-imgconv: jpeg.bmp: a kind of BMP file that cannot be read: a JPEG inside\n"},
    };
    // All cases share one folder and run in order, so the checks after the loop hold only if no
    // case left, changed or removed a file.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words[1]);
        const auto run = run_program(program, c.words, folder.path());
        EXPECT_EQ(run.exit_code, c.exit_code);
        EXPECT_EQ(run.errors, c.message);
        EXPECT_EQ(run.output, "");
    }
    EXPECT_TRUE(read_file(folder.file("out.gif")) == old_gif);
    EXPECT_TRUE(read_file(folder.file("elsewhere")) == (Bytes{'k', 'e', 'e', 'p'}));
    EXPECT_TRUE(read_file(folder.file("good.webp")) == webp);
    // This exact list shows that no failing run left a temporary or partial output behind and that
    // none.webp was never made.
    EXPECT_EQ(names_in(folder.path()),
              (std::vector<std::string>{"cut.webp", "elsewhere", "flat.bmp", "folder.webp", "good.webp", "huge.bmp",
                                        "jpeg.bmp", "link.gif", "notes.txt", "out.gif"}));
}

}  // namespace
