// The built JPEG converter program as the converter runs it: a child process
// in a temporary folder with the JPEG's name and the GIF's name.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iterator>
#include <thread>

#include "children/jpegconv/command_line.h"
#include "children/jpegconv/jpeg_to_gif.h"
#include "gif_fixtures.h"
#include "jpeg_fixtures.h"

namespace {

namespace fs = std::filesystem;
using jpeg_fixtures::Bytes;
using jpeg_fixtures::read_file;
using jpeg_fixtures::run_program;
using jpeg_fixtures::TempFolder;

const std::string program = JPEGCONV_PROGRAM;

std::vector<std::string> folder_names(const TempFolder& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder.path())) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

using madegif::MemorySink;

class Quiet final : public jpegconv::Console {
public:
    void line(std::string_view) override {}
    void progress(std::string_view) override {}
};

Bytes convert_in_memory(const Bytes& jpeg) {
    MemorySink sink;
    Quiet console;
    jpegconv::convert_jpeg({}, {nullptr, jpeg}, sink, console);
    return sink.data;
}

TEST(JpegConverterProgram, UsageTextForWrongLines) {
    TempFolder folder;
    const std::vector<std::vector<std::string>> lines = {
        {},
        {"A.JPG"},
        {"A.JPG", "B.GIF", "C.GIF"},
        {"-unknown", "A.JPG", "B.GIF"},
        {"-colors"},
        {"-scale", "1/2", "A.JPG"},
    };
    for (const auto& line : lines) {
        SCOPED_TRACE(std::to_string(line.size()) + " words");
        const auto run = run_program(program, line, folder.path());
        EXPECT_EQ(run.exit_code, 1);
        EXPECT_EQ(run.errors, jpegconv::usage_text());
        EXPECT_EQ(run.output, "");
    }
    EXPECT_TRUE(folder_names(folder).empty());
}

TEST(JpegConverterProgram, FixturesBecomeGifsTheDecoderProgramAccepts) {
    TempFolder sources, out, work;
    const struct {
        const char* name;
        std::vector<std::string> options;
    } cases[] = {
        {"colour.jpg", {}},
        {"grey.jpg", {"-colorspace", "Gray"}},
        {"progressive.jpg", {"-interlace", "JPEG"}},
        {"s420.jpg", {"-sampling-factor", "2x2"}},
        {"s444.jpg", {"-sampling-factor", "1x1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes jpeg = jpeg_fixtures::make_jpeg(sources, c.name, 333, 211, c.options);
        const std::string gif_name = out.file(std::string(c.name) + ".GIF");
        // Names as the converter passes them: absolute paths, the run's own
        // folder elsewhere.
        const auto run = run_program(program, {sources.file(c.name), gif_name}, work.path());
        EXPECT_EQ(run.exit_code, 0) << run.errors;
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, "") << "a pipe gets no progress display";
        EXPECT_TRUE(read_file(gif_name) == convert_in_memory(jpeg)) << "the program writes what the core makes";

        const auto decoder = run_program(GIFDECODE_PROGRAM, {gif_name}, work.path());
        EXPECT_EQ(decoder.exit_code, 0) << decoder.output;
    }
    EXPECT_EQ(folder_names(out).size(), std::size(cases)) << "no temporary file is left beside the GIFs";
}

TEST(JpegConverterProgram, ErrorsEndWithExitCodeOneAndLeaveTheOldGif) {
    TempFolder folder;
    const Bytes jpeg = jpeg_fixtures::make_jpeg(folder, "pic.jpg", 120, 90, {});
    const Bytes old_gif = {'G', 'I', 'F', '8', '9', 'a', 1, 2, 3};
    jpeg_fixtures::write_file(folder.file("old.gif"), old_gif);
    jpeg_fixtures::write_file(folder.file("notjpeg.jpg"), Bytes(500, 'G'));
    fs::create_directory(folder.file("folder.jpg"));

    const struct {
        std::vector<std::string> words;
        std::string message;
    } cases[] = {
        {{"missing.jpg", "old.gif"}, "Can't open missing.jpg\n"},
        {{"folder.jpg", "old.gif"}, "Can't open folder.jpg\n"},
        {{"notjpeg.jpg", "old.gif"}, "Not a JPEG file: starts with 0x47 0x47\n"},
        {{"pic.jpg", "nofolder/out.gif"}, "Can't open nofolder/out.gif\n"},
        {{"pic.jpg", "folder.jpg"}, "Can't open folder.jpg\n"},
        {{"pic.jpg", "pic.jpg"}, "pic.jpg is the input file\n"},
        {{"-map", "nomap.gif", "pic.jpg", "old.gif"}, "VAZAVIZ: can't open nomap.gif\n"},
        {{"-map", "notjpeg.jpg", "pic.jpg", "old.gif"}, "Color map file is invalid or of unsupported format\n"},
        {{"-bmp", "pic.jpg", "old.gif"}, "Unsupported output file format\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words[1]);
        const auto run = run_program(program, c.words, folder.path());
        EXPECT_EQ(run.exit_code, 1);
        // Whatever progress was shown is wiped before the message.
        std::string message = run.errors;
        const auto wiped = message.rfind("\r                \r");
        if (wiped != std::string::npos) message = message.substr(wiped + 18);
        EXPECT_EQ(message, c.message) << run.errors;
        EXPECT_TRUE(read_file(folder.file("old.gif")) == old_gif);
        EXPECT_TRUE(read_file(folder.file("pic.jpg")) == jpeg);
        EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"folder.jpg", "notjpeg.jpg", "old.gif", "pic.jpg"}));
    }
}

TEST(JpegConverterProgram, TruncatedJpegGivesExitCodeTwoAndAGif) {
    TempFolder folder;
    const Bytes jpeg = jpeg_fixtures::make_jpeg(folder, "pic.jpg", 200, 100, {});
    jpeg_fixtures::write_file(folder.file("cut.jpg"),
                              Bytes(jpeg.begin(), jpeg.begin() + static_cast<long>(jpeg.size() * 2 / 3)));
    const auto run = run_program(program, {"cut.jpg", "cut.gif"}, folder.path());
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.errors.find("Premature end of JPEG file\n"), std::string::npos) << run.errors;
    const auto gif = gif_fixtures::decode_with_giflib(read_file(folder.file("cut.gif")));
    ASSERT_TRUE(gif.ok) << gif.error;
    EXPECT_EQ(gif.width, 200);
    EXPECT_EQ(gif.height, 100);
}

TEST(JpegConverterProgram, SymbolicLinkTargetIsRefused) {
    TempFolder folder, elsewhere;
    jpeg_fixtures::make_jpeg(folder, "pic.jpg", 40, 30, {});
    jpeg_fixtures::write_file(elsewhere.file("victim"), Bytes{1, 2, 3});
    fs::create_symlink(elsewhere.file("victim"), folder.file("link.gif"));
    const auto run = run_program(program, {"pic.jpg", "link.gif"}, folder.path());
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_EQ(run.errors, "Can't open link.gif\n");
    EXPECT_TRUE(fs::is_symlink(folder.file("link.gif")));
    EXPECT_TRUE(read_file(elsewhere.file("victim")) == (Bytes{1, 2, 3}));
}

TEST(JpegConverterProgram, OutfileOptionAndFileMode) {
    TempFolder folder;
    jpeg_fixtures::make_jpeg(folder, "pic.jpg", 40, 30, {});
    const mode_t before = ::umask(022);
    const auto run = run_program(program, {"-outfile", "named.gif", "pic.jpg"}, folder.path());
    ::umask(before);
    EXPECT_EQ(run.exit_code, 0) << run.errors;
    struct stat facts {};
    ASSERT_EQ(::stat(folder.file("named.gif").c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mode & 0777, 0644u) << "a plain new file, not the temporary file's owner-only mode";
}

// The ending signals at their default actions while it lives, so that a
// child started meanwhile catches them. A test run started in the
// background of a script (a shell without job control) begins with SIGINT
// ignored, and the program rightly leaves an ignored signal ignored.
class DefaultEndingSignals {
public:
    DefaultEndingSignals() {
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        for (std::size_t i = 0; i < std::size(signals_); ++i) ::sigaction(signals_[i], &plain, &before_[i]);
    }
    ~DefaultEndingSignals() {
        for (std::size_t i = 0; i < std::size(signals_); ++i) ::sigaction(signals_[i], &before_[i], nullptr);
    }
    DefaultEndingSignals(const DefaultEndingSignals&) = delete;
    DefaultEndingSignals& operator=(const DefaultEndingSignals&) = delete;

private:
    static constexpr int signals_[] = {SIGTERM, SIGINT, SIGHUP};
    struct sigaction before_[std::size(signals_)]{};
};

TEST(JpegConverterProgram, ASignalRemovesTheUnfinishedGifAndEndsTheProgramByThatSignal) {
    TempFolder folder;
    const DefaultEndingSignals caught_by_the_program;
    // Large enough that the conversion is still running when the signal
    // comes (a small plasma enlarged: quicker to make than a large one).
    jpeg_fixtures::make_jpeg(folder, "big.jpg", 500, 333, {"-resize", "3000x2000!", "-quality", "95"});
    for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        // The error stream is a terminal, so the progress display shows.
        int terminal = -1, err = -1;
        ASSERT_EQ(::openpty(&terminal, &err, nullptr, nullptr, nullptr), 0);
        ::fcntl(terminal, F_SETFD, FD_CLOEXEC);
        host::Child child = moxlar_test::start_program(program, {"big.jpg", "big.gif"}, folder.path(), err);
        ASSERT_GT(child.pid(), 0);
        ::close(err);
        // Wait for the progress display: the temporary file exists by then.
        std::string seen;
        char buffer[256];
        while (seen.find("Pass 1/2:  10%") == std::string::npos) {
            const ssize_t got = ::read(terminal, buffer, sizeof buffer);
            if (got <= 0) break;
            seen.append(buffer, static_cast<std::size_t>(got));
        }
        EXPECT_EQ(folder_names(folder).size(), 2u) << "the JPEG and the unfinished GIF";
        child.send(signal_number);
        while (::read(terminal, buffer, sizeof buffer) > 0) {
        }
        ::close(terminal);
        // Ended by the signal itself, after the clean-up: a shell sees 128+n.
        const host::Ended& ended = child.wait();
        EXPECT_EQ(ended.signal, signal_number) << "exit code " << ended.exit_code;
        EXPECT_EQ(folder_names(folder), std::vector<std::string>{"big.jpg"});
    }
}

}  // namespace
