// POSIX implementation of the DOS layer (see dos_posix.h).
#include "dos/dos_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/files.h"
#include "host/safe_output.h"
#include "dos/cleanup_posix.h"
#include "dos/command_shell.h"
#include "dos/bios_keys.h"
#include "dos/command_shell_posix.h"
#include "dos/cp437.h"

extern char** environ;

namespace dos {

// --- Host helpers -----------------------------------------------------------------

namespace {

bool is_directory(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool is_symlink(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

Error error_from_errno(int code) {
    switch (code) {
    case ENOENT: return Error::file_not_found;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return Error::path_not_found;
    case EMFILE:
    case ENFILE: return Error::too_many_open_files;
    case EBADF: return Error::invalid_handle;
    case ENOMEM: return Error::insufficient_memory;
    case EINVAL: return Error::invalid_function;
    default: return Error::access_denied;
    }
}

std::string current_folder() {
    char here[PATH_MAX];
    return ::getcwd(here, sizeof here) ? std::string(here) : std::string(".");
}

// The system's folder for temporary files: $TMPDIR when it is an absolute
// path, else /tmp.
std::string temporary_root() {
    const char* root = std::getenv("TMPDIR");
    if (root && root[0] == '/' && is_directory(root)) return root;
    return "/tmp";
}

// Permissions of a new output: those of the file it replaces, else what
// the umask leaves of rw-rw-rw-.
mode_t output_mode(const std::string& target) {
    struct stat info;
    if (::stat(target.c_str(), &info) == 0) return info.st_mode & 07777;
    return host::new_file_mode();
}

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

// --- Names ----------------------------------------------------------------------------

PosixDos::PosixDos(std::string_view command_tail_text) : PosixDos(command_tail_text, HostNames{}) {}

PosixDos::PosixDos(std::string_view command_tail_text, HostNames names) : names_(std::move(names)) {
    tail_.assign(command_tail_text);
    keyboard_is_terminal_ = ::isatty(STDIN_FILENO) == 1;
    console_is_file_ = ::isatty(STDOUT_FILENO) != 1;
}

PosixDos::~PosixDos() {
    if (carriage_return_waiting_) console_.push_back('\r');
    flush_console();
    leave_raw_mode();
    for (auto& [handle, file] : files_) {
        ::close(handle);
        if (file.is_output()) drop_output(file);
    }
    keep_scratch_files();
}

const std::string& PosixDos::working_folder() {
    if (working_folder_.empty()) working_folder_ = current_folder();
    return working_folder_;
}

std::string PosixDos::scratch_path(std::string_view name) {
    if (scratch_.empty()) {
        working_folder();  // where kept scratch files go at the end
        std::string pattern = temporary_root() + "/moxlar-XXXXXX";
        if (::mkdtemp(pattern.data())) {  // owner-only
            scratch_ = pattern;
            cleanup::set_scratch_folder(scratch_);
        }
    }
    if (scratch_.empty()) return {};
    return scratch_ + "/" + std::string(name);
}

void PosixDos::make_passing(std::string_view name) {
    std::string upper = upper_dos_name(name);
    if (passing_.count(upper)) return;
    // Numbered, so that two folders' files of one name stay apart; never a
    // scratch name (those end in ".$$$").
    std::size_t cut = upper.find_last_of("\\/:");
    passing_[upper] = "passing" + std::to_string(passing_.size() + 1) + "-" +
                      cp437_to_utf8(cut == std::string::npos ? upper : upper.substr(cut + 1));
}

bool PosixDos::is_private(std::string_view name) const {
    return is_scratch_name(name) || passing_.count(upper_dos_name(name)) != 0;
}

HostName PosixDos::host_name(std::string_view name) {
    auto passing = passing_.find(upper_dos_name(name));
    if (passing != passing_.end() || is_scratch_name(name)) {
        std::string path = scratch_path(passing != passing_.end() ? std::string_view(passing->second) : name);
        if (path.empty()) return {Error::access_denied, {}, false};
        struct stat info;
        return {Error::none, path, ::lstat(path.c_str(), &info) == 0};
    }
    return names_.resolve(name);
}

// Scratch files still there at the end are the ones "$" keeps: they move to
// the current folder, as DOS left them there. A symbolic link in the way is
// not replaced; when they cannot move, the folder stays and says where.
void PosixDos::keep_scratch_files() {
    if (scratch_.empty()) return;
    bool all_moved = true;
    if (DIR* dir = ::opendir(scratch_.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == "..") continue;
            bool passing = std::any_of(passing_.begin(), passing_.end(),
                                       [&](const auto& entry) { return entry.second == name; });
            if (passing) {  // never kept: it would replace a file of the user's
                ::unlink((scratch_ + "/" + name).c_str());
                continue;
            }
            std::string kept = working_folder() + "/" + name;
            if (is_symlink(kept) || ::rename((scratch_ + "/" + name).c_str(), kept.c_str()) != 0) all_moved = false;
        }
        ::closedir(dir);
    }
    if (all_moved && ::rmdir(scratch_.c_str()) == 0) {
        cleanup::set_scratch_folder({});
    } else {
        std::fprintf(stderr, "moxlar: kept temporary files are in %s\n", scratch_.c_str());
        cleanup::set_scratch_folder({});
    }
    scratch_.clear();
}

// --- Files ------------------------------------------------------------------------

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

Answer<Handle> PosixDos::adopt(int fd, OpenFile file) {
    if (fd < 0) return {error_from_errno(errno), 0};
    if (fd > 0xFFFF) {
        ::close(fd);
        if (file.is_output()) drop_output(file);
        return {Error::too_many_open_files, 0};
    }
    auto handle = static_cast<Handle>(fd);
    files_[handle] = std::move(file);
    return {Error::none, handle};
}

// An output is written under a temporary name beside its target: an
// interrupted or failed write never touches the file it would replace.
Answer<Handle> PosixDos::create_output(const HostName& host) {
    OpenFile file;
    file.target = host.path;
    host::UniqueFd fd = host::make_temporary_beside(host.path, file.temporary);
    if (!fd) return {error_from_errno(errno), 0};
    ::fchmod(fd.get(), output_mode(host.path));
    file.guard_slot = cleanup::register_unfinished(file.temporary);
    return adopt(fd.release(), std::move(file));
}

void PosixDos::drop_output(OpenFile& file) {
    ::unlink(file.temporary.c_str());
    cleanup::forget_unfinished(file.guard_slot);
    file.guard_slot = -1;
}

Answer<Handle> PosixDos::create(std::string_view name) {
    HostName host = host_name(name);
    if (host.error != Error::none) return {host.error, 0};
    if (is_private(name))
        return adopt(::open(host.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (host.exists) {
        struct stat info;
        if (::lstat(host.path.c_str(), &info) != 0) return {error_from_errno(errno), 0};
        // Never through a link, never over a folder, never over the source.
        if (S_ISLNK(info.st_mode) || S_ISDIR(info.st_mode) || sources_.count({info.st_dev, info.st_ino}))
            return {Error::access_denied, 0};
    }
    return create_output(host);
}

Answer<Handle> PosixDos::open(std::string_view name, OpenMode mode) {
    HostName host = host_name(name);
    if (host.error != Error::none) return {host.error, 0};
    if (!host.exists) return {Error::file_not_found, 0};
    int flags = mode == OpenMode::read ? O_RDONLY : mode == OpenMode::write ? O_WRONLY : O_RDWR;
    if (mode != OpenMode::read || is_private(name)) flags |= O_NOFOLLOW;
    // Non-blocking, so that a FIFO or a device cannot hold the run up.
    int fd = ::open(host.path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {errno == EISDIR ? Error::access_denied : error_from_errno(errno), 0};
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        bool folder = S_ISDIR(info.st_mode);
        ::close(fd);
        return {folder ? Error::access_denied : Error::file_not_found, 0};
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (mode == OpenMode::read && !is_private(name)) sources_.insert({info.st_dev, info.st_ino});
    OpenFile file;
    file.mode = mode;
    return adopt(fd, std::move(file));
}

Error PosixDos::close(Handle handle) {
    auto found = files_.find(handle);
    if (found == files_.end()) return Error::invalid_handle;
    OpenFile file = std::move(found->second);
    files_.erase(found);
    if (!file.is_output()) {
        ::close(handle);
        return Error::none;
    }
    // Complete only when every write succeeded and the data reached the disk.
    host::UniqueFd fd(handle);
    const bool complete = !file.failed && host::sync_and_close(fd);
    fd.reset();
    if (complete && host::put_in_place(file.temporary, file.target)) {
        cleanup::forget_unfinished(file.guard_slot);
        return Error::none;
    }
    drop_output(file);
    return Error::access_denied;
}

Answer<uint16_t> PosixDos::read(Handle handle, uint8_t* buffer, uint16_t count) {
    auto found = files_.find(handle);
    if (found == files_.end()) return {Error::invalid_handle, 0};
    // DOS refuses the access the handle was not opened for (the host would say EBADF).
    if (found->second.mode == OpenMode::write) return {Error::access_denied, 0};
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(handle, buffer + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {error_from_errno(errno), 0};
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return {Error::none, static_cast<uint16_t>(done)};
}

Answer<uint16_t> PosixDos::write(Handle handle, const uint8_t* data, uint16_t count) {
    auto found = files_.find(handle);
    if (found == files_.end()) return {Error::invalid_handle, 0};
    OpenFile& file = found->second;
    if (file.mode == OpenMode::read) return {Error::access_denied, 0};
    if (count == 0) {
        // DOS truncates the file at the current position on a 0-byte write.
        off_t here = ::lseek(handle, 0, SEEK_CUR);
        if (here < 0 || ::ftruncate(handle, here) != 0) {
            file.failed = true;
            return {error_from_errno(errno), 0};
        }
        return {Error::none, 0};
    }
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(handle, data + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            file.failed = true;
            // A full disk is a short write on DOS, not an error.
            if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) break;
            return {error_from_errno(errno), 0};
        }
        done += static_cast<std::size_t>(n);
    }
    return {Error::none, static_cast<uint16_t>(done)};
}

Error PosixDos::remove(std::string_view name) {
    HostName host = host_name(name);
    if (host.error != Error::none) return host.error;
    if (!host.exists) return Error::file_not_found;
    if (is_directory(host.path) && !is_symlink(host.path)) return Error::access_denied;
    return ::unlink(host.path.c_str()) == 0 ? Error::none : error_from_errno(errno);
}

Answer<uint32_t> PosixDos::seek(Handle handle, int32_t offset, SeekFrom from) {
    if (!files_.count(handle)) return {Error::invalid_handle, 0};
    int whence = from == SeekFrom::start ? SEEK_SET : from == SeekFrom::current ? SEEK_CUR : SEEK_END;
    off_t position = ::lseek(handle, offset, whence);
    if (position < 0) return {error_from_errno(errno), 0};
    return {Error::none, static_cast<uint32_t>(position)};
}

Answer<uint64_t> PosixDos::file_size(Handle handle) {
    if (!files_.count(handle)) return {Error::invalid_handle, 0};
    off_t end = ::lseek(handle, 0, SEEK_END);
    if (end < 0) return {error_from_errno(errno), 0};
    return {Error::none, static_cast<uint64_t>(end)};
}

Error PosixDos::find_first(std::string_view name, uint8_t attributes) {
    found_attributes_ = 0;
    HostName host = host_name(name);
    if (host.error == Error::file_not_found) return Error::no_more_files;
    if (host.error != Error::none) return host.error;
    if (!host.exists) return Error::no_more_files;
    struct stat info;
    if (::stat(host.path.c_str(), &info) != 0) return Error::no_more_files;
    if (S_ISDIR(info.st_mode) && !(attributes & attribute_directory)) return Error::no_more_files;
    found_attributes_ = S_ISDIR(info.st_mode) ? attribute_directory : 0;
    return Error::none;
}

bool PosixDos::same_file(std::string_view first, std::string_view second) {
    HostName a = host_name(first);
    HostName b = host_name(second);
    if (a.error != Error::none || b.error != Error::none) return false;
    struct stat one, two;
    if (::stat(a.path.c_str(), &one) == 0 && ::stat(b.path.c_str(), &two) == 0)
        return one.st_dev == two.st_dev && one.st_ino == two.st_ino;
    return a.path == b.path;
}

Answer<Handle> PosixDos::create_program_file(std::string_view name) {
    HostName host = host_name(name);
    if (host.error != Error::none) return {host.error, 0};
    if (host.exists) {
        if (is_directory(host.path) && !is_symlink(host.path)) return {Error::access_denied, 0};
        if (::unlink(host.path.c_str()) != 0 && errno != ENOENT) return {error_from_errno(errno), 0};
    }
    return adopt(::open(host.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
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

// --- Console ------------------------------------------------------------------------

void PosixDos::write_char(uint8_t character) {
    if (video_.takes_console()) return video_.console_char(character);  // the 40-column screen
    if (console_is_file_) {
        constexpr uint8_t bell = 7;
        if (character == bell) return;
        if (carriage_return_waiting_ && character != '\n') console_.push_back('\r');
        carriage_return_waiting_ = character == '\r';
        if (carriage_return_waiting_) return;
    }
    append_cp437_as_utf8(console_, character);
    if (console_.size() >= 4096) flush_console();
}

void PosixDos::flush_console() {
    std::size_t done = 0;
    while (done < console_.size()) {
        ssize_t n = ::write(STDOUT_FILENO, console_.data() + done, console_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // output gone (closed pipe): nothing more to do
        done += static_cast<std::size_t>(n);
    }
    console_.clear();
}

// --- Keyboard -----------------------------------------------------------------------

namespace {

// The terminal state before raw mode, put back when raw mode ends.
termios saved_terminal;
bool terminal_saved = false;

}  // namespace

void PosixDos::enter_raw_mode() {
    if (!keyboard_is_terminal_ || raw_mode_) return;
    termios current;
    if (::tcgetattr(STDIN_FILENO, &current) != 0) return;
    if (!terminal_saved) {
        saved_terminal = current;
        terminal_saved = true;
    }
    cleanup::set_saved_terminal(&saved_terminal);
    termios raw = current;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) raw_mode_ = true;
}

void PosixDos::leave_raw_mode() {
    if (!raw_mode_) return;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
    cleanup::set_saved_terminal(nullptr);
    raw_mode_ = false;
}

void PosixDos::fetch_keys(int timeout_ms) {
    if (input_ended_) return;
    enter_raw_mode();
    pollfd waiting{STDIN_FILENO, POLLIN, 0};
    int ready;
    while ((ready = ::poll(&waiting, 1, timeout_ms)) < 0 && errno == EINTR) {
    }
    if (ready <= 0) return;

    uint8_t bytes[64];
    ssize_t n;
    while ((n = ::read(STDIN_FILENO, bytes, sizeof bytes)) < 0 && errno == EINTR) {
    }
    if (n <= 0) {
        input_ended_ = true;
        return;
    }
    std::string chunk(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
    // A terminal sends a cursor key as ESC [ ... final; a lone ESC is the key.
    if (keyboard_is_terminal_ && chunk.back() == 0x1B) {
        pollfd more{STDIN_FILENO, POLLIN, 0};
        if (::poll(&more, 1, 30) > 0) {
            ssize_t extra = ::read(STDIN_FILENO, bytes, sizeof bytes);
            if (extra > 0) chunk.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(extra));
        }
    }
    for (KeyWord key : keys_of_input(chunk, keyboard_is_terminal_)) keys_.push_back(key);
}

bool PosixDos::key_waiting() {
    if (auto window = video_.key_waiting()) return *window;  // the preview window has the keyboard
    flush_console();  // a prompt must show while its loop polls
    if (keys_.empty()) fetch_keys(0);
    // At the end of input no key will ever come; a wait for a key ends.
    return !keys_.empty() || input_ended_;
}

std::optional<KeyWord> PosixDos::read_key() {
    if (video_.draw_then_has_keyboard()) return video_.read_key();  // the preview window
    flush_console();
    while (keys_.empty() && !input_ended_) fetch_keys(-1);
    if (keys_.empty()) return std::nullopt;
    KeyWord key = keys_.front();
    keys_.pop_front();
    return key;
}

// --- Clock and memory -------------------------------------------------------------

uint32_t PosixDos::tick_count() {
    timespec now;
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local;
    ::localtime_r(&now.tv_sec, &local);
    uint64_t micro = (uint64_t(local.tm_hour) * 3600 + uint64_t(local.tm_min) * 60 + uint64_t(local.tm_sec)) * 1000000 +
                     uint64_t(now.tv_nsec / 1000);
    // The BIOS clock: 1,193,180 / 65,536 ticks per second.
    return static_cast<uint32_t>(micro * 1193180 / (uint64_t{65536} * 1000000));
}

uint8_t* PosixDos::allocate(uint16_t paragraphs) {
    blocks_.push_back(std::make_unique<uint8_t[]>(std::size_t{paragraphs} * 16));
    return blocks_.back().get();
}

void PosixDos::release(uint8_t* block) {
    std::erase_if(blocks_, [block](const auto& b) { return b.get() == block; });
}

}  // namespace dos
