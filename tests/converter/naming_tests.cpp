// File naming: source names, candidates, the output path and its test, the
// output names and the stub's name field.
#include "run_fixture.h"

namespace converter::testing {

using run::FileNames;
namespace {

struct NamingCase {
    const char* tail;
    const char* source;
    const char* directory;
    const char* base;
    const char* extension;
    const char* candidate_gif;
    const char* output_path;
    const char* program;
};

class Naming : public RunFixture, public ::testing::WithParamInterface<NamingCase> {
protected:
    // Gives every case an OUT folder on the current drive, one on drive D and a GIF source. The
    // path test needs the folders to exist.
    void SetUp() override {
        machine.add_directory("OUT");
        machine.add_directory("D:\\OUT");
        machine.add_file("PIC.GIF", "GIF89a");
    }
};

TEST_P(Naming, BuildsEveryName) {
    const NamingCase& c = GetParam();
    ASSERT_TRUE(parse_and_name(c.tail)) << console();
    const FileNames& n = run.names;
    EXPECT_EQ(n.source, c.source);
    EXPECT_EQ(n.source_directory, c.directory);
    EXPECT_EQ(n.base, c.base);
    EXPECT_EQ(n.extension, c.extension);
    // The candidates are built from the source's directory and base, with the extension typed
    // dropped.
    std::string stem = std::string(c.directory) + c.base;
    ASSERT_EQ(n.candidates.size(), 14u);
    EXPECT_EQ(n.candidates[1], c.candidate_gif);
    // After the name typed: .MQB, the GIF, every JPEG name after .JPG, the
    // PNG, then the picture converter program's formats, each name its
    // makers write.
    EXPECT_EQ(n.candidates,
              (std::vector<std::string>{stem + ".MQB", stem + ".GIF", stem + ".JPG", stem + ".JPEG", stem + ".JPE",
                                        stem + ".JFIF", stem + ".PNG", stem + ".WEBP", stem + ".HEIC", stem + ".HEIF",
                                        stem + ".AVIF", stem + ".TIF", stem + ".TIFF", stem + ".BMP"}));
    EXPECT_EQ(n.output_path, c.output_path);
    // Every output name is the output path, then the base, then a fixed extension. The source
    // directory is never used for outputs.
    std::string out = std::string(c.output_path) + c.base;
    EXPECT_EQ(n.program, c.program);
    EXPECT_EQ(n.program, out + ".COM");
    EXPECT_EQ(n.mlt, out + ".MLT");
    EXPECT_EQ(n.quantized, out + ".MQB");
    EXPECT_EQ(n.reduced, out + ".RIF");
    EXPECT_EQ(n.uue, out + ".UUE");
    EXPECT_EQ(n.made_gif, out + ".GIF");
}

// The base ends at the first dot, so "pic.old.gif" gives base PIC and extension ".OLD.GIF". With
// "-nu", -u ends the options and no name follows, so every name is empty and the candidates are
// bare extensions.
INSTANTIATE_TEST_SUITE_P(
    Examples, Naming,
    ::testing::Values(
        NamingCase{"pic", "PIC", "", "PIC", "", "PIC.GIF", "", "PIC.COM"},
        NamingCase{"Pic.Gif", "PIC.GIF", "", "PIC", ".GIF", "PIC.GIF", "", "PIC.COM"},
        NamingCase{"d:\\pics\\pic.gif", "D:\\PICS\\PIC.GIF", "D:\\PICS\\", "PIC", ".GIF", "D:\\PICS\\PIC.GIF", "",
                   "PIC.COM"},
        NamingCase{"c:pic.gif", "C:PIC.GIF", "C:", "PIC", ".GIF", "C:PIC.GIF", "", "PIC.COM"},
        NamingCase{"pic.old.gif", "PIC.OLD.GIF", "", "PIC", ".OLD.GIF", "PIC.GIF", "", "PIC.COM"},
        NamingCase{"-n pic.gif out", "PIC.GIF", "", "PIC", ".GIF", "PIC.GIF", "OUT\\", "OUT\\PIC.COM"},
        NamingCase{"pic.gif out\\", "PIC.GIF", "", "PIC", ".GIF", "PIC.GIF", "OUT\\", "OUT\\PIC.COM"},
        NamingCase{"pic.gif d:\\out", "PIC.GIF", "", "PIC", ".GIF", "PIC.GIF", "D:\\OUT\\", "D:\\OUT\\PIC.COM"},
        NamingCase{"pic.gif d:\\out\\", "PIC.GIF", "", "PIC", ".GIF", "PIC.GIF", "D:\\OUT\\", "D:\\OUT\\PIC.COM"},
        // A drive alone or a drive root is never tested: there is no drive E.
        NamingCase{"pic.gif e:", "PIC.GIF", "", "PIC", ".GIF", "PIC.GIF", "E:\\", "E:\\PIC.COM"},
        NamingCase{"pic.gif e:\\", "PIC.GIF", "", "PIC", ".GIF", "PIC.GIF", "E:\\", "E:\\PIC.COM"},
        // -u ends the options: the next option word is the source name.
        NamingCase{"-u -d out", "-D", "", "-D", "", "-D.GIF", "OUT\\", "OUT\\-D.COM"},
        NamingCase{"-nu", "", "", "", "", ".GIF", "", ".COM"}));

class MissingOutputPath : public RunFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(MissingOutputPath, EndsAtOnceWithExitCode255) {
    machine.add_directory("OUT");
    // A file left over from earlier must survive a failed path test.
    machine.add_file("MXLR-RAW.$$$", "left from before");
    EXPECT_FALSE(parse_and_name(GetParam()));
    EXPECT_EQ(exit_code, 255);
    EXPECT_EQ(console(), "Output path NOT found\r\n");
    // A direct end: the raw picture file is not deleted, nothing is made.
    EXPECT_EQ(machine.file_names(), std::vector<std::string>{"MXLR-RAW.$$$"});
}

// Each case fails: a folder that is missing, the root alone, a word after the path (including an
// option), or a doubled backslash.
INSTANTIATE_TEST_SUITE_P(Paths, MissingOutputPath,
                         ::testing::Values("pic.gif nosuchdir", "pic.gif \\", "pic.gif out extra", "pic.gif out -n",
                                           "pic.gif out\\\\"));

// Find-first with the folder attribute finds files too; the entry found
// must be a folder.
class FileAsOutputPath : public RunFixture, public ::testing::WithParamInterface<const char*> {};

// PIC.GIF exists as a file, and each tail uses it as the output path, so the path test rejects it.
// In "-u -d pic.gif", -D becomes the source and pic.gif the path.
TEST_P(FileAsOutputPath, IsNoOutputPath) {
    machine.add_file("PIC.GIF", "GIF89a");
    EXPECT_FALSE(parse_and_name(GetParam()));
    EXPECT_EQ(exit_code, 255);
    EXPECT_EQ(console(), "Output path NOT found\r\n");
    EXPECT_EQ(machine.file_names(), std::vector<std::string>{"PIC.GIF"});
}

INSTANTIATE_TEST_SUITE_P(Files, FileAsOutputPath, ::testing::Values("x.gif pic.gif", "-u -d pic.gif", "x pic.gif\\"));

struct NameFieldCase {
    const char* tail;
    const char* field;
};

class NameField : public RunFixture, public ::testing::WithParamInterface<NameFieldCase> {};

TEST_P(NameField, HoldsTheBaseNameCutToEightAndBlankFilled) {
    ASSERT_TRUE(parse_and_name(GetParam().tail));
    // The field is read from the stub after naming and is always eight characters: upper case, cut
    // or padded with blanks.
    EXPECT_EQ(stub_text(viewer::name_field, viewer::name_field_size), GetParam().field);
}

// "verylongname" is cut to its first eight letters. "-nu" has an empty base, so the field is all
// blanks.
INSTANTIATE_TEST_SUITE_P(Names, NameField,
                         ::testing::Values(NameFieldCase{"ab.gif", "AB      "},
                                           NameFieldCase{"d:\\pics\\pic.gif", "PIC     "},
                                           NameFieldCase{"verylongname.gif", "VERYLONG"},
                                           NameFieldCase{"abcdefgh", "ABCDEFGH"}, NameFieldCase{"-nu", "        "}));

TEST_F(RunFixture, PasswordKeepsItsCaseWhileNamesAreUpperCased) {
    ASSERT_TRUE(parse_and_name("-pLow pic.gif"));
    // The password keeps its case and is ended by CR. The fifth byte checked is a NUL after it.
    EXPECT_EQ(stub_text(viewer::password_field, 5), "Low\r" + std::string(1, '\0'));
    // The source name in the same tail is still upper-cased.
    EXPECT_EQ(run.names.source, "PIC.GIF");
}

}  // namespace
}  // namespace converter::testing
