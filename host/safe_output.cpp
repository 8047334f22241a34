#include "host/safe_output.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/files.h"

namespace host {

namespace {

// The unfinished files' names for the signal handler, which may use only
// what is async-signal-safe: fixed buffers and flags.
constexpr int slot_count = 16;
constexpr std::size_t longest_name = 4096;
char unfinished_names[slot_count][longest_name];
volatile sig_atomic_t unfinished_in_use[slot_count];

constexpr int cleanup_signals[] = {SIGINT, SIGTERM, SIGHUP};

void (*volatile first_step)() = nullptr;

extern "C" void remove_unfinished_and_end(int signal_number) {
    if (first_step) first_step();
    remove_unfinished_now();
    // End by the signal itself, so the parent sees how the program ended.
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
}

// Runs `step` with the clean-up signals held back, so that the handler
// never sees a name and its flag half-changed.
template <class Step>
auto with_signals_held(Step step) {
    sigset_t held, before;
    sigemptyset(&held);
    for (int signal_number : cleanup_signals) sigaddset(&held, signal_number);
    sigprocmask(SIG_BLOCK, &held, &before);
    auto result = step();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return result;
}

}  // namespace

void remove_unfinished_now() {
    for (int slot = 0; slot < slot_count; ++slot)
        if (unfinished_in_use[slot]) ::unlink(unfinished_names[slot]);
}

void install_unfinished_cleanup() {
    struct sigaction action {};
    action.sa_handler = remove_unfinished_and_end;
    sigemptyset(&action.sa_mask);
    for (int signal_number : cleanup_signals) sigaddset(&action.sa_mask, signal_number);
    for (int signal_number : cleanup_signals) {
        struct sigaction current {};
        if (::sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) continue;
        ::sigaction(signal_number, &action, nullptr);
    }
}

void set_signal_cleanup_step(void (*step)()) { first_step = step; }

int remember_unfinished(const std::string& path) {
    if (path.size() >= longest_name) return -1;
    return with_signals_held([&] {
        for (int slot = 0; slot < slot_count; ++slot) {
            if (unfinished_in_use[slot]) continue;
            std::memcpy(unfinished_names[slot], path.c_str(), path.size() + 1);
            unfinished_in_use[slot] = 1;
            return slot;
        }
        return -1;
    });
}

void forget_unfinished(int slot) {
    if (slot < 0 || slot >= slot_count) return;
    unfinished_in_use[slot] = 0;
}

std::string temporary_pattern(const std::string& target) {
    const std::size_t slash = target.rfind('/');
    const std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    return folder + "." + name + ".XXXXXX";
}

UniqueFd make_temporary_beside(const std::string& target, std::string& temporary) {
    temporary = temporary_pattern(target);
    return UniqueFd(::mkostemp(temporary.data(), O_CLOEXEC));  // O_CREAT | O_EXCL: never through a link
}

bool sync_and_close(UniqueFd& fd) {
    // The rename must not come before the data: a crash in between would
    // leave the target empty.
    const bool synced = ::fsync(fd.get()) == 0;
    return fd.close() && synced;
}

bool put_in_place(const std::string& temporary, const std::string& target) {
    return ::rename(temporary.c_str(), target.c_str()) == 0;
}

SafeOutput::~SafeOutput() { discard(); }

bool SafeOutput::open(const std::string& target) {
    discard();
    std::string name;
    if (temporary_pattern(target).size() >= longest_name) {
        errno = ENAMETOOLONG;
        return false;
    }
    // Made and named for the clean-up with the signals held, so that an
    // interrupt in between cannot leave it behind.
    const bool made = with_signals_held([&] {
        fd_ = make_temporary_beside(target, name);
        if (!fd_) return false;
        slot_ = remember_unfinished(name);
        return true;
    });
    if (!made) return false;
    target_ = target;
    temporary_ = name;
    ::fchmod(fd_.get(), new_file_mode());  // as any newly created file, not owner-only
    return true;
}

bool SafeOutput::finish() { return fd_ && sync_and_close(fd_); }

bool SafeOutput::commit() {
    if (temporary_.empty() || fd_) return false;
    const bool renamed = with_signals_held([&] {
        const bool done = put_in_place(temporary_, target_);
        if (done) forget_unfinished(slot_);
        return done;
    });
    if (!renamed) {
        const int code = errno;
        discard();
        errno = code;
        return false;
    }
    slot_ = -1;
    temporary_.clear();
    return true;
}

void SafeOutput::discard() {
    fd_.reset();
    if (temporary_.empty()) return;
    with_signals_held([&] {
        ::unlink(temporary_.c_str());
        forget_unfinished(slot_);
        return 0;
    });
    slot_ = -1;
    temporary_.clear();
}

}  // namespace host
