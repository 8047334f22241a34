/*
 * Builds picture programs for the viewer tests without the converter. encode runs a dictionary
 * coder over palette indices. A flat child table maps a prefix code and the next pixel to a code,
 * codes widen from 9 to 12 bits, and a full table emits a clear code and starts again. BitWriter
 * packs each code lowest bit first. build_program copies the assembled stub, patches its fields,
 * and then appends a raw header, the palette and encode's stream, in that order; the remaining
 * functions make seeded pixels, palettes and the expected grey level.
 */
#include "tests/viewer/picture_program.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#include "formats/raw_picture.h"
#include "viewer/stub_image.h"
#include "viewer/stub_layout.h"

namespace viewer_test {
namespace {

// Codes 0-255 are single pixels and 256 and 257 are reserved, so string codes run from 258 up to
// 4095 within 12 bits.
constexpr unsigned clear_code = 256;
constexpr unsigned end_code = 257;
constexpr unsigned first_free = 258;
constexpr unsigned table_size = 4096;
constexpr unsigned first_width = 9;
constexpr unsigned max_width = 12;

// Packs codes lowest bit first into a growing byte vector.
class BitWriter {
public:
    // Bit i of the code lands at stream bit position_ + i, and a zero byte is appended at each
    // byte boundary. Example: put(256, 9) from bit 0 gives 00h and then a byte with only bit 0
    // set.
    void put(unsigned code, unsigned width) {
        for (unsigned i = 0; i < width; ++i, ++position_) {
            if (position_ % 8 == 0) bytes_.push_back(0);
            if (code >> i & 1) bytes_.back() |= static_cast<uint8_t>(1u << (position_ % 8));
        }
    }
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
    std::size_t position_ = 0;
};

}  // namespace

Stream encode(std::span<const uint8_t> pixels) {
    if (pixels.empty()) throw std::invalid_argument("a stream needs at least one pixel");
    // child[prefix * 256 + pixel] = code of that string, 0 when not defined.
    std::vector<uint16_t> child(table_size * 256, 0);
    BitWriter out;
    Stream stream;
    unsigned width = first_width, limit = 1u << first_width, next = first_free;
    // Clearing the whole table keeps codes from before a clear from being found after it.
    auto reset = [&] {
        std::fill(child.begin(), child.end(), 0);
        width = first_width;
        limit = 1u << first_width;
        next = first_free;
    };
    out.put(clear_code, width);
    unsigned current = pixels[0];
    for (std::size_t i = 1; i < pixels.size(); ++i) {
        unsigned pixel = pixels[i];
        // Prefix codes stay below 4096, so the index stays inside the 4096 × 256 table.
        uint16_t& found = child[current * 256 + pixel];
        if (found) {
            current = found;
            continue;
        }
        // created stays 4096 when no code is free, which forces the clear below.
        unsigned created = table_size;
        if (next < table_size) {
            found = static_cast<uint16_t>(next);
            created = next++;
        }
        // The matched string goes out at the width in force before any widening, and the unmatched
        // pixel starts the next string.
        out.put(current, width);
        current = pixel;
        // Defining code 512 widens the next codes to 10 bits. Four sevens define only 258 and 259,
        // so all of their codes stay at 9 bits.
        if (created >= limit) {
            if (width < max_width) {
                ++width;
                limit *= 2;
            } else {
                out.put(clear_code, width);
                ++stream.clear_codes;
                reset();
            }
        }
    }
    out.put(current, width);
    out.put(end_code, width);
    stream.bytes = out.take();
    return stream;
}

Program build_program(const ProgramSpec& parts) {
    if (parts.palette.size() != raw_picture::palette_size) throw std::invalid_argument("palette size");
    Program program;
    auto stub = viewer::stub_bytes();
    std::vector<uint8_t>& bytes = program.bytes;
    bytes.assign(stub.begin(), stub.end());
    if (parts.has_password) {
        if (parts.password.size() > viewer::password_max_length) throw std::invalid_argument("password");
        // The field is zeroed and the password bytes are followed directly by CR, so an empty
        // password leaves CR alone at the field start.
        std::fill_n(bytes.begin() + viewer::password_field, viewer::password_field_size, 0);
        std::copy(parts.password.begin(), parts.password.end(), bytes.begin() + viewer::password_field);
        bytes[viewer::password_field + parts.password.size()] = '\r';
    }
    formats::put_le16(bytes.data(), viewer::picture_offset_field, parts.picture_offset);
    formats::put_le16(bytes.data(), viewer::picture_length_field, static_cast<uint16_t>(parts.pixels.size()));
    bytes[viewer::mono_flag_field] = parts.mono_flag;
    bytes[viewer::no_border_flag_field] = parts.no_border_flag;

    // The header holds the full frame size for both screen and rows whatever the crop, and the
    // border index goes in the background byte.
    uint8_t header[raw_picture::header_size] = {'Q', 'Z'};
    formats::put_le16(header, raw_picture::screen_width, raw_picture::frame_width);
    formats::put_le16(header, raw_picture::screen_height, raw_picture::frame_height);
    header[raw_picture::background_index] = parts.border_index;
    formats::put_le16(header, raw_picture::row_width, raw_picture::frame_width);
    formats::put_le16(header, raw_picture::row_count, raw_picture::frame_height);
    bytes.insert(bytes.end(), std::begin(header), std::end(header));
    bytes.insert(bytes.end(), parts.palette.begin(), parts.palette.end());

    program.stream = encode(parts.pixels);
    bytes.insert(bytes.end(), program.stream.bytes.begin(), program.stream.bytes.end());
    return program;
}

std::vector<uint8_t> noise_pixels(std::size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels(count);
    for (auto& pixel : pixels) pixel = static_cast<uint8_t>(random() & 0xFF);
    return pixels;
}

std::vector<uint8_t> pattern_pixels(std::size_t count) {
    std::vector<uint8_t> pixels(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t x = i % 320, y = i / 320;
        uint8_t value = static_cast<uint8_t>((x / 16) * 7 + (y / 10) * 3);
        // x - 160 wraps below 160 in unsigned arithmetic, but its square is the same modulo 2^64.
        // Example: i = 100 × 320 + 160 lies in the disc, but row 100 is a ramp row, so the pixel
        // gets 160.
        if ((x - 160) * (x - 160) + (y - 100) * (y - 100) < 2500) value = static_cast<uint8_t>(200 + y % 7);
        if (y % 50 == 0) value = static_cast<uint8_t>(x);
        pixels[i] = value;
    }
    return pixels;
}

std::vector<uint8_t> smooth_pixels(std::size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> pixels(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t x = i % 320, y = i / 320;
        unsigned base = static_cast<unsigned>((x * 3 + y * 2) / 8);  // gentle diagonal gradient
        unsigned grain = random() % 8 == 0 ? 1 : 0;                  // mild noise
        pixels[i] = static_cast<uint8_t>((base + grain) & 0xFF);
    }
    return pixels;
}

std::vector<uint8_t> random_palette(uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> palette(raw_picture::palette_size);
    for (auto& value : palette) value = static_cast<uint8_t>(random() % 64);
    return palette;
}

uint8_t grey_level(uint8_t red, uint8_t green, uint8_t blue) {
    // The weights sum to 256, 0x80 rounds, and the clamp keeps a DAC level. Example: (63, 0, 0)
    // gives (4851 + 128) >> 8 = 19.
    unsigned level = (77u * red + 151u * green + 28u * blue + 0x80) >> 8;
    return static_cast<uint8_t>(std::min(level, 63u));
}

}  // namespace viewer_test
