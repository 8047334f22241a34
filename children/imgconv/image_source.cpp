/*
 * Serves exact-length reads at absolute offsets, from a memory span or by pread on the file's
 * descriptor. The size is fixed once by fstat; if fstat fails, `failed_` is set and the size stays
 * 0, so every later read is refused.
 */
#include "children/imgconv/image_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace imgconv {

ImageSource::ImageSource(ImageInput input) : input_(input) {
    if (!input_.file) {
        size_ = input_.bytes.size();
        return;
    }
    struct stat facts {};
    if (::fstat(::fileno(input_.file), &facts) != 0 || facts.st_size < 0)
        failed_ = true;
    else
        size_ = static_cast<uint64_t>(facts.st_size);
}

bool ImageSource::read(uint64_t offset, uint8_t* out, std::size_t count) {
    // Written as `count > size_ - offset` so that offset + count cannot overflow; offset is
    // checked first so the subtraction cannot wrap.
    if (failed_ || offset > size_ || count > size_ - offset) return false;
    if (!input_.file) {
        if (count > 0) std::memcpy(out, input_.bytes.data() + offset, count);
        return true;
    }
    const int fd = ::fileno(input_.file);
    std::size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(fd, out + done, count - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) failed_ = true;
        // A zero return means the file is shorter than fstat said. That is reported as missing
        // bytes, not as `failed_`.
        if (got <= 0) return false;  // the file shrank, or could not be read
        done += static_cast<std::size_t>(got);
    }
    return true;
}

std::vector<uint8_t> ImageSource::read_range(uint64_t offset, std::size_t count) {
    // Bounds are checked before the vector is sized, so a claimed length past the end allocates
    // nothing.
    if (offset > size_ || count > size_ - offset) return {};
    std::vector<uint8_t> bytes(count);
    if (!read(offset, bytes.data(), count)) return {};
    return bytes;
}

}  // namespace imgconv
