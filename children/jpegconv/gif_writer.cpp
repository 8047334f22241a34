// GIF writing for the JPEG converter program: the fixed blocks around the
// image, and LZW coding of the pixels through an open-addressed string table.
// The rule to keep: a code's width grows right after the code whose
// emission made the next free code pass the width's largest value, which is
// the moment a decoder widens too.
#include "children/jpegconv/gif_writer.h"

#include <algorithm>

namespace jpegconv {

namespace {

// Bytes gathered before they go to the sink.
constexpr std::size_t buffer_target = 1 << 16;

}  // namespace

unsigned table_bits(unsigned colours) {
    unsigned bits = 1;
    while ((1u << bits) < colours) ++bits;
    return bits;
}

GifWriter::GifWriter(ByteSink& sink)
    : sink_(sink), keys_(slot_count, 0), codes_(slot_count), stream_(stream_capacity + 8) {
    buffer_.reserve(buffer_target + 2 * (gif::max_sub_block + 1));
}

void GifWriter::append(const uint8_t* bytes, std::size_t count) {
    buffer_.insert(buffer_.end(), bytes, bytes + count);
    if (buffer_.size() >= buffer_target) flush();
}

bool GifWriter::flush() {
    if (!failed_ && !buffer_.empty() && !sink_.write(buffer_.data(), buffer_.size())) failed_ = true;
    buffer_.clear();
    return !failed_;
}

bool GifWriter::start(uint16_t width, uint16_t height, const uint8_t* rgb, unsigned colours) {
    const unsigned bits = table_bits(colours);
    const auto low = [](unsigned value) { return static_cast<uint8_t>(value & 0xFF); };
    const auto high = [](unsigned value) { return static_cast<uint8_t>(value >> 8); };

    // clang-format off
    const uint8_t screen[] = {
        low(width), high(width), low(height), high(height),
        static_cast<uint8_t>(gif::colour_table_flag | (bits - 1) << gif::colour_resolution_shift | (bits - 1)),
        0,  // background colour index
        0,  // aspect ratio: not given
    };
    // clang-format on
    append(reinterpret_cast<const uint8_t*>(gif::signature_87a), gif::signature_and_version_size);
    append(screen, sizeof screen);

    std::vector<uint8_t> table(3u << bits, 0);  // black beyond the given colours
    std::copy(rgb, rgb + 3 * colours, table.begin());
    append(table.data(), table.size());

    min_code_size_ = std::max(bits, unsigned{gif::min_code_size_low});
    // clang-format off
    const uint8_t descriptor[] = {
        gif::image_introducer, 0, 0, 0, 0,  // left, top
        low(width), high(width), low(height), high(height),
        0,  // no local table, not interlaced
        static_cast<uint8_t>(min_code_size_),
    };
    // clang-format on
    append(descriptor, sizeof descriptor);

    clear_code_ = 1u << min_code_size_;
    end_code_ = clear_code_ + 1;
    reset_table();
    prefix_ = -1;
    put_code(clear_code_);
    return !failed_;
}

void GifWriter::reset_table() {
    if (++generation_ == generation_limit) {  // every 4,095 tables: wipe once
        std::fill(keys_.begin(), keys_.end(), 0);
        generation_ = 1;
    }
    next_code_ = end_code_ + 1;
    code_width_ = min_code_size_ + 1;
    width_limit_ = 1u << code_width_;
}

inline void GifWriter::put_code(unsigned code) {
    bits_ |= static_cast<uint64_t>(code) << bit_count_;
    bit_count_ += code_width_;
    if (bit_count_ >= 32) {
        uint8_t* at = stream_.data() + stream_length_;
        for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(bits_ >> (8 * i));
        stream_length_ += 4;
        bits_ >>= 32;
        bit_count_ -= 32;
        if (stream_length_ >= stream_capacity) cut_sub_blocks(false);
    }
    if (next_code_ >= width_limit_ && code_width_ < gif::max_code_width) {
        ++code_width_;
        width_limit_ <<= 1;
    }
}

bool GifWriter::put_pixels(const uint8_t* pixels, std::size_t count) {
    uint32_t* const keys = keys_.data();
    uint16_t* const codes = codes_.data();
    constexpr unsigned slot_mask = slot_count - 1;
    uint32_t generation = generation_ << key_bits;
    int prefix = prefix_;
    for (std::size_t n = 0; n < count; ++n) {
        const unsigned pixel = pixels[n];
        if (prefix < 0) {
            prefix = static_cast<int>(pixel);
            continue;
        }
        const uint32_t key = (pixel << gif::max_code_width) | static_cast<unsigned>(prefix);
        // Fibonacci hashing: the top bits of the key times 2^32 / golden ratio.
        unsigned slot = (key * 2654435761u) >> (32 - slot_bits);
        // Linear probing up to the first slot of an older generation, which
        // counts as empty: nothing of this table was ever put beyond it.
        bool found = false;
        for (;;) {
            const uint32_t held = keys[slot];
            if (held == (generation | key)) {
                found = true;
                break;
            }
            if ((held & ~((1u << key_bits) - 1)) != generation) break;
            slot = (slot + 1) & slot_mask;
        }
        if (found) {
            prefix = codes[slot];
            continue;
        }
        put_code(static_cast<unsigned>(prefix));
        prefix = static_cast<int>(pixel);
        if (next_code_ < gif::table_entries) {
            keys[slot] = generation | key;
            codes[slot] = static_cast<uint16_t>(next_code_++);
        } else {
            put_code(clear_code_);
            reset_table();
            generation = generation_ << key_bits;
        }
    }
    prefix_ = prefix;
    return !failed_;
}

void GifWriter::cut_sub_blocks(bool all) {
    std::size_t at = 0;
    while (stream_length_ - at >= gif::max_sub_block || (all && at < stream_length_)) {
        const std::size_t length = std::min(stream_length_ - at, gif::max_sub_block);
        const uint8_t length_byte = static_cast<uint8_t>(length);
        append(&length_byte, 1);
        append(stream_.data() + at, length);
        at += length;
    }
    std::copy(stream_.begin() + static_cast<long>(at), stream_.begin() + static_cast<long>(stream_length_),
              stream_.begin());
    stream_length_ -= at;
}

bool GifWriter::finish() {
    if (prefix_ >= 0) put_code(static_cast<unsigned>(prefix_));
    put_code(end_code_);
    for (; bit_count_ > 0; bit_count_ = bit_count_ > 8 ? bit_count_ - 8 : 0) {
        stream_[stream_length_++] = static_cast<uint8_t>(bits_);
        bits_ >>= 8;
    }
    cut_sub_blocks(true);
    const uint8_t closing[] = {0, gif::trailer};  // zero-length block, trailer
    append(closing, sizeof closing);
    if (!flush()) return false;
    if (!sink_.finish()) failed_ = true;
    return !failed_;
}

}  // namespace jpegconv
