// The GIF decoding core: block walk (decode_gif) and LZW expansion of one
// image's data (expand_image_data). The rule to keep: nothing here grows with
// the picture; pixels leave through a fixed output buffer as they are decoded.
#include "children/gifdecode/gif_decoder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "formats/exit_codes.h"
#include "formats/gif.h"
#include "formats/raw_picture.h"

namespace gifdecode {

int exit_code(DecodeEnd result) {
    switch (result) {
    case DecodeEnd::converted: return gifdecode_exit::converted;
    case DecodeEnd::cannot_open_source: return gifdecode_exit::cannot_open_source;
    case DecodeEnd::cannot_create_raw_file:
    case DecodeEnd::raw_file_write_failed: return gifdecode_exit::cannot_create_raw_file;
    case DecodeEnd::bad_header: return gifdecode_exit::bad_header;
    case DecodeEnd::short_colour_table: return gifdecode_exit::short_colour_table;
    case DecodeEnd::no_global_colour_table: return gifdecode_exit::no_global_colour_table;
    case DecodeEnd::short_image_descriptor: return gifdecode_exit::short_image_descriptor;
    case DecodeEnd::not_full_screen: return gifdecode_exit::not_full_screen;
    case DecodeEnd::local_table_not_skipped: return gifdecode_exit::local_table_not_skipped;
    case DecodeEnd::local_colour_table: return gifdecode_exit::local_colour_table;
    case DecodeEnd::no_code_size: return gifdecode_exit::no_code_size;
    case DecodeEnd::no_extension_label: return gifdecode_exit::no_extension_label;
    case DecodeEnd::extension_cut_short: return gifdecode_exit::extension_cut_short;
    case DecodeEnd::converted_with_more_data: return gifdecode_exit::converted_with_more_data;
    case DecodeEnd::screen_too_large: return gifdecode_exit::screen_too_large;
    case DecodeEnd::bad_code_size: return gifdecode_exit::bad_code_size;
    case DecodeEnd::data_ended: return gifdecode_exit::data_ended;
    case DecodeEnd::code_beyond_table: return gifdecode_exit::code_beyond_table;
    case DecodeEnd::undefined_code: return gifdecode_exit::undefined_code;
    case DecodeEnd::no_block_terminator: return gifdecode_exit::no_block_terminator;
    }
    return gifdecode_exit::no_block_terminator;
}

namespace {

constexpr std::size_t output_buffer_size = 16384;  // pixels leave in writes of this size

// Hands out LZW codes lowest bit first across byte and sub-block boundaries.
// A sub-block is fetched only when a code still needs bits, so after the end
// code the file stands right behind the sub-block that held it.
class CodeReader {
public:
    explicit CodeReader(GifSource& gif) : gif_(gif) {}

    // False when the data ends (length byte 0, end of file or a short
    // sub-block) before the code is complete.
    bool next(unsigned width, unsigned& code) {
        if (bit_count_ < width) {
            if (block_length_ - block_position_ >= 4) {
                // Four bytes at once while the sub-block has them.
                const uint8_t* at = block_ + block_position_;
                bits_ |= (uint64_t{at[0]} | uint64_t{at[1]} << 8 | uint64_t{at[2]} << 16 | uint64_t{at[3]} << 24)
                         << bit_count_;
                block_position_ += 4;
                bit_count_ += 32;
            } else {
                do {
                    if (block_position_ == block_length_ && !load_sub_block()) return false;
                    bits_ |= uint64_t{block_[block_position_++]} << bit_count_;
                    bit_count_ += 8;
                } while (bit_count_ < width);
            }
        }
        code = static_cast<unsigned>(bits_) & ((1u << width) - 1);
        bits_ >>= width;
        bit_count_ -= width;
        return true;
    }

private:
    bool load_sub_block() {
        uint8_t length = 0;
        if (gif_.read(&length, 1) != 1 || length == 0) return false;
        if (gif_.read(block_, length) != length) return false;
        block_position_ = 0;
        block_length_ = length;
        return true;
    }

    GifSource& gif_;
    uint8_t block_[gif::max_sub_block]{};
    std::size_t block_position_ = 0;
    std::size_t block_length_ = 0;
    uint64_t bits_ = 0;  // at most 11 + 32 bits held
    unsigned bit_count_ = 0;
};

// The pixels decoded last, in a fixed window: they leave for the raw sink in
// writes of 16,384 as soon as that many are held, and stay in the window a
// while longer, so that a later code's string, which stood in the output
// before, can be copied from there instead of followed back through the
// table. Positions count the pixels of the image from its first.
class PixelWindow {
public:
    explicit PixelWindow(RawSink& raw) : raw_(raw), buffer_(window_size + gif::table_entries + overrun) {}

    // Room for `count` more pixels (at most a string's 4,096).
    void make_room(std::size_t count) {
        if (used_ + count > window_size) slide();
    }
    uint8_t* end() { return &buffer_[used_]; }

    // Counts in `count` pixels put at end(), and writes every full block.
    bool took(std::size_t count) {
        used_ += count;
        while (used_ - flushed_ >= output_buffer_size) {
            if (!raw_.write(&buffer_[flushed_], output_buffer_size)) return false;
            flushed_ += output_buffer_size;
            written_ += output_buffer_size;
        }
        return true;
    }

    uint64_t position() const { return start_ + used_; }
    // Where a string that began at `position` stands, when still here.
    const uint8_t* at(uint64_t position) const {
        return position >= start_ ? &buffer_[static_cast<std::size_t>(position - start_)] : nullptr;
    }

    bool flush() {
        if (used_ == flushed_) return true;
        if (!raw_.write(&buffer_[flushed_], used_ - flushed_)) return false;
        written_ += used_ - flushed_;
        flushed_ = used_;
        return true;
    }

    uint64_t written() const { return written_; }

private:
    // Kept behind the pixels not yet written, when the window slides.
    static constexpr std::size_t history = 2 * output_buffer_size;
    static constexpr std::size_t window_size = 4 * output_buffer_size;
    // A copy may move 16 bytes where fewer are asked (copy_string).
    static constexpr std::size_t overrun = 16;

    // Drops what lies more than `history` behind the unwritten pixels.
    void slide() {
        const std::size_t from = flushed_ > history ? flushed_ - history : 0;
        std::memmove(buffer_.data(), &buffer_[from], used_ - from);
        start_ += from;
        used_ -= from;
        flushed_ -= from;
    }

    RawSink& raw_;
    std::vector<uint8_t> buffer_;         // a fixed size, zeros at first
    std::size_t used_ = 0, flushed_ = 0;  // in buffer_
    uint64_t start_ = 0;                  // position of buffer_[0]
    uint64_t written_ = 0;
};

// Copies a string of `size` pixels that stands wholly before `to`. Short
// ones, the most, as 16 bytes read before any is written (what lies past
// the string is written over by the pixels that follow it).
void copy_string(uint8_t* to, const uint8_t* from, std::size_t size) {
    if (size <= 16) {
        uint64_t low = 0, high = 0;
        std::memcpy(&low, from, 8);
        std::memcpy(&high, from + 8, 8);
        std::memcpy(to, &low, 8);
        std::memcpy(to + 8, &high, 8);
    } else {
        std::memcpy(to, from, size);
    }
}

}  // namespace

Expansion expand_image_data(GifSource& gif, RawSink& raw, uint8_t min_code_size) {
    if (min_code_size < gif::min_code_size_low || min_code_size > gif::min_code_size_high) {
        return {DecodeEnd::bad_code_size, 0};
    }
    const unsigned clear_code = 1u << min_code_size;
    const unsigned end_code = clear_code + 1;
    const unsigned first_free = clear_code + 2;
    const unsigned first_width = min_code_size + 1u;

    // Entry e is the string of entry prefix[e] followed by suffix[e], of
    // length[e] pixels; it began at position start[e] of the output (the
    // string of the code read before the one that made the entry, and the
    // first pixel after it). Every entry's prefix is a smaller code, so a
    // string is at most 4,096 bytes long. Codes below the clear code are
    // single pixels.
    uint16_t prefix[gif::table_entries];
    uint8_t suffix[gif::table_entries];
    uint16_t length[gif::table_entries];
    std::vector<uint64_t> start(gif::table_entries);
    std::fill(length, length + clear_code, uint16_t{1});

    CodeReader codes(gif);
    PixelWindow out(raw);

    unsigned width = first_width;
    unsigned limit = 1u << width;
    unsigned next_free = first_free;
    bool has_previous = false;
    unsigned previous = 0;
    uint64_t previous_start = 0;  // where the previous code's string began

    for (;;) {
        unsigned code = 0;
        if (!codes.next(width, code)) return {DecodeEnd::data_ended, out.written()};
        if (code == end_code) break;
        if (code > next_free) return {DecodeEnd::code_beyond_table, out.written()};
        if (code == clear_code) {
            width = first_width;
            limit = 1u << width;
            next_free = first_free;
            has_previous = false;
            continue;
        }

        // Not yet in the table: the previous string plus its own first pixel.
        const bool pending = code == next_free;
        if (pending && !has_previous) return {DecodeEnd::undefined_code, out.written()};
        const std::size_t size = pending ? length[previous] + 1u : length[code];
        out.make_room(size);
        uint8_t* const to = out.end();
        if (code < clear_code) {
            *to = static_cast<uint8_t>(code);
        } else if (pending) {
            // The previous string stands right before, in the window still.
            const uint8_t* from = out.at(previous_start);
            copy_string(to, from, size - 1);
            to[size - 1] = *from;
        } else if (const uint8_t* from = out.at(start[code])) {
            copy_string(to, from, size);
        } else {
            // Gone from the window: from its last pixel back to its first,
            // following the prefix links.
            uint8_t* at = to + size;
            unsigned walk = code;
            while (walk >= clear_code) {
                *--at = suffix[walk];
                walk = prefix[walk];
            }
            *--at = static_cast<uint8_t>(walk);
        }
        const uint8_t first_pixel = *to;
        const uint64_t this_start = out.position();
        if (!out.took(size)) return {DecodeEnd::raw_file_write_failed, out.written()};

        if (has_previous && next_free < gif::table_entries) {
            prefix[next_free] = static_cast<uint16_t>(previous);
            suffix[next_free] = first_pixel;
            length[next_free] = static_cast<uint16_t>(length[previous] + 1);
            start[next_free] = previous_start;
            ++next_free;
            if (next_free == limit && width < gif::max_code_width) {
                ++width;
                limit <<= 1;
            }
        }
        // A full table adds nothing and keeps 12-bit codes until a clear code.
        previous = code;
        previous_start = this_start;
        has_previous = true;
    }

    // The end code's sub-block must be the last: the block terminator follows.
    uint8_t after = 1;
    if (gif.read(&after, 1) != 1 || after != gif::block_terminator) {
        return {DecodeEnd::no_block_terminator, out.written()};
    }
    if (!out.flush()) return {DecodeEnd::raw_file_write_failed, out.written()};
    return {DecodeEnd::converted, out.written()};
}

namespace {

// Image descriptor checks and the image record: position and size, palette,
// then the pixels. Returns converted when the image was written in full.
DecodeEnd decode_image(GifSource& gif, RawSink& raw, const uint8_t* header, const uint8_t* palette) {
    uint8_t descriptor[gif::descriptor_size];
    if (gif.read(descriptor, sizeof descriptor) != sizeof descriptor) return DecodeEnd::short_image_descriptor;
    const uint8_t packed = descriptor[gif::descriptor_packed];
    const bool full_screen =
        formats::le16(descriptor, gif::descriptor_left) == 0 && formats::le16(descriptor, gif::descriptor_top) == 0 &&
        formats::le16(descriptor, gif::descriptor_width) == formats::le16(header, gif::header_screen_width) &&
        formats::le16(descriptor, gif::descriptor_height) == formats::le16(header, gif::header_screen_height);
    if (!full_screen || (packed & gif::interlace_flag) != 0) return DecodeEnd::not_full_screen;

    if (!raw.write(descriptor, gif::descriptor_position_and_size) || !raw.write(palette, raw_picture::palette_size)) {
        return DecodeEnd::raw_file_write_failed;
    }
    if ((packed & gif::colour_table_flag) != 0) {
        return gif.skip(gif::colour_table_bytes(packed)) ? DecodeEnd::local_colour_table
                                                         : DecodeEnd::local_table_not_skipped;
    }
    uint8_t min_code_size = 0;
    if (gif.read(&min_code_size, 1) != 1) return DecodeEnd::no_code_size;
    return expand_image_data(gif, raw, min_code_size).result;
}

// Skips an extension (any label) sub-block by sub-block, by seeking.
DecodeEnd skip_extension(GifSource& gif) {
    uint8_t label = 0;
    if (gif.read(&label, 1) != 1) return DecodeEnd::no_extension_label;
    for (;;) {
        uint8_t length = 0;
        if (gif.read(&length, 1) != 1) return DecodeEnd::extension_cut_short;
        if (length == 0) return DecodeEnd::converted;
        if (!gif.skip(length)) return DecodeEnd::extension_cut_short;
    }
}

// Passes bytes on up to a limit and drops the rest as if written.
class BoundedSink final : public RawSink {
public:
    BoundedSink(RawSink& raw, uint64_t limit) : raw_(raw), left_(limit) {}
    bool write(const uint8_t* bytes, std::size_t count) override {
        const std::size_t kept = static_cast<std::size_t>(std::min<uint64_t>(count, left_));
        left_ -= kept;
        return kept == 0 || raw_.write(bytes, kept);
    }

private:
    RawSink& raw_;
    uint64_t left_;
};

}  // namespace

DecodeEnd decode_gif(GifSource& gif, RawSink& file) {
    uint8_t header[gif::header_size];
    if (gif.read(header, sizeof header) != sizeof header ||
        std::memcmp(header, gif::signature, gif::signature_size) != 0) {
        return DecodeEnd::bad_header;
    }
    const uint64_t screen_pixels =
        uint64_t{formats::le16(header, gif::header_screen_width)} * formats::le16(header, gif::header_screen_height);
    if (screen_pixels > raw_picture::max_screen_pixels) return DecodeEnd::screen_too_large;
    BoundedSink raw(file, raw_picture::header_block_size + screen_pixels + later_bytes_kept);

    // "QZ", screen width and height, packed byte and background index.
    uint8_t start[raw_picture::picture_left];
    std::memcpy(start + raw_picture::signature, raw_picture::signature_text, sizeof raw_picture::signature_text);
    std::memcpy(start + raw_picture::screen_width, header + gif::header_screen_width,
                raw_picture::picture_left - raw_picture::screen_width);
    if (!raw.write(start, sizeof start)) return DecodeEnd::raw_file_write_failed;

    const uint8_t packed = header[gif::header_packed];
    if ((packed & gif::colour_table_flag) == 0) return DecodeEnd::no_global_colour_table;
    uint8_t palette[raw_picture::palette_size] = {};
    const std::size_t table_size = gif::colour_table_bytes(packed);
    if (gif.read(palette, table_size) != table_size) return DecodeEnd::short_colour_table;
    for (std::size_t i = 0; i < table_size; ++i) palette[i] = static_cast<uint8_t>(palette[i] >> 2);

    for (;;) {
        uint8_t introducer = gif::trailer;
        // The end of the file where a block is expected counts as a closing byte.
        const bool have_byte = gif.read(&introducer, 1) == 1;
        DecodeEnd step = DecodeEnd::converted;
        if (have_byte && introducer == gif::image_introducer) {
            step = decode_image(gif, raw, header, palette);
        } else if (have_byte && introducer == gif::extension_introducer) {
            step = skip_extension(gif);
        } else {
            return gif.at_end() ? DecodeEnd::converted : DecodeEnd::converted_with_more_data;
        }
        if (step != DecodeEnd::converted) return step;
    }
}

}  // namespace gifdecode
