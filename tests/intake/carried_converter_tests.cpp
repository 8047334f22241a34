// What JPEG and PNG sources share over the fake DOS: every way their carried
// converter program can fail, one table for both. Each failure ends the run
// with its message, deletes the program file and never takes an older GIF
// of the made GIF's name for the made one.
#include "intake/intake.h"
#include "intake_fixture.h"
#include "run/exit.h"

namespace intake_test {
namespace {

// A source format with its carried converter program.
struct Format {
    const char* source;        // the source's DOS name
    const char* program_file;  // where the program is written out
    // When true, the source gets a PNG header and convert_png is called; when false, the source
    // starts with the JPEG start-of-image bytes and convert_jpeg is called.
    bool png;
};
constexpr Format jpeg{"PIC.JPG", intake::jpeg_converter_file, false};
constexpr Format png{"PIC.PNG", intake::png_converter_file, true};

// There is one value per point where the run can fail: finding the source, creating or writing the
// program file, starting it, its exit code, and a missing GIF after a zero exit.
enum class Trouble { no_source, cannot_create, disk_full, cannot_start, fails, signalled, no_gif };

struct FailureCase {
    const Format* format;
    const char* what;
    Trouble trouble;
    uint8_t program_code;  // what the program answers, for the rows where it runs
    // The code the whole run ends with. Every row except those where the program cannot start uses
    // the common failure code.
    uint8_t exit_code;
    // Only the end of the console is compared, since earlier lines such as progress text may come
    // before the message.
    std::string console_end;
    // This is false only in the no_gif rows, where the test itself removes PIC.GIF.
    bool old_gif_kept;
};
// Gives gtest a readable label for each row, the source name and the description, in place of a
// dump of the struct's bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.format->source << ": " << c.what; }

class CarriedConverterFailures : public IntakeTest, public testing::WithParamInterface<FailureCase> {
protected:
    CarriedConverterFailures() {
        const Format& format = *GetParam().format;
        name_source(format.source);
        // A PNG source gets a real 640x480 PNG header, a JPEG source only FF D8; either is then
        // padded with 0x55 to 1234 bytes.
        std::vector<uint8_t> content = format.png ? png_head(640, 480) : std::vector<uint8_t>{0xFF, 0xD8};
        content.resize(1234, 0x55);
        dos.add_file(format.source, content);
    }
    void convert() {
        if (GetParam().format->png)
            intake::convert_png(run, GetParam().format->source);
        else
            intake::convert_jpeg(run, GetParam().format->source);
    }
};

TEST_P(CarriedConverterFailures, EndWithTheirMessage) {
    const FailureCase& c = GetParam();
    const char* program = c.format->program_file;
    // A 320x200 GIF that already has the made GIF's name. It differs from the 640x480 one the fake
    // converter writes, so a run that took the older file for the new one would be caught.
    const std::vector<uint8_t> old_gif = gif_header(320, 200, 3);
    dos.add_file("PIC.GIF", old_gif);
    // By default the fake converter writes a good GIF; each trouble below then breaks one step of
    // the run.
    converter_writes(program, gif_header(640, 480));
    switch (c.trouble) {
    case Trouble::no_source: dos.remove(c.format->source); break;
    case Trouble::cannot_create: dos.fail_create(program); break;
    // Writes to the program file fail after 1000 bytes, so the program is written short, as on a
    // full disk.
    case Trouble::disk_full: dos.fail_writes_after(program, 1000); break;
    case Trouble::cannot_start: dos.fail_execute(dos::Error::insufficient_memory); break;
    case Trouble::fails:
    // With std::nullopt the program writes no GIF and answers program_code: 1 or 3 for a plain
    // failure, or 143 for SIGTERM as the host reports it (128 + 15).
    case Trouble::signalled: converter_writes(program, std::nullopt, c.program_code); break;
    case Trouble::no_gif:
        // With PIC.GIF gone and a zero exit, the run has to notice that no GIF exists instead of
        // trusting the exit code.
        dos.remove("PIC.GIF");
        converter_writes(program, std::nullopt, 0);
        break;
    }
    // end_code gives the code the run ended with; every row must end the run, never return
    // normally.
    EXPECT_EQ(end_code([&] { convert(); }), c.exit_code);
    EXPECT_TRUE(dos.console().ends_with(c.console_end)) << dos.console();
    EXPECT_FALSE(dos.exists(program)) << "deleted whether it ran or not";
    if (c.old_gif_kept) {
        EXPECT_TRUE(dos.file("PIC.GIF") == old_gif);
    }
    // Every handle opened during the failing run, for the source, the program file or the GIF,
    // must have been closed.
    EXPECT_EQ(dos.open_handles(), 0u);
}

// The JPEG rows name the program DAV2ERA and the PNG rows "the PNG converter"; otherwise the two
// halves of the table match row for row.
constexpr uint8_t failed = run::failure_exit_code;

INSTANTIATE_TEST_SUITE_P(
    Formats, CarriedConverterFailures,
    testing::Values(FailureCase{&jpeg, "no JPEG", Trouble::no_source, 0, failed, "PIC.JPG JPEG file not found\r\n",
                                true},
                    FailureCase{&jpeg, "program file cannot be made", Trouble::cannot_create, 0, failed,
                                "Could not create JPEG conversion file\r\n", true},
                    FailureCase{&jpeg, "disk full while writing it", Trouble::disk_full, 0, failed,
                                "Disk full? Cannot write JPEG conversion file\r\n", true},
                    FailureCase{&jpeg, "program cannot be started", Trouble::cannot_start, 0, 255,
                                "PIC.GIF\r\n8Cannot run DAV2ERA conversion. Check disk space\a\r\n", true},
                    FailureCase{&jpeg, "program fails: the older GIF is not taken", Trouble::fails, 1, failed,
                                "Sorry, DAV2ERA could not convert PIC.JPG [Code 1]\a\r\n", true},
                    FailureCase{&jpeg, "program ended by a signal", Trouble::signalled, 128 + 15, failed,
                                "Sorry, DAV2ERA could not convert PIC.JPG [Code 143]\a\r\n", true},
                    FailureCase{&jpeg, "program says converted, no GIF", Trouble::no_gif, 0, failed,
                                "PIC.GIF file not found\r\n", false},
                    FailureCase{&png, "no PNG", Trouble::no_source, 0, failed, "PIC.PNG PNG file not found\r\n", true},
                    FailureCase{&png, "program file cannot be made", Trouble::cannot_create, 0, failed,
                                "Could not create PNG conversion file\r\n", true},
                    FailureCase{&png, "disk full while writing it", Trouble::disk_full, 0, failed,
                                "Disk full? Cannot write PNG conversion file\r\n", true},
                    FailureCase{&png, "program cannot be started", Trouble::cannot_start, 0, 255,
                                "PIC.GIF\r\n8Cannot run PNG conversion. Check disk space\a\r\n", true},
                    FailureCase{&png, "program fails: the older GIF is not taken", Trouble::fails, 3, failed,
                                "Sorry, the PNG converter could not convert PIC.PNG [Code 3]\a\r\n", true},
                    FailureCase{&png, "program ended by a signal", Trouble::signalled, 128 + 15, failed,
                                "Sorry, the PNG converter could not convert PIC.PNG [Code 143]\a\r\n", true},
                    FailureCase{&png, "program says converted, no GIF", Trouble::no_gif, 0, failed,
                                "PIC.GIF file not found\r\n", false}));

}  // namespace
}  // namespace intake_test
