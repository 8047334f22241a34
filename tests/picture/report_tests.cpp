// The conversion report: its lines for the usual runs and the deletions.
#include <gtest/gtest.h>

#include "converter/report.h"
#include "dos/dos_fake.h"

namespace {

// A named predicate for EXPECT_PRED2, so that a failure prints both the whole report and the
// expected start.
bool starts_with(const std::string& text, const std::string& start) { return text.starts_with(start); }

// A fake DOS with a run bound to it, filled with the names and sizes that the expected report
// lines quote.
struct Report {
    dos::FakeDos dos;
    run::Run run{dos};

    Report() {
        run.names.opened_source = "PIC.GIF";
        run.names.program = "PIC.COM";
        run.names.mlt = "PIC.MLT";
        run.names.converted = "PIC.JPG";
        run.names.made_gif = "PIC.GIF";
        run.values.source_size = 64123;
        run.values.program_size = 41234;
        run.values.mlt_program_bytes = 55001;
        run.values.mlt_total_size = 58321;
        // Both files exist so that the delete options have something to remove and the tests can
        // check whether they did.
        dos.add_file("PIC.COM", std::vector<uint8_t>(10));
        dos.add_file("PIC.GIF", std::vector<uint8_t>(10));
    }

    // Copies the password into the program head at its field, then ends it with a carriage return
    // and a zero. The field therefore needs room for the text plus two bytes; the 16-letter
    // password below is the longest this suite writes.
    void set_password(std::string_view password) {
        uint8_t* field = run.program_head.data() + viewer::password_field;
        std::copy(password.begin(), password.end(), field);
        field[password.size()] = '\r';
        field[password.size() + 1] = 0;
    }

    // The report never returns. It ends the program by throwing dos::ProgramEnd, whose exit code
    // must match, and the console text up to that point is the result. A normal return counts as a
    // failure.
    std::string print(int exit_code = 0) {
        try {
            converter::print_conversion_report(run);
        } catch (const dos::ProgramEnd& end) {
            EXPECT_EQ(end.exit_code, exit_code);
            return dos.console();
        }
        ADD_FAILURE() << "the report returned";
        return {};
    }
};

TEST(ConversionReport, PlainRunListsSourceProgramAndMlt) {
    Report r;
    // Sizes are printed with thousands commas, so 64123 becomes 64,123 and 55001 becomes 55,001.
    EXPECT_EQ(r.print(),
              "Source: PIC.GIF [64,123 bytes]\r\n"
              "Moxlar: PIC.COM [41,234 bytes]\r\n"
              "Moxlar: PIC.MLT [55,001 bytes program] [58,321 bytes total]\r\n");
}

TEST(ConversionReport, PasswordIsShownAsTyped) {
    Report r;
    r.set_password("OpenSesame");
    // find is used here because only the program line with its password suffix matters; the other
    // lines are checked by the plain run.
    EXPECT_NE(r.print().find("Moxlar: PIC.COM [41,234 bytes] with password: OpenSesame\r\n"), std::string::npos);
    Report full;
    full.set_password("ABCDEFGHIJKLMNOP");
    EXPECT_NE(full.print().find(" with password: ABCDEFGHIJKLMNOP\r\n"), std::string::npos);
}

TEST(ConversionReport, NoMltOptionSaysSo) {
    Report r;
    r.run.settings.no_mlt = true;
    EXPECT_EQ(r.print(),
              "Source: PIC.GIF [64,123 bytes]\r\n"
              "Moxlar: PIC.COM [41,234 bytes]\r\n"
              "Moxlar: No MLT file\r\n");
}

// -c deletes the program only when its MLT was made: otherwise it is the
// only output, and the report and the exit code say it stays.
struct DeleteComCase {
    // name labels the instantiated test, mlt_excess is copied into run.values, last_lines must end
    // the console output, and exit_code is the code the thrown ProgramEnd must carry.
    const char* name;
    bool no_mlt;
    uint16_t mlt_excess;
    bool program_stays;
    const char* last_lines;
    int exit_code;
};

class DeleteCom : public testing::TestWithParam<DeleteComCase> {};

// program_stays decides two checks at once: whether PIC.COM still exists and whether the word
// deleted is absent from the printout.
TEST_P(DeleteCom, RemovesTheProgramOnlyOnceItsMltIsMade) {
    const DeleteComCase& c = GetParam();
    Report r;
    r.run.settings.delete_com = true;
    r.run.settings.no_mlt = c.no_mlt;
    r.run.values.mlt_excess = c.mlt_excess;
    const std::string printed = r.print(c.exit_code);
    const std::string end = c.last_lines;
    ASSERT_GE(printed.size(), end.size()) << printed;
    EXPECT_EQ(printed.substr(printed.size() - end.size()), end) << printed;
    EXPECT_EQ(r.dos.exists("PIC.COM"), c.program_stays);
    EXPECT_EQ(printed.find("deleted") == std::string::npos, c.program_stays) << printed;
}

// Only the too-big case ends with exit code 2. Its mlt_excess of 1 brings in the advice line
// before the note that the program is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteCom,
    testing::Values(DeleteComCase{"MltMade", false, 0, false,
                                  "Moxlar: PIC.COM deleted\r\n"
                                  "Moxlar: PIC.MLT [55,001 bytes program] [58,321 bytes total]\r\n",
                                  0},
                    DeleteComCase{"NoMltOption", true, 0, true,
                                  "Moxlar: PIC.COM [41,234 bytes]\r\n"
                                  "Moxlar: No MLT file\r\n"
                                  "Moxlar: PIC.COM kept, since no MLT file was made\r\n",
                                  0},
                    DeleteComCase{"TooBigForAnMlt", true, 1, true,
                                  "Please try encoding using the -x or -y options or --fit\r\n"
                                  "Moxlar: PIC.COM kept, since no MLT file was made\r\n",
                                  2}),
    [](const auto& info) { return std::string(info.param.name); });

// 50701 is one byte over the printed 50,700 limit, matching mlt_excess 1. Exit code 2 still leaves
// the program file in place.
TEST(ConversionReport, TooBigProgramGetsTheSorryBlock) {
    Report r;
    r.run.values.program_size = 50701;
    r.run.values.mlt_excess = 1;
    r.run.settings.no_mlt = true;  // the MLT writer sets it too
    EXPECT_EQ(r.print(2),          // the program, but no MLT
              "Source: PIC.GIF [64,123 bytes]\r\n"
              "Moxlar: PIC.COM [50,701 bytes]\r\n"
              "\r\n"
              "Sorry, PIC.COM is too big to make an ASCII email MLT file\a\r\n"
              "The COM file must not exceed 50,700 bytes\r\n"
              "PIC.COM is 1 bytes too big\r\n"
              "Please try encoding using the -x or -y options or --fit\r\n");
    EXPECT_TRUE(r.dos.exists("PIC.COM"));
}

TEST(ConversionReport, TooBigProgramNamesTheOlderMltItRemoved) {
    Report r;
    r.run.values.program_size = 50701;
    r.run.values.mlt_excess = 1;
    r.run.settings.no_mlt = true;
    // With older_mlt_removed set, a line naming the deleted MLT follows the advice line.
    r.run.values.older_mlt_removed = true;
    const std::string end =
        "Please try encoding using the -x or -y options or --fit\r\nMoxlar: older PIC.MLT deleted\r\n";
    const std::string printed = r.print(2);
    ASSERT_GE(printed.size(), end.size());
    EXPECT_EQ(printed.substr(printed.size() - end.size()), end);
}

// With jpeg_size set, the JPEG is listed first and the made GIF only once, even though it is also
// the opened source.
TEST(ConversionReport, JpegRunListsJpegAndMadeGifOnce) {
    Report r;
    r.run.values.jpeg_size = 123456;
    r.run.values.made_gif_size = 64123;  // the opened source is the made GIF
    EXPECT_EQ(r.print(),
              "Source: PIC.JPG [123,456 bytes]\r\n"
              "Source: PIC.GIF [64,123 bytes]\r\n"
              "Moxlar: PIC.COM [41,234 bytes]\r\n"
              "Moxlar: PIC.MLT [55,001 bytes program] [58,321 bytes total]\r\n");

    Report killed;
    killed.run.values.jpeg_size = 123456;
    killed.run.values.made_gif_size = 64123;
    // kill_gif replaces the GIF's source line with a deletion line and removes the file.
    killed.run.settings.kill_gif = true;
    EXPECT_PRED2(starts_with, killed.print(),
                 "Source: PIC.JPG [123,456 bytes]\r\n"
                 "Moxlar: PIC.GIF deleted\r\n"
                 "Moxlar: PIC.COM");
    EXPECT_FALSE(killed.dos.exists("PIC.GIF"));

    // After quantized scaling the opened source is the .MQB file.
    Report quantized;
    quantized.run.values.jpeg_size = 123456;
    quantized.run.values.made_gif_size = 64123;
    quantized.run.values.source_size = 65536;
    quantized.run.names.opened_source = "PIC.MQB";
    // Here the opened source differs from the made GIF, so all three are listed, the .MQB with its
    // own size.
    EXPECT_PRED2(starts_with, quantized.print(),
                 "Source: PIC.JPG [123,456 bytes]\r\n"
                 "Source: PIC.GIF [64,123 bytes]\r\n"
                 "Source: PIC.MQB [65,536 bytes]\r\n");
}

TEST(ConversionReport, PngRunListsThePngItCameFrom) {
    Report r;
    r.run.values.converted_size = 2345678;
    // The converted name is printed exactly as given, path included.
    r.run.names.converted = "D:\\SHOTS\\PIC.PNG";
    r.run.values.made_gif_size = 64123;
    EXPECT_PRED2(starts_with, r.print(),
                 "Source: D:\\SHOTS\\PIC.PNG [2,345,678 bytes]\r\n"
                 "Source: PIC.GIF [64,123 bytes]\r\n"
                 "Moxlar: PIC.COM [");

    Report killed;
    killed.run.values.converted_size = 2345678;
    killed.run.names.converted = "PIC.PNG";
    killed.run.values.made_gif_size = 64123;
    // As in the JPEG run, kill_gif lists the PNG and then deletes the made GIF in place of listing
    // it.
    killed.run.settings.kill_gif = true;
    EXPECT_PRED2(starts_with, killed.print(),
                 "Source: PIC.PNG [2,345,678 bytes]\r\n"
                 "Moxlar: PIC.GIF deleted\r\n"
                 "Moxlar: PIC.COM");
    EXPECT_FALSE(killed.dos.exists("PIC.GIF"));
}

}  // namespace
