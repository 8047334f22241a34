// The command shell stand-in's host side on POSIX (see command_shell_posix.h).
#include "dos/command_shell_posix.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dos/command_shell.h"
#include "host/files.h"
#include "host/launch.h"

namespace dos::command_shell {

namespace {

std::optional<std::vector<std::string>> regular_files_in(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return std::nullopt;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        struct stat info;
        std::string path = folder + "/" + entry->d_name;
        if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

// A file's path as a word each run takes for a name: one that starts with
// "-" would be options to it, "./-k" is the same file.
std::string name_word(std::string_view path) { return (path.starts_with('-') ? "./" : "") + std::string(path); }

// A shell message line, ended as the layer's console ends lines: CR LF on
// a terminal, the host's LF in a file or pipe.
void print_line(std::string_view line) {
    std::string text = std::string(line) + (::isatty(STDOUT_FILENO) == 1 ? "\r\n" : "\n");
    host::write_all(STDOUT_FILENO, text);
}

}  // namespace

Answer<uint8_t> run_program(const std::string& program, const std::vector<std::string>& words) {
    host::Launch launch{.words = {program}};
    launch.words.insert(launch.words.end(), words.begin(), words.end());
    launch.stopped_by_signal_cleanup = true;  // a signal stops it with us
    const host::Ended ended = host::run(launch);
    if (!ended.started()) return {ended.start_error == ENOENT ? Error::file_not_found : Error::access_denied, 0};
    return {Error::none, static_cast<uint8_t>(ended.status())};
}

Answer<uint8_t> run_on_host(const CommandTail& tail, const std::string& converter, const HostPathOf& host_path_of) {
    if (converter.empty()) return {Error::file_not_found, 0};
    Host host;
    host.list_files = [&](std::string_view folder) -> std::optional<std::vector<std::string>> {
        if (folder.empty()) return regular_files_in(".");
        std::optional<std::string> path = host_path_of(folder);
        if (!path) return std::nullopt;
        return regular_files_in(*path);
    };
    host.matched_file = [&](std::string_view folder, std::string_view name) {
        if (folder.empty()) return name_word(name);
        std::optional<std::string> path = host_path_of(folder);
        return path ? *path + "/" + std::string(name) : std::string(folder) + std::string(name);
    };
    host.host_word = [&](std::string_view word) { return host_path_of(word).value_or(std::string(word)); };
    host.run_converter = [&](const std::vector<std::string>& words) -> uint8_t {
        Answer<uint8_t> ran = run_program(converter, words);
        return ran.ok() ? ran.value : 255;  // each run reports for itself; 255 when it cannot start
    };
    host.print = print_line;
    return {Error::none, run_for_line(tail, host)};
}

uint8_t run_converter_for_each(const std::string& converter, std::span<const std::string> files,
                               std::span<const std::string> options, std::span<const std::string> outputs) {
    uint8_t highest = 0;
    for (const std::string& file : files) {
        std::vector<std::string> words(options.begin(), options.end());
        words.push_back(name_word(file));
        words.insert(words.end(), outputs.begin(), outputs.end());
        Answer<uint8_t> ran = run_program(converter, words);
        highest = std::max<uint8_t>(highest, ran.ok() ? ran.value : 255);
    }
    return highest;
}

}  // namespace dos::command_shell
