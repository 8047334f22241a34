// The POSIX layer's environment and program execution (see dos_posix.h):
// COMSPEC as the command shell stand-in, the converter's own program file
// and those installed beside it, and children run without a shell, from
// memory when carried, in a process group that ends with them.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "dos/cleanup_posix.h"
#include "dos/command_shell.h"
#include "dos/command_shell_posix.h"
#include "dos/dos_posix.h"
#include "dos/files_posix.h"
#include "host/launch.h"

namespace dos {

std::optional<std::string> PosixDos::environment(std::string_view name) {
    // COMSPEC is always our command shell stand-in, never the host's.
    if (name == "COMSPEC") return std::string(command_shell::program_name);
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

std::string PosixDos::own_program_name() {
    char buffer[PATH_MAX];
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

std::string PosixDos::installed_program_path(std::string_view name) {
    const std::string own = own_program_name();
    if (own.empty()) return {};
    return own.substr(0, own.rfind('/') + 1) + std::string(name);
}

std::string PosixDos::child_path(const std::string& path) {
    std::string reached = in_working_folder(path);
    if (reached.empty() || reached[0] == '/') return reached;
    if (!working_handle_) working_handle_.reset(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!working_handle_) return reached;
    return "/proc/self/fd/" + std::to_string(working_handle_.get()) + "/" + path;
}

// What a child gets for a word of its tail: options and plain words as
// they are; a scratch name, or a name of a file that exists or is to be made
// in an existing folder, as a host path it can open (child_path).
std::string PosixDos::child_word(const std::string& word) {
    if (word.empty() || word[0] == '-') return word;
    bool looks_like_name = word.find_first_of(".\\:") != std::string::npos;
    HostName host = host_name(word);
    if (host.error != Error::none || (!host.exists && !looks_like_name)) return word;
    return child_path(host.path);
}

Answer<uint8_t> PosixDos::execute(std::string_view program, const CommandTail& tail) {
    // The command shell stand-in runs its FOR line itself (command_shell.h).
    if (command_shell::is_command_shell(program)) {
        flush_console();
        return command_shell::run_on_host(tail, own_program_name(), [this](std::string_view name) {
            HostName found = host_name(name);
            if (found.error != Error::none || !found.exists) return std::optional<std::string>();
            // Each run starts in our current folder: a relative path serves where an absolute one cannot.
            return std::optional<std::string>(in_working_folder(found.path));
        });
    }
    HostName host = host_name(program);
    if (host.error != Error::none) return {host.error, 0};
    if (!host.exists) return {Error::file_not_found, 0};
    std::string path = child_path(host.path);
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !(info.st_mode & S_IXUSR))
        return {Error::access_denied, 0};

    host::Launch launch{.words = {path}};
    for (std::string& word : split_command_tail(tail)) launch.words.push_back(child_word(word));
    launch.folder = scratch_path("").empty() ? working_folder() : scratch_;
    if (working_handle_) launch.inherited = {working_handle_.get()};
    launch.own_group = true;
    launch.end_with_us = true;
    launch.end_what_it_leaves = true;  // also what left its group: nothing of it writes after the run
    // Carried programs run from memory; the folder they were written to
    // may be mounted noexec.
    launch.run_from_memory = is_scratch_name(program);
    launch.stopped_by_signal_cleanup = true;
    flush_console();
    leave_raw_mode();
    const host::Ended ended = host::run(launch);
    if (!ended.started())
        return {ended.start_error == ENOENT ? Error::file_not_found : error_from_errno(ended.start_error), 0};
    // A child ended by a signal reports 128 + the signal, as shells do.
    return {Error::none, static_cast<uint8_t>(ended.status() & 0xFF)};
}

}  // namespace dos
