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
    state_ = with_new_table(state_);
    state_.prefix = -1;
    put_code(state_, clear_code_);
    return !failed_;
}

GifWriter::Coding GifWriter::with_new_table(Coding state) {
    uint32_t generation = (state.generation >> key_bits) + 1;
    if (generation == generation_limit) {  // every 4,095 tables: wipe once
        std::fill(keys_.begin(), keys_.end(), 0);
        generation = 1;
    }
    state.generation = generation << key_bits;
    state.next_code = end_code_ + 1;
    state.code_width = min_code_size_ + 1;
    state.width_limit = 1u << state.code_width;
    return state;
}

bool GifWriter::put_pixels(const uint8_t* pixels, std::size_t count) {
    Coding state = state_;
    for (std::size_t n = 0; n < count; ++n) put_pixel(state, pixels[n]);
    state_ = state;
    return !failed_;
}

std::size_t GifWriter::cut_sub_blocks(std::size_t stream_length, bool all) {
    std::size_t at = 0;
    while (stream_length - at >= gif::max_sub_block || (all && at < stream_length)) {
        const std::size_t length = std::min(stream_length - at, gif::max_sub_block);
        const uint8_t length_byte = static_cast<uint8_t>(length);
        append(&length_byte, 1);
        append(stream_.data() + at, length);
        at += length;
    }
    std::copy(stream_.begin() + static_cast<long>(at), stream_.begin() + static_cast<long>(stream_length),
              stream_.begin());
    return stream_length - at;
}

bool GifWriter::finish() {
    Coding& state = state_;
    if (state.prefix >= 0) put_code(state, static_cast<unsigned>(state.prefix));
    put_code(state, end_code_);
    for (; state.bit_count > 0; state.bit_count = state.bit_count > 8 ? state.bit_count - 8 : 0) {
        stream_[state.stream_length++] = static_cast<uint8_t>(state.bits);
        state.bits >>= 8;
    }
    state.stream_length = cut_sub_blocks(state.stream_length, true);
    const uint8_t closing[] = {0, gif::trailer};  // zero-length block, trailer
    append(closing, sizeof closing);
    if (!flush()) return false;
    if (!sink_.finish()) failed_ = true;
    return !failed_;
}

}  // namespace jpegconv
