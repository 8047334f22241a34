// An output file that appears only when complete: written to
// ".NAME.XXXXXX" beside its target, put on the disk and renamed over the
// target, so that a failed or interrupted program leaves whatever file the
// target was. Once install_unfinished_cleanup has run, the interrupt,
// termination and hang-up signals remove every unfinished file and end the
// program by the same signal (its parent sees 128+n).
#pragma once

#include <string>

#include "host/fd.h"

namespace host {

// Catches SIGINT, SIGTERM and SIGHUP for the rest of the program's life;
// a signal the program was started with ignored (nohup) stays ignored.
void install_unfinished_cleanup();

// A step the signal clean-up runs before it removes the files (a terminal
// to restore); it may call only async-signal-safe functions.
void set_signal_cleanup_step(void (*step)());

// Names an unfinished file for the signal clean-up; returns its slot, or
// -1 when the name is too long or every slot is taken. Forgetting -1 does
// nothing.
int remember_unfinished(const std::string& path);
void forget_unfinished(int slot);

class SafeOutput {
public:
    SafeOutput() = default;
    ~SafeOutput();  // an output not committed is removed
    SafeOutput(const SafeOutput&) = delete;
    SafeOutput& operator=(const SafeOutput&) = delete;

    // Makes the new file beside `target` with the mode of any new file.
    // False (errno set) when it cannot be made.
    bool open(const std::string& target);
    int fd() const { return fd_.get(); }
    const std::string& target() const { return target_; }
    const std::string& temporary() const { return temporary_; }

    // Puts the data on the disk and closes the file; false when they did
    // not all reach it.
    bool finish();
    // Renames the finished file over the target; false (errno set) when
    // that fails, and the new file is removed then.
    bool commit();
    // Removes the new file, finished or not.
    void discard();

private:
    UniqueFd fd_;
    std::string target_;
    std::string temporary_;
    int slot_ = -1;
};

// ".NAME.XXXXXX" in the target's folder.
std::string temporary_pattern(const std::string& target);

// The steps of a safe output for a writer that keeps its own descriptor
// table (the DOS layer): SafeOutput is made of them.
//
// Makes the new file beside `target` (never through a link) and names it
// in `temporary`; an empty handle (errno set) when it cannot be made. The
// caller names it for the signal clean-up and sets its mode.
UniqueFd make_temporary_beside(const std::string& target, std::string& temporary);
// Puts the data on the disk and closes; false when they did not all reach it.
bool sync_and_close(UniqueFd& fd);
// Renames the finished file over the target; false (errno set) on failure.
bool put_in_place(const std::string& temporary, const std::string& target);

// Removes every unfinished file now, with async-signal-safe calls only:
// for a program that handles the ending signals itself.
void remove_unfinished_now();

}  // namespace host
