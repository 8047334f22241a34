// Reading the input and writing outputs on a POSIX host.
#include "unpack/host_files.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "host/files.h"

namespace unpack_tool {
namespace {

// Each read asks for up to 64 KiB; the buffer grows by that much before the read and is cut back
// to what arrived.
constexpr std::size_t read_chunk = 1 << 16;

std::string system_error(int code) { return std::strerror(code); }

}  // namespace

std::string read_input(const std::string& path, std::size_t limit, InputFile& input) {
    struct stat info;
    // A failed open leaves errno set; EISDIR and EINVAL get their own messages, and any other code
    // is reported through strerror.
    host::UniqueFd fd = host::open_regular(path, host::Access::read, host::Links::follow, &info);
    if (!fd) {
        if (errno == EISDIR) return "is a folder, not a file";
        if (errno == EINVAL) return "is not a regular file";
        return system_error(errno);
    }
    // Device and inode let refuse_target recognise the input as an output target even when it is
    // named by another path.
    input.device = info.st_dev;
    input.inode = info.st_ino;
    input.bytes.clear();
    // Reading stops once more than `limit` bytes are held, so the caller can see an oversized
    // file; the last read can carry the buffer up to one chunk past the limit.
    while (input.bytes.size() <= limit) {
        std::size_t at = input.bytes.size();
        input.bytes.resize(at + read_chunk);
        ssize_t got = ::read(fd.get(), input.bytes.data() + at, read_chunk);
        // An interrupted read drops the room it was given and tries again.
        if (got < 0 && errno == EINTR) {
            input.bytes.resize(at);
            continue;
        }
        if (got < 0) return system_error(errno);
        input.bytes.resize(at + static_cast<std::size_t>(got));
        // A read of zero bytes is end of file.
        if (got == 0) break;
    }
    return {};
}

std::string refuse_target(const std::string& target, const InputFile& input, bool replace) {
    switch (host::output_target(
        target, [&](dev_t device, ino_t inode) { return device == input.device && inode == input.inode; })) {
    case host::OutputTarget::absent: return {};
    case host::OutputTarget::link: return "is a symbolic link: not replaced";
    case host::OutputTarget::not_regular: return "exists and is not a regular file: not replaced";
    case host::OutputTarget::input: return "is the input file: not replaced";
    case host::OutputTarget::regular_file: break;
    }
    // Only an existing regular file gets this far; it is kept unless `replace` is set.
    if (!replace) return "exists: not replaced (-f replaces it)";
    return {};
}

std::string stage_output(const std::string& target, std::span<const uint8_t> bytes, StagedOutput& staged) {
    host::SafeOutput& output = staged.output;
    if (!output.open(target)) return system_error(errno);
    if (!host::write_all(output.fd(), bytes.data(), bytes.size()) || !output.finish()) {
        // errno is saved before discard, which may change it.
        const int code = errno;
        output.discard();
        return system_error(code);
    }
    return {};
}

std::string commit_output(StagedOutput& staged, const InputFile& input, bool replace) {
    // The target is checked again just before the rename, because it may have been created or
    // replaced since run's first check.
    std::string refusal = refuse_target(staged.output.target(), input, replace);
    if (!refusal.empty()) {
        staged.output.discard();
        return refusal;
    }
    // A failed rename leaves the temporary file for the caller to discard.
    if (!staged.output.commit()) return system_error(errno);
    return {};
}

void discard_output(StagedOutput& staged) { staged.output.discard(); }

}  // namespace unpack_tool
