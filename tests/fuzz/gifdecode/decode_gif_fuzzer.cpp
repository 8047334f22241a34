// Feeds arbitrary bytes to decode_gif. Besides the sanitizers' findings it
// stops on a result the program cannot return for a GIF, on a raw file
// whose first 8 bytes are not "QZ" and the GIF's screen fields, and on one
// longer than its bound.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "children/gifdecode/gif_decoder.h"
#include "children/gifdecode/memory_io.h"
#include "formats/raw_picture.h"

namespace {

// Counts what is written and keeps only the start: memory stays fixed.
class CountingSink final : public gifdecode::RawSink {
public:
    bool write(const uint8_t* bytes, std::size_t count) override {
        for (std::size_t i = 0; i < count && total_ + i < sizeof start_; ++i) start_[total_ + i] = bytes[i];
        total_ += count;
        return true;
    }
    const uint8_t* start() const { return start_; }
    uint64_t total() const { return total_; }

private:
    uint8_t start_[8] = {};
    uint64_t total_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    using gifdecode::DecodeEnd;
    gifdecode::MemorySource source({data, size});
    CountingSink sink;
    const DecodeEnd result = gifdecode::decode_gif(source, sink);

    if (result == DecodeEnd::cannot_open_source || result == DecodeEnd::cannot_create_raw_file ||
        result == DecodeEnd::raw_file_write_failed) {
        __builtin_trap();
    }
    // A refused header or screen writes nothing; any other start writes "QZ"
    // and the screen fields.
    if (result == DecodeEnd::bad_header || result == DecodeEnd::screen_too_large) {
        if (sink.total() != 0) __builtin_trap();
        return 0;
    }
    if (sink.total() < 8 || std::memcmp(sink.start(), "QZ", 2) != 0 ||
        std::memcmp(sink.start() + 2, data + 6, 6) != 0) {
        __builtin_trap();
    }
    // The scratch data stays within the first image record and the bound.
    const uint64_t width = sink.start()[2] | sink.start()[3] << 8, height = sink.start()[4] | sink.start()[5] << 8;
    const uint64_t screen = width * height;
    if (screen > raw_picture::max_screen_pixels || sink.total() > 784 + screen + gifdecode::later_bytes_kept)
        __builtin_trap();
    return 0;
}
