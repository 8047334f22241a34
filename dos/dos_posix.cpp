// POSIX implementation of the DOS layer (see dos_posix.h).
#include "dos/dos_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "dos/command_shell.h"
#include "dos/command_shell_posix.h"
#include "dos/cp437.h"

// Passed unchanged to posix_spawn, so children inherit this process's environment.
extern char** environ;

namespace dos {

// --- Command tail -------------------------------------------------------------

bool names_host_path(const std::string& word) {
    // A word counts as a host path only if it is absolute and either exists or sits in an existing
    // folder. "/tmp/new.txt" qualifies when /tmp exists; a lone "/X" that does not exist does not,
    // because its folder part is the root.
    if (word.empty() || word[0] != '/') return false;
    struct stat info;
    if (::stat(word.c_str(), &info) == 0) return true;
    std::size_t last = word.rfind('/');
    if (last == 0) return false;  // the folder part is "/" itself
    std::string folder = word.substr(0, last);
    return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Turns a host word into DOS form: words starting with "-", and absolute words that name nothing
// on the host (such as "/Q"), are kept as they are. Every other word has its slashes turned to
// backslashes, so "dir/a.txt" becomes "dir\a.txt".
std::string carried_word(const std::string& word) {
    if (word.empty() || word[0] == '-') return word;
    if (word[0] == '/' && !names_host_path(word)) return word;
    std::string carried = word;
    std::replace(carried.begin(), carried.end(), '/', '\\');
    return carried;
}

std::optional<std::string> command_tail_from_words(std::span<const std::string> words) {
    std::string text;
    for (const std::string& word : words) {
        if (!text.empty()) text.push_back(' ');
        text += carried_word(word);
        // The check runs after each word is added, so nullopt comes as soon as the joined text
        // passes the tail limit.
        if (text.size() > max_command_tail_length) return std::nullopt;
    }
    return text;
}

std::vector<std::string> split_command_tail(const CommandTail& tail) {
    // The length byte is clamped to the buffer, and the text is cut at the first NUL or carriage
    // return, whichever comes first.
    std::size_t end = std::min<std::size_t>(tail.length, CommandTail::capacity);
    std::string_view text(reinterpret_cast<const char*>(tail.text.data()), end);
    if (std::size_t stop = text.find_first_of(std::string_view("\0\r", 2)); stop != text.npos)
        text = text.substr(0, stop);

    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i >= text.size()) break;
        std::string word;
        bool quoted = false;
        // Splits on blanks outside double quotes. Quote marks toggle quoting and are dropped, so
        // "a b" gives one word `a b`, and "" gives an empty word.
        while (i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t'))) {
            if (text[i] == '\\') {
                std::size_t run = 0;
                while (i < text.size() && text[i] == '\\') ++run, ++i;
                if (i < text.size() && text[i] == '"') {
                    // A run of backslashes before a quote is halved, and an odd run also yields a
                    // literal quote. Three backslashes and a quote give one backslash and a `"`;
                    // two give one backslash, and the quote then toggles quoting.
                    word.append(run / 2, '\\');
                    if (run % 2) {
                        word.push_back('"');
                        ++i;
                    }
                } else {
                    // Backslashes that are not followed by a quote are kept exactly as written.
                    word.append(run, '\\');
                }
            } else if (text[i] == '"') {
                quoted = !quoted;
                ++i;
            } else {
                word.push_back(text[i++]);
            }
        }
        words.push_back(std::move(word));
    }
    return words;
}

// --- Name resolution ------------------------------------------------------------

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only ASCII letters fold, so bytes above 0x7F must match exactly.
        auto fold = [](char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c & ~0x20) : c; };
        if (fold(a[i]) != fold(b[i])) return false;
    }
    return true;
}

bool exists_exactly(const std::string& path) {
    struct stat info;
    // lstat is used, so a symlink counts as present even when its target is missing.
    return ::lstat(path.c_str(), &info) == 0;
}

bool is_directory(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The entry of `folder` that matches `component` ignoring case; the first
// in byte order when several do, so the choice does not depend on the disk.
std::optional<std::string> find_ignoring_case(const std::string& folder, std::string_view component) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        if (same_ignoring_case(name, component) && (!found || name < *found)) found = std::string(name);
    }
    ::closedir(dir);
    return found;
}

// True for names like "C:x" or "a:" (an ASCII letter and then a colon).
bool has_drive_prefix(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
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
    // Any errno not listed here is reported as access denied.
    default: return Error::access_denied;
    }
}

}  // namespace

// Maps a DOS name to a host path one component at a time, trying the exact spelling first and then
// a case-insensitive match. "SUB\File.TXT" with host entries "sub" and "file.txt" gives
// "sub/file.txt". Both slash kinds separate components, and empty components are dropped, so
// "a//b" is the same as "a\b". A missing last component still yields a path, spelled as given,
// with exists false, so callers can create it. A missing or non-folder middle component gives
// path_not_found, and drive prefixes are always refused.
HostName resolve_dos_name(std::string_view name) {
    if (name.empty()) return {Error::file_not_found, {}, false};
    if (has_drive_prefix(name)) return {Error::path_not_found, {}, false};

    std::vector<std::string_view> components;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= name.size(); ++i) {
        if (i == name.size() || name[i] == '\\' || name[i] == '/') {
            if (i > start) components.push_back(name.substr(start, i - start));
            start = i + 1;
        }
    }
    std::string path = (name[0] == '\\' || name[0] == '/') ? "/" : "";
    if (components.empty()) return {Error::none, path, true};  // the root

    for (std::size_t i = 0; i < components.size(); ++i) {
        bool last = i + 1 == components.size();
        std::string_view component = components[i];
        std::string folder = path;
        std::string candidate = path + std::string(component);
        // "." and ".." are accepted without checking the disk.
        bool found = component == "." || component == ".." || exists_exactly(candidate);
        if (!found) {
            std::string search_folder = folder.empty() ? "." : folder;
            if (auto match = find_ignoring_case(search_folder, component)) {
                candidate = folder + *match;
                found = true;
            }
        }
        if (last) return {Error::none, candidate, found};
        if (!found || !is_directory(candidate)) return {Error::path_not_found, {}, false};
        path = candidate + "/";
    }
    return {Error::path_not_found, {}, false};  // not reached
}

// --- Files ------------------------------------------------------------------------

PosixDos::PosixDos(std::string_view command_tail_text) {
    // Whether stdin is a terminal decides later whether raw mode and escape-sequence parsing apply
    // at all.
    tail_.assign(command_tail_text);
    keyboard_is_terminal_ = ::isatty(STDIN_FILENO) == 1;
}

PosixDos::~PosixDos() {
    // Buffered console output is written out before the terminal is restored, and every handle
    // still open is closed.
    flush_console();
    leave_raw_mode();
    for (Handle handle : handles_) ::close(handle);
}

std::optional<std::string> PosixDos::environment(std::string_view name) {
    // COMSPEC is always our command shell stand-in, never the host's.
    if (name == "COMSPEC") return std::string(command_shell::program_name);
    const char* value = std::getenv(std::string(name).c_str());
    if (!value) return std::nullopt;
    return std::string(value);
}

std::string PosixDos::own_program_name() {
    char buffer[4096];
    // readlink writes no terminating NUL, so exactly n bytes are taken. On failure the name is
    // empty.
    ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

Result<Handle> PosixDos::adopt(int fd) {
    if (fd < 0) return {error_from_errno(errno), 0};
    // A descriptor above 0xFFFF does not fit the handle range, so it is closed here rather than
    // leaked.
    if (fd > 0xFFFF) {
        ::close(fd);
        return {Error::too_many_open_files, 0};
    }
    auto handle = static_cast<Handle>(fd);
    // Only handles in this set count as open for close, read, write and seek.
    handles_.insert(handle);
    return {Error::none, handle};
}

Result<Handle> PosixDos::create(std::string_view name) {
    HostName host = resolve_dos_name(name);
    if (host.error != Error::none) return {host.error, 0};
    if (host.exists && is_directory(host.path)) return {Error::access_denied, 0};
    // Create truncates a file that already exists; a directory under that name is refused instead.
    return adopt(::open(host.path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

Result<Handle> PosixDos::open(std::string_view name, OpenMode mode) {
    HostName host = resolve_dos_name(name);
    if (host.error != Error::none) return {host.error, 0};
    if (!host.exists) return {Error::file_not_found, 0};
    if (is_directory(host.path)) return {Error::access_denied, 0};
    int flags = mode == OpenMode::read ? O_RDONLY : mode == OpenMode::write ? O_WRONLY : O_RDWR;
    return adopt(::open(host.path.c_str(), flags | O_CLOEXEC));
}

Error PosixDos::close(Handle handle) {
    if (!open_handle(handle)) return Error::invalid_handle;
    handles_.erase(handle);
    ::close(handle);
    return Error::none;
}

Result<uint16_t> PosixDos::read(Handle handle, uint8_t* buffer, uint16_t count) {
    if (!open_handle(handle)) return {Error::invalid_handle, 0};
    std::size_t done = 0;
    // Keeps reading until `count` bytes arrive or end of file, so a short count means end of file,
    // never a partial read from a pipe. Interrupted reads are retried.
    while (done < count) {
        ssize_t n = ::read(handle, buffer + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return {error_from_errno(errno), 0};
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return {Error::none, static_cast<uint16_t>(done)};
}

Result<uint16_t> PosixDos::write(Handle handle, const uint8_t* data, uint16_t count) {
    if (!open_handle(handle)) return {Error::invalid_handle, 0};
    if (count == 0) {
        // DOS truncates the file at the current position on a 0-byte write.
        off_t here = ::lseek(handle, 0, SEEK_CUR);
        if (here < 0 || ::ftruncate(handle, here) != 0) return {error_from_errno(errno), 0};
        return {Error::none, 0};
    }
    std::size_t done = 0;
    while (done < count) {
        ssize_t n = ::write(handle, data + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // A full disk is a short write on DOS, not an error.
            if (errno == ENOSPC || errno == EFBIG) break;
            return {error_from_errno(errno), 0};
        }
        done += static_cast<std::size_t>(n);
    }
    return {Error::none, static_cast<uint16_t>(done)};
}

Error PosixDos::remove(std::string_view name) {
    HostName host = resolve_dos_name(name);
    if (host.error != Error::none) return host.error;
    if (!host.exists) return Error::file_not_found;
    if (is_directory(host.path)) return Error::access_denied;
    return ::unlink(host.path.c_str()) == 0 ? Error::none : error_from_errno(errno);
}

Result<uint32_t> PosixDos::seek(Handle handle, int32_t offset, SeekFrom from) {
    if (!open_handle(handle)) return {Error::invalid_handle, 0};
    int whence = from == SeekFrom::start ? SEEK_SET : from == SeekFrom::current ? SEEK_CUR : SEEK_END;
    off_t position = ::lseek(handle, offset, whence);
    if (position < 0) return {error_from_errno(errno), 0};
    // The host offset is cut to 32 bits for the DOS answer.
    return {Error::none, static_cast<uint32_t>(position)};
}

Error PosixDos::find_first(std::string_view name, uint8_t attributes) {
    HostName host = resolve_dos_name(name);
    // Both a missing name and a name that resolves but does not exist read as "no more files",
    // which is the answer DOS searches give for no match.
    if (host.error == Error::file_not_found) return Error::no_more_files;
    if (host.error != Error::none) return host.error;
    if (!host.exists) return Error::no_more_files;
    struct stat info;
    if (::stat(host.path.c_str(), &info) != 0) return Error::no_more_files;
    // A directory is found only when the caller's attributes ask for directories.
    if (S_ISDIR(info.st_mode) && !(attributes & attribute_directory)) return Error::no_more_files;
    return Error::none;
}

Result<Handle> PosixDos::create_program_file(std::string_view name) {
    HostName host = resolve_dos_name(name);
    if (host.error != Error::none) return {host.error, 0};
    if (host.exists) {
        if (is_directory(host.path)) return {Error::access_denied, 0};
        // An existing file is unlinked first, so that the exclusive, no-follow open below makes a
        // new file with mode 0700 rather than writing through an old file or link. ENOENT is
        // tolerated because the file may vanish in between.
        if (::unlink(host.path.c_str()) != 0 && errno != ENOENT) return {error_from_errno(errno), 0};
    }
    return adopt(::open(host.path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
}

Result<uint8_t> PosixDos::execute(std::string_view program, const CommandTail& tail) {
    // The command shell stand-in runs its FOR line itself (command_shell.h).
    if (command_shell::is_command_shell(program)) {
        flush_console();
        return command_shell::run_on_host(tail, own_program_name(), [](std::string_view name) {
            HostName host = resolve_dos_name(name);
            return host.error == Error::none && host.exists ? std::optional<std::string>(host.path) : std::nullopt;
        });
    }
    HostName host = resolve_dos_name(program);
    if (host.error != Error::none) return {host.error, 0};
    if (!host.exists) return {Error::file_not_found, 0};
    // A bare name runs from the current directory, never through a search.
    std::string path = host.path.find('/') == std::string::npos ? "./" + host.path : host.path;

    std::vector<std::string> words = split_command_tail(tail);
    // Children are host programs: a word that names an existing file or
    // folder as DOS finds it reaches them as its host path.
    for (std::string& word : words) {
        HostName named = resolve_dos_name(word);
        // Words that name nothing keep their DOS spelling, backslashes included.
        if (named.error == Error::none && named.exists) word = named.path;
    }
    std::vector<char*> argv;
    argv.push_back(path.data());
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    flush_console();
    // The console is flushed and the terminal restored before the child starts, so the child's
    // output follows ours and it sees a normal terminal.
    leave_raw_mode();
    pid_t child = 0;
    int failure = ::posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ);
    // Errors from posix_spawn come back as its return value, not in errno.
    if (failure != 0) return {failure == ENOENT ? Error::file_not_found : error_from_errno(failure), 0};
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return {error_from_errno(errno), 0};
    }
    if (WIFEXITED(status)) return {Error::none, static_cast<uint8_t>(WEXITSTATUS(status) & 0xFF)};
    // A child ended by a signal reports 128 + the signal, as shells do.
    return {Error::none, static_cast<uint8_t>((128 + WTERMSIG(status)) & 0xFF)};
}

// --- Console ------------------------------------------------------------------------

void PosixDos::write_char(uint8_t character) {
    // Each CP437 byte is stored as its UTF-8 form, and output is only written once 4096 bytes have
    // built up or a flush is forced.
    append_cp437_as_utf8(console_, character);
    if (console_.size() >= 4096) flush_console();
}

void PosixDos::flush_console() {
    std::size_t done = 0;
    while (done < console_.size()) {
        ssize_t n = ::write(STDOUT_FILENO, console_.data() + done, console_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // Any bytes not written are dropped by the clear below, so a closed output cannot stall
        // later writes.
        if (n <= 0) break;  // output gone (closed pipe): nothing more to do
        done += static_cast<std::size_t>(n);
    }
    console_.clear();
}

// --- Keyboard -----------------------------------------------------------------------

KeyWord key_word_of(uint8_t character) {
    // Builds a BIOS key word: the scan code in the high byte and the character in the low byte.
    // Scan codes come from the US keyboard rows below, where each row's first key has `first_scan`
    // and later keys count up from it.
    struct Row {
        const char* plain;
        const char* shifted;
        uint8_t first_scan;
    };
    static constexpr Row rows[] = {
        {"1234567890-=", "!@#$%^&*()_+", 0x02},
        {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
        {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
        {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
    };
    uint8_t scan = 0;
    switch (character) {
    case '\r':
    case '\n': return 0x1C0D;  // Enter
    case 0x1B: return 0x011B;  // Escape
    case 0x08:
    case 0x7F: return 0x0E08;  // Backspace
    case '\t': return 0x0F09;
    case ' ': return 0x3920;
    default: break;
    }
    uint8_t lookup = character;
    // Control letters take the scan code of their letter but keep the control byte. Ctrl+C (3)
    // looks up 'c', the fourth key of the row starting at 0x2B, giving 0x2E03. Characters not in
    // the table get scan code 0.
    if (character >= 1 && character <= 26) lookup = static_cast<uint8_t>('a' + character - 1);  // Ctrl+letter
    for (const Row& row : rows) {
        for (std::size_t i = 0; row.plain[i]; ++i) {
            if (row.plain[i] == lookup || row.shifted[i] == lookup) scan = static_cast<uint8_t>(row.first_scan + i);
        }
    }
    return static_cast<KeyWord>(scan << 8 | character);
}

namespace {

// The saved terminal state, restored at exit and when a signal ends us.
termios saved_terminal;
// sig_atomic_t because the signal handler below reads this flag.
volatile std::sig_atomic_t terminal_saved = 0;

void restore_terminal() {
    if (terminal_saved) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved_terminal);
}

extern "C" void restore_terminal_and_die(int signal_number) {
    restore_terminal();
    // Going back to the default action and raising again ends the process with the same signal, so
    // the parent still sees how it died.
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

// Scan codes of the cursor block, from the terminal's escape sequences.
KeyWord key_of_escape_sequence(char final_byte, int parameter) {
    // Final bytes A to D and H, F come from ESC [ or ESC O sequences. With '~' the number picks
    // the key, as in ESC [ 5 ~ for page up. Anything else gives 0, which the caller drops.
    switch (final_byte) {
    case 'A': return 0x4800;  // up
    case 'B': return 0x5000;  // down
    case 'C': return 0x4D00;  // right
    case 'D': return 0x4B00;  // left
    case 'H': return 0x4700;  // home
    case 'F': return 0x4F00;  // end
    case '~':
        switch (parameter) {
        case 1:
        case 7: return 0x4700;
        case 2: return 0x5200;  // insert
        case 3: return 0x5300;  // delete
        case 4:
        case 8: return 0x4F00;
        case 5: return 0x4900;  // page up
        case 6: return 0x5100;  // page down
        default: return 0;
        }
    default: return 0;
    }
}

}  // namespace

std::vector<KeyWord> keys_of_input(std::string_view bytes, bool from_terminal) {
    std::vector<KeyWord> keys;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        auto c = static_cast<uint8_t>(bytes[i]);
        // Escape sequences are parsed only for terminal input; from a pipe, every byte is a key of
        // its own.
        if (from_terminal && c == 0x1B && i + 1 < bytes.size() && (bytes[i + 1] == '[' || bytes[i + 1] == 'O')) {
            std::size_t j = i + 2;
            int parameter = 0;
            while (j < bytes.size() && ((bytes[j] >= '0' && bytes[j] <= '9') || bytes[j] == ';')) {
                // Semicolons are skipped without resetting, so "1;5" accumulates to 15. The cap at
                // 1000 keeps a long run of digits from overflowing the int.
                if (bytes[j] != ';') parameter = std::min(parameter * 10 + (bytes[j] - '0'), 1000);
                ++j;
            }
            // An unfinished sequence at the end of the chunk falls through, so the ESC and the
            // bytes after it become separate keys. A complete but unknown sequence is consumed and
            // yields no key.
            if (j < bytes.size()) {
                if (KeyWord key = key_of_escape_sequence(bytes[j], parameter)) keys.push_back(key);
                i = j;
                continue;
            }
        }
        keys.push_back(key_word_of(c));
    }
    return keys;
}

void PosixDos::enter_raw_mode() {
    if (!keyboard_is_terminal_ || raw_mode_) return;
    termios current;
    if (::tcgetattr(STDIN_FILENO, &current) != 0) return;
    // The first terminal state seen is saved only once, and the exit and signal handlers are
    // installed only once, so they always restore the settings from before the first switch.
    if (!terminal_saved) {
        saved_terminal = current;
        terminal_saved = 1;
        std::atexit(restore_terminal);
        std::signal(SIGINT, restore_terminal_and_die);
        std::signal(SIGTERM, restore_terminal_and_die);
    }
    termios raw = current;
    // Line editing and echo go off so that each key arrives as it is pressed. With ICRNL cleared,
    // Enter arrives as '\r', and with IXON cleared, Ctrl+S and Ctrl+Q come through as keys.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
    // A read blocks until at least one byte is available, with no inter-byte timer.
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0) raw_mode_ = true;
}

void PosixDos::leave_raw_mode() {
    if (!raw_mode_) return;
    restore_terminal();
    raw_mode_ = false;
}

void PosixDos::fetch_keys(int timeout_ms) {
    // Once end of input is reached, stdin is never polled again.
    if (input_ended_) return;
    enter_raw_mode();
    pollfd waiting{STDIN_FILENO, POLLIN, 0};
    int ready;
    // A timeout of 0 only checks for input; -1 waits without a limit. Interrupted polls are
    // retried.
    while ((ready = ::poll(&waiting, 1, timeout_ms)) < 0 && errno == EINTR) {
    }
    if (ready <= 0) return;

    uint8_t bytes[64];
    ssize_t n;
    while ((n = ::read(STDIN_FILENO, bytes, sizeof bytes)) < 0 && errno == EINTR) {
    }
    // A read of zero bytes, or a failing read, marks the input as ended for good.
    if (n <= 0) {
        input_ended_ = true;
        return;
    }
    std::string chunk(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n));
    // A terminal sends a cursor key as ESC [ ... final; a lone ESC is the key.
    if (keyboard_is_terminal_ && chunk.back() == 0x1B) {
        pollfd more{STDIN_FILENO, POLLIN, 0};
        // Waits 30 ms for the rest of a sequence that was split across reads. If nothing follows,
        // the ESC stays as the Escape key.
        if (::poll(&more, 1, 30) > 0) {
            ssize_t extra = ::read(STDIN_FILENO, bytes, sizeof bytes);
            if (extra > 0) chunk.append(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(extra));
        }
    }
    for (KeyWord key : keys_of_input(chunk, keyboard_is_terminal_)) keys_.push_back(key);
}

bool PosixDos::key_waiting() {
    // Without this flush, a prompt printed before a polling loop would stay in the buffer.
    flush_console();  // a prompt must show while its loop polls
    if (keys_.empty()) fetch_keys(0);
    // At the end of input no key will ever come; a wait for a key ends.
    return !keys_.empty() || input_ended_;
}

std::optional<KeyWord> PosixDos::read_key() {
    flush_console();
    while (keys_.empty() && !input_ended_) fetch_keys(-1);
    // Only reached at end of input, where there is no key to give.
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
    // Local time of day in microseconds, so the count resets at local midnight just as the BIOS
    // count does.
    uint64_t micro = (uint64_t(local.tm_hour) * 3600 + uint64_t(local.tm_min) * 60 + uint64_t(local.tm_sec)) * 1000000 +
                     uint64_t(now.tv_nsec / 1000);
    // The BIOS clock: 1,193,180 / 65,536 ticks per second.
    return static_cast<uint32_t>(micro * 1193180 / (uint64_t{65536} * 1000000));
}

uint8_t* PosixDos::allocate(uint16_t paragraphs) {
    // The block is zeroed and stays owned by `blocks_` until it is released or this object is
    // destroyed.
    blocks_.push_back(std::make_unique<uint8_t[]>(std::size_t{paragraphs} * 16));
    return blocks_.back().get();
}

void PosixDos::release(uint8_t* block) {
    std::erase_if(blocks_, [block](const auto& b) { return b.get() == block; });
}

}  // namespace dos
