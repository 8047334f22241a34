// The LZW coder: a trie of first-child / next-sibling links, codes packed
// through the staging buffer into work buffer B.
#include "picture/lzw_coder.h"

#include <array>

#include "run/console.h"

namespace picture {
namespace {

class LzwCoder {
public:
    explicit LzwCoder(run::Run& run) : run_(run), table_(run.buffer_a), stream_(run.buffer_b) {}

    uint32_t compress(PixelSource& source);

private:
    void reset();
    void write_code(uint16_t code);
    void flush(uint16_t bytes);

    uint16_t word_at(std::size_t table, uint16_t entry) const {
        const uint8_t* p = table_ + table + 2 * std::size_t{entry};
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    void set_word(std::size_t table, uint16_t entry, uint16_t value) {
        uint8_t* p = table_ + table + 2 * std::size_t{entry};
        p[0] = static_cast<uint8_t>(value);
        p[1] = static_cast<uint8_t>(value >> 8);
    }
    uint16_t first_child(uint16_t code) const { return word_at(first_child_links, code); }
    uint16_t next_sibling(uint16_t code) const { return word_at(next_sibling_links, code); }
    uint8_t suffix(uint16_t code) const { return table_[suffix_pixels + code]; }

    run::Run& run_;
    uint8_t* table_;
    uint8_t* stream_;

    uint16_t next_free_ = first_string_code;
    uint8_t width_ = first_code_width;
    uint16_t limit_ = 1u << first_code_width;

    std::array<uint8_t, staging_buffer_size> staging_{};
    uint16_t bit_position_ = 0;
    uint16_t stream_offset_ = 0;  // wraps with the 64 KB buffer; see flush
    uint32_t stream_bytes_ = 0;
    uint8_t flushes_ = 0;
};

// Only the 256 roots are cleared; later entries are set up when created.
void LzwCoder::reset() {
    width_ = first_code_width;
    limit_ = 1u << first_code_width;
    next_free_ = first_string_code;
    for (uint16_t root = 0; root < 256; ++root) set_word(first_child_links, root, no_code);
}

uint32_t LzwCoder::compress(PixelSource& source) {
    reset();
    write_code(clear_code);
    // A framed picture always has pixels; should a source have none, the
    // stream still stays well-formed (one pixel 0).
    int first = source.next_pixel();
    uint16_t current = first == PixelSource::end ? 0 : static_cast<uint16_t>(first);
    int next = first == PixelSource::end ? PixelSource::end : source.next_pixel();
    for (; next != PixelSource::end; next = source.next_pixel()) {
        auto pixel = static_cast<uint8_t>(next);
        // Look for the string current + pixel among current's children.
        uint16_t last_child = no_code;
        uint16_t child = first_child(current);
        while (child != no_code && suffix(child) != pixel) {
            last_child = child;
            child = next_sibling(child);
        }
        if (child != no_code) {
            current = child;
            continue;
        }
        uint16_t created = table_entries;
        if (next_free_ < table_entries) {
            created = next_free_++;
            set_word(first_child_links, created, no_code);
            set_word(next_sibling_links, created, no_code);
            table_[suffix_pixels + created] = pixel;
            if (last_child == no_code)
                set_word(first_child_links, current, created);
            else
                set_word(next_sibling_links, last_child, created);
        }
        write_code(current);
        current = pixel;
        if (created >= limit_) {
            if (width_ < last_code_width) {
                ++width_;
                limit_ = static_cast<uint16_t>(limit_ * 2);
            } else {
                write_code(clear_code);
                reset();
            }
        }
    }
    write_code(current);
    write_code(end_code);
    flush(static_cast<uint16_t>((bit_position_ + 7) / 8));
    return stream_bytes_;
}

// Codes go into the staging buffer lowest bit first; a partly filled byte
// moves to the front when the full bytes before it leave.
void LzwCoder::write_code(uint16_t code) {
    uint16_t k = bit_position_ / 8;
    uint16_t r = bit_position_ % 8;
    if (k >= staging_flush_at) {
        flush(k);
        staging_[0] = staging_[k];
        k = 0;
        bit_position_ = r;
    }
    uint32_t shifted = uint32_t{code} << r;
    if (r == 0)
        staging_[k] = static_cast<uint8_t>(shifted);
    else
        staging_[k] |= static_cast<uint8_t>(shifted);
    staging_[k + 1] = static_cast<uint8_t>(shifted >> 8);
    staging_[k + 2] = static_cast<uint8_t>(shifted >> 16);
    bit_position_ = static_cast<uint16_t>(bit_position_ + width_);
}

// Appends the first `bytes` staging bytes to the stream. Past 64 KB they are
// only counted: such a stream is refused by the size limit anyway.
void LzwCoder::flush(uint16_t bytes) {
    for (uint16_t i = 0; i < bytes; ++i) {
        if (stream_bytes_ + i < run::work_buffer_size) stream_[stream_offset_++] = staging_[i];
    }
    stream_bytes_ += bytes;
    run::print_char(run_.dos, '.');
    if (++flushes_ == flush_marked) run::print_char(run_.dos, '<');
}

}  // namespace

uint32_t compress_picture(run::Run& run, PixelSource& source) {
    LzwCoder coder(run);
    return coder.compress(source);
}

}  // namespace picture
