#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {

bool write_all(int fd, const uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t put = ::write(fd, bytes, count);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return false;
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

UniqueFd open_regular(const std::string& path, Access access, Links links, struct stat* facts) {
    const int mode = access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
    const int follow = links == Links::refuse ? O_NOFOLLOW : 0;
    UniqueFd fd(::open(path.c_str(), mode | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | follow));
    if (!fd) return fd;
    struct stat own {};
    struct stat& found = facts ? *facts : own;
    if (::fstat(fd.get(), &found) != 0) return UniqueFd();
    if (!S_ISREG(found.st_mode)) {
        errno = S_ISDIR(found.st_mode) ? EISDIR : EINVAL;
        return UniqueFd();
    }
    // Reads and writes block again: a regular file has no reason not to.
    ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
    return fd;
}

UniqueFd open_regular_input(const std::string& path, Links links) { return open_regular(path, Access::read, links); }

UniqueFd create_file(const std::string& path, mode_t mode, IfExists if_exists) {
    const int existing = if_exists == IfExists::truncate ? O_TRUNC : O_EXCL;
    return UniqueFd(::open(path.c_str(), O_RDWR | O_CREAT | existing | O_NOFOLLOW | O_CLOEXEC, mode));
}

bool move_unless_link(const std::string& from, const std::string& to) {
    struct stat facts {};
    if (::lstat(to.c_str(), &facts) == 0 && S_ISLNK(facts.st_mode)) {
        errno = ELOOP;
        return false;
    }
    return ::rename(from.c_str(), to.c_str()) == 0;
}

UniqueFd open_terminal() { return UniqueFd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)); }

void remove_folder_now(const char* folder) {
    // The raw directory-entry call: opendir and readdir may allocate.
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        alignas(8) char buffer[4096];
        for (;;) {
            const long n = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (long at = 0; at < n;) {
                // struct linux_dirent64: inode 8 bytes, offset 8, record length 2, type 1, name.
                constexpr long length_at = 16;
                constexpr long name_at = 19;
                unsigned short length;
                std::memcpy(&length, buffer + at + length_at, sizeof length);
                const char* name = buffer + at + name_at;
                if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) ::unlinkat(fd, name, 0);
                at += length;
            }
        }
        ::close(fd);
    }
    ::rmdir(folder);
}

}  // namespace host
