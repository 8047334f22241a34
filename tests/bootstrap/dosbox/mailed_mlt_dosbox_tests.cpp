// MLT texts sent through a real mail system: the local MTA (exim) delivers
// each to a Unix mailbox, which stores it with LF line ends; the mail reader
// (mailx) writes the message's text to a file, and the reader cuts it below
// the clip line as the instructions say. The program so saved shows on DOSBox
// exactly the screen its .COM shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/dosbox/dosbox_runner.h"
#include "tests/support/files.h"
#include "tests/support/mlt_text.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_folder.h"

namespace {

using moxlar_test::quoted;
using moxlar_test::run_shell;

// The local user the mail goes to, and the mailbox the MTA delivers it into
// (Debian's exim sends root's mail to another mailbox: it says which).
struct Mailbox {
    std::string user;
    std::string path;
};

std::optional<Mailbox> local_mailbox() {
    const auto who = run_shell("id -un");
    if (who.exit_code != 0) return std::nullopt;
    const std::string user = who.output.substr(0, who.output.find('\n'));
    const auto route = run_shell("/usr/sbin/exim4 -bt " + quoted(user));
    if (route.exit_code != 0) return std::nullopt;
    std::smatch file;
    if (std::regex_search(route.output, file, std::regex("-> (/\\S+)"))) return Mailbox{user, file[1]};
    return Mailbox{user, "/var/mail/" + user};
}

// Mails `mlt_file` to the user with `subject`, then takes it out of the
// mailbox as a reader does: mailx writes the newest message's text (no
// header) to `saved_file` and deletes the message.
bool mail_and_save(const Mailbox& box, const moxlar_test::TempFolder& folder, const std::string& mlt_file,
                   const std::string& subject, const std::string& saved_file) {
    const std::string message = folder.file("message.txt");
    std::vector<uint8_t> bytes;
    const std::string head = "Subject: " + subject + "\nTo: " + box.user + "\n\n";
    bytes.insert(bytes.end(), head.begin(), head.end());
    const std::vector<uint8_t> mlt = moxlar_test::read_file(mlt_file);
    bytes.insert(bytes.end(), mlt.begin(), mlt.end());
    moxlar_test::write_file(message, bytes);
    // -odi: delivered before the command returns; -oi: a lone "." ends nothing.
    const auto sent = run_shell("/usr/sbin/sendmail -odi -oi " + quoted(box.user), folder.path(), message);
    EXPECT_EQ(sent.exit_code, 0) << sent.output;
    const std::string commands = folder.file("reader.txt");
    const std::string text = "w $ " + saved_file + "\nd $\nq\n";
    moxlar_test::write_file(commands, std::vector<uint8_t>(text.begin(), text.end()));
    const auto read = run_shell("mail -N -f " + quoted(box.path), folder.path(), commands);
    EXPECT_EQ(read.exit_code, 0) << read.output;
    return sent.exit_code == 0 && read.exit_code == 0;
}

TEST(MailedMltOnDosbox, WhatAMailReaderSavesShowsWhatTheComShows) {
    ASSERT_TRUE(dosbox::dosbox_available()) << "DOSBox is needed (scripts/test installs it)";
    const std::optional<Mailbox> box = local_mailbox();
    ASSERT_TRUE(box) << "the local MTA (exim4) is needed (scripts/test installs it)";
    if (access(box->path.c_str(), F_OK) == 0 && access(box->path.c_str(), R_OK | W_OK) != 0)
        GTEST_SKIP() << "the mailbox " << box->path << " is not this user's to read";

    struct Conversion {
        std::string option;  // empty: none
        char letter;         // for the 8.3 names on drive C:
    };
    const Conversion conversions[] = {{"", 'P'}, {"-z", 'Z'}, {"-w", 'W'}};
    std::vector<dosbox::DosFile> files;
    std::vector<dosbox::Step> steps;
    for (const Conversion& c : conversions) {
        const moxlar_test::TempFolder folder;
        moxlar_test::imagemagick(
            {"-size", "400x300", "-seed", "31", "plasma:", "-blur", "0x1", "-quality", "90", "PHOTO.JPG"},
            folder.path());
        std::vector<std::string> arguments;
        if (!c.option.empty()) arguments.push_back(c.option);
        arguments.push_back("PHOTO.JPG");
        const auto run = moxlar_test::run_converter(MOXLAR_BINARY, folder, arguments);
        ASSERT_EQ(run.exit_code, 0) << run.errors;

        const std::string saved = folder.file("saved.txt");
        const std::string subject = "PHOTO.MLT " + c.option + " " + std::to_string(getpid());
        ASSERT_TRUE(mail_and_save(*box, folder, folder.file("PHOTO.MLT"), subject, saved));
        const std::vector<uint8_t> text = moxlar_test::read_file(saved);
        // The mailbox stored LF line ends: no CR came back.
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(std::count(text.begin(), text.end(), '\r'), 0);

        files.push_back({std::string(1, c.letter) + ".COM", moxlar_test::read_file(folder.file("PHOTO.COM"))});
        files.push_back({std::string(1, c.letter) + "MAIL.COM",
                         moxlar_test::below_clip_line(text, c.option == "-z" ? moxlar_test::ClipLine::optional
                                                                             : moxlar_test::ClipLine::required)});
        steps.push_back({std::string(1, c.letter) + ".COM -v -t1"});
        steps.push_back({std::string(1, c.letter) + "MAIL.COM -v -t1"});
    }

    const auto result = dosbox::run_session(files, steps, {.time_limit = std::chrono::milliseconds(120000)});
    ASSERT_TRUE(result.completed) << result.failure;
    ASSERT_EQ(result.dumps.size(), steps.size());
    for (std::size_t i = 1; i < steps.size(); i += 2) {
        SCOPED_TRACE(steps[i].command);
        const dosbox::ScreenDump& com = result.dumps[i - 1];
        const dosbox::ScreenDump& mailed = result.dumps[i];
        EXPECT_EQ(com.video_mode, 0x13);
        EXPECT_EQ(mailed.video_mode, 0x13);
        EXPECT_EQ(mailed.exit_code, 0);
        EXPECT_EQ(mailed.console, "");
        EXPECT_EQ(mailed.border_colour, com.border_colour);
        EXPECT_EQ(mailed.dac, com.dac);
        EXPECT_TRUE(mailed.video == com.video) << "the screens differ";
    }
}

}  // namespace
