// In-memory source and sink for running the decoder without files: the tests,
// the fuzzer and the benchmark's checks use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "children/gifdecode/gif_decoder.h"

namespace gifdecode {

class MemorySource final : public GifSource {
public:
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    std::size_t read(uint8_t* into, std::size_t count) override {
        std::size_t part = count < remaining() ? count : remaining();
        if (part > 0) std::memcpy(into, bytes_.data() + position_, part);
        position_ += part;
        return part;
    }
    bool skip(std::size_t count) override {
        if (count > remaining()) return false;
        position_ += count;
        return true;
    }
    bool at_end() override { return position_ == bytes_.size(); }

    std::size_t position() const { return position_; }

private:
    std::size_t remaining() const { return bytes_.size() - position_; }

    std::span<const uint8_t> bytes_;
    std::size_t position_ = 0;
};

// Keeps everything written; fails every write once `capacity` bytes would be
// exceeded (the default never fails).
class MemorySink final : public RawSink {
public:
    explicit MemorySink(std::size_t capacity = SIZE_MAX) : capacity_(capacity) {}

    bool write(const uint8_t* bytes, std::size_t count) override {
        ++writes_;
        if (count > capacity_ - data_.size()) return false;
        data_.insert(data_.end(), bytes, bytes + count);
        return true;
    }

    const std::vector<uint8_t>& data() const { return data_; }
    std::size_t writes() const { return writes_; }

private:
    std::size_t capacity_;
    std::vector<uint8_t> data_;
    std::size_t writes_ = 0;
};

}  // namespace gifdecode
