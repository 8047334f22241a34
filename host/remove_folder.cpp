// A scratch folder removed from a signal handler (see files.h): the raw
// directory-entry call of a Linux host, since opendir and readdir may
// allocate.
#include <fcntl.h>
#include <unistd.h>

#include "host/files.h"
#include "host/folder_entries_now.h"

namespace host {

void remove_folder_now(const char* folder) {
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        for_each_entry_now(fd, [fd](const char* name) { ::unlinkat(fd, name, 0); });
        ::close(fd);
    }
    ::rmdir(folder);
}

}  // namespace host
