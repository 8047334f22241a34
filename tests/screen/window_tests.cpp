// The preview in a real window: the converter runs under an X server of
// the test's own (Xvfb), a screenshot of its window is taken from outside
// (ImageMagick's import) and compared pixel for pixel with the framed
// picture as the options leave it, scaled the same way by ImageMagick
// (point sampling) and set in its border. Keys come from xdotool, the
// request to close from an X client like a window manager's.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "dos/vga_state.h"
#include "gif_fixtures.h"
#include "host_support.h"
#include "tests/support/files.h"

namespace {

using screen_test::Environment;
using screen_test::Image;
using screen_test::Process;
using screen_test::TempFolder;

// Each wait is for a condition, with a deadline in seconds: a window that
// never comes fails the test in seconds, also on a busy machine.
constexpr double tool_seconds = 5;      // one xdotool or ImageMagick run
constexpr double window_deadline = 15;  // until the preview window is mapped
constexpr double drawn_deadline = 15;   // until the picture is in it
constexpr double end_deadline = 10;     // until a key or the close request ends the converter
constexpr double resend_after = 3;      // a key or request unanswered this long is sent again

// 16 colours; 12 is the one pure green (the highlight colour), 9 the
// background, 0 a red that cropped rows, the caption's ground and a border
// left alone show.
const std::vector<uint8_t> gif_palette = {
    200, 48, 48, 0,  0,  168, 0,  168, 0,  0,  168, 168, 168, 0,   0, 168, 0,  168, 168, 84,  0,  168, 168, 168,
    84,  84, 84, 84, 84, 252, 84, 200, 84, 84, 200, 252, 0,   252, 0, 252, 84, 252, 252, 220, 84, 252, 236, 252,
};
constexpr uint8_t highlight = 12;
constexpr uint8_t background = 9;
constexpr int width = 320;
constexpr int height = 200;

uint8_t picture_index(int x, int y) { return static_cast<uint8_t>(1 + (x / 20 + 2 * (y / 25)) % 15); }

std::vector<uint8_t> write_test_gif(const std::string& path) {
    gif_fixtures::Picture picture;
    picture.width = width;
    picture.height = height;
    picture.palette = gif_palette;
    picture.background = background;
    gif_fixtures::Image image;
    image.width = width;
    image.height = height;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.pixels.push_back(picture_index(x, y));
    picture.images.push_back(image);
    auto bytes = gif_fixtures::encode_with_giflib(picture);
    gif_fixtures::write_file(path, bytes);
    return bytes;
}

std::string grouped(std::size_t value) {
    std::string digits = std::to_string(value), out;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out.push_back(',');
        out.push_back(digits[i]);
    }
    return out;
}

// What the options should leave on the screen.
struct Expectation {
    int top_rows = 0;
    int bottom_rows = 0;
    bool mono = false;
    bool no_border = false;
    std::vector<std::string> caption;  // rows of text from row 0
};

// The 6-bit DAC as the preview loads it: the GIF's 16 colours (a quarter of
// their 8-bit values), the rest black; summed to grey with -m.
std::vector<uint8_t> expected_dac(bool mono) {
    std::vector<uint8_t> dac(768, 0);
    for (std::size_t i = 0; i < gif_palette.size(); ++i) dac[i] = static_cast<uint8_t>(gif_palette[i] >> 2);
    if (mono) {
        for (int i = 0; i < 256; ++i) {
            uint8_t* e = dac.data() + 3 * i;
            int grey = std::min(63, (77 * e[0] + 151 * e[1] + 28 * e[2] + 128) / 256);
            e[0] = e[1] = e[2] = static_cast<uint8_t>(grey);
        }
    }
    return dac;
}

uint32_t shown_colour(const std::vector<uint8_t>& dac, uint8_t index) {
    // A DAC level shows level/63 of full brightness (as in the DOSBox screenshots).
    auto widen = [](uint8_t six) { return static_cast<uint32_t>(std::lround(six * 255.0 / 63.0)); };
    const uint8_t* e = dac.data() + 3 * index;
    return widen(e[0]) << 16 | widen(e[1]) << 8 | widen(e[2]);
}

// The 320 x 200 screen the preview should show, in colours.
Image expected_screen(const Expectation& e, std::vector<uint8_t>& dac) {
    dac = expected_dac(e.mono);
    std::vector<uint8_t> indices(width * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            indices[y * width + x] = (y < e.top_rows || y >= height - e.bottom_rows) ? 0 : picture_index(x, y);
    for (std::size_t row = 0; row < e.caption.size(); ++row) {
        for (std::size_t cell = 0; cell < e.caption[row].size(); ++cell) {
            const uint8_t* glyph = dos::vga_font_8x8.data() + static_cast<uint8_t>(e.caption[row][cell]) * 8;
            for (int y = 0; y < 8; ++y)
                for (int x = 0; x < 8; ++x)
                    indices[(row * 8 + y) * width + cell * 8 + x] = (glyph[y] & (0x80 >> x)) ? highlight : 0;
        }
    }
    Image screen{width, height, {}};
    for (uint8_t index : indices) screen.pixels.push_back(shown_colour(dac, index));
    return screen;
}

std::string hex_colour(uint32_t colour) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", colour & 0xFFFFFF);
    return text;
}

class WindowTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { xvfb_ = new screen_test::Xvfb(); }
    static void TearDownTestSuite() {
        delete xvfb_;
        xvfb_ = nullptr;
    }

    void SetUp() override {
        ASSERT_TRUE(xvfb_->started()) << "Xvfb did not start";
        gif_size_ = write_test_gif(folder_.file("pic.gif")).size();
    }

    Environment display() const {
        return {{"DISPLAY", xvfb_->display()}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}};
    }
    std::unique_ptr<Process> start(std::vector<std::string> options) {
        std::vector<std::string> argv = {MOXLAR_BINARY};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back("pic.gif");
        started_ = screen_test::now();
        return std::make_unique<Process>(argv, display(), folder_.file("output.txt"), folder_.path());
    }
    // One run of xdotool, import or convert; none takes seconds unless
    // something is wrong, so each gets a short limit.
    std::string tool(const std::vector<std::string>& argv, double seconds = tool_seconds) {
        return screen_test::run_command(argv, display(), seconds);
    }

    // The id of the mapped preview window, or empty: one look.
    std::string visible_window() {
        std::string found = tool({"xdotool", "search", "--onlyvisible", "--name", "^PIC\\.GIF - MOXLAR$"});
        return found.substr(0, found.find('\n'));
    }
    // The preview window's id once one is mapped; empty when the converter
    // ends first or no window is mapped before the deadline. The first one
    // mapped need not last: the converter's window can be made again once
    // it has been shown (with another id), so later steps look it up anew.
    std::string find_window(Process& moxlar) {
        struct timespec start = screen_test::now();
        while (screen_test::seconds_since(start) < window_deadline && moxlar.running()) {
            std::string found = visible_window();
            if (!found.empty()) return found;
            ::usleep(50000);
        }
        return {};
    }

    // The keyboard focus moved to the window; true once X reports it there.
    bool focus(const std::string& window) {
        struct timespec start = screen_test::now();
        while (screen_test::seconds_since(start) < tool_seconds) {
            tool({"xdotool", "windowfocus", window});
            std::string focused = tool({"xdotool", "getwindowfocus"});
            if (focused.substr(0, focused.find('\n')) == window) return true;
            ::usleep(50000);
        }
        return false;
    }
    // Types a key (pressed and released) into the preview window, given the
    // focus first, and waits for the converter to end. The key is typed
    // again only when the converter still runs seconds later: under load a
    // key can reach the window before it takes keys. `keys` counts them.
    std::optional<int> type_key_to_end(Process& moxlar, const std::string& key, int& keys) {
        struct timespec start = screen_test::now();
        keys = 0;
        while (screen_test::seconds_since(start) < end_deadline) {
            std::string window = visible_window();
            if (!window.empty() && focus(window)) {
                tool({"xdotool", "key", key});
                ++keys;
            }
            if (auto status = moxlar.wait_for(resend_after)) return status;
        }
        return moxlar.wait_for(0);
    }

    std::optional<Image> screenshot(const std::string& window) {
        std::string path = folder_.file("shot.ppm");
        std::remove(path.c_str());
        // One thread: a busy machine slows ImageMagick's thread team badly.
        tool({"import", "-limit", "thread", "1", "-window", window, "-depth", "8", "ppm:" + path});
        return screen_test::read_ppm(path);
    }
    // A screenshot once the picture is drawn (its border colour in the
    // corner), or the last one taken; `why` says what was wrong until then.
    // The window is looked up afresh for each try: given the id of a window
    // that is gone, import falls back to picking a window by a mouse click
    // and waits for one until it is killed.
    std::optional<Image> drawn_screenshot(Process& moxlar, uint32_t border, std::string& why) {
        struct timespec start = screen_test::now();
        std::optional<Image> shot;
        int tries = 0;
        while (screen_test::seconds_since(start) < drawn_deadline) {
            ++tries;
            std::string window = visible_window();
            if (window.empty()) {
                why = "no mapped window";
            } else if (std::optional<Image> taken = screenshot(window); !taken) {
                why = "import took no picture of window " + window;
            } else {
                shot = taken;
                if (shot->at(1, 1) == border) {
                    drawn_window_ = window;
                    return shot;
                }
                why = "the corner shows " + hex_colour(shot->at(1, 1)) + ", not the border " + hex_colour(border);
            }
            if (!moxlar.running()) {
                why += "; the converter ended";
                break;
            }
            ::usleep(100000);
        }
        why += " (" + std::to_string(tries) + " tries in " + std::to_string(screen_test::seconds_since(start)) + " s)";
        return shot;
    }

    // The framed picture scaled to the window's picture area by
    // ImageMagick's point sampling, in a border of the border colour.
    std::optional<Image> expected_window(const Expectation& e, int scale) {
        std::vector<uint8_t> dac;
        Image screen = expected_screen(e, dac);
        uint32_t border = shown_colour(dac, e.no_border ? 0 : background);
        std::string source = folder_.file("expected.ppm"), scaled = folder_.file("expected-window.ppm");
        screen_test::write_ppm(source, screen);
        screen_test::run_command({"convert", "-limit", "thread", "1", source, "-sample",
                                  std::to_string(320 * scale) + "x" + std::to_string(240 * scale) + "!", "-bordercolor",
                                  hex_colour(border), "-border", std::to_string(8 * scale), "-depth", "8",
                                  "ppm:" + scaled});
        return screen_test::read_ppm(scaled);
    }

    void expect_window_shows(Process& moxlar, const Expectation& e) {
        std::vector<uint8_t> dac;
        expected_screen(e, dac);
        std::string why;
        auto shot = drawn_screenshot(moxlar, shown_colour(dac, e.no_border ? 0 : background), why);
        ASSERT_TRUE(shot) << "no screenshot: " << why;
        // The picture 320 x 240 times a whole scale, 8 times the scale of border.
        int scale = shot->width / 336;
        ASSERT_GE(scale, 1);
        ASSERT_EQ(shot->width, 336 * scale);
        ASSERT_EQ(shot->height, 256 * scale);
        auto expected = expected_window(e, scale);
        ASSERT_TRUE(expected);
        ASSERT_EQ(expected->width, shot->width);
        ASSERT_EQ(expected->height, shot->height);
        std::size_t differing = 0;
        int first_x = -1, first_y = -1;
        for (int y = 0; y < shot->height; ++y)
            for (int x = 0; x < shot->width; ++x)
                if (shot->at(x, y) != expected->at(x, y) && differing++ == 0) first_x = x, first_y = y;
        EXPECT_EQ(differing, 0u) << "first at " << first_x << "," << first_y << ": "
                                 << hex_colour(shot->at(first_x, first_y)) << " instead of "
                                 << hex_colour(expected->at(first_x, first_y)) << "; " << why;
    }

    std::string output() const { return moxlar_test::read_text(folder_.file("output.txt")); }

    static screen_test::Xvfb* xvfb_;
    std::string drawn_window_;  // the window whose screenshot showed the picture
    TempFolder folder_;
    std::size_t gif_size_ = 0;
    struct timespec started_ {};
};

screen_test::Xvfb* WindowTest::xvfb_ = nullptr;

TEST_F(WindowTest, TimedPreviewShowsThePictureOnItsBorderAndEndsByItself) {
    auto moxlar = start({"-d30"});
    ASSERT_FALSE(find_window(*moxlar).empty()) << output();
    expect_window_shows(*moxlar, Expectation{});
    EXPECT_EQ(tool({"xdotool", "getwindowname", drawn_window_}), "PIC.GIF - MOXLAR\n");
    auto status = moxlar->wait_for(30);
    double seconds = screen_test::seconds_since(started_);
    ASSERT_TRUE(status) << "-d30 did not end by itself";
    EXPECT_EQ(*status, 0);
    std::cout << "moxlar -d30 ran " << seconds << " s (60 ticks are 3.30 s)" << std::endl;
    RecordProperty("d30_seconds", std::to_string(seconds));
    EXPECT_GE(seconds, 3.0);
    EXPECT_EQ(tool({"xdotool", "search", "--name", "PIC.GIF - MOXLAR"}), "") << "the window closed";
}

TEST_F(WindowTest, CaptionAndCropsShowUntilAKey) {
    auto moxlar = start({"-f", "-t10", "-b20"});
    ASSERT_FALSE(find_window(*moxlar).empty()) << output();
    Expectation e;
    e.top_rows = 10;
    e.bottom_rows = 20;
    e.caption = {"PIC.GIF", "320x200x16 " + grouped(gif_size_) + " bytes"};
    expect_window_shows(*moxlar, e);
    EXPECT_TRUE(moxlar->running()) << "waits for a key";
    struct timespec pressed = screen_test::now();
    int keys = 0;
    auto status = type_key_to_end(*moxlar, "space", keys);
    ASSERT_TRUE(status) << "a key did not end the preview (" << keys << " typed)";
    EXPECT_EQ(*status, 0);
    std::cout << "the preview ended " << screen_test::seconds_since(pressed) << " s after the first key (" << keys
              << " typed)" << std::endl;
}

TEST_F(WindowTest, MonoWithoutBorderIgnoresTheMouseAndEndsOnAKey) {
    auto moxlar = start({"-d", "-m", "-o"});
    ASSERT_FALSE(find_window(*moxlar).empty()) << output();
    Expectation e;
    e.mono = true;
    e.no_border = true;
    expect_window_shows(*moxlar, e);
    tool({"xdotool", "mousemove", "--window", drawn_window_, "200", "200", "click", "1"});
    EXPECT_FALSE(moxlar->wait_for(1.5)) << "a mouse button ended the preview";
    int keys = 0;
    auto status = type_key_to_end(*moxlar, "Escape", keys);
    ASSERT_TRUE(status) << "Escape did not end the preview (" << keys << " typed)";
    EXPECT_EQ(*status, 0);
}

// Closing the window, as a window manager asks it to, ends the preview.
TEST_F(WindowTest, ClosingTheWindowEndsThePreview) {
    auto moxlar = start({"-d"});
    ASSERT_FALSE(find_window(*moxlar).empty()) << output();
    expect_window_shows(*moxlar, Expectation{});  // the window a person would close
    EXPECT_TRUE(moxlar->running()) << "waits for a key";
    // Asked again only while the converter runs on seconds later.
    struct timespec start = screen_test::now();
    std::optional<int> status;
    int requests = 0;
    while (!status && screen_test::seconds_since(start) < end_deadline) {
        std::string window = visible_window();
        if (!window.empty() && screen_test::ask_window_to_close(xvfb_->display(), std::stoul(window))) ++requests;
        status = moxlar->wait_for(resend_after);
    }
    ASSERT_TRUE(status) << "closing did not end the preview (" << requests << " requests)";
    EXPECT_EQ(*status, 0) << output();
}

// A display that counts who connects to it and turns them away.
class CountingDisplay {
public:
    CountingDisplay() {
        ::mkdir("/tmp/.X11-unix", 01777);
        for (int number = 180; number < 260 && listener_ < 0; ++number) {
            std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
            if (::access(path.c_str(), F_OK) == 0) continue;
            int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
            if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd, 8) == 0) {
                listener_ = fd;
                path_ = path;
                display_ = ":" + std::to_string(number);
            } else {
                ::close(fd);
            }
        }
        if (listener_ >= 0) thread_ = std::thread([this] { serve(); });
    }
    ~CountingDisplay() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listener_ >= 0) ::close(listener_);
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    const std::string& display() const { return display_; }
    int connections() const { return connections_; }

private:
    void serve() {
        while (!stop_) {
            pollfd waiting{listener_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) continue;
            int client = ::accept(listener_, nullptr, nullptr);
            if (client >= 0) {
                ++connections_;
                ::close(client);
            }
        }
    }
    int listener_ = -1;
    std::string path_;
    std::string display_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
};

TEST(NoWindow, AConversionNeverTalksToTheDisplay) {
    TempFolder folder;
    write_test_gif(folder.file("pic.gif"));
    CountingDisplay display;
    ASSERT_FALSE(display.display().empty());
    Environment environment = {{"DISPLAY", display.display()}, {"WAYLAND_DISPLAY", std::nullopt}};
    Process conversion({MOXLAR_BINARY, "pic.gif"}, environment, folder.file("out.txt"), folder.path());
    EXPECT_EQ(conversion.wait_for(60), 0);
    EXPECT_EQ(::access(folder.file("PIC.COM").c_str(), F_OK), 0);
    EXPECT_EQ(display.connections(), 0);
    // The same display does hear from a preview, which then finds no window.
    Process preview({MOXLAR_BINARY, "-d", "pic.gif"}, environment, folder.file("out.txt"), folder.path());
    EXPECT_EQ(preview.wait_for(60), 0);
    EXPECT_GE(display.connections(), 1);
}

// No display and no terminal: the help screen, as without a VGA.
TEST(NoWindow, WithoutDisplayOrTerminalThePreviewShowsTheHelpScreen) {
    TempFolder folder;
    write_test_gif(folder.file("pic.gif"));
    for (const char* option : {"-d", "-f"}) {
        Process preview(
            {MOXLAR_BINARY, option, "pic.gif"},
            {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}, {"SDL_VIDEODRIVER", std::nullopt}},
            folder.file("out.txt"), folder.path());
        EXPECT_EQ(preview.wait_for(60), 0) << option;
        std::ifstream in(folder.file("out.txt"));
        std::string out((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(out.find("Usage: MOXLAR [-options] <FILENAME>"), std::string::npos) << option << "\n" << out;
        EXPECT_EQ(out.find("\x1b["), std::string::npos) << "the screen was not touched";
    }
}

}  // namespace
