// The GIF file beside its target, and the signal clean-up that removes it
// when the program is stopped half-way.
#include "madegif/output_file.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace madegif {

namespace {

// The unfinished file's name for the signal handler, which may use only
// what is async-signal-safe: a fixed buffer and a flag.
char unfinished_name[4096];
volatile sig_atomic_t unfinished = 0;

extern "C" void remove_unfinished_and_end(int) {
    if (unfinished) ::unlink(unfinished_name);
    ::_exit(1);
}

// Runs `step` with the clean-up signals held back, so that the handler
// never sees the name and the flag half-changed.
template <class Step>
auto with_signals_held(Step step) {
    sigset_t held, before;
    sigemptyset(&held);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&held, signal);
    sigprocmask(SIG_BLOCK, &held, &before);
    auto result = step();
    sigprocmask(SIG_SETMASK, &before, nullptr);
    return result;
}

mode_t file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

void install_signal_cleanup() {
    struct sigaction action {};
    action.sa_handler = remove_unfinished_and_end;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

OutputFile::~OutputFile() { discard(); }

OutputFile::Opened OutputFile::open(const std::string& target, dev_t input_device, ino_t input_inode) {
    struct stat facts {};
    if (::lstat(target.c_str(), &facts) == 0) {
        if (!S_ISREG(facts.st_mode)) return Opened::refused;  // a link, a folder, a device
        if (facts.st_dev == input_device && facts.st_ino == input_inode) return Opened::is_input;
    }
    std::string name = target + ".XXXXXX";
    if (name.size() >= sizeof unfinished_name) return Opened::refused;
    target_ = target;
    const int fd = with_signals_held([&] {
        int made = ::mkostemp(name.data(), O_CLOEXEC);
        if (made >= 0) {
            std::memcpy(unfinished_name, name.c_str(), name.size() + 1);
            unfinished = 1;
        }
        return made;
    });
    if (fd < 0) return Opened::refused;
    fd_ = fd;
    temporary_ = name;
    made_ = true;
    ::fchmod(fd_, file_mode());  // as any newly created file, not owner-only
    return Opened::ok;
}

bool OutputFile::write(const uint8_t* bytes, std::size_t count) {
    if (fd_ < 0) return false;
    while (count > 0) {
        const ssize_t put = ::write(fd_, bytes, count);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes += put;
        count -= static_cast<std::size_t>(put);
    }
    return true;
}

bool OutputFile::finish() {
    if (fd_ < 0) return false;
    // The rename must not come before the data: a crash in between would
    // leave the target empty.
    const bool synced = ::fsync(fd_) == 0;
    const int closed = ::close(fd_);
    fd_ = -1;
    return synced && closed == 0;
}

bool OutputFile::commit() {
    if (!made_ || fd_ >= 0) return false;
    const bool renamed = with_signals_held([&] {
        const bool done = ::rename(temporary_.c_str(), target_.c_str()) == 0;
        if (done) unfinished = 0;
        return done;
    });
    if (!renamed) {
        discard();
        return false;
    }
    made_ = false;
    return true;
}

void OutputFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!made_) return;
    with_signals_held([&] {
        ::unlink(temporary_.c_str());
        unfinished = 0;
        return 0;
    });
    made_ = false;
}

}  // namespace madegif
