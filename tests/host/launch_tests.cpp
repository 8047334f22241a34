// Starting programs through the host library: how they end, what they
// write, where they run, and that what they leave running in their group
// ends with them.
#include "host/launch.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using moxlar_test::read_text;
using moxlar_test::TempFolder;
using moxlar_test::write_text;

host::Launch shell(const std::string& script) { return {.words = {"/bin/sh", "-c", script}}; }

host::Launch captured(host::Launch launch) {
    launch.output = host::Stream::capture();
    launch.errors = host::Stream::capture();
    return launch;
}

// Waits up to 10 s for a file a child writes; its text, empty when none came.
std::string text_when_written(const fs::path& file) {
    for (int tries = 0; tries < 1000; ++tries) {
        std::string text = read_text(file);
        if (!text.empty() && text.back() == '\n') return text;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return {};
}

// Whether the process is gone within 10 s (a killed orphan is reaped by
// whoever adopted it, which may take a moment).
bool gone_soon(pid_t pid) {
    for (int tries = 0; tries < 1000; ++tries) {
        if (::kill(pid, 0) != 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(Launch, EndsOutputsAndPlacesAsAsked) {
    TempFolder folder;
    write_text(folder / "in.txt", "from the file\n");
    const std::string real_folder = fs::canonical(folder.path()).string();
    fs::copy_file("/usr/bin/readlink", folder / "own-readlink");

    struct Case {
        const char* what;
        host::Launch launch;
        int start_error;
        int status;
        std::string output;
        std::string errors;
    };
    const std::string own_readlink = folder.file("own-readlink");
    const Case cases[] = {
        {"exit code", shell("exit 3"), 0, 3, "", ""},
        {"signal", shell("kill -TERM $$"), 0, 128 + SIGTERM, "", ""},
        {"both streams apart", captured(shell("echo out; echo err >&2")), 0, 0, "out\n", "err\n"},
        {"errors with the output",
         [] {
             host::Launch l = captured(shell("echo out; echo err >&2; echo more"));
             l.errors_to_output = true;
             return l;
         }(),
         0, 0, "out\nerr\nmore\n", ""},
        {"working folder",
         [&] {
             host::Launch l = captured({.words = {"/bin/pwd", "-P"}});
             l.folder = folder.path();
             return l;
         }(),
         0, 0, real_folder + "\n", ""},
        {"input from a file",
         [&] {
             host::Launch l = captured({.words = {"/bin/cat"}});
             l.input = host::Stream::file(folder.file("in.txt"));
             return l;
         }(),
         0, 0, "from the file\n", ""},
        {"input from /dev/null",
         [] {
             host::Launch l = captured({.words = {"/bin/cat"}});
             l.input = host::Stream::null();
             return l;
         }(),
         0, 0, "", ""},
        {"environment of its own",
         [] {
             host::Launch l = captured(shell("echo \"[$ONLY][$HOME]\""));
             l.environment = std::vector<std::string>{"ONLY=this"};
             return l;
         }(),
         0, 0, "[this][]\n", ""},
        {"found on the path", captured({.words = {"sh", "-c", "echo found"}, .search_path = true}), 0, 0, "found\n",
         ""},
        {"not looked for on the path", {.words = {"sh", "-c", "exit 0"}}, ENOENT, -1, "", ""},
        {"missing program", {.words = {folder.file("none")}}, ENOENT, -1, "", ""},
        {"not a program", {.words = {folder.file("in.txt")}}, EACCES, -1, "", ""},
        {"missing working folder",
         [&] {
             host::Launch l = shell("exit 0");
             l.folder = folder.file("none");
             return l;
         }(),
         ENOENT, -1, "", ""},
        {"missing input file",
         [&] {
             host::Launch l = shell("exit 0");
             l.input = host::Stream::file(folder.file("none"));
             return l;
         }(),
         ENOENT, -1, "", ""},
        // A copy of readlink run from memory: its own program is no file.
        {"run from memory",
         [&] {
             host::Launch l = captured({.words = {own_readlink, "/proc/self/exe"}});
             l.run_from_memory = true;
             return l;
         }(),
         0, 0, "/memfd:moxlar-child (deleted)\n", ""},
        {"run from its file", captured({.words = {own_readlink, "/proc/self/exe"}}), 0, 0,
         fs::canonical(own_readlink).string() + "\n", ""},
        // The bound is hard as well as soft: the system kills it there.
        {"CPU time bound",
         [] {
             host::Launch l = shell("while :; do :; done");
             l.cpu_seconds = 1;
             return l;
         }(),
         0, 128 + SIGKILL, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const host::Ended ended = host::run(c.launch);
        EXPECT_EQ(ended.start_error, c.start_error);
        EXPECT_EQ(ended.status(), c.status);
        EXPECT_EQ(ended.output, c.output);
        EXPECT_EQ(ended.errors, c.errors);
    }
}

TEST(Launch, OutputsGoToFilesAndDescriptors) {
    TempFolder folder;
    write_text(folder / "out.txt", "an older and longer text\n");
    host::Launch launch = shell("echo out; echo err >&2");
    launch.output = host::Stream::file(folder.file("out.txt"));
    int pipe_ends[2];
    ASSERT_EQ(::pipe(pipe_ends), 0);
    launch.errors = host::Stream::descriptor(pipe_ends[1]);
    EXPECT_EQ(host::run(launch).status(), 0);
    ::close(pipe_ends[1]);
    char got[16] = {};
    EXPECT_EQ(::read(pipe_ends[0], got, sizeof got), 4);
    ::close(pipe_ends[0]);
    EXPECT_EQ(std::string(got), "err\n");
    EXPECT_EQ(read_text(folder / "out.txt"), "out\n") << "the file is emptied first";
}

// A folder handed over as a descriptor: the child reaches its files through
// it, whatever the folder's path; a descriptor not handed over stays ours.
TEST(Launch, InheritedDescriptorsReachTheChildUnderTheirNumbers) {
    TempFolder folder;
    write_text(folder / "file", "through the folder\n");
    host::UniqueFd handle(::open(folder.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(handle);
    const std::string name = "/proc/self/fd/" + std::to_string(handle.get()) + "/file";
    for (bool inherited : {true, false}) {
        SCOPED_TRACE(inherited ? "inherited" : "not inherited");
        host::Launch launch = captured({.words = {"/bin/cat", name}});
        if (inherited) launch.inherited = {handle.get()};
        const host::Ended& ended = host::run(launch);
        EXPECT_EQ(ended.status() == 0, inherited) << ended.errors;
        EXPECT_EQ(ended.output, inherited ? "through the folder\n" : "");
    }
}

TEST(Launch, WhatTheChildLeftRunningInItsGroupEndsWithIt) {
    TempFolder folder;
    const fs::path pid_file = folder / "left.pid";
    // The child leaves a program running that would outlive it by a minute.
    const std::string script = "sleep 60 & echo $! > '" + pid_file.string() + "'; exit 0";
    for (bool own_group : {true, false}) {
        SCOPED_TRACE(own_group ? "own group" : "our group");
        fs::remove(pid_file);
        host::Launch launch = shell(script);
        launch.own_group = own_group;
        host::Child child(launch);
        EXPECT_EQ(child.wait().status(), 0);
        const pid_t left = std::stoi(text_when_written(pid_file));
        if (own_group) {
            EXPECT_TRUE(gone_soon(left));
        } else {
            EXPECT_EQ(::kill(left, 0), 0) << "only its own group ends with it";
            ::kill(left, SIGKILL);
        }
    }
}

// A program that leaves its group (setsid) escapes the group's end; with
// end_what_it_leaves it is adopted once its parent ends and ended too. Run
// in a process of its own: the reaping stays with the process that asked.
TEST(Launch, WhatLeftTheGroupEndsWithTheChildWhenAsked) {
    for (bool asked : {true, false}) {
        SCOPED_TRACE(asked ? "asked" : "not asked");
        TempFolder folder;
        const fs::path pid_file = folder / "left.pid";
        EXPECT_EXIT(
            {
                host::Launch launch = shell("setsid sh -c 'echo $$ > \"$0\"; exec sleep 60' '" + pid_file.string() +
                                            "' & while [ ! -s '" + pid_file.string() + "' ]; do sleep 0.01; done");
                launch.own_group = true;
                launch.end_what_it_leaves = asked;
                host::Child child(launch);
                const int status = child.wait().status();
                const pid_t left = std::stoi(text_when_written(pid_file));
                const bool gone = ::kill(left, 0) != 0;
                if (!gone) ::kill(left, SIGKILL);
                std::exit(status == 0 && gone == asked ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST(Launch, AChildCanBeWatchedSignalledAndLeftToItsOwner) {
    TempFolder folder;
    host::Child child(shell("echo started > '" + folder.file("started") + "'; exec sleep 60"));
    ASSERT_GT(child.pid(), 0);
    EXPECT_EQ(text_when_written(folder / "started"), "started\n");
    EXPECT_FALSE(child.wait_for(0.05).has_value());
    EXPECT_TRUE(child.running());
    child.send(SIGTERM);
    const host::Ended& ended = child.wait();
    EXPECT_EQ(ended.signal, SIGTERM);
    EXPECT_EQ(ended.status(), 128 + SIGTERM);

    // Seen to end by a look that does not wait.
    host::Child quick(shell("exit 4"));
    for (int tries = 0; tries < 1000 && quick.running(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(quick.running());
    EXPECT_EQ(quick.wait().status(), 4);

    // Moved into a holder made empty: waited for there, and nothing else is.
    host::Child later;
    later = host::Child(shell("exit 5"));
    EXPECT_EQ(later.wait().status(), 5);

    // One nobody waits for is ended when its owner goes.
    pid_t abandoned = -1;
    {
        host::Child left(shell("exec sleep 60"));
        abandoned = left.pid();
        ASSERT_GT(abandoned, 0);
        EXPECT_TRUE(left.running());
    }
    EXPECT_NE(::kill(abandoned, 0), 0);
}

TEST(Launch, TheSignalCleanUpGivesTheGroupTimeToCleanUpThenKillsWhatIsLeft) {
    TempFolder folder;
    const std::string at = folder.path() + "/";
    // The child notes SIGTERM; a program it started ignores SIGTERM.
    host::Launch launch = shell("trap 'echo cleaned > " + at +
                                "cleaned; exit 0' TERM; "
                                "sh -c 'trap \"\" TERM; echo $$ > " +
                                at +
                                "stubborn.pid; exec sleep 60' & "
                                "echo ready > " +
                                at + "ready; wait");
    launch.own_group = true;
    launch.stopped_by_signal_cleanup = true;
    host::Child child(launch);
    ASSERT_EQ(text_when_written(folder / "ready"), "ready\n");
    const pid_t stubborn = std::stoi(text_when_written(folder / "stubborn.pid"));
    host::stop_running_child_now();
    EXPECT_EQ(read_text(folder / "cleaned"), "cleaned\n") << "SIGTERM first";
    EXPECT_TRUE(gone_soon(stubborn)) << "then SIGKILL for the group";
}

}  // namespace
