// Child processes, Xvfb, tmux and the readers of their pictures (see
// host_support.h).
#include "host_support.h"

#include <X11/Xlib.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>

// The process's own environment, which environment_with copies before it applies a child's
// changes.
extern char** environ;

namespace screen_test {

namespace {

// Builds the full "NAME=value" list for a child: the current environment first, then each change
// in order, where a value sets or replaces the name and nullopt removes it. The std::map keeps one
// entry per name, so a later change to the same name wins and the list comes out sorted by name.
// For example, changes {{"DISPLAY", nullopt}, {"LANG", "C"}} drop DISPLAY and give LANG=C.
std::vector<std::string> environment_with(const Environment& changes) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        std::string text(*entry);
        auto equals = text.find('=');
        // Entries without '=' are skipped, and only the first '=' splits, so "A=b=c" gives the
        // name A and the value "b=c".
        if (equals != std::string::npos) variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : variables) out.push_back(name + "=" + value);
    return out;
}

// A program found on the path, with our environment changed as given.
host::Launch launch_of(const std::vector<std::string>& argv, const Environment& environment) {
    host::Launch launch{.words = argv, .search_path = true};
    launch.environment = environment_with(environment);
    return launch;
}

}  // namespace

// A monotonic clock, so a change of the wall clock can neither stretch nor cut the time limits
// measured with seconds_since.
struct timespec now() {
    struct timespec t;
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

double seconds_since(const struct timespec& start) {
    struct timespec t = now();
    // The nanosecond difference may be negative, and adding it as a fraction still gives the right
    // total: from 1.9 s to 2.1 s the result is 1 + (-0.8) = 0.2.
    return static_cast<double>(t.tv_sec - start.tv_sec) + static_cast<double>(t.tv_nsec - start.tv_nsec) / 1e9;
}

// Standard output and standard error both go to the one `output` file. A launch that fails (pid
// below zero) throws with the program's name, so no Process exists without a child.
Process::Process(const std::vector<std::string>& argv, const Environment& environment, const std::string& output,
                 const std::string& folder) {
    host::Launch launch = launch_of(argv, environment);
    launch.folder = folder;
    launch.input = host::Stream::null();
    launch.output = host::Stream::file(output);
    launch.errors_to_output = true;
    child_ = host::Child(launch);
    if (child_.pid() < 0) throw std::runtime_error("cannot start " + argv[0]);
}

Process::~Process() = default;  // one still running is killed

// Gives the status from host::Ended once the child has ended within `seconds`, and nullopt
// otherwise, which leaves the child running so the call can be repeated.
std::optional<int> Process::wait_for(double seconds) {
    std::optional<host::Ended> ended = child_.wait_for(seconds);
    if (!ended) return std::nullopt;
    return ended->status();
}

// A wait of zero seconds only polls, so this never blocks.
bool Process::running() { return !wait_for(0).has_value(); }

// Standard output is captured and standard input comes from the null stream. A command that
// outlasts `seconds` is killed with SIGKILL and then waited for, so the call always comes back
// with an Ended record to read the status and output from.
std::string run_command(const std::vector<std::string>& argv, const Environment& environment, double seconds,
                        int* status) {
    host::Launch launch = launch_of(argv, environment);
    launch.input = host::Stream::null();
    launch.output = host::Stream::capture();
    host::Child child(launch);
    std::optional<host::Ended> ended = child.wait_for(seconds);
    if (!ended) {
        child.send(SIGKILL);
        ended = child.wait();
    }
    if (status) *status = ended->status();
    return ended->output;
}

// Opens a pipe and gives Xvfb the number of its write end through -displayfd. The read end is
// marked close-on-exec so the server does not inherit it. On any failure display_ stays empty and
// started() reports false.
Xvfb::Xvfb() {
    int pipe_ends[2];
    if (::pipe(pipe_ends) != 0) return;
    ::fcntl(pipe_ends[0], F_SETFD, FD_CLOEXEC);
    host::Launch launch{.words = {"Xvfb", "-displayfd", std::to_string(pipe_ends[1]), "-screen", "0", "1280x1024x24",
                                  "-nolisten", "tcp", "-noreset"},
                        .search_path = true};
    // The server goes when the test goes, also when a time limit kills it.
    launch.end_with_us = true;
    launch.input = launch.output = launch.errors = host::Stream::null();
    // After this launch the parent closes its own write end, so only the server holds it. A server
    // that dies before writing then makes read return 0, which ends the loop below.
    server_ = host::Child(launch);
    ::close(pipe_ends[1]);
    if (server_.pid() < 0) {
        ::close(pipe_ends[0]);
        return;
    }
    // Xvfb writes its display number when it is ready for clients; it
    // chooses a free one itself, so tests side by side never share one.
    std::string number;
    pollfd waiting{pipe_ends[0], POLLIN, 0};
    struct timespec start = now();
    // Seconds allowed for the server to report its display number.
    constexpr double ready_deadline = 20;
    while (seconds_since(start) < ready_deadline &&
           ::poll(&waiting, 1, static_cast<int>((ready_deadline - seconds_since(start)) * 1000) + 1) > 0) {
        char c;
        // Reads one byte at a time and stops at a newline, end of file or error. "12\n" collects
        // "12", which gives the display ":12".
        if (::read(pipe_ends[0], &c, 1) != 1 || c == '\n') break;
        number.push_back(c);
    }
    ::close(pipe_ends[0]);
    // With nothing read the server is not usable, and display_ stays empty.
    if (!number.empty()) display_ = ":" + number;
}

// SIGTERM, then a wait, so the server is gone before the test goes on.
Xvfb::~Xvfb() {
    server_.send(SIGTERM);
    server_.wait();
}

// Opens a connection of its own for each call and sends the window a WM_PROTOCOLS ClientMessage
// carrying WM_DELETE_WINDOW in data.l[0]. Format 32 makes the data longs. It returns false when
// the display cannot be opened or XSendEvent reports failure; true does not mean the window has
// closed.
bool ask_window_to_close(const std::string& display, unsigned long window) {
    ::Display* x = XOpenDisplay(display.c_str());
    if (!x) return false;
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(x, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(x, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    Status sent = XSendEvent(x, window, False, NoEventMask, &close);
    XFlush(x);
    XCloseDisplay(x);
    return sent != 0;
}

// Reads binary P6 only, with 8-bit or 16-bit samples. The header is magic, width, height and
// maximum, and get() consumes the one whitespace byte before the samples. A bad header or too few
// sample bytes give nullopt.
std::optional<Image> read_ppm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int width = 0, height = 0, maximum = 0;
    in >> magic >> width >> height >> maximum;
    in.get();
    if (!in || magic != "P6" || (maximum != 255 && maximum != 65535) || width <= 0 || height <= 0) return std::nullopt;
    Image image{width, height,
                std::vector<uint32_t>(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
    const std::size_t sample_size = maximum == 255 ? 1 : 2;  // 16-bit samples: high byte first
    std::vector<unsigned char> bytes(image.pixels.size() * 3 * sample_size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!in) return std::nullopt;
    auto sample = [&](std::size_t i) -> uint32_t {
        if (sample_size == 1) return bytes[i];
        unsigned value = bytes[2 * i] << 8 | bytes[2 * i + 1];
        // Scales 16-bit samples to 8 bits with rounding: 65535 gives (65535*255 + 32767) / 65535 =
        // 255, and 32768 gives 128.
        return (value * 255 + 32767) / 65535;
    };
    for (std::size_t i = 0; i < image.pixels.size(); ++i)
        image.pixels[i] = sample(3 * i) << 16 | sample(3 * i + 1) << 8 | sample(3 * i + 2);
    return image;
}

// Always writes 8-bit P6, taking each pixel's R, G and B from bits 16-23, 8-15 and 0-7; the char
// casts drop anything above. Returns false when opening or writing the stream failed.
bool write_ppm(const std::string& path, const Image& image) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << image.width << " " << image.height << "\n255\n";
    for (uint32_t p : image.pixels) {
        char rgb[3] = {static_cast<char>(p >> 16), static_cast<char>(p >> 8), static_cast<char>(p)};
        out.write(rgb, 3);
    }
    return static_cast<bool>(out);
}

// A fresh directory made by mkdtemp holds the socket, the configuration and, later, the status
// file, so each Tmux has a server of its own.
Tmux::Tmux() {
    char pattern[] = "/tmp/moxlar-tmux-XXXXXX";
    if (::mkdtemp(pattern)) folder_ = pattern;
    socket_ = folder_ + "/socket";
    std::ofstream config(folder_ + "/tmux.conf");
    // No status line: the pane is the whole window.
    config << "set -g status off\n";
}

// Kills the server through its socket, then removes the folder; the error_code overload reports
// failures instead of throwing.
Tmux::~Tmux() {
    run_command({"tmux", "-S", socket_, "kill-server"}, {}, 10);
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

// Every tmux call goes through the private socket and the configuration written by the
// constructor.
std::vector<std::string> Tmux::tmux(std::vector<std::string> arguments) const {
    std::vector<std::string> words = {"tmux", "-S", socket_, "-f", folder_ + "/tmux.conf"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    return words;
}

namespace {
// Quotes a word for sh: each ' inside becomes '\'' (close, escaped quote, reopen), so it's becomes
// 'it'\''s'.
std::string quoted(const std::string& word) {
    std::string out = "'";
    for (char c : word) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
}  // namespace

// Builds one sh -c line: cd into `folder`, then env applying the changes, then the command's
// words, each quoted.
void Tmux::start(int columns, int rows, const std::vector<std::string>& command, const Environment& environment,
                 const std::string& folder) {
    std::string line = "cd " + quoted(folder) + " && env";
    // Appended a piece at a time: GCC 12 warns falsely (-Wrestrict) on
    // " " + std::string in an optimized build.
    for (const auto& [name, value] : environment) {
        // A change with a value sets the name and one without unsets it: {{"A", "1"}, {"B",
        // nullopt}} give env 'A=1' -u 'B'.
        line += value ? " " : " -u ";
        line += quoted(value ? name + "=" + *value : name);
    }
    for (const std::string& word : command) {
        line += ' ';
        line += quoted(word);
    }
    // The pane stays open after the command, so its modes can be read.
    line += "; echo $? > " + quoted(folder_ + "/status") + "; exec sleep 600";
    // The session is detached, sized `columns` by `rows` and named t, the target every other
    // method uses. The 10 seconds bound tmux itself, not the command.
    run_command(tmux({"new-session", "-d", "-s", "t", "-x", std::to_string(columns), "-y", std::to_string(rows), "sh",
                      "-c", line}),
                {}, 10);
}

// Reads the number the pane's shell wrote after the command; a missing or still empty file gives
// nullopt.
std::optional<int> Tmux::exit_status() const {
    std::ifstream in(folder_ + "/status");
    int status;
    if (in >> status) return status;
    return std::nullopt;
}

// -p prints the pane to standard output. -e keeps the escape sequences that parse_capture turns
// into colours.
std::string Tmux::capture(bool colours) const {
    std::vector<std::string> words = {"capture-pane", "-p", "-t", "t"};
    if (colours) words.push_back("-e");
    return run_command(tmux(words), {}, 10);
}

// Each key is a separate tmux argument, so key names such as "Left" or "C-c" are sent as keys.
void Tmux::send_keys(const std::vector<std::string>& keys) const {
    std::vector<std::string> words = {"send-keys", "-t", "t"};
    words.insert(words.end(), keys.begin(), keys.end());
    run_command(tmux(words), {}, 10);
}

// Expands `format` for pane t. The trailing newline is stripped so results compare directly with
// strings such as "1 0".
std::string Tmux::show(const std::string& format) const {
    std::string out = run_command(tmux({"display-message", "-p", "-t", "t", format}), {}, 10);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
    return out;
}

namespace {

// Applies one SGR sequence's parameters to the colours.
void apply_sgr(const std::vector<int>& p, uint32_t& foreground, uint32_t& background) {
    // An empty list (ESC[m) resets both colours, as 0 does.
    if (p.empty()) foreground = background = 0;
    for (std::size_t i = 0; i < p.size(); ++i) {
        int v = p[i];
        if (v == 0) {
            foreground = background = 0;
        } else if (v >= 30 && v <= 37) {
            // 30-37 are indexed colours 0-7 and 90-97 are 8-15: 94 gives indexed_colour + 12. Any
            // value matched by no branch leaves both colours as they are.
            foreground = indexed_colour + static_cast<uint32_t>(v - 30);
        } else if (v >= 90 && v <= 97) {
            foreground = indexed_colour + static_cast<uint32_t>(v - 90 + 8);
        } else if (v == 39) {
            foreground = 0;
        } else if (v >= 40 && v <= 47) {
            background = indexed_colour + static_cast<uint32_t>(v - 40);
        } else if (v >= 100 && v <= 107) {
            background = indexed_colour + static_cast<uint32_t>(v - 100 + 8);
        } else if (v == 49) {
            background = 0;
        } else if ((v == 38 || v == 48) && i + 1 < p.size()) {
            uint32_t& target = v == 38 ? foreground : background;
            if (p[i + 1] == 5 && i + 2 < p.size()) {
                target = indexed_colour + static_cast<uint32_t>(p[i + 2]);
                i += 2;
            } else if (p[i + 1] == 2 && i + 4 < p.size()) {
                target = rgb_colour + (static_cast<uint32_t>(p[i + 2]) << 16 | static_cast<uint32_t>(p[i + 3]) << 8 |
                                       static_cast<uint32_t>(p[i + 4]));
                i += 4;
            }
        }
    }
}

}  // namespace

// Walks the captured bytes. A newline closes a row. ESC [ sequences are parsed, and only those
// ending in 'm' change the current colours, which carry across rows. Every other byte starts a
// UTF-8 character that becomes one cell in the current colours.
TerminalGrid parse_capture(const std::string& captured, int columns) {
    TerminalGrid grid;
    uint32_t foreground = 0, background = 0;
    std::vector<TerminalCell> line;
    auto end_line = [&] {
        // Pads short rows with default spaces and cuts longer ones to `columns`.
        line.resize(static_cast<std::size_t>(columns), TerminalCell{" ", 0, 0});
        grid.push_back(line);
        line.clear();
    };
    for (std::size_t i = 0; i < captured.size();) {
        unsigned char c = static_cast<unsigned char>(captured[i]);
        if (c == '\n') {
            end_line();
            ++i;
        } else if (c == 0x1B && i + 1 < captured.size() && captured[i + 1] == '[') {
            std::size_t j = i + 2;
            std::vector<int> parameters;
            int value = 0;
            bool any = false;
            // ';' and ':' both separate parameters, so "38:5:6" reads as 38;5;6.
            while (j < captured.size() &&
                   ((captured[j] >= '0' && captured[j] <= '9') || captured[j] == ';' || captured[j] == ':')) {
                if (captured[j] == ';' || captured[j] == ':') {
                    parameters.push_back(value);
                    value = 0;
                    any = false;
                } else {
                    value = value * 10 + (captured[j] - '0');
                    any = true;
                }
                ++j;
            }
            // "1;" gives [1, 0], and an empty list gives [], which apply_sgr takes as a reset.
            if (any || !parameters.empty()) parameters.push_back(value);
            if (j < captured.size() && captured[j] == 'm') apply_sgr(parameters, foreground, background);
            // Skips the final byte as well, so a sequence not ending in 'm' leaves no cell.
            i = j + 1;
        } else {
            // The lead byte sets the length: 0xE2 gives 3, so the half block "\xE2\x96\x80" is one
            // cell.
            std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            line.push_back(TerminalCell{captured.substr(i, length), foreground, background});
            i += length;
        }
    }
    // A last row without a newline is still kept; a capture that ends in a newline adds no empty
    // row.
    if (!line.empty()) end_line();
    return grid;
}

}  // namespace screen_test
