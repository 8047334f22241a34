// POSIX forms of the decoder's byte source and raw picture sink.
#include "children/gifdecode/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/files.h"

namespace gifdecode {

FileSource::FileSource(int fd) : fd_(fd) {}

bool FileSource::refill() {
    for (;;) {
        ssize_t got = ::read(fd_, buffer_, buffer_size);
        if (got < 0 && errno == EINTR) continue;
        position_ = 0;
        length_ = got > 0 ? static_cast<std::size_t>(got) : 0;
        return length_ > 0;
    }
}

std::size_t FileSource::read(uint8_t* into, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        if (position_ == length_ && !refill()) break;
        std::size_t part = length_ - position_;
        if (part > count - done) part = count - done;
        std::memcpy(into + done, buffer_ + position_, part);
        position_ += part;
        done += part;
    }
    return done;
}

bool FileSource::skip(std::size_t count) {
    const std::size_t held = length_ - position_;
    if (count <= held) {
        position_ += count;
        return true;
    }
    // Past the buffer: seek, but not beyond the end of the file.
    const off_t beyond = static_cast<off_t>(count - held);
    position_ = length_ = 0;
    struct stat facts {};
    const off_t here = ::lseek(fd_, 0, SEEK_CUR);
    if (here < 0 || ::fstat(fd_, &facts) != 0) return false;
    if (facts.st_size - here < beyond) return false;
    return ::lseek(fd_, beyond, SEEK_CUR) >= 0;
}

bool FileSource::at_end() { return position_ == length_ && !refill(); }

bool FileSink::write(const uint8_t* bytes, std::size_t count) { return host::write_all(fd_, bytes, count); }

}  // namespace gifdecode
