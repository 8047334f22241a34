// The GIF the JPEG converter program writes: a GIF87a with a global colour
// table and one full-screen, non-interlaced image, the kind the GIF decoder
// program accepts.
//
//   offset 0   "GIF87a"
//          6   screen width, height (16-bit little-endian)
//         10   packed byte: 0x80 | (b - 1) << 4 | (b - 1), b = table bits
//         11   background index 0, aspect byte 0
//         13   colour table: 2^b x (red, green, blue), padded with black
//              image descriptor: ',' left 0, top 0, width, height, packed 0
//              LZW minimum code size (b, at least 2), data sub-blocks of up
//              to 255 bytes, a zero-length block
//              trailer ';'
//
// The image data are LZW codes of growing width (up to 12 bits), a clear
// code first and again whenever all 4,096 codes are in use, the end code
// last, packed lowest bit first.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>
#include <cstdint>
#include <vector>

#include "madegif/byte_sink.h"
#include "formats/gif.h"

namespace jpegconv {

// Where the GIF's bytes go: a file beside the target, or memory.
using madegif::ByteSink;

// The smallest number of bits, at least 1, whose power of two holds `colours`.
unsigned table_bits(unsigned colours);

// Writes one GIF through a buffer. Every call answers false once a write
// to the sink has failed; nothing more is written then.
class GifWriter {
public:
    explicit GifWriter(ByteSink& sink);

    // Header, screen, colour table (`colours` RGB triples from `rgb`, padded
    // with black to 2^table_bits), image descriptor, minimum code size and
    // the first clear code. `colours` is 1..256.
    bool start(uint16_t width, uint16_t height, const uint8_t* rgb, unsigned colours);
    // Palette indices, row after row; each must be below 2^table_bits.
    bool put_pixels(const uint8_t* pixels, std::size_t count);
    // The last code, the end code, the terminator block and the trailer;
    // then the sink's finish.
    bool finish();

    // The LZW coder's running state. A loop that codes pixels between steps
    // of its own work takes it with `coding`, keeps it in a local (in
    // registers), passes it to `put_pixel` and gives it back with `resume`
    // before any other call.
    struct Coding {
        int prefix;           // the string matched so far; -1 before the first pixel
        uint32_t generation;  // the table's, shifted above the keys
        unsigned next_code;
        unsigned code_width;
        unsigned width_limit;  // 1 << code_width
        unsigned bit_count;
        uint64_t bits;  // codes not yet whole bytes of the stream, lowest bit first
        std::size_t stream_length;
    };
    Coding coding() const { return state_; }
    void resume(const Coding& state) { state_ = state; }
    // Extends the matched string by `pixel`, or, when the table has no such
    // string, sends the string's code and adds it.
    void put_pixel(Coding& state, unsigned pixel);
    bool ok() const { return !failed_; }

private:
    // The string table: open addressing over 32,768 slots, of which at most
    // 4,096 are in use, so searches stay short. A slot holds the string's key,
    // (pixel << 12) | prefix code, with the table's generation above it;
    // a clear code starts a new generation instead of wiping the slots.
    static constexpr unsigned slot_bits = 15;
    static constexpr unsigned slot_count = 1u << slot_bits;
    static constexpr unsigned key_bits = 20;
    static constexpr uint32_t generation_limit = 1u << (32 - key_bits);

    // The state with a new, empty table. (Rare calls take and give the state
    // by value, so the coding loops keep it in registers.)
    Coding with_new_table(Coding state);
    // Packs one code into the code stream; widens the codes when the next
    // free code has passed the width's largest value.
    void put_code(Coding& state, unsigned code);
    // Moves whole 255-byte sub-blocks of the code stream's `stream_length`
    // bytes to the buffer; at the end (`all`) the last, shorter one too.
    // Answers the length left.
    std::size_t cut_sub_blocks(std::size_t stream_length, bool all);
    void append(const uint8_t* bytes, std::size_t count);
    bool flush();

    ByteSink& sink_;
    bool failed_ = false;
    std::vector<uint8_t> buffer_;

    unsigned min_code_size_ = 2;
    unsigned clear_code_ = 4;
    unsigned end_code_ = 5;
    Coding state_{-1, 0, 6, 3, 8, 0, 0, 0};
    std::vector<uint32_t> keys_;  // generation << 20 | key; generation 0: never used
    std::vector<uint16_t> codes_;

    // The packed codes before they are cut into sub-blocks.
    static constexpr std::size_t stream_capacity = 1 << 14;
    std::vector<uint8_t> stream_;
};

inline void GifWriter::put_pixel(Coding& state, unsigned pixel) {
    if (state.prefix < 0) [[unlikely]] {
        state.prefix = static_cast<int>(pixel);
        return;
    }
    uint32_t* const keys = keys_.data();
    const uint32_t key = (pixel << gif::max_code_width) | static_cast<unsigned>(state.prefix);
    // Fibonacci hashing: the top bits of the key times 2^32 / golden ratio.
    unsigned slot = (key * 2654435761u) >> (32 - slot_bits);
    // Linear probing up to the first slot of an older generation, which
    // counts as empty: nothing of this table was ever put beyond it.
    for (;;) {
        const uint32_t held = keys[slot];
        if (held == (state.generation | key)) {
            state.prefix = codes_[slot];
            return;
        }
        if ((held & ~((1u << key_bits) - 1)) != state.generation) break;
        slot = (slot + 1) & (slot_count - 1);
    }
    put_code(state, static_cast<unsigned>(state.prefix));
    state.prefix = static_cast<int>(pixel);
    if (state.next_code < gif::table_entries) {
        keys[slot] = state.generation | key;
        codes_[slot] = static_cast<uint16_t>(state.next_code++);
    } else {
        put_code(state, clear_code_);
        state = with_new_table(state);
    }
}

inline void GifWriter::put_code(Coding& state, unsigned code) {
    state.bits |= static_cast<uint64_t>(code) << state.bit_count;
    state.bit_count += state.code_width;
    if (state.bit_count >= 32) {
        // Lowest bits first: the host's own byte order.
        static_assert(std::endian::native == std::endian::little);
        const auto whole = static_cast<uint32_t>(state.bits);
        std::memcpy(stream_.data() + state.stream_length, &whole, sizeof whole);
        state.stream_length += 4;
        state.bits >>= 32;
        state.bit_count -= 32;
        if (state.stream_length >= stream_capacity) state.stream_length = cut_sub_blocks(state.stream_length, false);
    }
    if (state.next_code >= state.width_limit && state.code_width < gif::max_code_width) {
        ++state.code_width;
        state.width_limit <<= 1;
    }
}

}  // namespace jpegconv
