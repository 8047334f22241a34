// Starting a program and waiting for it (see launch.h). The child is made
// by fork; from there to the exec it calls only async-signal-safe
// functions, on data prepared before the fork.
#include "host/launch.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "host/files.h"
#include "host/folder_entries_now.h"

// POSIX asks the program to declare it; glibc declares it too, with _GNU_SOURCE.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace host {

namespace {

// The child stop_running_child_now ends, for a signal handler to read.
volatile sig_atomic_t running_child = 0;
volatile sig_atomic_t running_child_leads_group = 0;
// Whether we reap the orphans below us (end_what_it_leaves).
volatile sig_atomic_t reaping_orphans = 0;

constexpr std::size_t children_room = 256;

// Our children's process numbers, every thread's (an orphan may come to
// any of them), read from /proc/self/task/*/children into `pids`; at most
// `room`. Async-signal-safe: raw directory entries, no allocation.
std::size_t our_children(pid_t* pids, std::size_t room) {
    const int tasks = ::open("/proc/self/task", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tasks < 0) return 0;
    std::size_t count = 0;
    for_each_entry_now(tasks, [&](const char* task) {
        constexpr char list_name[] = "/children";
        char path[32 + sizeof list_name] = {};
        std::size_t used = 0;
        for (const char* c = task; *c && used < 32; ++c) path[used++] = *c;
        std::memcpy(path + used, list_name, sizeof list_name);
        const int list = ::openat(tasks, path, O_RDONLY | O_CLOEXEC);
        if (list < 0) return;
        char text[4096];
        const ssize_t got = ::read(list, text, sizeof text);
        ::close(list);
        pid_t number = 0;
        for (ssize_t i = 0; i <= got; ++i) {
            if (i < got && text[i] >= '0' && text[i] <= '9') {
                number = number * 10 + (text[i] - '0');
            } else if (number > 0) {
                if (count < room) pids[count++] = number;
                number = 0;
            }
        }
    });
    ::close(tasks);
    return count;
}

// Kills every child of ours but `spared`, each with the group it leads;
// the count sent. Async-signal-safe.
std::size_t kill_children_but(pid_t spared, pid_t* pids, std::size_t room) {
    const std::size_t found = our_children(pids, room);
    std::size_t sent = 0;
    for (std::size_t i = 0; i < found; ++i) {
        if (pids[i] == spared) continue;
        ::kill(-pids[i], SIGKILL);  // nothing when it leads no group
        ::kill(pids[i], SIGKILL);
        pids[sent++] = pids[i];
    }
    return sent;
}

// Ends what the ended child `child` (not yet reaped) left anywhere below
// us: each round kills our other children and reaps them, and so adopts
// their orphans for the next round.
void end_orphans_of(pid_t child) {
    pid_t pids[children_room];
    for (int round = 0; round < 1000; ++round) {
        const std::size_t sent = kill_children_but(child, pids, children_room);
        if (sent == 0) return;
        for (std::size_t i = 0; i < sent; ++i)
            while (::waitpid(pids[i], nullptr, 0) < 0 && errno == EINTR) {
            }
    }
}

double now_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The program a shell would run for `name`: itself when it has a slash,
// else the first executable regular file of that name on $PATH. Empty
// when there is none.
std::string program_path(const std::string& name, bool search_path) {
    if (!search_path || name.find('/') != std::string::npos) return name;
    const char* list = std::getenv("PATH");
    const std::string folders = list && *list ? list : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t start = 0;;) {
        const std::size_t colon = folders.find(':', start);
        std::string folder = folders.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat facts {};
        if (::stat(candidate.c_str(), &facts) == 0 && S_ISREG(facts.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string::npos) return {};
        start = colon + 1;
    }
}

// Copies a program file into an anonymous memory file that can be run.
// -1 when the host cannot (then the file itself is run).
int program_in_memory(const std::string& path) {
    UniqueFd source(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!source) return -1;
    UniqueFd memory(static_cast<int>(::memfd_create("moxlar-child", MFD_CLOEXEC)));
    if (!memory) return -1;
    char buffer[65536];
    ssize_t n;
    while ((n = ::read(source.get(), buffer, sizeof buffer)) > 0) {
        if (!write_all(memory.get(), reinterpret_cast<const uint8_t*>(buffer), static_cast<std::size_t>(n))) return -1;
    }
    return n < 0 ? -1 : memory.release();
}

std::vector<char*> pointers(std::vector<std::string>& words) {
    std::vector<char*> out;
    out.reserve(words.size() + 1);
    for (std::string& word : words) out.push_back(word.data());
    out.push_back(nullptr);
    return out;
}

// What the child does with one standard stream, ready before the fork.
struct StreamPlan {
    Stream::Kind kind = Stream::Kind::inherit;
    const char* path = nullptr;
    int flags = 0;
    int fd = -1;  // descriptor, or the child's end of a capture pipe
};

StreamPlan plan_for(const Stream& stream, bool input, int pipe_end) {
    StreamPlan plan;
    plan.kind = stream.kind;
    plan.flags = input ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
    switch (stream.kind) {
    case Stream::Kind::inherit: break;
    case Stream::Kind::null:
        plan.path = "/dev/null";
        plan.flags = input ? O_RDONLY : O_WRONLY;
        break;
    case Stream::Kind::file: plan.path = stream.path.c_str(); break;
    case Stream::Kind::capture: plan.fd = pipe_end; break;
    case Stream::Kind::descriptor: plan.fd = stream.fd; break;
    }
    return plan;
}

// In the child: reports why it could not start and ends.
[[noreturn]] void fail_in_child(int report) {
    const int failure = errno;
    ssize_t ignored = ::write(report, &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
}

// In the child: the standard streams as planned. A source that is itself
// one of the three is moved above them first, so that no dup2 overwrites
// a source still to be used.
void set_streams(StreamPlan (&plans)[3], bool errors_to_output, int report) {
    int sources[3] = {-1, -1, -1};
    for (int target = 0; target < 3; ++target) {
        const StreamPlan& plan = plans[target];
        if (plan.path) {
            sources[target] = ::open(plan.path, plan.flags | O_CLOEXEC, 0644);
            if (sources[target] < 0) fail_in_child(report);
        } else {
            sources[target] = plan.fd;
        }
        if (sources[target] >= 0 && sources[target] <= 2 && sources[target] != target) {
            sources[target] = ::fcntl(sources[target], F_DUPFD_CLOEXEC, 3);
            if (sources[target] < 0) fail_in_child(report);
        }
    }
    for (int target = 0; target < 3; ++target) {
        if (sources[target] < 0) continue;
        // dup2 onto itself would keep a close-on-exec flag: clear it instead.
        const bool kept =
            sources[target] == target ? ::fcntl(target, F_SETFD, 0) == 0 : ::dup2(sources[target], target) == target;
        if (!kept) fail_in_child(report);
    }
    if (errors_to_output && ::dup2(STDOUT_FILENO, STDERR_FILENO) != STDERR_FILENO) fail_in_child(report);
}

// In the child: handlers of ours must not run in it before the exec; it
// gets the default action for every caught signal, as exec would give it.
void default_caught_signals() {
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        struct sigaction current {};
        if (::sigaction(signal_number, nullptr, &current) != 0) continue;
        if (current.sa_handler == SIG_IGN || current.sa_handler == SIG_DFL) continue;
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        ::sigaction(signal_number, &plain, nullptr);
    }
}

void set_bound(int resource, uint64_t value, int report) {
    if (value == 0) return;
    const rlimit bound{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    if (::setrlimit(resource, &bound) != 0) fail_in_child(report);
}

}  // namespace

Child::Child(const Launch& launch) {
    started_at_ = now_seconds();
    own_group_ = launch.own_group;
    if (launch.words.empty()) {
        ended_.start_error = EINVAL;
        return;
    }
    std::string path = program_path(launch.words[0], launch.search_path);
    if (path.empty()) {
        ended_.start_error = ENOENT;
        return;
    }
    std::vector<std::string> words = launch.words;
    std::vector<char*> argv = pointers(words);
    std::vector<std::string> variables = launch.environment.value_or(std::vector<std::string>());
    std::vector<char*> envp = pointers(variables);
    char** environment = launch.environment ? envp.data() : environ;

    int report_ends[2];
    if (::pipe2(report_ends, O_CLOEXEC) != 0) {
        ended_.start_error = errno;
        return;
    }
    UniqueFd report_write(report_ends[1]);
    report_.reset(report_ends[0]);
    UniqueFd capture_write[2];
    UniqueFd* capture_read[2] = {&output_, &errors_};
    const Stream* outputs[2] = {&launch.output, &launch.errors};
    for (int i = 0; i < 2; ++i) {
        if (outputs[i]->kind != Stream::Kind::capture) continue;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0) {
            ended_.start_error = errno;
            return;
        }
        capture_read[i]->reset(ends[0]);
        capture_write[i].reset(ends[1]);
    }
    StreamPlan plans[3] = {plan_for(launch.input, true, -1), plan_for(launch.output, false, capture_write[0].get()),
                           plan_for(launch.errors, false, capture_write[1].get())};
    UniqueFd memory(launch.run_from_memory ? program_in_memory(path) : -1);
    const char* folder = launch.folder.empty() ? nullptr : launch.folder.c_str();
    if (launch.end_what_it_leaves && !reaping_orphans && ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0) reaping_orphans = 1;
    end_orphans_ = launch.end_what_it_leaves && reaping_orphans;
    const std::vector<int>& inherited = launch.inherited;

    // No signal reaches either side while the child is half made: the
    // child first drops our handlers, the parent first notes the child.
    sigset_t all, before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child == 0) {
        const int report = report_write.get();
        default_caught_signals();
        ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
        if (launch.end_with_us) {
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // the child never outlives us
            if (::getppid() != parent) ::_exit(128 + SIGTERM);
        }
        if (launch.own_group) {
            ::setpgid(0, 0);
            struct sigaction ignore {};
            ignore.sa_handler = SIG_IGN;
            ::sigaction(SIGTTOU, &ignore, nullptr);
            ::sigaction(SIGTTIN, &ignore, nullptr);
        }
        set_streams(plans, launch.errors_to_output, report);
        for (int fd : inherited)
            if (fd > STDERR_FILENO && ::fcntl(fd, F_SETFD, 0) != 0) fail_in_child(report);
        set_bound(RLIMIT_AS, launch.address_space_bytes, report);
        set_bound(RLIMIT_CPU, launch.cpu_seconds, report);
        if (folder && ::chdir(folder) != 0) fail_in_child(report);
        if (memory) ::fexecve(memory.get(), argv.data(), environment);
        ::execve(path.c_str(), argv.data(), environment);
        fail_in_child(report);
    }
    const int fork_error = errno;
    if (child > 0) {
        pid_ = child;
        done_ = false;
        // Also from this side: a signal may come before the child has run.
        if (own_group_) ::setpgid(child, child);
        if (launch.stopped_by_signal_cleanup) {
            running_child = 0;
            running_child_leads_group = own_group_ ? 1 : 0;
            running_child = child;
            registered_ = true;
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (child < 0) {
        ended_.start_error = fork_error;
        return;
    }
    // A descriptor that polls readable when the child ends (Linux 5.3 on);
    // without it the end is looked for every 10 ms.
    pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, child, 0)));
}

Child::~Child() {
    if (done_) return;
    send(SIGKILL);
    wait();
}

Child::Child(Child&& other) noexcept { *this = std::move(other); }

Child& Child::operator=(Child&& other) noexcept {
    if (this == &other) return *this;
    if (!done_) {
        send(SIGKILL);
        wait();
    }
    pid_ = std::exchange(other.pid_, -1);
    own_group_ = other.own_group_;
    end_orphans_ = other.end_orphans_;
    registered_ = std::exchange(other.registered_, false);
    report_ = std::move(other.report_);
    output_ = std::move(other.output_);
    errors_ = std::move(other.errors_);
    pidfd_ = std::move(other.pidfd_);
    ended_known_ = other.ended_known_;
    group_ended_ = other.group_ended_;
    started_at_ = other.started_at_;
    ended_ = std::move(other.ended_);
    done_ = std::exchange(other.done_, true);
    return *this;
}

void Child::send(int signal_number) const {
    if (done_ || pid_ <= 0) return;  // once reaped, the number may be another's
    if (own_group_) ::kill(-pid_, signal_number);
    ::kill(pid_, signal_number);  // also when its group is not made yet
}

const Ended& Child::wait() & {
    finish(-1);
    return ended_;
}

std::optional<Ended> Child::wait_for(double seconds) {
    if (finish(seconds < 0 ? 0 : seconds)) return ended_;
    return std::nullopt;
}

// The start error the child reported, if it reported one: its end of the
// pipe closes at the exec.
void Child::fill_error_from_report() {
    if (!report_) return;
    int failure = 0;
    ssize_t got;
    while ((got = ::read(report_.get(), &failure, sizeof failure)) < 0 && errno == EINTR) {
    }
    report_.reset();
    if (got == static_cast<ssize_t>(sizeof failure)) ended_.start_error = failure;
}

// Reads the captured streams and watches for the child's end until both
// are done or `seconds` have passed (never when negative). True when the
// child has been reaped.
bool Child::finish(double seconds) {
    if (done_ || pid_ <= 0) return true;
    fill_error_from_report();
    const double deadline = seconds < 0 ? -1 : now_seconds() + seconds;
    bool looked = false;
    for (;;) {
        if (!ended_known_ && !pidfd_ && !output_ && !errors_ && seconds < 0) {
            // Nothing to read: wait for the end itself, leaving it unreaped.
            siginfo_t facts{};
            while (::waitid(P_PID, static_cast<id_t>(pid_), &facts, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
            }
            ended_known_ = true;
        }
        if (!ended_known_ && !pidfd_) {
            siginfo_t facts{};
            facts.si_pid = 0;
            if (::waitid(P_PID, static_cast<id_t>(pid_), &facts, WEXITED | WNOHANG | WNOWAIT) == 0 && facts.si_pid != 0)
                ended_known_ = true;
        }
        if (ended_known_ && own_group_ && !group_ended_) {
            // The child ended, but not yet reaped, still holds its group:
            // what it left running ends now, before anyone looks at its work.
            ::kill(-pid_, SIGKILL);
            group_ended_ = true;
            if (end_orphans_) end_orphans_of(pid_);
        }
        if (ended_known_ && !output_ && !errors_) {
            reap();
            return true;
        }
        double left = deadline < 0 ? -1 : deadline - now_seconds();
        if (deadline >= 0 && left <= 0) {
            if (looked) return false;
            left = 0;  // one look at least, however short the wait
        }
        // Without a descriptor for the child's end, look again soon.
        if (!pidfd_ && !ended_known_ && (left < 0 || left > 0.01)) left = 0.01;
        drain(left);
        looked = true;
    }
}

// Waits up to `seconds` (for ever when negative) for output or the child's
// end, and reads what has come.
void Child::drain(double seconds) {
    pollfd watched[3];
    UniqueFd* owners[3];
    int count = 0;
    for (UniqueFd* fd : {&output_, &errors_, &pidfd_}) {
        if (!*fd || (fd == &pidfd_ && ended_known_)) continue;
        watched[count] = {fd->get(), POLLIN, 0};
        owners[count++] = fd;
    }
    const int timeout = seconds < 0 ? -1 : static_cast<int>(seconds * 1000) + (seconds > 0 ? 1 : 0);
    if (count == 0) {
        if (timeout > 0) ::poll(nullptr, 0, timeout);
        return;
    }
    if (::poll(watched, static_cast<nfds_t>(count), timeout) <= 0) return;
    for (int i = 0; i < count; ++i) {
        if (!(watched[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
        if (owners[i] == &pidfd_) {
            ended_known_ = true;
            continue;
        }
        char buffer[65536];
        const ssize_t got = ::read(owners[i]->get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            owners[i]->reset();
            continue;
        }
        (owners[i] == &output_ ? ended_.output : ended_.errors).append(buffer, static_cast<std::size_t>(got));
    }
}

void Child::reap() {
    if (registered_) {
        running_child = 0;
        registered_ = false;
    }
    int status = 0;
    struct rusage usage {};
    pid_t reaped;
    while ((reaped = ::wait4(pid_, &status, 0, &usage)) < 0 && errno == EINTR) {
    }
    done_ = true;
    pidfd_.reset();
    ended_.seconds = now_seconds() - started_at_;
    const auto seconds_of = [](const timeval& time) { return double(time.tv_sec) + double(time.tv_usec) / 1e6; };
    ended_.cpu_seconds = seconds_of(usage.ru_utime) + seconds_of(usage.ru_stime);
    ended_.peak_kib = usage.ru_maxrss;
    if (!ended_.started() || reaped != pid_) return;  // reaped elsewhere: how it ended is unknown
    if (WIFEXITED(status)) ended_.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) ended_.signal = WTERMSIG(status);
}

Ended run(const Launch& launch) {
    Child child(launch);
    return child.wait();
}

void stop_running_child_now() {
    const pid_t child = running_child;
    if (child <= 0) return;
    if (!running_child_leads_group) {
        ::kill(child, SIGTERM);
        return;
    }
    // Its programs may clean up on SIGTERM while it ends (at most half a
    // second); then whatever is left of the group is killed.
    ::kill(-child, SIGTERM);
    ::kill(child, SIGTERM);  // the child itself, should its group not be made yet
    constexpr long step_ns = 10'000'000;
    for (int step = 0; step < 50; ++step) {
        if (::waitpid(child, nullptr, WNOHANG) != 0) break;  // ended, or not ours to wait for
        timespec pause{0, step_ns};
        ::nanosleep(&pause, nullptr);
    }
    ::kill(-child, SIGKILL);
    if (!reaping_orphans) return;
    // What left the group was adopted by us once its parent ended: killed
    // too, round by round as more are adopted; no waiting beyond that.
    pid_t pids[children_room];
    for (int step = 0; step < 50; ++step) {
        const std::size_t sent = kill_children_but(0, pids, children_room);
        for (std::size_t i = 0; i < sent; ++i) ::waitpid(pids[i], nullptr, WNOHANG);
        if (sent == 0) break;
        timespec pause{0, step_ns};
        ::nanosleep(&pause, nullptr);
    }
}

}  // namespace host
