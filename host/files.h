// Plain host file work every program repeats: writing a whole buffer, the
// mode a new file gets, and opening an input that must be a regular file.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/fd.h"

namespace host {

// Writes every byte, carrying on after an interrupted or short write.
// False (errno set) when the file takes no more.
bool write_all(int fd, const uint8_t* bytes, std::size_t count);
inline bool write_all(int fd, std::string_view text) {
    return write_all(fd, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// 0666 less the process's umask: the mode any newly created file gets.
mode_t new_file_mode();

// Whether an input may be reached through a symbolic link: a file the
// program itself made is not (`refuse`); a source as the user named it is.
enum class Links : uint8_t { refuse, follow };

enum class Access : uint8_t { read, write, read_write };

// Opens an existing regular file without blocking, so that a FIFO or a
// device cannot hold the program up; its facts go to `facts` when given.
// An empty handle when it cannot be opened or is no regular file (errno
// says why: EISDIR for a folder, EINVAL for another kind of file).
UniqueFd open_regular(const std::string& path, Access access, Links links, struct stat* facts = nullptr);
// The same for reading.
UniqueFd open_regular_input(const std::string& path, Links links = Links::refuse);

// A stdio stream that closes itself when its owner ends.
struct CloseStream {
    void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using UniqueFile = std::unique_ptr<std::FILE, CloseStream>;

// A source as the user named it (through a link), as a stdio stream for a
// library that reads one: a regular file only, its facts in `facts`.
// Empty when it cannot be opened (errno says why).
UniqueFile open_source_stream(const std::string& path, struct stat& facts);

// Creates `path` for reading and writing with `mode` (less the umask),
// never through a symbolic link: a file of the program's own. An existing
// file is emptied (`truncate`) or refused with EEXIST (`refuse`).
enum class IfExists : uint8_t { truncate, refuse };
UniqueFd create_file(const std::string& path, mode_t mode, IfExists if_exists);

// What stands where an output is to go. Only an absent target or a regular
// file that is none of the program's inputs may be replaced: never a
// symbolic link, a folder, a device or another special file, nor an input.
enum class OutputTarget : uint8_t { absent, regular_file, link, not_regular, input };
// `is_input` tells whether the file of a device and inode is one the
// program reads.
using IsInput = std::function<bool(dev_t device, ino_t inode)>;
OutputTarget output_target(const std::string& path, const IsInput& is_input);
inline bool may_replace(OutputTarget target) {
    return target == OutputTarget::absent || target == OutputTarget::regular_file;
}

// Renames `from` over `to`, but never over a symbolic link at `to`
// (false with errno ELOOP then). False (errno set) when the rename fails.
bool move_unless_link(const std::string& from, const std::string& to);

// The controlling terminal for reading and writing, whatever the standard
// streams are; an empty handle when there is none.
UniqueFd open_terminal();

// Removes a folder of plain files: each entry, then the folder. Never
// through a symbolic link. Async-signal-safe, for a signal handler's
// clean-up of a scratch folder. Not in the web page's build.
void remove_folder_now(const char* folder);

}  // namespace host
