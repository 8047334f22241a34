// Where a made GIF's bytes go: the file beside its target (output_file.h),
// or memory (the back-converter, the sample picture, tests and fuzzers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace madegif {

class ByteSink {
public:
    // Appends all `count` bytes; false when they could not be written.
    virtual bool write(const uint8_t* bytes, std::size_t count) = 0;
    // After the last byte: false when they did not all reach their place.
    virtual bool finish() { return true; }

protected:
    ~ByteSink() = default;
};

// A made GIF kept in memory.
class MemorySink final : public ByteSink {
public:
    bool write(const uint8_t* bytes, std::size_t count) override {
        data.insert(data.end(), bytes, bytes + count);
        return true;
    }
    std::vector<uint8_t> data;
};

}  // namespace madegif
