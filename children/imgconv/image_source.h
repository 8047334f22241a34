// Where a picture is read from: an opened regular file (the program) or
// bytes in memory (tests and fuzzers), read at any offset. Its size is
// known first, so every reader can hold a claimed length against it before
// it allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

namespace imgconv {

struct ImageInput {
    std::FILE* file = nullptr;  // when set, else `bytes`
    std::span<const uint8_t> bytes;
};

class ImageSource {
public:
    explicit ImageSource(ImageInput input);

    uint64_t size() const { return size_; }
    // Exactly `count` bytes from `offset`; false when they are not all
    // there (past the end, or a read error: `failed`).
    bool read(uint64_t offset, uint8_t* out, std::size_t count);
    // The bytes from `offset` to `offset + count`, or empty when they are
    // not all there.
    std::vector<uint8_t> read_range(uint64_t offset, std::size_t count);
    // A read or the size could not be had from the system.
    bool failed() const { return failed_; }

private:
    ImageInput input_;
    uint64_t size_ = 0;
    bool failed_ = false;
};

}  // namespace imgconv
