// Plain host file work every program repeats: writing a whole buffer, the
// mode a new file gets, and opening an input that must be a regular file.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/fd.h"

namespace host {

// Writes every byte, carrying on after an interrupted or short write.
// False (errno set) when the file takes no more.
bool write_all(int fd, const uint8_t* bytes, std::size_t count);

// 0666 less the process's umask: the mode any newly created file gets.
mode_t new_file_mode();

// Whether an input may be reached through a symbolic link: a file the
// program itself made is not (`refuse`); a source as the user named it is.
enum class Links : uint8_t { refuse, follow };

// Opens `path` for reading without blocking, so that a FIFO or a device
// cannot hold the program up. An empty handle when it cannot be opened or
// is no regular file (errno says why: EISDIR for a folder, EINVAL for
// another kind of file).
UniqueFd open_regular_input(const std::string& path, Links links = Links::refuse);

}  // namespace host
