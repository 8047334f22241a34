// Running the carried decoder program and answering its exit code.
#include <algorithm>

#include "run/exit.h"
#include "intake/carried_programs.h"
#include "converter/run.h"
#include "intake/intake.h"
#include "formats/raw_picture.h"
#include "intake_fixture.h"

namespace intake_test {
namespace {

class DecodeTest : public IntakeTest {
protected:
    // Every test starts with PIC.GIF as the opened source; a test that needs another name sets it
    // itself.
    DecodeTest() { run.names.opened_source = "PIC.GIF"; }
};

TEST_F(DecodeTest, RunsTheCarriedProgramOnTheOpenedSource) {
    // A full DOS path, which must reach the decoder unchanged in its command tail.
    run.names.opened_source = "D:\\PICS\\PIC.GIF";
    decoder_writes(raw_file(320, 200, 0));
    // std::nullopt means decode_source returned without ending the run.
    ASSERT_EQ(end_code([&] { intake::decode_source(run); }), std::nullopt) << dos.console();

    EXPECT_EQ(dos.console(), "Moxlar: Reading D:\\PICS\\PIC.GIF...\r\n");
    ASSERT_EQ(dos.executed().size(), 1u);
    const auto& child = dos.executed()[0];
    // The carried decoder is written to $MOXLAR$.$$$ and executed from there, and the bytes run
    // must equal the carried image exactly.
    EXPECT_EQ(child.program, "$MOXLAR$.$$$");
    auto image = gifdecode::program_bytes();
    EXPECT_TRUE(std::equal(child.program_bytes.begin(), child.program_bytes.end(), image.begin(), image.end()));
    // The name, one zero byte counted by the length, no carriage return.
    EXPECT_EQ(child.tail, std::string("D:\\PICS\\PIC.GIF") + '\0');
    // A length of 16 is the 15-character name plus its zero byte. The byte after it must not be
    // the carriage return that normally closes a DOS command tail.
    EXPECT_EQ(dos.command_tail().length, 16);
    EXPECT_NE(dos.command_tail().text[16], '\r');

    // The program file is deleted once the child has run.
    EXPECT_FALSE(dos.exists("$MOXLAR$.$$$"));
    ASSERT_TRUE(run.picture.raw_open);
    uint8_t first[2];
    auto got = dos.read(run.picture.raw_handle, first, 2);
    // The raw file is left open at its start: its first two bytes read back through the handle.
    EXPECT_TRUE(got.ok() && got.value == 2 && first[0] == 'Q' && first[1] == 'Z');
    EXPECT_TRUE(dos.write(run.picture.raw_handle, first, 1).ok()) << "opened for reading and writing";
}

TEST_F(DecodeTest, ReplacesAnOldProgramFile) {
    // A leftover 5-byte file of the same name must be replaced rather than added to; the size run
    // equals the carried image's size.
    dos.add_file("$MOXLAR$.$$$", "stale");
    decoder_writes(raw_file(8, 8, 0));
    ASSERT_EQ(end_code([&] { intake::decode_source(run); }), std::nullopt);
    auto image = gifdecode::program_bytes();
    EXPECT_EQ(dos.executed().at(0).program_bytes.size(), image.size());
}

TEST_F(DecodeTest, ExitCodesZeroAndFifteenContinue) {
    // Both codes count as success. The fixture's DOS is reused between iterations, so the program
    // file must also be gone after each run.
    for (uint8_t code : {0, 15}) {
        SCOPED_TRACE(int{code});
        decoder_writes(raw_file(320, 200, 0), code);
        EXPECT_EQ(end_code([&] { intake::decode_source(run); }), std::nullopt);
        EXPECT_TRUE(run.picture.raw_open);
        EXPECT_FALSE(dos.exists("$MOXLAR$.$$$"));
    }
}

class RefusedCode : public DecodeTest, public testing::WithParamInterface<int> {};

TEST_P(RefusedCode, IsAnsweredAsNotStandardAndRemovesBothFiles) {
    const int code = GetParam();
    run.settings.keep_temp_files = true;  // the refusal removes the raw file all the same
    decoder_writes(raw_file(320, 200, 0), static_cast<uint8_t>(code));
    // Every refused code ends the run with the common failure code, whatever the decoder itself
    // answered. The console shows the decoder's own code.
    EXPECT_EQ(end_code([&] { intake::decode_source(run); }), run::failure_exit_code);
    EXPECT_EQ(dos.console(), "Moxlar: Reading PIC.GIF...\r\nSorry, GIF is not standard [Code " + std::to_string(code) +
                                 "] and cannot be used\r\n");
    EXPECT_FALSE(dos.exists("$MOXLAR$.$$$"));
    EXPECT_FALSE(dos.exists(raw_picture::file_name));
    EXPECT_FALSE(run.picture.raw_open);
}

// Every refusal of the decoder program, a few codes it never gives, and a
// decoder ended by SIGTERM (128 + 15 on the host).
INSTANTIATE_TEST_SUITE_P(DecoderCodes, RefusedCode,
                         testing::Values(2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 251, 252, 253, 254, 255, 1, 14, 16,
                                         100, 143));

TEST_F(DecodeTest, ProgramFileThatCannotBeCreated) {
    // Creation fails before anything is printed, so the console holds only the error and no
    // Reading line, and nothing is executed.
    dos.fail_create("$MOXLAR$.$$$");
    EXPECT_EQ(end_code([&] { intake::decode_source(run); }), run::failure_exit_code);
    EXPECT_EQ(dos.console(), "Could not create shell decode file\r\n");
    EXPECT_TRUE(dos.executed().empty());
}

TEST_F(DecodeTest, ProgramFileWrittenShortIsRemovedAndNotRun) {
    // Writes fail after 100 bytes, leaving a short program file. It must be removed rather than
    // run, and its handle closed.
    dos.fail_writes_after("$MOXLAR$.$$$", 100);
    EXPECT_EQ(end_code([&] { intake::decode_source(run); }), run::failure_exit_code);
    EXPECT_EQ(dos.console(), "Disk full? Cannot write shell decode file\r\n");
    EXPECT_TRUE(dos.executed().empty());
    EXPECT_FALSE(dos.exists("$MOXLAR$.$$$"));
    EXPECT_EQ(dos.open_handles(), 0u);
}

TEST_F(DecodeTest, ChildThatCannotStartLeavesNoProgramFile) {
    // The fake DOS refuses to start the child. The Reading line was already printed, so it comes
    // before the error.
    dos.fail_execute(dos::Error::insufficient_memory);
    EXPECT_EQ(end_code([&] { intake::decode_source(run); }), run::failure_exit_code);
    EXPECT_EQ(dos.console(), "Moxlar: Reading PIC.GIF...\r\nDOS shell error converting file\r\n");
    EXPECT_FALSE(dos.exists("$MOXLAR$.$$$"));
}

TEST_F(DecodeTest, NameTooLongForTheCommandTailIsNotRun) {
    // A 127-character name plus its zero byte does not fit in the tail, while 126 plus the zero
    // byte does, as the second half shows. The refusal comes before the Reading line and before
    // the program file is written.
    run.names.opened_source = std::string(127, 'A');
    EXPECT_EQ(end_code([&] { intake::decode_source(run); }), run::failure_exit_code);
    EXPECT_EQ(dos.console(), "DOS shell error converting file\r\n");
    EXPECT_TRUE(dos.executed().empty());
    EXPECT_FALSE(dos.exists("$MOXLAR$.$$$"));

    // 126 characters and the zero byte still fit.
    dos.clear_console();
    run.names.opened_source = std::string(126, 'A');
    decoder_writes(raw_file(8, 8, 0));
    EXPECT_EQ(end_code([&] { intake::decode_source(run); }), std::nullopt);
    EXPECT_EQ(dos.executed().at(0).tail, std::string(126, 'A') + '\0');
}

TEST_F(DecodeTest, MissingRawFileEndsWithBell) {
    // The decoder exits 0 but writes no raw file; the run ends with a message ending in a bell
    // character.
    decoder_writes(std::nullopt, 0);
    EXPECT_EQ(end_code([&] { intake::decode_source(run); }), run::failure_exit_code);
    EXPECT_EQ(dos.console(), "Moxlar: Reading PIC.GIF...\r\nCannot find raw data file\a\r\n");
    EXPECT_FALSE(dos.exists("$MOXLAR$.$$$"));
}

TEST_F(DecodeTest, KeepTempFilesKeepsTheRawFileThroughTheCommonExit) {
    // For both settings the source is decoded, the raw handle closed and the common exit run.
    // keep_temp_files alone decides whether the raw file survives; the program file goes either
    // way.
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        run.settings.keep_temp_files = keep;
        decoder_writes(raw_file(320, 200, 0));
        ASSERT_EQ(end_code([&] { intake::decode_source(run); }), std::nullopt);
        dos.close(run.picture.raw_handle);
        EXPECT_EQ(end_code([&] { run::common_exit(run); }), 0);
        EXPECT_EQ(dos.exists(raw_picture::file_name), keep);
        EXPECT_FALSE(dos.exists("$MOXLAR$.$$$"));
    }
}

}  // namespace
}  // namespace intake_test
