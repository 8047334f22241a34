// The GIF file beside its target, on the host's safe output.
#include "madegif/output_file.h"

#include "host/files.h"

namespace madegif {

OutputFile::Opened OutputFile::open(const std::string& target, dev_t input_device, ino_t input_inode) {
    const host::OutputTarget found = host::output_target(
        target, [&](dev_t device, ino_t inode) { return device == input_device && inode == input_inode; });
    if (found == host::OutputTarget::input) return Opened::is_input;
    if (!host::may_replace(found)) return Opened::refused;
    return output_.open(target) ? Opened::ok : Opened::refused;
}

bool OutputFile::write(const uint8_t* bytes, std::size_t count) {
    // Without an open descriptor the write reports failure instead of reaching the host.
    return output_.fd() >= 0 && host::write_all(output_.fd(), bytes, count);
}

bool OutputFile::finish() { return output_.finish(); }

bool OutputFile::commit() { return output_.commit(); }

}  // namespace madegif
