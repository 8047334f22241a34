/*
 * Thin wrappers over POSIX file calls for the host programs, each reporting failure the POSIX way:
 * an empty handle, or false with errno set. open_regular opens every input, since
 * open_regular_input and open_source_stream both go through it, and the latter hands the
 * descriptor to a stdio stream. output_target and move_unless_link look at the path with lstat, so
 * a symbolic link is judged as itself, not as what it points to.
 */
#include "host/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace host {

bool write_all(int fd, const uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        const ssize_t put = ::write(fd, bytes, count);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return false;
        // A zero-byte write for a nonzero count makes no progress, so it is reported as a full
        // device rather than retried for ever.
        if (put == 0) {
            errno = ENOSPC;
            return false;
        }
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

OutputTarget output_target(const std::string& path, const IsInput& is_input) {
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) != 0) return OutputTarget::absent;
    if (S_ISLNK(facts.st_mode)) return OutputTarget::link;
    if (!S_ISREG(facts.st_mode)) return OutputTarget::not_regular;
    if (is_input(facts.st_dev, facts.st_ino)) return OutputTarget::input;
    return OutputTarget::regular_file;
}

mode_t new_file_mode() {
    // umask can only be read by setting it, so it is set to 0 and put straight back; a mask of 022
    // gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

UniqueFd open_regular(const std::string& path, Access access, Links links, struct stat* facts) {
    const int mode = access == Access::read ? O_RDONLY : access == Access::write ? O_WRONLY : O_RDWR;
    const int follow = links == Links::refuse ? O_NOFOLLOW : 0;
    // O_NONBLOCK keeps open itself from waiting on a FIFO with no writer; it is cleared below once
    // the file proves regular.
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

UniqueFile open_source_stream(const std::string& path, struct stat& facts) {
    UniqueFd input = open_regular(path, Access::read, Links::follow, &facts);
    if (!input) return nullptr;
    UniqueFile stream(::fdopen(input.get(), "rb"));
    // The stream now owns the descriptor; it is released only on success, so a failed fdopen still
    // closes it through input.
    if (stream) input.release();
    return stream;
}

UniqueFd open_terminal() { return UniqueFd(::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC)); }

}  // namespace host
