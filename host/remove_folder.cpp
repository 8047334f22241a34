// A scratch folder removed from a signal handler (see files.h): the raw
// directory-entry call of a Linux host, since opendir and readdir may
// allocate.
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "host/files.h"

namespace host {

void remove_folder_now(const char* folder) {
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
