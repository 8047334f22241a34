// The host library's file helpers on real folders: links are never
// followed where a file of the program's own is made, moved or removed,
// and inputs are regular files only.
#include "host/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using moxlar_test::read_text;
using moxlar_test::TempFolder;
using moxlar_test::write_text;

// A folder with a file, a link to it, a link to nothing and a FIFO.
class HostFiles : public ::testing::Test {
protected:
    void SetUp() override {
        write_text(folder / "file", "old text");
        fs::create_symlink(folder / "file", folder / "link");
        fs::create_symlink(folder / "nothing", folder / "dangling");
        ASSERT_EQ(::mkfifo(folder.file("fifo").c_str(), 0600), 0);
        fs::create_directory(folder / "dir");
    }
    TempFolder folder;
};

TEST_F(HostFiles, CreateFileNeverGoesThroughALink) {
    struct Case {
        const char* name;
        host::IfExists if_exists;
        int error;  // 0: made
        std::string file_after;
    };
    const Case cases[] = {
        {"new", host::IfExists::refuse, 0, "old text"},
        {"file", host::IfExists::truncate, 0, ""},
        {"file", host::IfExists::refuse, EEXIST, "old text"},
        {"link", host::IfExists::truncate, ELOOP, "old text"},
        {"dangling", host::IfExists::truncate, ELOOP, "old text"},
        {"dangling", host::IfExists::refuse, EEXIST, "old text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.if_exists == host::IfExists::refuse ? " refuse" : " truncate"));
        write_text(folder / "file", "old text");
        errno = 0;
        host::UniqueFd fd = host::create_file(folder.file(c.name), 0600, c.if_exists);
        EXPECT_EQ(static_cast<bool>(fd), c.error == 0);
        if (!fd) {
            EXPECT_EQ(errno, c.error);
        }
        EXPECT_EQ(read_text(folder / "file"), c.file_after);
        EXPECT_FALSE(fs::exists(folder / "nothing")) << "nothing made behind the dangling link";
    }
    struct stat facts {};
    ASSERT_EQ(::stat(folder.file("new").c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0600 & host::new_file_mode()) << "the mode asked for, less the umask";
}

TEST_F(HostFiles, AnOutputMayReplaceOnlyNothingOrARegularFileThatIsNoInput) {
    struct stat input {};
    ASSERT_EQ(::stat(folder.file("file").c_str(), &input), 0);
    const auto is_file = [&](dev_t device, ino_t inode) { return device == input.st_dev && inode == input.st_ino; };
    const auto is_nothing = [](dev_t, ino_t) { return false; };
    struct Case {
        std::string path;
        bool file_is_input;
        host::OutputTarget found;
    };
    const Case cases[] = {
        {folder.file("new"), true, host::OutputTarget::absent},
        {folder.file("file"), false, host::OutputTarget::regular_file},
        {folder.file("file"), true, host::OutputTarget::input},
        {folder.file("link"), false, host::OutputTarget::link},
        {folder.file("dangling"), false, host::OutputTarget::link},
        {folder.file("dir"), false, host::OutputTarget::not_regular},
        {folder.file("fifo"), false, host::OutputTarget::not_regular},
        {"/dev/null", false, host::OutputTarget::not_regular},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + (c.file_is_input ? " (file is an input)" : ""));
        const host::OutputTarget found =
            c.file_is_input ? host::output_target(c.path, is_file) : host::output_target(c.path, is_nothing);
        EXPECT_EQ(found, c.found);
        const bool replaceable = c.found == host::OutputTarget::absent || c.found == host::OutputTarget::regular_file;
        EXPECT_EQ(host::may_replace(found), replaceable);
    }
}

TEST_F(HostFiles, OpenRegularTakesRegularFilesOnly) {
    struct Case {
        const char* name;
        host::Access access;
        host::Links links;
        int error;  // 0: opened
    };
    const Case cases[] = {
        {"file", host::Access::read, host::Links::refuse, 0},
        {"file", host::Access::write, host::Links::refuse, 0},
        {"link", host::Access::read, host::Links::follow, 0},
        {"link", host::Access::read, host::Links::refuse, ELOOP},
        {"link", host::Access::read_write, host::Links::refuse, ELOOP},
        {"dir", host::Access::read, host::Links::refuse, EISDIR},
        {"fifo", host::Access::read, host::Links::refuse, EINVAL},  // and without waiting for a writer
        {"none", host::Access::read, host::Links::follow, ENOENT},
    };
    struct stat file_facts {};
    ASSERT_EQ(::stat(folder.file("file").c_str(), &file_facts), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        struct stat facts {};
        errno = 0;
        host::UniqueFd fd = host::open_regular(folder.file(c.name), c.access, c.links, &facts);
        EXPECT_EQ(static_cast<bool>(fd), c.error == 0);
        if (!fd) {
            EXPECT_EQ(errno, c.error);
            continue;
        }
        EXPECT_EQ(facts.st_ino, file_facts.st_ino);
        char byte = 0;
        // Blocking again once opened, and opened for what was asked.
        EXPECT_EQ(::read(fd.get(), &byte, 1), c.access == host::Access::write ? -1 : 1);
    }
}

TEST_F(HostFiles, MoveUnlessLinkLeavesALinkAtTheTargetAlone) {
    write_text(folder / "moved", "new text");
    EXPECT_FALSE(host::move_unless_link(folder.file("moved"), folder.file("link")));
    EXPECT_EQ(errno, ELOOP);
    EXPECT_TRUE(fs::is_symlink(folder / "link"));
    EXPECT_EQ(read_text(folder / "file"), "old text");
    EXPECT_EQ(read_text(folder / "moved"), "new text");

    EXPECT_TRUE(host::move_unless_link(folder.file("moved"), folder.file("file")));
    EXPECT_EQ(read_text(folder / "file"), "new text");
    EXPECT_FALSE(fs::exists(folder / "moved"));
}

TEST_F(HostFiles, RemoveFolderNowRemovesItsFilesButNeverThroughALink) {
    const fs::path scratch = folder / "scratch";
    fs::create_directory(scratch);
    for (const char* name : {"A.$$$", ".hidden", "MXLR-RAW.$$$"}) write_text(scratch / name, "x");
    fs::create_symlink(folder / "file", scratch / "to-file");
    host::remove_folder_now(scratch.c_str());
    EXPECT_FALSE(fs::exists(fs::symlink_status(scratch)));
    EXPECT_EQ(read_text(folder / "file"), "old text") << "a link inside goes, not what it names";

    const fs::path kept = folder / "kept";
    fs::create_directory(kept);
    write_text(kept / "KEEP.$$$", "x");
    fs::create_symlink(kept, folder / "to-kept");
    host::remove_folder_now((folder / "to-kept").c_str());
    EXPECT_TRUE(fs::exists(kept / "KEEP.$$$"));
}

}  // namespace
