// Starting a program and waiting for it: the one way every program and
// test of ours starts a child. Never through a shell: the words go to the
// program as they are. The child may get a working folder, an environment,
// its standard streams from files, /dev/null, a descriptor or pipes whose
// output is captured, a process group of its own and resource bounds.
// Not in the web page's build, which starts no programs.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/fd.h"

namespace host {

// Where one of the child's standard streams comes from or goes to.
struct Stream {
    enum class Kind : uint8_t { inherit, null, file, capture, descriptor };
    Kind kind = Kind::inherit;
    std::string path;  // file: read for the input, made or emptied (0644 less the umask) for an output
    int fd = -1;       // descriptor: given to the child as it is

    static Stream inherit() { return {}; }
    static Stream null() { return {Kind::null, {}, -1}; }
    static Stream file(std::string path) { return {Kind::file, std::move(path), -1}; }
    // An output read into Ended::output or Ended::errors while the child runs.
    static Stream capture() { return {Kind::capture, {}, -1}; }
    static Stream descriptor(int fd) { return {Kind::descriptor, {}, fd}; }
};

struct Launch {
    // The program's path first, then its argument words.
    std::vector<std::string> words{};
    // Finds a program named without a slash on $PATH, as a shell would.
    bool search_path = false;
    std::string folder{};  // the child's working folder; empty: ours
    // "NAME=value" entries; none: ours.
    std::optional<std::vector<std::string>> environment{};
    Stream input{}, output{}, errors{};
    bool errors_to_output = false;  // standard error goes where standard output goes
    // Descriptors (above the standard three) the child gets under the same
    // numbers, for names it is handed through them ("/proc/self/fd/N/NAME").
    std::vector<int> inherited{};
    // Leader of a process group of its own, so that whatever it starts can
    // be ended with it: when it ends, the rest of its group is killed before
    // it is reaped. Outside the terminal's foreground group, its console
    // output must not stop it (SIGTTOU) nor a read of the terminal (SIGTTIN:
    // the read fails instead), so both are ignored in it.
    bool own_group = false;
    bool end_with_us = false;  // the system sends it SIGTERM should we end first
    // A program can leave its group (setsid, setpgid) and so its group's
    // end. With this set, we are the reaper of whatever is orphaned below
    // us (Linux's child subreaper, for the rest of our life), and when the
    // child ends, or stop_running_child_now ends it, every other child of
    // ours is killed with its group: the processes it left, wherever they
    // went. Only for a program that runs one child at a time. What no
    // program can stop: a process started on its behalf by another (a
    // service manager), and anything left should we ourselves be killed
    // with SIGKILL.
    bool end_what_it_leaves = false;
    // Runs a copy of the program made in memory, so that a folder mounted
    // noexec cannot stop it; the file itself when the host cannot.
    bool run_from_memory = false;
    // The one child that stop_running_child_now ends (see below).
    bool stopped_by_signal_cleanup = false;
    // Bounds set in the child before it starts, inherited by what it
    // starts (0: none): the address space of each process, and the CPU
    // time after which the system stops it.
    uint64_t address_space_bytes = 0;
    unsigned cpu_seconds = 0;
};

// How a child ended, with what it wrote to captured streams.
struct Ended {
    int start_error = 0;     // errno when the program could not be started; nothing below is set then
    int exit_code = -1;      // its exit code, when it exited
    int signal = 0;          // the signal that ended it, when one did
    std::string output;      // captured standard output
    std::string errors;      // captured standard error
    double seconds = 0;      // from start to end, wall clock
    double cpu_seconds = 0;  // user and system time, with the children it waited for
    long peak_kib = 0;       // the largest resident set of it or a child it waited for

    bool started() const { return start_error == 0; }
    // As a shell reports it: the exit code, 128 + n for signal n; -1 when not started.
    int status() const { return !started() ? -1 : signal != 0 ? 128 + signal : exit_code; }
};

// A started child. Movable; one that is neither waited for nor let go is
// killed (with its group when it leads one) and reaped when it ends.
class Child {
public:
    Child() = default;
    // Starts the program and returns at once.
    explicit Child(const Launch& launch);
    ~Child();
    Child(Child&& other) noexcept;
    Child& operator=(Child&& other) noexcept;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    // Its process id (and group when it leads one); -1 when none was made.
    pid_t pid() const { return pid_; }

    // Waits for its end, reading the captured streams to their end. The
    // answer lives in the Child, so a temporary Child cannot be asked: run()
    // starts and waits in one call.
    const Ended& wait() &;
    const Ended& wait() && = delete;
    // As wait, giving up when it still runs after `seconds`.
    std::optional<Ended> wait_for(double seconds);
    bool running() { return !wait_for(0).has_value(); }
    // Sends a signal to it, and to its group when it leads one.
    void send(int signal_number) const;

private:
    bool finish(double seconds);
    void drain(double seconds);
    void reap();
    void fill_error_from_report();

    pid_t pid_ = -1;
    bool own_group_ = false;
    bool end_orphans_ = false;  // end_what_it_leaves, with our reaping in force
    bool registered_ = false;
    UniqueFd report_;  // the child's start error, closed by a successful start
    UniqueFd output_, errors_;
    UniqueFd pidfd_;
    bool ended_known_ = false;  // it has ended, not yet reaped
    bool group_ended_ = false;
    double started_at_ = 0;
    Ended ended_;
    bool done_ = true;  // reaped, or never made
};

// Starts the program and waits for it.
Ended run(const Launch& launch);

// For a signal handler (async-signal-safe): ends the running child started
// with stopped_by_signal_cleanup. One that leads its group gets SIGTERM with
// its group, at most half a second to end (its programs may clean up), and
// then whatever is left of the group is killed; another gets SIGTERM.
void stop_running_child_now();

}  // namespace host
