// Helpers for the screen tests that run the converter as a person would:
// child processes with a chosen environment, an X server of their own
// (Xvfb), a tmux server of their own, and readers for what they show (PPM
// screenshots, tmux's captured panes with their colours).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/launch.h"
#include "tests/support/temp_folder.h"

namespace screen_test {

// Environment changes for a child: a value to set, or nullopt to unset.
using Environment = std::vector<std::pair<std::string, std::optional<std::string>>>;

class Process {
public:
    // Starts `argv` in `folder` with standard output and error going to
    // `output` (a file), standard input from /dev/null.
    Process(const std::vector<std::string>& argv, const Environment& environment, const std::string& output,
            const std::string& folder = ".");
    ~Process();

    // The exit status (128 + signal for a signal), or nothing when it still
    // runs after `seconds`.
    std::optional<int> wait_for(double seconds);
    bool running();

private:
    host::Child child_;
};

// Runs a command to its end (at most `seconds`) and returns its standard
// output; the exit status goes to `status` when given.
std::string run_command(const std::vector<std::string>& argv, const Environment& environment = {}, double seconds = 30,
                        int* status = nullptr);

double seconds_since(const struct timespec& start);
struct timespec now();

// An X server of the test's own, on a free display number.
class Xvfb {
public:
    Xvfb();
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;
    bool started() const { return !display_.empty(); }
    const std::string& display() const { return display_; }  // ":N"

private:
    host::Child server_;
    std::string display_;
};

// Asks a window to close the way a window manager does (WM_DELETE_WINDOW).
bool ask_window_to_close(const std::string& display, unsigned long window);

// A picture as 0xRRGGBB pixels.
struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const {
        return pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)];
    }
};
std::optional<Image> read_ppm(const std::string& path);
bool write_ppm(const std::string& path, const Image& image);

// A tmux server of the test's own (private socket, no user configuration),
// whose pane stays open when its command ends.
class Tmux {
public:
    Tmux();
    ~Tmux();
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    // A new window of `columns` x `rows` running `command` in `folder`
    // (words, quoted for the small shell that notes the exit status).
    void start(int columns, int rows, const std::vector<std::string>& command, const Environment& environment,
               const std::string& folder = ".");
    // The command's exit status once it has ended.
    std::optional<int> exit_status() const;
    std::string capture(bool colours) const;  // the visible pane
    void send_keys(const std::vector<std::string>& keys) const;
    std::string show(const std::string& format) const;  // tmux's display -p

private:
    std::vector<std::string> tmux(std::vector<std::string> arguments) const;
    std::string socket_;
    std::string folder_;
};

// One cell of a captured pane: its character (UTF-8) and its colours,
// each 0 for the default, 0x1000000 + n for colour n of the 256-colour set
// (the ANSI colours are 0-15), or 0x2000000 + 0xRRGGBB for a 24-bit colour.
struct TerminalCell {
    std::string text = " ";
    uint32_t foreground = 0;
    uint32_t background = 0;
};
inline constexpr uint32_t indexed_colour = 0x1000000;
inline constexpr uint32_t rgb_colour = 0x2000000;
using TerminalGrid = std::vector<std::vector<TerminalCell>>;
TerminalGrid parse_capture(const std::string& captured, int columns);

using moxlar_test::TempFolder;

}  // namespace screen_test
