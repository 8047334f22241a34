// The POSIX layer's files (see dos_posix.h): DOS names to host paths, the
// private scratch folder, outputs written aside and put in place when
// complete, sources that are never replaced, and DOS error codes.
#include "dos/files_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "host/files.h"
#include "host/printable.h"
#include "host/safe_output.h"
#include "host/scratch_folder.h"
#include "dos/cleanup_posix.h"
#include "dos/cp437.h"
#include "dos/dos_posix.h"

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

// The current folder's absolute path; empty when the host cannot give one
// (a folder deeper than PATH_MAX).
std::string current_folder() {
    char here[PATH_MAX];
    return ::getcwd(here, sizeof here) ? std::string(here) : std::string();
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

}  // namespace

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

// --- Names ----------------------------------------------------------------------------

const std::string& PosixDos::working_folder() {
    if (!working_folder_known_) {
        working_folder_ = current_folder();
        working_folder_known_ = true;
    }
    return working_folder_;
}

std::string PosixDos::in_working_folder(const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    const std::string& here = working_folder();
    if (here.empty() || here.size() + 1 + path.size() >= PATH_MAX) return path;
    return here + "/" + path;
}

std::string PosixDos::scratch_path(std::string_view name) {
    if (scratch_.empty()) {
        working_folder();  // where kept scratch files go at the end
        const std::string root = temporary_root();
        // What runs killed outright (SIGKILL, out of memory) left there goes first.
        host::remove_abandoned_scratch_folders(root);
        if (scratch_folder_.make(root)) {
            scratch_ = scratch_folder_.path();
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
    if (DIR* dir = ::opendir(scratch_.c_str())) {
        while (const dirent* entry = ::readdir(dir)) {
            std::string name = entry->d_name;
            if (name == "." || name == ".." || name == host::ScratchFolder::lock_file_name) continue;
            bool passing =
                std::any_of(passing_.begin(), passing_.end(), [&](const auto& entry) { return entry.second == name; });
            if (passing) {  // never kept: it would replace a file of the user's
                ::unlink((scratch_ + "/" + name).c_str());
                continue;
            }
            std::string kept = in_working_folder(name);
            host::move_unless_link(scratch_ + "/" + name, kept);
        }
        ::closedir(dir);
    }
    // A folder that cannot go now is the user's: no later run removes it.
    if (!scratch_folder_.remove_when_empty()) {
        std::fprintf(stderr, "moxlar: kept temporary files are in %s\n", host::printable(scratch_).c_str());
    }
    cleanup::set_scratch_folder({});
    scratch_.clear();
}

// --- Files ------------------------------------------------------------------------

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
    if (is_private(name)) return adopt(host::create_file(host.path, 0600, host::IfExists::truncate).release());
    const host::OutputTarget target = host::output_target(host.path, [&](dev_t device, ino_t inode) {
        return sources_.count({device, inode}) > 0;
    });
    if (!host::may_replace(target)) return {Error::access_denied, 0};
    return create_output(host);
}

Answer<Handle> PosixDos::open(std::string_view name, OpenMode mode) {
    HostName host = host_name(name);
    if (host.error != Error::none) return {host.error, 0};
    if (!host.exists) return {Error::file_not_found, 0};
    const host::Access access = mode == OpenMode::read    ? host::Access::read
                                : mode == OpenMode::write ? host::Access::write
                                                          : host::Access::read_write;
    const bool follow = mode == OpenMode::read && !is_private(name);
    struct stat info;
    // Non-blocking, so that a FIFO or a device cannot hold the run up.
    host::UniqueFd opened =
        host::open_regular(host.path, access, follow ? host::Links::follow : host::Links::refuse, &info);
    if (!opened) {
        if (errno == EISDIR) return {Error::access_denied, 0};
        if (errno == EINVAL) return {Error::file_not_found, 0};  // a FIFO, a device
        return {error_from_errno(errno), 0};
    }
    const int fd = opened.release();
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
    // A folder, or a link the user made, is never removed, as never replaced.
    if (is_directory(host.path) || is_symlink(host.path)) return Error::access_denied;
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
    return adopt(host::create_file(host.path, 0700, host::IfExists::refuse).release());
}

}  // namespace dos
