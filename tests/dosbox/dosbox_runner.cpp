// DOSBox session runner: temporary folder, configuration, the DOSBox process
// with its time limit, and reading back the screen dumps. See dosbox_runner.h.
#include "tests/dosbox/dosbox_runner.h"

#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>

#include "host/launch.h"

extern char** environ;  // NOLINT(readability-redundant-declaration): POSIX asks for it

namespace dosbox {
extern const unsigned char vgadump_image[];
extern const std::size_t vgadump_image_size;

namespace {

namespace fs = std::filesystem;

// Layout of the file VGADUMP.COM writes (tests/dosbox/vgadump.asm).
constexpr char dump_magic[4] = {'V', 'G', 'A', 'D'};
constexpr std::size_t dump_mode_at = 4;
constexpr std::size_t dump_border_at = 5;
constexpr std::size_t dump_exit_code_at = 6;
constexpr std::size_t dump_dac_at = 8;
constexpr std::size_t dump_video_at = dump_dac_at + dac_size;  // 776
constexpr std::size_t dump_size = dump_video_at + video_size;  // 64,776

constexpr const char* dump_program_name = "VGADUMP.COM";
constexpr std::size_t max_steps = 999;           // three digits in the file names
constexpr std::size_t max_command_length = 100;  // DOS command tails hold 127
constexpr std::size_t log_tail_length = 1200;

std::string step_file_name(const char* prefix, std::size_t step, const char* extension) {
    std::string number = std::to_string(step % max_steps + 1);
    number.insert(0, 3 - number.size(), '0');
    return std::string(prefix) + number + "." + extension;
}
std::string dump_file_name(std::size_t step) { return step_file_name("DUMP", step, "BIN"); }
std::string console_file_name(std::size_t step) { return step_file_name("OUT", step, "TXT"); }

std::string upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool is_dos_name_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("_-~!#$&'()@^`{}", c) != nullptr;
}

// Why a name cannot be used on drive C:, or nothing when it can.
std::optional<std::string> dos_name_problem(const std::string& name) {
    const auto dot = name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (base.empty() || base.size() > 8 || extension.size() > 3 || (dot != std::string::npos && extension.empty()))
        return "\"" + name + "\" is not a DOS 8.3 file name";
    if (!std::all_of(base.begin(), base.end(), is_dos_name_char) ||
        !std::all_of(extension.begin(), extension.end(), is_dos_name_char))
        return "\"" + name + "\" holds a character DOS file names cannot";
    static const std::set<std::string> devices = {"CON",  "NUL",  "PRN",  "AUX",  "COM1", "COM2",
                                                  "COM3", "COM4", "LPT1", "LPT2", "LPT3", "CLOCK$"};
    if (devices.count(upper(base)) != 0) return "\"" + name + "\" is a DOS device name";
    return std::nullopt;
}

std::optional<std::string> check_arguments(const std::vector<DosFile>& files, const std::vector<Step>& steps) {
    if (steps.empty()) return "no steps to run";
    if (steps.size() > max_steps) return "more than 999 steps in one session";
    std::set<std::string> reserved = {dump_program_name};
    for (std::size_t i = 0; i < steps.size(); ++i) {
        reserved.insert(dump_file_name(i));
        reserved.insert(console_file_name(i));
    }
    std::set<std::string> seen;
    for (const DosFile& file : files) {
        if (auto problem = dos_name_problem(file.name)) return problem;
        const std::string name = upper(file.name);
        if (reserved.count(name) != 0) return "\"" + file.name + "\" is a name the runner uses itself";
        if (!seen.insert(name).second) return "\"" + file.name + "\" is given twice";
    }
    for (const Step& step : steps) {
        if (step.command.empty()) return "a step has an empty command line";
        if (step.command.size() > max_command_length) return "command line longer than 100 characters: " + step.command;
        if (step.command.find_first_of("\r\n%") != std::string::npos)
            return "command line holds a line break or '%': " + step.command;
        if (step.capture_console && step.command.find('>') != std::string::npos)
            return "command line redirects its output itself; clear capture_console: " + step.command;
    }
    return std::nullopt;
}

std::string find_dosbox() {
    if (const char* chosen = std::getenv("MOXLAR_DOSBOX"); chosen != nullptr && *chosen != '\0')
        return access(chosen, X_OK) == 0 ? chosen : "";
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        if (folder.empty()) continue;
        std::string candidate = folder + "/dosbox";
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

bool write_file(const fs::path& path, const void* bytes, std::size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    return static_cast<bool>(out);
}

std::optional<std::vector<std::uint8_t>> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// DOSBox 0.74 configuration: a VGA card, no sound devices, no serial or
// network, fixed speed, and an autoexec that runs each step and its dump.
std::string configuration(const fs::path& drive_c, const std::vector<Step>& steps, const SessionOptions& options) {
    std::ostringstream conf;
    conf << "[sdl]\nfullscreen=false\noutput=surface\nautolock=false\nwaitonerror=false\n"
         << "[dosbox]\nmachine=svga_s3\nmemsize=16\n"
         << "[render]\nframeskip=0\naspect=false\nscaler=none\n"
         << "[cpu]\ncore=normal\ncputype=auto\ncycles=fixed " << options.cycles << "\n"
         << "[mixer]\nnosound=true\n"
         << "[midi]\nmpu401=none\nmididevice=none\n"
         << "[sblaster]\nsbtype=none\noplmode=none\n"
         << "[gus]\ngus=false\n"
         << "[speaker]\npcspeaker=false\ntandy=off\ndisney=false\n"
         << "[joystick]\njoysticktype=none\n"
         << "[serial]\nserial1=disabled\nserial2=disabled\nserial3=disabled\nserial4=disabled\n"
         << "[dos]\nxms=true\nems=true\numb=true\nkeyboardlayout=none\n"
         << "[ipx]\nipx=false\n"
         // Echo off: the shell would otherwise write each command line onto
         // the screen, into video memory when a program left graphics mode on.
         << "[autoexec]\n@echo off\n"
         << "mount c \"" << drive_c.string() << "\"\n"
         << "c:\n";
    for (std::size_t i = 0; i < steps.size(); ++i) {
        conf << steps[i].command;
        if (steps[i].capture_console) conf << " > " << console_file_name(i);
        conf << "\n" << dump_program_name << " " << dump_file_name(i);
        if (steps[i].text_mode_after) conf << " /T";
        conf << "\n";
    }
    conf << "exit\n";
    return conf.str();
}

// The environment DOSBox runs in: ours, without a display, with dummy SDL
// drivers and HOME inside the session folder so that DOSBox writes nothing
// outside it.
std::vector<std::string> dosbox_environment(const fs::path& home) {
    static const char* const replaced[] = {
        "SDL_VIDEODRIVER=", "SDL_AUDIODRIVER=", "HOME=", "XDG_CONFIG_HOME=", "DISPLAY=", "WAYLAND_DISPLAY="};
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const bool drop = std::any_of(std::begin(replaced), std::end(replaced), [&](const char* key) {
            return std::strncmp(*entry, key, std::strlen(key)) == 0;
        });
        if (!drop) environment.emplace_back(*entry);
    }
    environment.emplace_back("SDL_VIDEODRIVER=dummy");
    environment.emplace_back("SDL_AUDIODRIVER=dummy");
    environment.emplace_back("HOME=" + home.string());
    environment.emplace_back("XDG_CONFIG_HOME=" + (home / ".config").string());
    return environment;
}

struct ProcessEnd {
    bool timed_out = false;
    host::Ended ended;
};

// Starts DOSBox with stdin from /dev/null and stdout/stderr to the log, in a
// process group of its own, and waits for it up to the time limit; past it
// the group is killed.
ProcessEnd run_dosbox(const std::string& program, const fs::path& folder, const fs::path& conf, const fs::path& log,
                      const std::vector<std::string>& environment, std::chrono::milliseconds time_limit) {
    host::Launch launch{.words = {program, "-conf", conf.string(), "-exit"}, .folder = folder.string()};
    launch.environment = environment;
    launch.input = host::Stream::null();
    launch.output = host::Stream::file(log.string());
    launch.errors_to_output = true;
    launch.own_group = true;
    host::Child dosbox(launch);
    ProcessEnd end;
    std::optional<host::Ended> ended = dosbox.wait_for(std::chrono::duration<double>(time_limit).count());
    if (!ended) {
        end.timed_out = true;
        dosbox.send(SIGKILL);
        ended = dosbox.wait();
    }
    end.ended = *ended;
    return end;
}

std::string log_tail(const fs::path& log) {
    const auto bytes = read_file(log);
    if (!bytes || bytes->empty()) return " (DOSBox wrote no log)";
    const std::size_t from = bytes->size() > log_tail_length ? bytes->size() - log_tail_length : 0;
    return "\nDOSBox log:\n" + std::string(bytes->begin() + static_cast<std::ptrdiff_t>(from), bytes->end());
}

std::optional<ScreenDump> parse_dump(const std::vector<std::uint8_t>& bytes) {
    if (bytes.size() != dump_size || !std::equal(std::begin(dump_magic), std::end(dump_magic), bytes.begin()))
        return std::nullopt;
    ScreenDump dump;
    dump.video_mode = bytes[dump_mode_at];
    dump.border_colour = bytes[dump_border_at];
    dump.exit_code = bytes[dump_exit_code_at];
    std::copy_n(bytes.begin() + dump_dac_at, dac_size, dump.dac.begin());
    dump.video.assign(bytes.begin() + dump_video_at, bytes.end());
    return dump;
}

// Reads the dumps in step order; stops at the first step without one.
// Returns the failure text for that step, or nothing when all were read.
std::optional<std::string> collect_dumps(const fs::path& drive_c, const std::vector<Step>& steps,
                                         std::vector<ScreenDump>& dumps) {
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const auto bytes = read_file(drive_c / dump_file_name(i));
        if (!bytes)
            return "step " + std::to_string(i + 1) + " (" + steps[i].command +
                   ") left no screen dump: the program did not return, or DOSBox stopped before it";
        auto dump = parse_dump(*bytes);
        if (!dump)
            return "step " + std::to_string(i + 1) + " (" + steps[i].command + "): the screen dump is incomplete (" +
                   std::to_string(bytes->size()) + " bytes)";
        if (steps[i].capture_console) {
            const auto text = read_file(drive_c / console_file_name(i));
            if (text) dump->console.assign(text->begin(), text->end());
        }
        dumps.push_back(std::move(*dump));
    }
    return std::nullopt;
}

bool keep_folder() {
    const char* keep = std::getenv("MOXLAR_DOSBOX_KEEP");
    return keep != nullptr && *keep != '\0' && std::strcmp(keep, "0") != 0;
}

// A folder under the system's temporary folder, removed when the session ends
// (unless MOXLAR_DOSBOX_KEEP asks to keep it).
class SessionFolder {
public:
    SessionFolder() {
        std::string pattern = (fs::temp_directory_path() / "moxlar-dosbox-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~SessionFolder() {
        std::error_code ignored;
        if (!path_.empty() && !keep_folder()) fs::remove_all(path_, ignored);
    }
    SessionFolder(const SessionFolder&) = delete;
    SessionFolder& operator=(const SessionFolder&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

}  // namespace

bool dosbox_available() { return !find_dosbox().empty(); }

std::vector<std::uint8_t> vgadump_program() { return {vgadump_image, vgadump_image + vgadump_image_size}; }

SessionResult run_session(const std::vector<DosFile>& files, const std::vector<Step>& steps,
                          const SessionOptions& options) {
    SessionResult result;
    if (auto problem = check_arguments(files, steps)) {
        result.failure = "DOSBox session not started: " + *problem;
        return result;
    }
    const std::string program = find_dosbox();
    if (program.empty()) {
        result.failure =
            "DOSBox is not installed (no dosbox on PATH, MOXLAR_DOSBOX not set); "
            "scripts/test installs the Debian package dosbox";
        return result;
    }
    SessionFolder folder;
    if (folder.path().empty()) {
        result.failure = "cannot make a temporary folder for DOSBox";
        return result;
    }
    const fs::path drive_c = folder.path() / "c";
    const fs::path home = folder.path() / "home";
    const fs::path conf = folder.path() / "dosbox.conf";
    const fs::path log = folder.path() / "dosbox.log";
    std::error_code error;
    fs::create_directories(drive_c, error);
    fs::create_directories(home, error);
    bool written = write_file(drive_c / dump_program_name, vgadump_image, vgadump_image_size);
    for (const DosFile& file : files)
        written = written && write_file(drive_c / upper(file.name), file.bytes.data(), file.bytes.size());
    written = written && [&] {
        const std::string text = configuration(drive_c, steps, options);
        return write_file(conf, text.data(), text.size());
    }();
    if (!written) {
        result.failure = "cannot write the session files to " + folder.path().string();
        return result;
    }

    const auto start = std::chrono::steady_clock::now();
    const ProcessEnd end = run_dosbox(program, folder.path(), conf, log, dosbox_environment(home), options.time_limit);
    result.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::string where = keep_folder() ? " [session kept in " + folder.path().string() + "]" : "";

    if (!end.ended.started()) {
        result.failure = std::string("cannot start DOSBox: ") + std::strerror(end.ended.start_error) + where;
        return result;
    }
    const auto missing = collect_dumps(drive_c, steps, result.dumps);
    if (end.timed_out) {
        result.failure = "DOSBox did not end within " + std::to_string(options.time_limit.count()) +
                         " ms and was killed; " + std::to_string(result.dumps.size()) + " of " +
                         std::to_string(steps.size()) + " steps were dumped" + (missing ? "; " + *missing : "") +
                         where + log_tail(log);
        return result;
    }
    if (end.ended.status() != 0) {
        result.failure = (end.ended.signal == 0 ? "DOSBox ended with exit status " + std::to_string(end.ended.exit_code)
                                                : "DOSBox was ended by signal " + std::to_string(end.ended.signal)) +
                         where + log_tail(log);
        return result;
    }
    if (missing) {
        result.failure = *missing + where + log_tail(log);
        return result;
    }
    result.completed = true;
    return result;
}

}  // namespace dosbox
