// The built converter on a real host: real folders, real processes, real
// signals. What a user on Linux relies on: runs that never meet, outputs
// that are whole or untouched, no file left behind, names as typed.
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/launch.h"
#include "host/printable.h"
#include "tests/support/files.h"
#include "tests/support/run_program.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

struct Ran {
    int exit_code;  // 128 + signal for a run ended by a signal
    std::string output;
};

using moxlar_test::quoted;
using moxlar_test::read_text;
using moxlar_test::write_text;

// Runs a bash command line; stdin from /dev/null, stderr with stdout.
Ran shell(const std::string& command) {
    const moxlar_test::ShellRun run = moxlar_test::run_shell("bash -o pipefail -c " + quoted(command));
    return {run.exit_code, run.output};
}

bool mounts_allowed() {
    static const bool allowed = [] {
        if (::geteuid() != 0) return false;
        char pattern[] = "/tmp/moxlar-mount-XXXXXX";
        if (!::mkdtemp(pattern)) return false;
        bool ok = ::mount("tmpfs", pattern, "tmpfs", 0, "size=64k") == 0;
        if (ok) ::umount(pattern);
        ::rmdir(pattern);
        return ok;
    }();
    return allowed;
}

// A temporary folder with a work folder and the run's own TMPDIR inside,
// so that scratch files left anywhere show.
class HostRun : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/moxlar-host-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        work_ = root_ / "work";
        scratch_root_ = root_ / "tmp";
        fs::create_directories(work_);
        fs::create_directories(scratch_root_);
    }
    void TearDown() override {
        for (const fs::path& mount : mounts_) ::umount2(mount.c_str(), MNT_DETACH);
        fs::remove_all(root_);
    }

    // The converter with these (shell-quoted) arguments, in `folder`.
    Ran moxlar(const std::string& arguments, const fs::path& folder, const std::string& prefix = "") {
        return shell("cd " + quoted(folder) + " && TMPDIR=" + quoted(scratch_root_) + " " + prefix + " " +
                     quoted(MOXLAR_BINARY) + " " + arguments);
    }
    Ran moxlar(const std::string& arguments) { return moxlar(arguments, work_); }

    // ImageMagick draws a picture.
    void picture(const std::string& recipe, const fs::path& file) {
        ASSERT_EQ(shell("convert " + recipe + " " + quoted(file)).exit_code, 0) << recipe;
    }

    std::vector<std::string> entries(const fs::path& folder) const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The converter with these words (no shell), our environment with TMPDIR
    // and `variables` ("NAME=value") set instead of any of the same name.
    host::Launch moxlar_launch(const std::vector<std::string>& arguments, std::vector<std::string> variables = {}) {
        host::Launch launch{.words = {MOXLAR_BINARY}};
        launch.words.insert(launch.words.end(), arguments.begin(), arguments.end());
        variables.push_back("TMPDIR=" + scratch_root_.string());
        const auto name_of = [](const std::string& entry) { return entry.substr(0, entry.find('=') + 1); };
        std::vector<std::string> environment;
        for (char** entry = environ; *entry; ++entry) {
            const bool replaced = std::any_of(variables.begin(), variables.end(),
                                              [&](const std::string& set) { return name_of(set) == name_of(*entry); });
            if (!replaced) environment.push_back(*entry);
        }
        environment.insert(environment.end(), variables.begin(), variables.end());
        launch.environment = environment;
        return launch;
    }

    void mount_tmpfs(const fs::path& where, const std::string& options) {
        fs::create_directories(where);
        ASSERT_EQ(::mount("tmpfs", where.c_str(), "tmpfs", 0, options.c_str()), 0) << options;
        mounts_.push_back(where);
    }

    fs::path root_, work_, scratch_root_;
    std::vector<fs::path> mounts_;
};

const char* picture_a = "-size 320x200 gradient:navy-orange";
const char* picture_b =
    "-seed 7 -size 640x480 plasma:fractal -colors 200";  // the seed before the plasma makes it repeatable
const char* picture_c = "-size 200x150 pattern:checkerboard -colors 16";

// --- Runs side by side --------------------------------------------------------------

TEST_F(HostRun, SimultaneousConversionsInOneFolderNeverMeet) {
    picture(picture_a, work_ / "A.GIF");
    picture(picture_b, work_ / "B.GIF");
    std::map<std::string, std::string> reference;
    for (const char* name : {"A", "B"}) {
        fs::path alone = root_ / (std::string("alone-") + name);
        fs::create_directories(alone);
        fs::copy_file(work_ / (std::string(name) + ".GIF"), alone / (std::string(name) + ".GIF"));
        ASSERT_EQ(moxlar(std::string(name) + ".GIF", alone).exit_code, 0);
        for (const char* extension : {".COM", ".MLT"}) {
            std::string file = std::string(name) + extension;
            reference[file] = read_text(alone / file);
        }
    }
    int right = 0;
    const int pairs = 20;
    for (int round = 0; round < pairs; ++round) {
        for (const auto& [file, bytes] : reference) fs::remove(work_ / file);
        std::string program = quoted(MOXLAR_BINARY);
        Ran both = shell("cd " + quoted(work_) + " && export TMPDIR=" + quoted(scratch_root_) + " && (" + program +
                         " A.GIF >a.log; echo $? >a.rc) & (cd " + quoted(work_) + " && " + program +
                         " B.GIF >b.log; echo $? >b.rc) & wait");
        bool all = read_text(work_ / "a.rc") == "0\n" && read_text(work_ / "b.rc") == "0\n";
        for (const auto& [file, bytes] : reference) all = all && read_text(work_ / file) == bytes;
        right += all ? 1 : 0;
    }
    EXPECT_EQ(right, pairs);
    EXPECT_TRUE(entries(scratch_root_).empty()) << "scratch folders left behind";
}

// --- Links, full disks, signals -----------------------------------------------------

TEST_F(HostRun, LinksAsOutputsAreRefusedAndTheirTargetsStayUntouched) {
    picture(picture_a, work_ / "PIC.GIF");
    fs::path elsewhere = root_ / "elsewhere";
    fs::create_directories(elsewhere);
    write_text(elsewhere / "victim", "victim");
    fs::create_symlink(elsewhere / "victim", work_ / "PIC.COM");
    Ran com = moxlar("PIC.GIF");
    EXPECT_EQ(com.exit_code, 1);
    EXPECT_NE(com.output.find("COM file creation error: PIC.COM\n"), std::string::npos) << com.output;
    EXPECT_EQ(read_text(elsewhere / "victim"), "victim");
    EXPECT_TRUE(fs::is_symlink(work_ / "PIC.COM"));

    fs::remove(work_ / "PIC.COM");
    fs::create_symlink(elsewhere / "created", work_ / "PIC.MLT");  // dangling
    Ran mlt = moxlar("PIC.GIF");
    EXPECT_EQ(mlt.exit_code, 1);
    EXPECT_FALSE(fs::exists(elsewhere / "created"));
    EXPECT_TRUE(fs::is_symlink(work_ / "PIC.MLT"));
}

TEST_F(HostRun, AFifoOrAFolderAsAnOutputIsRefusedAndLeftAlone) {
    picture(picture_a, work_ / "PIC.GIF");
    ASSERT_EQ(::mkfifo((work_ / "PIC.COM").c_str(), 0600), 0);
    Ran fifo = moxlar("PIC.GIF");
    EXPECT_EQ(fifo.exit_code, 1);
    EXPECT_NE(fifo.output.find("COM file creation error: PIC.COM\n"), std::string::npos) << fifo.output;
    EXPECT_TRUE(fs::is_fifo(work_ / "PIC.COM"));

    fs::remove(work_ / "PIC.COM");
    fs::create_directory(work_ / "PIC.COM");
    Ran folder = moxlar("PIC.GIF");
    EXPECT_EQ(folder.exit_code, 1);
    EXPECT_TRUE(fs::is_directory(work_ / "PIC.COM"));
}

TEST_F(HostRun, LinksUnderScratchNamesAreNeverFollowed) {
    picture(picture_a, work_ / "PIC.GIF");
    fs::path elsewhere = root_ / "elsewhere";
    fs::create_directories(elsewhere);
    for (const char* name : {"MXLR-RAW.$$$", "$MOXLAR$.$$$"}) {
        write_text(elsewhere / name, "victim");
        fs::create_symlink(elsewhere / name, work_ / name);
    }
    for (const char* arguments : {"PIC.GIF", "-$ PIC.GIF"}) {
        SCOPED_TRACE(arguments);
        EXPECT_EQ(moxlar(arguments).exit_code, 0);
        for (const char* name : {"MXLR-RAW.$$$", "$MOXLAR$.$$$"}) {
            EXPECT_EQ(read_text(elsewhere / name), "victim");
            EXPECT_TRUE(fs::is_symlink(work_ / name));
        }
    }
}

TEST_F(HostRun, KeptScratchFilesEndInTheCurrentFolder) {
    picture(picture_a, work_ / "PIC.GIF");
    Ran kept = moxlar("-$ PIC.GIF");
    EXPECT_EQ(kept.exit_code, 0) << kept.output;
    EXPECT_EQ(entries(work_), (std::vector<std::string>{"MXLR-RAW.$$$", "PIC.COM", "PIC.GIF", "PIC.MLT"}));
    EXPECT_EQ(fs::file_size(work_ / "MXLR-RAW.$$$"), 64784u);  // the framed picture
    EXPECT_TRUE(entries(scratch_root_).empty());
}

// Runs once with picture A, then tries picture B in ways that fail: each
// output must then be A's as it was or B's whole, and nothing else is left.
class FailedWrites : public HostRun {
protected:
    void SetUp() override {
        HostRun::SetUp();
        fs::path alone = root_ / "alone";
        fs::create_directories(alone);
        picture(picture_b, alone / "PIC.GIF");
        ASSERT_EQ(moxlar("PIC.GIF", alone).exit_code, 0);
        new_com_ = read_text(alone / "PIC.COM");
        new_mlt_ = read_text(alone / "PIC.MLT");

        picture(picture_a, work_ / "PIC.GIF");
        ASSERT_EQ(moxlar("PIC.GIF").exit_code, 0);
        earlier_com_ = read_text(work_ / "PIC.COM");
        earlier_mlt_ = read_text(work_ / "PIC.MLT");
        fs::copy_file(alone / "PIC.GIF", work_ / "PIC.GIF", fs::copy_options::overwrite_existing);
    }
    // Each output whole, and the two a pair: the earlier program with its
    // MLT, or the new one with its MLT or none, never with the earlier MLT;
    // except for a run ended the moment the new program took its name,
    // before the older MLT went (the one gap the README names).
    void expect_whole_outputs_only(const fs::path& folder, bool ended_as_the_program_took_its_name = false) {
        const std::string com = read_text(folder / "PIC.COM");
        const bool has_mlt = fs::exists(folder / "PIC.MLT");
        const std::string mlt = has_mlt ? read_text(folder / "PIC.MLT") : "";
        if (com == earlier_com_)
            EXPECT_TRUE(has_mlt && mlt == earlier_mlt_) << "the earlier PIC.COM lost its PIC.MLT";
        else if (com == new_com_ && ended_as_the_program_took_its_name)
            EXPECT_TRUE(has_mlt && mlt == earlier_mlt_) << "PIC.MLT changed after the run ended";
        else if (com == new_com_)
            EXPECT_TRUE(!has_mlt || mlt == new_mlt_) << "the new PIC.COM stands beside another picture's PIC.MLT";
        else
            ADD_FAILURE() << "PIC.COM is neither the earlier nor a whole new one";
        std::vector<std::string> expected{"PIC.COM", "PIC.GIF"};
        if (has_mlt) expected.push_back("PIC.MLT");
        EXPECT_EQ(entries(folder), expected);
        EXPECT_TRUE(entries(scratch_root_).empty());
    }
    void expect_earlier_outputs_only(const fs::path& folder) {
        EXPECT_TRUE(read_text(folder / "PIC.COM") == earlier_com_) << "PIC.COM changed";
        EXPECT_TRUE(read_text(folder / "PIC.MLT") == earlier_mlt_) << "PIC.MLT changed";
        expect_whole_outputs_only(folder);
    }
    void restore_earlier_outputs() {
        write_text(work_ / "PIC.COM", earlier_com_);
        write_text(work_ / "PIC.MLT", earlier_mlt_);
    }
    // How many calls of each kind the converter itself makes in one run.
    std::map<std::string, int> count_calls(const std::string& calls) {
        fs::path trace = root_ / "trace";
        moxlar("PIC.GIF", work_, "strace -o " + quoted(trace) + " -e trace=" + calls);
        restore_earlier_outputs();
        std::map<std::string, int> counts;
        std::ifstream in(trace);
        for (std::string line; std::getline(in, line);) {
            std::size_t paren = line.find('(');
            if (paren != std::string::npos) ++counts[line.substr(0, paren)];
        }
        return counts;
    }
    std::string earlier_com_, earlier_mlt_, new_com_, new_mlt_;
};

TEST_F(FailedWrites, AFileSizeLimitOnScratchFilesLeavesTheEarlierOutputs) {
    Ran limited = moxlar("PIC.GIF", work_, "ulimit -f 24 &&");
    EXPECT_EQ(limited.exit_code, 1) << limited.output;
    expect_earlier_outputs_only(work_);
}

TEST_F(FailedWrites, ADiskFullAtAnyWriteLeavesWholeFiles) {
    const int writes = count_calls("write")["write"];
    ASSERT_GT(writes, 8);
    for (int n = 1; n <= writes; ++n) {
        SCOPED_TRACE(n);
        Ran full = moxlar("PIC.GIF", work_,
                          "strace -o /dev/null -e trace=write -e inject=write:error=ENOSPC:when=" + std::to_string(n));
        // A write to the console may fail without harm; any other ends the run.
        EXPECT_TRUE(full.exit_code == 0 || full.exit_code == 1) << full.exit_code;
        expect_whole_outputs_only(work_);
        restore_earlier_outputs();
    }
}

TEST_F(FailedWrites, AFullFilesystemLeavesTheEarlierOutputs) {
    if (!mounts_allowed()) GTEST_SKIP() << "needs a tmpfs mount";
    fs::path small = root_ / "small";
    mount_tmpfs(small, "size=4m");
    for (const char* name : {"PIC.GIF", "PIC.COM", "PIC.MLT"}) fs::copy_file(work_ / name, small / name);
    shell("dd if=/dev/zero of=" + quoted(small / "filler") + " bs=4k 2>/dev/null");  // fills it
    Ran full = moxlar("PIC.GIF", small);
    EXPECT_EQ(full.exit_code, 1) << full.output;
    fs::remove(small / "filler");
    expect_earlier_outputs_only(small);
}

// A disk that fills while the MLT is written, as a real file system does:
// the new program stays, and the earlier MLT (another picture's) goes.
TEST_F(FailedWrites, AFileSystemFullAtTheMltLeavesTheNewProgramWithoutAnMlt) {
    if (!mounts_allowed())
        GTEST_SKIP() << "mounting a tmpfs needs root; ADiskFullAtAnyWriteLeavesWholeFiles fails each write instead";
    fs::path out = root_ / "out";
    // Room for the new program and a page for the older MLT, not for the new MLT.
    const std::size_t room = new_com_.size() + 4096 + new_mlt_.size() / 2;
    ASSERT_LT(room, new_com_.size() + new_mlt_.size());
    mount_tmpfs(out, "size=" + std::to_string(room));
    write_text(out / "PIC.MLT", "an MLT of another picture");
    Ran full = moxlar("PIC.GIF " + quoted(out.string()));
    EXPECT_EQ(full.exit_code, 1) << full.output;
    EXPECT_NE(full.output.find("Error in MLT routine at #\nMoxlar: older "), std::string::npos) << full.output;
    EXPECT_EQ(entries(out), (std::vector<std::string>{"PIC.COM"}));
    EXPECT_TRUE(read_text(out / "PIC.COM") == new_com_) << "PIC.COM is not the whole new program";
    EXPECT_TRUE(entries(scratch_root_).empty());
}

TEST_F(FailedWrites, SigtermAtEveryWriteAndRenameLeavesWholeFilesAndNothingElse) {
    std::map<std::string, int> calls = count_calls("write,rename");
    ASSERT_GT(calls["write"], 8);
    ASSERT_EQ(calls["rename"], 2);
    std::vector<std::pair<std::string, int>> points;  // the injection, the signal
    for (const auto& [call, count] : calls)
        for (int n = 1; n <= count; ++n)
            points.push_back({call + ":signal=SIGTERM:when=" + std::to_string(n), SIGTERM});
    points.push_back({"write:signal=SIGINT:when=" + std::to_string(calls["write"] / 2), SIGINT});
    points.push_back({"write:signal=SIGHUP:when=" + std::to_string(calls["write"] - 1), SIGHUP});
    for (const auto& [point, signal_number] : points) {
        SCOPED_TRACE(point);
        Ran stopped = moxlar("PIC.GIF", work_, "strace -o /dev/null -e trace=write,rename -e inject=" + point);
        EXPECT_EQ(stopped.exit_code, 128 + signal_number);
        expect_whole_outputs_only(work_, point == "rename:signal=SIGTERM:when=1");
        restore_earlier_outputs();
    }
}

// --- A current folder deeper than the longest path ---------------------------------

// Goes down from `top` through folders of 200 letters until the current
// folder's path is longer than the host takes (PATH_MAX); comes back up and
// removes them at the end.
class DeepFolder {
public:
    explicit DeepFolder(const fs::path& top) : before_(fs::current_path()), top_(top) {
        if (::chdir(top.c_str()) != 0) return;
        const std::string step(200, 'd');
        for (std::size_t length = top.string().size(); length <= PATH_MAX;) {
            if (::mkdir(step.c_str(), 0700) != 0 || ::chdir(step.c_str()) != 0) return;
            length += 1 + step.size();
        }
        char here[PATH_MAX];
        reached_ = ::getcwd(here, sizeof here) == nullptr;
    }
    ~DeepFolder() {
        fs::current_path(before_);
        moxlar_test::run_shell("rm -rf " + quoted((top_ / std::string(200, 'd')).string()));
    }
    bool reached() const { return reached_; }

private:
    fs::path before_, top_;
    bool reached_ = false;
};

// Names reach the carried programs and the scaler through a descriptor of
// the current folder when its path is too long to hand over.
TEST_F(HostRun, ConvertsInACurrentFolderDeeperThanTheLongestPath) {
    fs::path pictures = root_ / "pictures";
    fs::create_directories(pictures);
    picture(picture_a, pictures / "PIC.GIF");
    picture(picture_a, pictures / "SHOT.PNG");
    picture(picture_a, pictures / "PHOTO.JPG");
    picture("-size 800x600 gradient:red-blue -colors 64", pictures / "BIG.GIF");
    DeepFolder deep(work_);
    ASSERT_TRUE(deep.reached()) << "the folder is not deeper than PATH_MAX";
    for (const char* name : {"PIC.GIF", "SHOT.PNG", "PHOTO.JPG", "BIG.GIF"})
        write_text(name, read_text(pictures / name));  // relative: in the deep folder
    struct Case {
        std::vector<std::string> arguments;
        std::vector<const char*> made;
    };
    const Case cases[] = {
        {{"PIC.GIF"}, {"PIC.COM", "PIC.MLT"}},
        {{"SHOT.PNG"}, {"SHOT.GIF", "SHOT.COM", "SHOT.MLT"}},
        {{"PHOTO.JPG"}, {"PHOTO.GIF", "PHOTO.COM", "PHOTO.MLT"}},
        {{"-q", "BIG.GIF"}, {"BIG.MQB", "BIG.COM", "BIG.MLT"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.back());
        host::Launch launch = moxlar_launch(c.arguments);  // in our current folder, the deep one
        launch.input = host::Stream::null();
        launch.output = host::Stream::capture();
        launch.errors_to_output = true;
        const host::Ended ended = host::run(launch);
        EXPECT_EQ(ended.status(), 0) << ended.output;
        for (const char* name : c.made) EXPECT_TRUE(fs::exists(name)) << name;
    }
    EXPECT_TRUE(entries(scratch_root_).empty());
}

// --- Consoles and sources -------------------------------------------------------------

TEST_F(HostRun, AClosedOutputPipeIsNotAFailure) {
    picture(picture_a, work_ / "PIC.GIF");
    Ran piped = shell("cd " + quoted(work_) + " && TMPDIR=" + quoted(scratch_root_) + " " + quoted(MOXLAR_BINARY) +
                      " PIC.GIF | head -c 1 >/dev/null");
    EXPECT_EQ(piped.exit_code, 0);
    EXPECT_EQ(entries(work_), (std::vector<std::string>{"PIC.COM", "PIC.GIF", "PIC.MLT"}));
    EXPECT_TRUE(entries(scratch_root_).empty());
}

TEST_F(HostRun, AFifoSourceIsRefusedAtOnce) {
    ASSERT_EQ(::mkfifo((work_ / "PIC.GIF").c_str(), 0600), 0);
    Ran fifo = moxlar("PIC.GIF", work_, "timeout 20");
    EXPECT_EQ(fifo.exit_code, 1);  // not 124: nothing waited for a writer
    EXPECT_NE(fifo.output.find("No source file found"), std::string::npos) << fifo.output;
}

TEST_F(HostRun, TheFileTypedIsTheFileRead) {
    picture("-size 70x46 xc:red", work_ / "rose.gif");
    picture("-size 640x480 xc:blue", work_ / "ROSE.GIF");
    for (const char* typed : {"rose.gif", "ROSE.GIF", "rose"}) {
        SCOPED_TRACE(typed);
        fs::path read = work_ / (typed[0] == 'r' ? "rose.gif" : "ROSE.GIF");
        Ran run = moxlar(std::string("-n ") + typed);
        EXPECT_EQ(run.exit_code, 0) << run.output;
        std::string size = std::to_string(fs::file_size(read));  // both are under 1,000 bytes
        EXPECT_NE(run.output.find("[" + size + " bytes]"), std::string::npos) << run.output;
    }
    EXPECT_TRUE(fs::exists(work_ / "ROSE.COM"));  // outputs keep their DOS names
}

TEST_F(HostRun, SourceAndOutputElsewhereNeedNothingOfTheCurrentFolder) {
    fs::path source = root_ / "source", out = root_ / "out", here = root_ / "here";
    fs::create_directories(source);
    fs::create_directories(out);
    picture(picture_a, source / "PIC.GIF");
    if (mounts_allowed()) {
        mount_tmpfs(here, "size=64k,mode=0555");
        ASSERT_EQ(::mount(nullptr, here.c_str(), nullptr, MS_REMOUNT | MS_RDONLY | MS_NOEXEC, nullptr), 0);
        // The temporary folder refuses to run programs too.
        ASSERT_EQ(::mount("tmpfs", scratch_root_.c_str(), "tmpfs", MS_NOEXEC, "size=8m"), 0);
        mounts_.push_back(scratch_root_);
    } else {
        fs::create_directories(here);
        fs::permissions(here, fs::perms::owner_read | fs::perms::owner_exec);
    }
    Ran run = moxlar(quoted((source / "PIC.GIF").string()) + " " + quoted(out.string()), here);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(entries(out), (std::vector<std::string>{"PIC.COM", "PIC.MLT"}));
    EXPECT_TRUE(entries(here).empty());
    if (!mounts_allowed()) fs::permissions(here, fs::perms::owner_all);
}

// A GIF of `images` solid full-screen images, written with giflib.
void write_solid_gif(const fs::path& file, int width, int height, int images) {
    int error = 0;
    GifFileType* gif = EGifOpenFileName(file.c_str(), false, &error);
    ASSERT_NE(gif, nullptr);
    GifColorType colours[2] = {{0, 0, 0}, {255, 0, 0}};
    ColorMapObject* map = GifMakeMapObject(2, colours);
    ASSERT_EQ(EGifPutScreenDesc(gif, width, height, 1, 0, map), GIF_OK);
    std::vector<GifPixelType> row(static_cast<std::size_t>(width), 1);
    for (int image = 0; image < images; ++image) {
        ASSERT_EQ(EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr), GIF_OK);
        for (int y = 0; y < height; ++y) ASSERT_EQ(EGifPutLine(gif, row.data(), width), GIF_OK);
    }
    GifFreeMapObject(map);
    ASSERT_EQ(EGifCloseFile(gif, &error), GIF_OK);
}

TEST_F(HostRun, AHugeScreenIsRefusedAndFurtherImagesAreNotStored) {
    // 65,535 x 65,535 declared, three pixels of data.
    std::string bomb = "GIF89a";
    bomb += std::string("\xFF\xFF\xFF\xFF\x80\x00\x00", 7) + std::string("\x00\x00\x00\xFF\x00\x00", 6);
    bomb += std::string("\x2C\0\0\0\0\xFF\xFF\xFF\xFF\x00", 10) + std::string("\x02\x02\x4C\x01\x00\x3B", 6);
    write_text(work_ / "BOMB.GIF", bomb);
    Ran refused = moxlar("BOMB.GIF");
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_NE(refused.output.find("too large"), std::string::npos) << refused.output;
    EXPECT_NE(refused.output.find("[Code 16]"), std::string::npos) << refused.output;

    // Three 4,096 x 4,096 images in about 30 KB: only the first is stored,
    // so the run fits in 17 MB of scratch space.
    write_solid_gif(work_ / "MANY.GIF", 4096, 4096, 3);
    ASSERT_LT(fs::file_size(work_ / "MANY.GIF"), 100000u);
    Ran many = moxlar("-n MANY.GIF", work_, "ulimit -f 17000 &&");
    EXPECT_EQ(many.exit_code, 0) << many.output;
    EXPECT_TRUE(entries(scratch_root_).empty());
}

// --- Names a DOS line cannot carry ------------------------------------------------

TEST_F(HostRun, NamesDosCannotCarryConvertUnderShortForms) {
    picture(picture_c, work_ / "my pic.gif");
    Ran blanks = moxlar("'my pic.gif'");
    EXPECT_EQ(blanks.exit_code, 0) << blanks.output;
    // Six digits of the long name's hash, a number.
    EXPECT_NE(blanks.output.find("Moxlar: 86E8ZB~1.COM"), std::string::npos) << blanks.output;
    EXPECT_NE(read_text(work_ / "86E8ZB~1.MLT").find("86E8ZB~1.COM"), std::string::npos);

    fs::path deep = work_;
    while (deep.string().size() < 300) deep /= "a-rather-long-folder-name";
    fs::create_directories(deep);
    picture(picture_c, deep / "PIC.GIF");
    Ran long_path = moxlar(quoted((deep / "PIC.GIF").string()));
    EXPECT_EQ(long_path.exit_code, 0) << long_path.output;
    EXPECT_NE(long_path.output.find("Source: D:\\PIC.GIF"), std::string::npos) << long_path.output;
    EXPECT_TRUE(fs::exists(work_ / "PIC.COM"));

    picture(picture_c, work_ / "caf\xC3\xA9.gif");
    Ran accent = moxlar("-p\xC3\xA9 caf\xC3\xA9.gif");
    EXPECT_EQ(accent.exit_code, 0) << accent.output;
    EXPECT_NE(accent.output.find("with password: \xC3\xA9"), std::string::npos) << accent.output;
    std::string program = read_text(work_ / "CAF\xC3\xA9.COM");
    ASSERT_GT(program.size(), 0x32u);
    EXPECT_EQ(program.substr(0x2F, 3), std::string("\x82\r\0", 3));  // code page 437, as a DOS keyboard types it
}

// The name a run printed for a made file ("Moxlar: NAME.COM [...").
std::string printed_program(const std::string& output) {
    std::size_t at = output.find("Moxlar: ");
    for (; at != std::string::npos; at = output.find("Moxlar: ", at + 1)) {
        std::size_t end = output.find(" [", at);
        std::string name = output.substr(at + 8, end - at - 8);
        if (end != std::string::npos && name.size() > 4 && name.compare(name.size() - 4, 4, ".COM") == 0) return name;
    }
    return {};
}

struct ShortNameCase {
    const char* label;
    std::vector<std::string> sources;  // converted in this order, twice
};

class ShortNames : public HostRun, public ::testing::WithParamInterface<ShortNameCase> {};

// Long names that share what DOS keeps of them each keep outputs of their
// own, under the same name on the next run; each program holds its own
// picture (the same bytes as a run in a folder of its own).
TEST_P(ShortNames, NeverShareOutputsAndStayTheSame) {
    const std::vector<std::string>& sources = GetParam().sources;
    const char* colours[] = {"red", "green", "blue", "yellow", "cyan", "magenta", "white", "black"};
    ASSERT_LE(sources.size(), std::size(colours));
    for (std::size_t i = 0; i < sources.size(); ++i)
        picture(std::string("-size 48x32 gradient:") + colours[i] + "-gray", work_ / sources[i]);

    std::vector<std::string> programs(sources.size());
    std::vector<std::string> first_round;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < sources.size(); ++i) {
            Ran ran = moxlar(quoted(sources[i]));
            ASSERT_EQ(ran.exit_code, 0) << sources[i] << "\n" << ran.output;
            std::string program = printed_program(ran.output);
            ASSERT_NE(program.find('~'), std::string::npos) << sources[i] << " carried as " << program;
            if (round == 1) {
                EXPECT_EQ(program, programs[i]) << sources[i] << ": another name on the next run";
            }
            programs[i] = program;
        }
        if (round == 0) first_round = entries(work_);
    }
    EXPECT_EQ(entries(work_), first_round) << "the second round made other files";
    std::vector<std::string> distinct(programs);
    std::sort(distinct.begin(), distinct.end());
    EXPECT_EQ(std::unique(distinct.begin(), distinct.end()), distinct.end()) << "two sources share outputs";

    // Each alone: the same sources beside it (so the same short forms), only it converted.
    for (std::size_t i = 0; i < sources.size(); ++i) {
        fs::path alone = root_ / ("alone-" + std::to_string(i));
        fs::create_directories(alone);
        for (const std::string& source : sources) fs::copy_file(work_ / source, alone / source);
        ASSERT_EQ(moxlar(quoted(sources[i]), alone).exit_code, 0);
        std::string stem = programs[i].substr(0, programs[i].size() - 4);
        for (const char* extension : {".COM", ".MLT"}) {
            EXPECT_TRUE(read_text(work_ / (stem + extension)) == read_text(alone / (stem + extension)))
                << sources[i] << ": " << stem << extension << " holds another picture";
        }
    }
    EXPECT_TRUE(entries(scratch_root_).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ShortNames,
    ::testing::Values(
        ShortNameCase{"OnePrefix", {"holidaybeach.gif", "holidaymountain.png", "holidaymountain.gif"}},
        ShortNameCase{"Camera", {"IMG_20230101_090000.jpg", "IMG_20230101_120000.jpg", "IMG_20230101_180000.jpg"}},
        // No letter of code page 437 in them.
        ShortNameCase{"NotInCodePage437",
                      {"\xE5\x9B\xBE\xE7\x89\x87.gif", "\xE5\x9B\xBE\xE7\x94\xBB.gif",
                       "\xD0\xBF\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82.gif", "\xD0\xBF\xD0\xBE\xD0\xBA\xD0\xB0.gif",
                       "\xF0\x9F\x99\x82.gif", "\xF0\x9F\x8C\x8A.gif"}},
        ShortNameCase{"DeviceNames",
                      {"con.gif", "NUL.GIF", "aux.gif", "prn.gif", "com1.gif", "Lpt1.gif", "clock$.gif", "con.png"}},
        // Own stems alike (ABM2D4): told apart by their twin stems.
        ShortNameCase{"SameHash", {"IMG_20240101_073770.jpg", "IMG_20240101_009782.jpg"}}),
    [](const ::testing::TestParamInfo<ShortNameCase>& info) { return std::string(info.param.label); });

TEST_F(HostRun, WithKTheMadeGifTouchesNoFileOfTheUser) {
    for (const char* extension : {".jpg", ".png"}) {
        SCOPED_TRACE(extension);
        fs::path folder = root_ / (std::string("k") + extension);
        fs::path clean = root_ / (std::string("clean") + extension);
        fs::create_directories(folder);
        fs::create_directories(clean);
        picture("-size 64x40 gradient:red-blue", folder / (std::string("lower") + extension));
        fs::copy_file(folder / (std::string("lower") + extension), clean / (std::string("lower") + extension));
        write_text(folder / "lower.gif", "a GIF of the user's");
        write_text(folder / "LOWER.GIF", "another one");

        Ran killed = moxlar(std::string("-k lower") + extension, folder);
        EXPECT_EQ(killed.exit_code, 0) << killed.output;
        EXPECT_EQ(read_text(folder / "lower.gif"), "a GIF of the user's");
        EXPECT_EQ(read_text(folder / "LOWER.GIF"), "another one");
        EXPECT_EQ(entries(folder), (std::vector<std::string>{"LOWER.COM", "LOWER.GIF", "LOWER.MLT", "lower.gif",
                                                             std::string("lower") + extension}));
        ASSERT_EQ(moxlar(std::string("-k lower") + extension, clean).exit_code, 0);
        EXPECT_TRUE(read_text(folder / "LOWER.COM") == read_text(clean / "LOWER.COM")) << "not the converted picture";
        EXPECT_TRUE(entries(scratch_root_).empty());
    }
}

TEST_F(HostRun, AFileWhereTheOutputFolderGoesIsNoOutputPath) {
    picture(picture_a, work_ / "PIC.GIF");
    write_text(work_ / "afile", "notes");
    write_text(work_ / "notes.txt", "notes");
    for (const char* output : {"afile", "notes.txt", "afile/"}) {
        Ran ran = moxlar(std::string("PIC.GIF ") + output);
        EXPECT_EQ(ran.exit_code, 255) << output;
        EXPECT_NE(ran.output.find("Output path NOT found"), std::string::npos) << ran.output;
        EXPECT_EQ(entries(work_), (std::vector<std::string>{"PIC.GIF", "afile", "notes.txt"})) << output;
    }
    EXPECT_EQ(read_text(work_ / "afile"), "notes");
    // Two pictures are two sources, as the shell hands over a mask.
    picture(picture_c, work_ / "OTHER.GIF");
    Ran two = moxlar("-n PIC.GIF OTHER.GIF");
    EXPECT_EQ(two.exit_code, 0) << two.output;
    EXPECT_TRUE(fs::exists(work_ / "PIC.COM") && fs::exists(work_ / "OTHER.COM"));
}

TEST_F(HostRun, AMistypedAbsolutePathIsAPathNotOptions) {
    Ran missing = moxlar("/srv/no-such-folder/pic.gif");
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.output.find("No source file found"), std::string::npos) << missing.output;
}

// --- The console on Linux ----------------------------------------------------------

TEST_F(HostRun, AFileGetsHostLineEndsWhileTheOutputsMatchATerminalRun) {
    fs::path terminal = root_ / "terminal";
    fs::create_directories(terminal);
    picture(picture_a, work_ / "PIC.GIF");
    fs::copy_file(work_ / "PIC.GIF", terminal / "PIC.GIF");

    const std::string session = "moxlar-console-" + std::to_string(::getpid());
    const std::string inside = "cd " + quoted(terminal) + " && TMPDIR=" + quoted(scratch_root_) + " " +
                               quoted(MOXLAR_BINARY) + " PIC.GIF; echo $? > rc; sleep 30";
    ASSERT_EQ(shell("tmux new-session -d -s " + session + " -x 100 -y 40 " + quoted(inside)).exit_code, 0);
    for (int wait = 0; wait < 200 && !fs::exists(terminal / "rc"); ++wait) ::usleep(50000);
    std::string screen = shell("tmux capture-pane -p -t " + session).output;
    shell("tmux kill-session -t " + session);
    ASSERT_EQ(read_text(terminal / "rc"), "0\n") << screen;
    EXPECT_NE(screen.find("Moxlar: PIC.COM ["), std::string::npos) << screen;

    Ran logged = shell("cd " + quoted(work_) + " && TMPDIR=" + quoted(scratch_root_) + " " + quoted(MOXLAR_BINARY) +
                       " PIC.GIF > log.txt; echo $?");
    EXPECT_EQ(logged.output, "0\n");
    std::string log = read_text(work_ / "log.txt");
    EXPECT_NE(log.find("\nMoxlar: PIC.COM ["), std::string::npos) << log;
    EXPECT_EQ(log.find('\r'), std::string::npos);
    EXPECT_EQ(log.find('\a'), std::string::npos);
    for (const char* output : {"PIC.COM", "PIC.MLT"})
        EXPECT_TRUE(read_text(work_ / output) == read_text(terminal / output)) << output << " differs";
}

TEST_F(HostRun, HelpAndVersionAnswerAsLinuxCommandsDo) {
    Ran version = moxlar("--version");
    EXPECT_EQ(version.exit_code, 0);
    EXPECT_EQ(version.output, "moxlar 4.20\n");
    Ran help = moxlar("--help");
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.output.find("Usage: MOXLAR [-options]"), std::string::npos) << help.output;
    Ran other = moxlar("--other");
    EXPECT_EQ(other.exit_code, 1);  // any other long option is a DOS option word
    EXPECT_NE(other.output.find("Sorry, invalid option"), std::string::npos) << other.output;
}

TEST_F(HostRun, AMaskTheShellExpandedConvertsEachFile) {
    picture(picture_a, work_ / "a.gif");
    picture(picture_c, work_ / "b.gif");
    fs::create_directories(work_ / "out");
    Ran unquoted = moxlar("-n *.gif out");  // bash hands over a.gif b.gif out
    EXPECT_EQ(unquoted.exit_code, 0) << unquoted.output;
    EXPECT_EQ(entries(work_ / "out"), (std::vector<std::string>{"A.COM", "B.COM"}));
    Ran twice = moxlar("-n a.gif b.gif");  // two sources and no output path: each into the current folder
    EXPECT_EQ(twice.exit_code, 0) << twice.output;
    EXPECT_EQ(entries(work_), (std::vector<std::string>{"A.COM", "B.COM", "a.gif", "b.gif", "out"}));
}

// --- Names with wildcards, batches ----------------------------------------------------

// How many runs of the converter a console output shows: each prints its banner once.
std::size_t runs_in(const std::string& output) {
    std::size_t runs = 0;
    for (std::size_t at = output.find("MOXLAR V"); at != std::string::npos; at = output.find("MOXLAR V", at + 1))
        ++runs;
    return runs;
}

std::size_t count_extension(const fs::path& folder, const std::string& extension) {
    std::size_t n = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == extension) ++n;
    return n;
}

// A file whose name holds "?" or "*" is that file: it converts once and the
// run ends. A runaway chain of runs would be killed by the timeout (which
// ends the whole process group) and fail the test on its code and its count
// of runs instead of hanging it.
TEST_F(HostRun, AFileNamedWithWildcardsConvertsOnceAndTheRunEnds) {
    picture(picture_a, work_ / "what?.gif");
    picture(picture_c, work_ / "a*b.gif");
    picture("-size 100x60 xc:green", work_ / "plain.gif");
    struct Case {
        const char* arguments;
        std::size_t runs;  // banners: the batch run's own, then one per file
        std::size_t programs;
    };
    for (const Case& c :
         {Case{"-n 'what?.gif'", 1, 1}, Case{"-n 'a*b.gif'", 1, 1}, Case{"-n '*.gif'", 4, 3}, Case{"-n *.gif", 3, 3}}) {
        SCOPED_TRACE(c.arguments);
        for (const auto& entry : fs::directory_iterator(work_))
            if (entry.path().extension() == ".COM") fs::remove(entry.path());
        Ran run = moxlar(c.arguments, work_, "timeout -s KILL 60");
        EXPECT_EQ(run.exit_code, 0) << run.output.substr(0, 2000);
        EXPECT_EQ(runs_in(run.output), c.runs) << run.output.substr(0, 2000);
        EXPECT_EQ(count_extension(work_, ".COM"), c.programs);
    }
    EXPECT_TRUE(entries(scratch_root_).empty());
}

TEST_F(HostRun, ABatchGivesEveryFileThePasswordAndTheOptionsBehindIt) {
    picture(picture_a, work_ / "one.gif");
    picture(picture_c, work_ / "two.gif");
    Ran run = moxlar("-pABC -n '*.GIF'");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_EQ(runs_in(run.output), 3u);
    for (const char* program : {"ONE.COM", "TWO.COM"}) {
        std::string bytes = read_text(work_ / program);
        ASSERT_GT(bytes.size(), 0x34u) << program;
        EXPECT_EQ(bytes.substr(0x2F, 5), std::string("ABC\r\0", 5)) << program;
    }
    EXPECT_EQ(count_extension(work_, ".MLT"), 0u);  // -n reached each run
}

// --- External converter --------------------------------------------------------------

// Over 640 x 480: -r reduces it and -q scales it.
const char* picture_large = "-size 800x600 gradient:red-blue -colors 64";

class ExternalConverter : public HostRun {
protected:
    // A shell script as the converter MOXLAR= names; "$out" is its output name.
    fs::path script(const std::string& name, const std::string& body) {
        fs::path file = root_ / name;
        write_text(file, "#!/bin/sh\nfor out; do :; done\n" + body);
        fs::permissions(file, fs::perms::owner_all);
        return file;
    }

    // The converter started in the work folder with TMPDIR and `variables`
    // set; standard streams from and to /dev/null.
    host::Child start_moxlar(const std::vector<std::string>& arguments, const std::vector<std::string>& variables) {
        host::Launch launch = moxlar_launch(arguments, variables);
        launch.folder = work_;
        launch.input = launch.output = launch.errors = host::Stream::null();
        return host::Child(launch);
    }

    // Waits up to 10 s for a file to appear.
    static bool appears(const fs::path& file) {
        for (int tries = 0; tries < 1000 && !fs::exists(file); ++tries) ::usleep(10000);
        return fs::exists(file);
    }
};

TEST_F(ExternalConverter, WhatItStartedIsGoneAfterCtrlC) {
    picture(picture_large, work_ / "PIC.GIF");
    fs::path converter = script("slow.sh", "(sleep 2; touch \"$out\") &\nsleep 10\n");
    const std::string run = "MOXLAR=" + quoted(converter) + " " + quoted(MOXLAR_BINARY) + " -q PIC.GIF";
    Ran stopped = shell("cd " + quoted(work_) + " && export TMPDIR=" + quoted(scratch_root_) + " && { " + run +
                        " & pid=$!; sleep 1; kill -INT $pid; wait $pid; }");
    EXPECT_EQ(stopped.exit_code, 128 + SIGINT) << stopped.output;
    ::sleep(3);  // past the moment the background child would have written
    EXPECT_FALSE(fs::exists(work_ / "PIC.MQB"));
    EXPECT_TRUE(entries(scratch_root_).empty());
}

TEST_F(ExternalConverter, WhatItLeftRunningEndsWithIt) {
    picture(picture_large, work_ / "PIC.GIF");
    // Writes its output, then leaves a child that would overwrite it later.
    fs::path converter = script(
        "leaves.sh", "cp " + quoted(work_ / "PIC.GIF") + " \"$out\"\n(sleep 2; echo late > \"$out\") &\nexit 0\n");
    Ran run = moxlar("-r PIC.GIF", work_, "MOXLAR=" + quoted(converter));
    EXPECT_EQ(run.exit_code, 0) << run.output;
    EXPECT_NE(run.output.find("File reduced"), std::string::npos) << run.output;
    ::sleep(3);
    EXPECT_TRUE(read_text(work_ / "PIC.RIF") == read_text(work_ / "PIC.GIF")) << "PIC.RIF changed after the run";
}

// A program that leaves its group (setsid) is still ended with the run:
// after a normal end and after Ctrl-C, nothing it started writes on.
TEST_F(ExternalConverter, WhatLeftItsGroupEndsWithTheRunToo) {
    picture(picture_large, work_ / "PIC.GIF");
    const fs::path log = root_ / "late.log";
    const fs::path loop = script("loop.sh", "while :; do echo late >> " + quoted(log) + "; sleep 0.05; done\n");
    struct Case {
        const char* what;
        std::string body;  // after the program that left its group started
        int signal;        // sent to the run once that program writes; 0: none
    };
    const Case cases[] = {
        {"the run ends", "cp " + quoted(work_ / "PIC.GIF") + " \"$out\"\nexit 0\n", 0},
        {"Ctrl-C", "sleep 30\n", SIGINT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(log);
        fs::path converter = script("escapes.sh", "setsid " + quoted(loop) + " &\nwhile [ ! -e " + quoted(log) +
                                                      " ]; do sleep 0.01; done\n" + c.body);
        host::Child run = start_moxlar({"-r", "PIC.GIF"}, {"MOXLAR=" + converter.string()});
        ASSERT_TRUE(appears(log));
        if (c.signal != 0) ::kill(run.pid(), c.signal);
        EXPECT_EQ(run.wait().status(), c.signal != 0 ? 128 + c.signal : 0);
        const auto written = fs::file_size(log);
        ::usleep(500000);  // ten rounds of the loop
        EXPECT_EQ(fs::file_size(log), written) << "a program of the run still writes";
    }
    EXPECT_TRUE(entries(scratch_root_).empty());
}

// A run killed outright (SIGKILL, the out-of-memory killer) cannot clean
// up: the next run removes its scratch folder, but never the folder of a
// run still going, of another user, behind a link, or without a run's lock.
TEST_F(ExternalConverter, TheNextRunRemovesTheScratchFoldersOfKilledRuns) {
    picture(picture_large, work_ / "PIC.GIF");
    picture(picture_a, work_ / "SMALL.GIF");
    fs::path waits = script("waits.sh", "touch \"$READY\"\nexec sleep 60\n");
    auto start_waiting_run = [&](const std::string& ready) {
        return start_moxlar({"-q", "PIC.GIF"}, {"MOXLAR=" + waits.string(), "READY=" + (root_ / ready).string()});
    };
    host::Child going = start_waiting_run("going.ready");
    ASSERT_TRUE(appears(root_ / "going.ready"));
    const std::vector<std::string> first = entries(scratch_root_);
    ASSERT_EQ(first.size(), 1u) << "the scratch folder of the run still going";
    const std::string going_folder = first[0];

    host::Child killed = start_waiting_run("killed.ready");
    ASSERT_TRUE(appears(root_ / "killed.ready"));
    killed.send(SIGKILL);
    EXPECT_EQ(killed.wait().signal, SIGKILL);
    ASSERT_EQ(entries(scratch_root_).size(), 2u) << "the killed run left its scratch folder";

    // Folders that look like a run's but are not a killed run's of ours.
    auto unlocked_folder = [&](const fs::path& folder) {
        fs::create_directories(folder);
        write_text(folder / ".moxlar-run", "");
        write_text(folder / "MXLR-RAW.$$$", "kept");
    };
    std::vector<std::string> kept = {going_folder, "moxlar-NoLck1", "moxlar-Link01"};
    fs::create_directories(scratch_root_ / "moxlar-NoLck1");
    write_text(scratch_root_ / "moxlar-NoLck1" / "MXLR-RAW.$$$", "kept");
    unlocked_folder(root_ / "elsewhere");
    fs::create_directory_symlink(root_ / "elsewhere", scratch_root_ / "moxlar-Link01");
    if (::geteuid() == 0) {
        unlocked_folder(scratch_root_ / "moxlar-Other1");
        ASSERT_EQ(::chown((scratch_root_ / "moxlar-Other1").c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown((scratch_root_ / "moxlar-Other1" / ".moxlar-run").c_str(), 65534, 65534), 0);
        kept.push_back("moxlar-Other1");
    }
    std::sort(kept.begin(), kept.end());

    Ran next = moxlar("SMALL.GIF");
    EXPECT_EQ(next.exit_code, 0) << next.output;
    EXPECT_EQ(entries(scratch_root_), kept);
    EXPECT_EQ(read_text(root_ / "elsewhere" / "MXLR-RAW.$$$"), "kept");
    EXPECT_TRUE(fs::exists(scratch_root_ / going_folder / "HSI-FILE.$$$")) << "the run still going lost its files";

    going.send(SIGTERM);  // it cleans up after itself
    EXPECT_EQ(going.wait().status(), 128 + SIGTERM);
    EXPECT_FALSE(fs::exists(scratch_root_ / going_folder));
}

TEST_F(ExternalConverter, OneThatWritesNothingFailsTheRunBesideAnOlderOutput) {
    picture(picture_large, work_ / "PIC.GIF");
    picture(picture_a, work_ / "OLD.GIF");
    fs::path converter = script("nothing.sh", "exit 0\n");
    for (const char* option : {"-q", "-r"}) {
        SCOPED_TRACE(option);
        const std::string older = std::string("PIC.") + (option[1] == 'q' ? "MQB" : "RIF");
        fs::copy_file(work_ / "OLD.GIF", work_ / older, fs::copy_options::overwrite_existing);
        Ran run = moxlar(std::string(option) + " PIC.GIF", work_, "MOXLAR=" + quoted(converter));
        EXPECT_EQ(run.exit_code, 1) << run.output;
        EXPECT_NE(run.output.find("Sorry, the external converter wrote no " + older), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(work_ / "PIC.COM"));
        EXPECT_FALSE(fs::exists(work_ / older));
    }
}

// --- Reports on large files, a program too big for an MLT ------------------------------

TEST_F(HostRun, SizeReportsCountPast4GiB) {
    const uint64_t size = 4294967301u;  // 4 GiB + 5
    write_text(work_ / "HUGE.BIN", "");
    ASSERT_EQ(::truncate((work_ / "HUGE.BIN").c_str(), static_cast<off_t>(size)), 0);
    Ran sized = moxlar("-s HUGE.BIN");
    EXPECT_EQ(sized.exit_code, 254);
    EXPECT_NE(sized.output.find("HUGE.BIN is 4,294,967,301 bytes. Errorlevel = 254\n"), std::string::npos)
        << sized.output;

    // A GIF's header, then a hole up to the same size.
    std::string header = "GIF87a";
    header += std::string("\x40\x01\xC8\x00\x80\x00\x00", 7) + std::string(6, '\0');
    write_text(work_ / "HUGE.GIF", header);
    ASSERT_EQ(::truncate((work_ / "HUGE.GIF").c_str(), static_cast<off_t>(size)), 0);
    Ran information = moxlar("-i HUGE.GIF");
    EXPECT_EQ(information.exit_code, 255);
    EXPECT_NE(information.output.find("HUGE.GIF is 4,294,967,301 bytes GIF87a format\n"), std::string::npos)
        << information.output;
}

// Noise over 60% of the screen: a program of about 55,000 bytes, over the
// MLT's 50,700 and under the program's 65,250.
const char* picture_too_big_for_mlt =
    "-seed 3 -size 320x120 xc: +noise Random \\( -size 320x80 xc:navy \\) -append -colors 256";

TEST_F(HostRun, AProgramTooBigForAnMltEndsNonZeroAndRemovesTheOlderMlt) {
    picture(picture_too_big_for_mlt, work_ / "PIC.GIF");
    write_text(work_ / "PIC.MLT", "an MLT of another picture");
    Ran run = moxlar("PIC.GIF");
    ASSERT_TRUE(fs::exists(work_ / "PIC.COM")) << run.output;
    ASSERT_GT(fs::file_size(work_ / "PIC.COM"), 50700u) << "the picture must make a program too big for an MLT";
    EXPECT_EQ(run.exit_code, 2) << run.output;
    EXPECT_NE(run.output.find("is too big to make an ASCII email MLT file"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("Moxlar: older PIC.MLT deleted\n"), std::string::npos) << run.output;
    EXPECT_FALSE(fs::exists(work_ / "PIC.MLT"));
}

// -c deletes the program for its MLT; with no MLT made the program stays,
// and the exit code says what is on the disk.
TEST_F(HostRun, DashCKeepsTheProgramWhenNoMltIsMade) {
    picture(picture_too_big_for_mlt, work_ / "BIG.GIF");
    picture(picture_a, work_ / "R.GIF");
    struct Case {
        const char* arguments;
        const char* program;
        int exit_code;
    };
    for (const Case& c : {Case{"-c BIG.GIF", "BIG.COM", 2}, Case{"-c -n R.GIF", "R.COM", 0}}) {
        SCOPED_TRACE(c.arguments);
        Ran run = moxlar(c.arguments);
        EXPECT_EQ(run.exit_code, c.exit_code) << run.output;
        EXPECT_TRUE(fs::exists(work_ / c.program)) << run.output;
        EXPECT_NE(run.output.find(std::string("Moxlar: ") + c.program + " kept, since no MLT file was made\n"),
                  std::string::npos)
            << run.output;
    }
    Ran with_mlt = moxlar("-c R.GIF");
    EXPECT_EQ(with_mlt.exit_code, 0) << with_mlt.output;
    EXPECT_FALSE(fs::exists(work_ / "R.COM"));
    EXPECT_TRUE(fs::exists(work_ / "R.MLT"));
}

TEST_F(HostRun, AnEmptyPngIsCalledEmptyAndATextNoPicture) {
    write_text(work_ / "SHOT.PNG", "");
    write_text(work_ / "TEXT.PNG", "some words");
    Ran empty = moxlar("shot.png");
    EXPECT_EQ(empty.exit_code, 1);
    EXPECT_NE(empty.output.find("Sorry, SHOT.PNG is empty\n"), std::string::npos) << empty.output;
    Ran text = moxlar("text.png");
    EXPECT_EQ(text.exit_code, 1);
    EXPECT_NE(text.output.find("Sorry, TEXT.PNG is not a GIF, JPEG, PNG, WebP, HEIC, AVIF, TIFF or BMP picture\n"),
              std::string::npos)
        << text.output;
}

// --- Names that would act on a terminal ---------------------------------------------

// A file name with the bytes that retitle and clear a terminal: every program
// shows it escaped, the same way, and no control byte reaches the console.
TEST_F(HostRun, EveryProgramShowsControlBytesOfNamesEscaped) {
    const std::string name = "x\x1B]0;pwned\a\x1B[2J.png";
    const std::string shown = "x\\x1B]0;pwned\\x07\\x1B[2J.png";
    write_text(work_ / name, std::string("\x89PNG\r\n\x1A\n", 8) + "no chunks follow");  // damaged
    picture(picture_a, work_ / "PIC.GIF");
    ASSERT_EQ(moxlar("-n PIC.GIF").exit_code, 0);
    const std::string bin = std::string(MOXLAR_BUILD_DIR) + "/bin/";
    struct Case {
        const char* program;
        std::string arguments;
        std::string line;  // the line that names the file
        bool succeeds;
    };
    const Case cases[] = {
        {"moxlar", quoted(name), "moxlar-pngconv: " + work_.string() + "/" + shown + ": ", false},
        {"moxlar-pngconv", quoted(name) + " out.gif", "moxlar-pngconv: " + shown + ": ", false},
        {"moxlar-jpegconv", quoted("missing-" + name) + " out.gif", "Can't open missing-" + shown + "\n", false},
        {"moxlar-scale", quoted(name) + " -g -o out.gif", "moxlar-scale: " + shown + ": ", false},
        {"moxlar-unpack", quoted(name), "moxlar-unpack: " + shown + ": ", false},
        {"moxlar-unpack", "-o " + quoted(name + ".gif") + " PIC.COM", "Wrote " + shown + ".gif\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(host::printable(std::string(c.program) + " " + c.arguments));  // the test's own lines too
        Ran run = shell("cd " + quoted(work_) + " && TMPDIR=" + quoted(scratch_root_) + " " + quoted(bin + c.program) +
                        " " + c.arguments);
        const std::string seen = host::printable(run.output);
        EXPECT_EQ(run.exit_code == 0, c.succeeds) << seen;
        EXPECT_NE(run.output.find(c.line), std::string::npos) << seen;
        EXPECT_EQ(run.output.find_first_of("\x1B\a"), std::string::npos) << seen;
    }
}

// --- As a package installs it ------------------------------------------------------

TEST_F(HostRun, AStrippedInstalledConverterConverts) {
    fs::path prefix = root_ / "prefix";
    Ran install = shell("cmake --install " + quoted(MOXLAR_BUILD_DIR) + " --prefix " + quoted(prefix) + " --strip");
    ASSERT_EQ(install.exit_code, 0) << install.output;
    const fs::path installed = prefix / "bin" / "moxlar";
    EXPECT_EQ(shell("nm " + quoted(installed)).output.find(" T main"), std::string::npos) << "not stripped";
    EXPECT_TRUE(fs::exists(prefix / "share/doc/moxlar/LICENSE"));
    Ran manual = shell("groff -ww -man -Tutf8 " + quoted(prefix / "share/man/man1/moxlar.1") + " >/dev/null");
    EXPECT_EQ(manual.exit_code, 0);
    EXPECT_EQ(manual.output, "") << "the manual page has warnings";

    picture(picture_a, work_ / "PIC.GIF");
    Ran gif =
        shell("cd " + quoted(work_) + " && TMPDIR=" + quoted(scratch_root_) + " " + quoted(installed) + " PIC.GIF");
    EXPECT_EQ(gif.exit_code, 0) << gif.output;
    EXPECT_EQ(entries(work_), (std::vector<std::string>{"PIC.COM", "PIC.GIF", "PIC.MLT"}));
}

struct ExitCase {
    const char* arguments;
    int exit_code;
};

class ExitCodes : public HostRun, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitCodes, TellFailureFromSuccess) {
    picture(picture_a, work_ / "PIC.GIF");
    write_text(work_ / "TEXT.GIF", "not a picture");
    EXPECT_EQ(moxlar(GetParam().arguments).exit_code, GetParam().exit_code) << GetParam().arguments;
}

INSTANTIATE_TEST_SUITE_P(Table, ExitCodes,
                         ::testing::Values(ExitCase{"PIC.GIF", 0}, ExitCase{"", 0}, ExitCase{"-d", 0},
                                           ExitCase{"NONE.GIF", 1}, ExitCase{"TEXT.GIF", 1}, ExitCase{"-w", 1},
                                           ExitCase{"-q7 PIC.GIF", 1}, ExitCase{"PIC.GIF NOSUCHDIR", 255},
                                           ExitCase{"-t100 -b100 PIC.GIF", 1},
                                           // Batches: the highest code of their runs; nothing matched fails.
                                           ExitCase{"'P*.GIF'", 0}, ExitCase{"'T*.GIF'", 1}, ExitCase{"'*.GIF'", 1},
                                           ExitCase{"'*.PNG'", 1}, ExitCase{"'*.GIF' NOSUCHDIR", 255},
                                           ExitCase{"-n *.GIF", 1},
                                           // A refusal of the layer is 1, as for any other.
                                           ExitCase{"-p\u20AC PIC.GIF", 1}));

}  // namespace
