// The browser side over a stand-in page: what it hands the page when a
// program runs and what it takes back, names in code page 437 and in the
// page's spelling, the console and the preview's screen. (Its files keep
// the contract cases of contract_tests.cpp.)
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dos/bios_clock.h"
#include "dos/dos_browser.h"

namespace {

using dos::BrowserPage;
using dos::Error;
using dos::OpenMode;
using Folder = BrowserPage::Folder;

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }

// The page: records what it is asked and lets its one program change the
// folder as a test says.
struct StandInPage : BrowserPage {
    struct Run {
        std::string program;
        std::vector<std::string> words;
        Folder folder;
    };
    std::vector<Run> runs;
    std::function<void(Folder&)> program = [](Folder&) {};
    std::optional<uint8_t> exit_code = 7;
    std::vector<std::string> console;
    std::vector<std::pair<int, int>> screens;

    std::optional<uint8_t> run_program(const std::string& name, const std::vector<std::string>& words,
                                       Folder& folder) override {
        runs.push_back({name, words, folder});
        if (exit_code) program(folder);
        return exit_code;
    }
    void show_console(std::string_view text) override { console.emplace_back(text); }
    void show_screen(const std::vector<uint32_t>& pixels, int width, int height) override {
        EXPECT_EQ(pixels.size(), static_cast<std::size_t>(width * height));
        screens.emplace_back(width, height);
    }
};

dos::CommandTail tail_of(std::string_view text) {
    dos::CommandTail tail;
    tail.assign(text);
    return tail;
}

std::string read_all(dos::Dos& machine, std::string_view name) {
    auto opened = machine.open(name, OpenMode::read);
    if (!opened.ok()) return "(" + std::to_string(static_cast<int>(opened.error)) + ")";
    std::string text;
    uint8_t buffer[64];
    for (;;) {
        auto got = machine.read(opened.value, buffer, sizeof buffer);
        if (!got.ok() || got.value == 0) break;
        text.append(reinterpret_cast<char*>(buffer), got.value);
    }
    machine.close(opened.value);
    return text;
}

void write_file(dos::Dos& machine, std::string_view name, std::string_view text, bool program = false) {
    auto made = program ? machine.create_program_file(name) : machine.create(name);
    ASSERT_TRUE(made.ok());
    machine.write(made.value, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()));
    machine.close(made.value);
}

TEST(BrowserDos, AChildGetsTheFolderAndFullPathsAndItsChangesComeBack) {
    StandInPage page;
    dos::BrowserDos machine("", page, {{"photo.jpg", bytes_of("jpeg")}, {"old.txt", bytes_of("old")}, {"Out/", {}}});
    write_file(machine, "VAZAVIZ.$$$", "program", true);
    page.program = [](Folder& folder) {
        folder["PHOTO.GIF"] = bytes_of("made gif");
        folder["photo.jpg"] = bytes_of("jpeg");  // read, left as it was
        folder.erase("old.txt");
    };
    auto ran = machine.execute("VAZAVIZ.$$$", tail_of("-m PHOTO.JPG PHOTO.GIF OUT\\NEW.GIF NOWHERE\\X.GIF word"));
    ASSERT_TRUE(ran.ok());
    EXPECT_EQ(ran.value, 7);
    ASSERT_EQ(page.runs.size(), 1u);
    EXPECT_EQ(page.runs[0].program, "/work/VAZAVIZ.$$$");
    // Names as the host side hands them: the file there in its spelling,
    // new ones in an existing folder; options, unreachable names and plain
    // words as they are.
    EXPECT_EQ(page.runs[0].words, (std::vector<std::string>{"-m", "/work/photo.jpg", "/work/PHOTO.GIF",
                                                            "/work/Out/NEW.GIF", "NOWHERE\\X.GIF", "word"}));
    EXPECT_EQ(page.runs[0].folder, (Folder{{"Out/", {}},
                                           {"VAZAVIZ.$$$", bytes_of("program")},
                                           {"old.txt", bytes_of("old")},
                                           {"photo.jpg", bytes_of("jpeg")}}));
    EXPECT_EQ(read_all(machine, "PHOTO.GIF"), "made gif");
    EXPECT_EQ(machine.find_first("OLD.TXT", 0), Error::no_more_files);
    // The picture it read back unchanged is still the run's source.
    EXPECT_EQ(read_all(machine, "PHOTO.JPG"), "jpeg");
    EXPECT_EQ(machine.create("PHOTO.JPG").error, Error::access_denied);
    EXPECT_EQ(machine.folder(), (Folder{{"Out/", {}},
                                        {"PHOTO.GIF", bytes_of("made gif")},
                                        {"VAZAVIZ.$$$", bytes_of("program")},
                                        {"photo.jpg", bytes_of("jpeg")}}));
}

// The GIF made on the way under -k: the child writes it apart from the
// user's file of its name, the run reads it there, and it never reaches
// the folder the page takes back.
TEST(BrowserDos, APassingFileLivesApartAndStaysInTheRun) {
    StandInPage page;
    dos::BrowserDos machine("", page, {{"pic.png", bytes_of("png")}, {"PIC.GIF", bytes_of("the user's")}});
    machine.make_passing("PIC.GIF");
    write_file(machine, "MXLR-PNG.$$$", "program", true);
    page.program = [](Folder& folder) { folder[".passing/PIC.GIF"] = bytes_of("made"); };
    ASSERT_TRUE(machine.execute("MXLR-PNG.$$$", tail_of("PIC.PNG PIC.GIF")).ok());
    EXPECT_EQ(page.runs[0].words, (std::vector<std::string>{"/work/pic.png", "/work/.passing/PIC.GIF"}));
    EXPECT_EQ(page.runs[0].folder.count(".passing/"), 1u) << "the folder the child writes it into is there";
    EXPECT_EQ(read_all(machine, "PIC.GIF"), "made");
    EXPECT_EQ(machine.remove("PIC.GIF"), Error::none);
    EXPECT_EQ(machine.folder(), (Folder{{"MXLR-PNG.$$$", bytes_of("program")},
                                        {"PIC.GIF", bytes_of("the user's")},
                                        {"pic.png", bytes_of("png")}}));
}

TEST(BrowserDos, AProgramNoOneHasIsNotFound) {
    StandInPage page;
    dos::BrowserDos machine("", page, {});
    // Neither in the folder nor installed: the page is not asked.
    EXPECT_EQ(machine.execute("NOWHERE.$$$", tail_of("")).error, Error::file_not_found);
    EXPECT_TRUE(page.runs.empty());
    // Installed beside the converter, by its name; the page lacks it.
    page.exit_code = std::nullopt;
    EXPECT_EQ(machine.execute(machine.installed_program_path("moxlar-scale"), tail_of("-q")).error,
              Error::file_not_found);
    ASSERT_EQ(page.runs.size(), 1u);
    EXPECT_EQ(page.runs[0].program, "Z:\\moxlar-scale");
}

// The page speaks UTF-8; DOS names are code page 437. A name with é is the
// byte 82h on DOS and "é" on the page, both ways.
TEST(BrowserDos, NamesCrossInCodePage437AndKeepThePagesSpelling) {
    StandInPage page;
    dos::BrowserDos machine("", page, {{"café.gif", bytes_of("gif")}});
    EXPECT_EQ(read_all(machine, "CAF\x82.GIF"), "gif");
    write_file(machine, "CAF\x82.COM", "program");
    EXPECT_EQ(machine.folder(), (Folder{{"CAFé.COM", bytes_of("program")}, {"café.gif", bytes_of("gif")}}));
}

TEST(BrowserDos, ConsoleTextReachesThePageByLinesAndDotsInUtf8) {
    StandInPage page;
    {
        dos::BrowserDos machine("", page, {});
        for (uint8_t c : std::string_view("Moxlar: \xCD.. ok\r\nrest")) machine.write_char(c);
        EXPECT_EQ(page.console, (std::vector<std::string>{"Moxlar: \u2550.", ".", " ok\r\n"}));
    }
    EXPECT_EQ(page.console.back(), "rest") << "the rest at the end of the run";
}

TEST(BrowserDos, ThePreviewsScreenGoesToThePageWhenTheRunLeavesModeThirteen) {
    StandInPage page;
    {
        dos::BrowserDos machine("", page, {});
        machine.set_video_mode(dos::video_mode_graphics);
        EXPECT_TRUE(page.screens.empty());
        machine.set_video_mode(dos::video_mode_text_80);
        ASSERT_EQ(page.screens.size(), 1u);
        EXPECT_EQ(page.screens[0], (std::pair{336, 256})) << "320 x 240 and its border";
        machine.set_video_mode(dos::video_mode_graphics);
    }
    EXPECT_EQ(page.screens.size(), 2u) << "a run that ends in mode 13h shows its screen too";
}

struct TickCase {
    uint64_t microseconds;
    uint32_t ticks;
};

TEST(BiosClock, TicksCountFromMidnightAtTheTimersRate) {
    const TickCase cases[] = {
        {0, 0},
        {54'925, 0},  // a tick lasts 54,925.4 microseconds
        {54'926, 1},
        {1'000'000, 18},
        {3'600'000'000, 65'543},  // an hour
        // The day's last 0.4 of a tick: still the highest count, never one
        // the BIOS does not give.
        {86'400'000'000 - 1, dos::bios_ticks_per_day - 1},
        {86'400'000'000 - 54'925 * 3 / 2, dos::bios_ticks_per_day - 2},
    };
    for (const TickCase& c : cases) EXPECT_EQ(dos::bios_ticks(c.microseconds), c.ticks) << c.microseconds;
}

}  // namespace
