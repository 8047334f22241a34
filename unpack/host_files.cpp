// Reading the input and writing outputs on a POSIX host.
#include "unpack/host_files.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "unpack/interrupts.h"

namespace unpack_tool {
namespace {

constexpr std::size_t read_chunk = 1 << 16;

std::string system_error(int code) { return std::strerror(code); }

std::string folder_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool write_all(int fd, std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
        ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes = bytes.subspan(static_cast<std::size_t>(written));
    }
    return true;
}

mode_t creation_mode() {
    mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::string read_input(const std::string& path, std::size_t limit, InputFile& input) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return system_error(errno);
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        int code = errno;
        ::close(fd);
        return system_error(code);
    }
    if (!S_ISREG(info.st_mode)) {
        ::close(fd);
        return S_ISDIR(info.st_mode) ? "is a folder, not a file" : "is not a regular file";
    }
    input.device = info.st_dev;
    input.inode = info.st_ino;
    input.bytes.clear();
    while (input.bytes.size() <= limit) {
        std::size_t at = input.bytes.size();
        input.bytes.resize(at + read_chunk);
        ssize_t got = ::read(fd, input.bytes.data() + at, read_chunk);
        if (got < 0 && errno == EINTR) {
            input.bytes.resize(at);
            continue;
        }
        if (got < 0) {
            int code = errno;
            ::close(fd);
            return system_error(code);
        }
        input.bytes.resize(at + static_cast<std::size_t>(got));
        if (got == 0) break;
    }
    ::close(fd);
    return {};
}

std::string refuse_target(const std::string& target, const InputFile& input, bool replace) {
    struct stat info;
    if (::lstat(target.c_str(), &info) != 0) return {};  // a new file
    if (S_ISLNK(info.st_mode)) return "is a symbolic link: not replaced";
    if (!S_ISREG(info.st_mode)) return "exists and is not a regular file: not replaced";
    if (info.st_dev == input.device && info.st_ino == input.inode) return "is the input file: not replaced";
    if (!replace) return "exists: not replaced (-f replaces it)";
    return {};
}

std::string stage_output(const std::string& target, std::span<const uint8_t> bytes, StagedOutput& staged) {
    std::string pattern = folder_of(target) + "/." + name_of(target) + ".XXXXXX";
    int fd = ::mkostemp(pattern.data(), O_CLOEXEC);  // a new file: O_CREAT | O_EXCL, never a link
    if (fd < 0) return system_error(errno);
    remove_on_interrupt(pattern);
    staged = StagedOutput{target, pattern};
    bool written = write_all(fd, bytes) && ::fchmod(fd, creation_mode()) == 0 && ::fsync(fd) == 0;
    int code = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        code = errno;
    }
    if (!written) {
        discard_output(staged);
        return system_error(code);
    }
    return {};
}

std::string commit_output(StagedOutput& staged, const InputFile& input, bool replace) {
    std::string refusal = refuse_target(staged.target, input, replace);
    if (refusal.empty() && ::rename(staged.temporary.c_str(), staged.target.c_str()) != 0)
        refusal = system_error(errno);
    if (!refusal.empty()) {
        discard_output(staged);
        return refusal;
    }
    forget_removal(staged.temporary);
    staged.temporary.clear();
    return {};
}

void discard_output(StagedOutput& staged) {
    if (staged.temporary.empty()) return;
    ::unlink(staged.temporary.c_str());
    forget_removal(staged.temporary);
    staged.temporary.clear();
}

}  // namespace unpack_tool
