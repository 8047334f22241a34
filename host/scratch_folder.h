// The private scratch folder of one run: "moxlar-XXXXXX" under a temporary
// root, owner-only, locked by its run for as long as the run lives.
//
// The lock is an flock on the file ".moxlar-run" inside the folder, taken
// before the file gets that name, so a folder whose ".moxlar-run" nobody
// holds belongs to a run that ended without removing it: one killed by
// SIGKILL, the out-of-memory killer or a power cut. The system lets a lock
// go with its last holder, so a process number taken over by another
// program keeps no folder alive. A later run removes such folders.
// Not in the web page's build.
#pragma once

#include <cstddef>
#include <string>

#include "host/fd.h"

namespace host {

class ScratchFolder {
public:
    // The lock file's name, which the folder holds beside the run's files.
    static constexpr char lock_file_name[] = ".moxlar-run";

    // Makes and locks a new folder under `root`; false (errno set) when no
    // folder can be made there. A folder on a file system without locks is
    // made unlocked (no later run will remove it).
    bool make(const std::string& root);
    const std::string& path() const { return path_; }

    // Ends the run's hold: the lock file goes, then the folder when nothing
    // else is in it (true). A folder that stays is the user's from then on:
    // no later run removes it.
    bool remove_when_empty();

private:
    std::string path_;
    UniqueFd folder_;
    UniqueFd lock_;
};

// Removes every folder under `root` that a run of this user left behind:
// named "moxlar-" and six letters or digits as ScratchFolder names them,
// a real folder (never a link) owned by this user, holding a lock file
// that no process holds; everything in it goes, links as links. A folder
// without a lock file (a run still making it, one kept for the user, or
// not ours) stays. Returns how many went.
std::size_t remove_abandoned_scratch_folders(const std::string& root);

}  // namespace host
