// The entries of an open folder read with the raw getdents64 call of a
// Linux host: for code that may run in a signal handler, where opendir and
// readdir (which may allocate) must not. Not in the web page's build.
#pragma once

#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

namespace host {

// Calls `each(name)` for every entry but "." and ".." of the folder open
// as `folder`. Async-signal-safe when `each` is.
template <class Each>
void for_each_entry_now(int folder, Each each) {
    // struct linux_dirent64: inode (8 bytes), offset (8), record length (2), type (1), name.
    constexpr long length_at = 16;
    constexpr long name_at = 19;
    alignas(8) char buffer[4096];
    for (;;) {
        const long got = ::syscall(SYS_getdents64, folder, buffer, sizeof buffer);
        if (got <= 0) return;
        for (long at = 0; at < got;) {
            unsigned short length;
            std::memcpy(&length, buffer + at + length_at, sizeof length);
            const char* name = buffer + at + name_at;
            at += length;
            if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0) each(name);
        }
    }
}

}  // namespace host
