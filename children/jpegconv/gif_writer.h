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

#include <cstddef>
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

private:
    // The string table: open addressing over 32,768 slots, of which at most
    // 4,096 are in use, so searches stay short. A slot holds the string's key,
    // (pixel << 12) | prefix code, with the table's generation above it;
    // a clear code starts a new generation instead of wiping the slots.
    static constexpr unsigned slot_bits = 15;
    static constexpr unsigned slot_count = 1u << slot_bits;
    static constexpr unsigned key_bits = 20;
    static constexpr uint32_t generation_limit = 1u << (32 - key_bits);

    void reset_table();
    // Packs one code into the code stream; widens the codes when the next
    // free code has passed the width's largest value.
    void put_code(unsigned code);
    // Moves whole 255-byte sub-blocks of the code stream to the buffer; at
    // the end (`all`) the last, shorter one too.
    void cut_sub_blocks(bool all);
    void append(const uint8_t* bytes, std::size_t count);
    bool flush();

    ByteSink& sink_;
    bool failed_ = false;
    std::vector<uint8_t> buffer_;

    // LZW state.
    unsigned min_code_size_ = 2;
    unsigned clear_code_ = 4;
    unsigned end_code_ = 5;
    unsigned next_code_ = 6;
    unsigned code_width_ = 3;
    unsigned width_limit_ = 8;  // 1 << code_width_
    int prefix_ = -1;           // the string matched so far; -1 before the first pixel
    uint32_t generation_ = 0;
    std::vector<uint32_t> keys_;  // generation << 20 | key; generation 0: never used
    std::vector<uint16_t> codes_;

    // The packed codes, lowest bit first, before they are cut into
    // sub-blocks: whole bytes in `stream_`, the rest in `bits_`.
    static constexpr std::size_t stream_capacity = 1 << 14;
    uint64_t bits_ = 0;
    unsigned bit_count_ = 0;
    std::vector<uint8_t> stream_;
    std::size_t stream_length_ = 0;
};

}  // namespace jpegconv
