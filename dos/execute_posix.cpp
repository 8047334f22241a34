// The POSIX layer's environment and program execution (see dos_posix.h):
// COMSPEC as the command shell stand-in, the converter's own program file
// and those installed beside it, and children run without a shell, from
// memory when carried, in a process group that ends with them.
#include <fcntl.h>
#include <limits.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>

#include "dos/cleanup_posix.h"
#include "dos/command_shell.h"
#include "dos/command_shell_posix.h"
#include "dos/dos_posix.h"
#include "dos/files_posix.h"

extern char** environ;

namespace dos {

namespace {

// Copies a file's bytes into an anonymous memory file that can be run,
// so carried programs run even from a folder mounted noexec. -1 when the
// host cannot (then the file itself is run).
int program_in_memory(const std::string& path) {
    int source = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (source < 0) return -1;
    int memory = static_cast<int>(::memfd_create("moxlar-child", MFD_CLOEXEC));
    if (memory >= 0) {
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(source, buffer, sizeof buffer)) > 0) {
            if (::write(memory, buffer, static_cast<std::size_t>(n)) != n) {
                ::close(memory);
                memory = -1;
                break;
            }
        }
        if (n < 0 && memory >= 0) {
            ::close(memory);
            memory = -1;
        }
    }
    ::close(source);
    return memory;
}

}  // namespace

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

// What a child gets for a word of its tail: options and plain words as
// they are; a scratch name, or a name of a file that exists or is to be made
// in an existing folder, as its absolute host path.
std::string PosixDos::child_word(const std::string& word) {
    if (word.empty() || word[0] == '-') return word;
    bool looks_like_name = word.find_first_of(".\\:") != std::string::npos;
    HostName host = host_name(word);
    if (host.error != Error::none || (!host.exists && !looks_like_name)) return word;
    return host.path[0] == '/' ? host.path : working_folder() + "/" + host.path;
}

Answer<uint8_t> PosixDos::execute(std::string_view program, const CommandTail& tail) {
    // The command shell stand-in runs its FOR line itself (command_shell.h).
    if (command_shell::is_command_shell(program)) {
        flush_console();
        return command_shell::run_on_host(tail, own_program_name(), [this](std::string_view name) {
            HostName found = host_name(name);
            if (found.error != Error::none || !found.exists) return std::optional<std::string>();
            return std::optional<std::string>(found.path[0] == '/' ? found.path : working_folder() + "/" + found.path);
        });
    }
    HostName host = host_name(program);
    if (host.error != Error::none) return {host.error, 0};
    if (!host.exists) return {Error::file_not_found, 0};
    std::string path = host.path[0] == '/' ? host.path : working_folder() + "/" + host.path;
    struct stat info;
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) || !(info.st_mode & S_IXUSR))
        return {Error::access_denied, 0};

    std::vector<std::string> words = split_command_tail(tail);
    for (std::string& word : words) word = child_word(word);
    std::vector<char*> argv;
    argv.push_back(path.data());
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    // Carried programs run from memory; the folder they were written to
    // may be mounted noexec.
    int memory = is_scratch_name(program) ? program_in_memory(path) : -1;
    const std::string& folder = scratch_path("").empty() ? working_folder() : scratch_;
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        if (memory >= 0) ::close(memory);
        return {error_from_errno(errno), 0};
    }

    flush_console();
    leave_raw_mode();
    pid_t parent = ::getpid();
    pid_t child = ::fork();
    if (child == 0) {
        // Only async-signal-safe calls from here to the exec.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // the child never outlives us
        if (::getppid() != parent) ::_exit(128 + SIGTERM);
        // A process group of its own, so that whatever the child starts
        // ends with it. Outside the terminal's foreground group, its console
        // output must not stop it (SIGTTOU), nor a read of the terminal
        // (SIGTTIN: the read fails instead).
        ::setpgid(0, 0);
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGTTOU, &ignore, nullptr);
        ::sigaction(SIGTTIN, &ignore, nullptr);
        if (::chdir(folder.c_str()) == 0) {
            if (memory >= 0) ::fexecve(memory, argv.data(), environ);
            ::execve(path.c_str(), argv.data(), environ);
        }
        int failure = errno;
        ssize_t ignored = ::write(report[1], &failure, sizeof failure);
        (void)ignored;
        ::_exit(127);
    }
    ::close(report[1]);
    if (memory >= 0) ::close(memory);
    if (child < 0) {
        ::close(report[0]);
        return {error_from_errno(errno), 0};
    }
    ::setpgid(child, child);  // also here: a signal may come before the child has run
    cleanup::set_running_child(child, true);
    int failure = 0;
    ssize_t got;
    while ((got = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    // The child ended, but not yet reaped, still holds its group: what it
    // left running in the background ends now, before the run looks at
    // its outputs.
    siginfo_t ended{};
    while (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
    }
    ::kill(-child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    cleanup::set_running_child(0);
    if (got == static_cast<ssize_t>(sizeof failure)) return {failure == ENOENT ? Error::file_not_found : error_from_errno(failure), 0};
    if (WIFEXITED(status)) return {Error::none, static_cast<uint8_t>(WEXITSTATUS(status) & 0xFF)};
    // A child ended by a signal reports 128 + the signal, as shells do.
    return {Error::none, static_cast<uint8_t>((128 + WTERMSIG(status)) & 0xFF)};
}

}  // namespace dos
