// File-backed source and sink for the decoder program: the GIF is read through
// a fixed buffer, skips seek, and the raw picture file takes the decoder's
// writes as they come (the decoder buffers its pixels itself).
#pragma once

#include <cstddef>
#include <cstdint>

#include "children/gifdecode/gif_decoder.h"

namespace gifdecode {

class FileSource final : public GifSource {
public:
    // Takes an open file descriptor; does not close it.
    explicit FileSource(int fd);

    std::size_t read(uint8_t* into, std::size_t count) override;
    bool skip(std::size_t count) override;
    bool at_end() override;

private:
    bool refill();

    static constexpr std::size_t buffer_size = 8192;
    int fd_;
    uint8_t buffer_[buffer_size]{};
    std::size_t position_ = 0;  // next unread byte in buffer_
    std::size_t length_ = 0;    // bytes held in buffer_
};

class FileSink final : public RawSink {
public:
    // Takes an open file descriptor; does not close it.
    explicit FileSink(int fd) : fd_(fd) {}

    bool write(const uint8_t* bytes, std::size_t count) override;

private:
    int fd_;
};

}  // namespace gifdecode
