// The GIF file beside its target, on the host's safe output.
#include "madegif/output_file.h"

#include <sys/stat.h>

#include "host/files.h"

namespace madegif {

OutputFile::Opened OutputFile::open(const std::string& target, dev_t input_device, ino_t input_inode) {
    struct stat facts {};
    if (::lstat(target.c_str(), &facts) == 0) {
        if (!S_ISREG(facts.st_mode)) return Opened::refused;  // a link, a folder, a device
        if (facts.st_dev == input_device && facts.st_ino == input_inode) return Opened::is_input;
    }
    return output_.open(target) ? Opened::ok : Opened::refused;
}

bool OutputFile::write(const uint8_t* bytes, std::size_t count) {
    return output_.fd() >= 0 && host::write_all(output_.fd(), bytes, count);
}

bool OutputFile::finish() { return output_.finish(); }

bool OutputFile::commit() { return output_.commit(); }

}  // namespace madegif
