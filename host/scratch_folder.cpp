#include "host/scratch_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

namespace host {

namespace {

constexpr std::string_view name_lead = "moxlar-";
constexpr std::size_t name_tail_length = 6;  // the XXXXXX mkdtemp fills
constexpr char new_lock_name[] = ".moxlar-new";
// Folders a run's programs made inside its scratch folder are removed this
// deep; anything deeper stays.
constexpr int deepest_removed = 16;

bool is_scratch_folder_name(std::string_view name) {
    if (name.size() != name_lead.size() + name_tail_length || !name.starts_with(name_lead)) return false;
    for (char c : name.substr(name_lead.size()))
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

bool is_dot_entry(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// Removes everything in the open folder `folder`, never through a link.
void remove_contents(int folder, int depth) {
    const int listing = ::dup(folder);
    if (listing < 0) return;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        if (is_dot_entry(entry->d_name)) continue;
        struct stat facts {};
        if (::fstatat(folder, entry->d_name, &facts, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISDIR(facts.st_mode)) {
            ::unlinkat(folder, entry->d_name, 0);
            continue;
        }
        if (depth >= deepest_removed) continue;
        const UniqueFd inner(::openat(folder, entry->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!inner) continue;
        remove_contents(inner.get(), depth + 1);
        ::unlinkat(folder, entry->d_name, AT_REMOVEDIR);
    }
    ::closedir(dir);
}

// The folder `name` under `root` when a run of this user left it behind:
// removed, true.
bool remove_if_abandoned(int root, const char* name) {
    const UniqueFd folder(::openat(root, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) return false;
    struct stat facts {};
    if (::fstat(folder.get(), &facts) != 0 || !S_ISDIR(facts.st_mode) || facts.st_uid != ::geteuid()) return false;
    const UniqueFd lock(
        ::openat(folder.get(), ScratchFolder::lock_file_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!lock) return false;
    if (::fstat(lock.get(), &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_uid != ::geteuid()) return false;
    // Held while the folder goes, so that no other run removes it twice.
    if (::flock(lock.get(), LOCK_EX | LOCK_NB) != 0) return false;  // its run is still going
    remove_contents(folder.get(), 0);
    return ::unlinkat(root, name, AT_REMOVEDIR) == 0;
}

}  // namespace

bool ScratchFolder::make(const std::string& root) {
    std::string pattern = root + "/" + std::string(name_lead) + std::string(name_tail_length, 'X');
    if (!::mkdtemp(pattern.data())) return false;  // owner-only
    folder_.reset(::open(pattern.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder_) {
        const int error = errno;
        ::rmdir(pattern.c_str());
        errno = error;
        return false;
    }
    path_ = pattern;
    // Locked under another name first: a folder shows a lock file only
    // once its run holds it.
    UniqueFd lock(::openat(folder_.get(), new_lock_name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (lock && ::flock(lock.get(), LOCK_EX) == 0 &&
        ::renameat(folder_.get(), new_lock_name, folder_.get(), lock_file_name) == 0) {
        lock_ = std::move(lock);
    } else {
        ::unlinkat(folder_.get(), new_lock_name, 0);
    }
    return true;
}

bool ScratchFolder::remove_when_empty() {
    if (path_.empty()) return true;
    if (lock_) ::unlinkat(folder_.get(), lock_file_name, 0);
    lock_.reset();
    folder_.reset();
    const bool removed = ::rmdir(path_.c_str()) == 0;
    path_.clear();
    return removed;
}

std::size_t remove_abandoned_scratch_folders(const std::string& root) {
    const UniqueFd folder(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder) return 0;
    const int listing = ::dup(folder.get());
    if (listing < 0) return 0;
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        ::close(listing);
        return 0;
    }
    std::size_t removed = 0;
    while (const dirent* entry = ::readdir(dir))
        if (is_scratch_folder_name(entry->d_name) && remove_if_abandoned(folder.get(), entry->d_name)) ++removed;
    ::closedir(dir);
    return removed;
}

}  // namespace host
