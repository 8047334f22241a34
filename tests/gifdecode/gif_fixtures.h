// Test GIFs for the decoder program: pictures encoded by giflib, GIFs written
// byte by byte (with an LZW code packer for hand-made image data), a plain LZW
// encoder whose full table can be kept without a clear code, and a reference
// decode by giflib's DGifSlurp turned into the raw picture file it implies.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <vector>

#include "tests/support/files.h"

namespace gif_fixtures {

using Bytes = std::vector<uint8_t>;

struct Extension {
    uint8_t label;
    std::vector<Bytes> blocks;  // each at most 255 bytes
};

struct Image {
    uint16_t left = 0, top = 0, width = 0, height = 0;
    bool interlace = false;
    Bytes local_palette;  // RGB triples, a power of two of them; empty: none
    Bytes pixels;         // width x height indices, rows top to bottom
};

struct Picture {
    uint16_t width = 0, height = 0;
    Bytes palette;  // global table, RGB triples, 2..256 (a power of two); empty: none
    uint8_t background = 0;
    std::vector<Extension> before;  // ahead of the first image
    std::vector<Image> images;
    std::vector<Extension> after;  // behind the last image
};

// Patterns and palettes.
Bytes noise_pixels(std::size_t count, unsigned colours, uint32_t seed);
Bytes gradient_pixels(uint16_t width, uint16_t height, unsigned colours);
Bytes random_palette(unsigned colours, uint32_t seed);
// A one-image full-screen picture with a global table of `colours` entries.
Picture full_screen(uint16_t width, uint16_t height, unsigned colours, Bytes pixels, uint32_t seed = 1);

// The picture as a GIF89a, encoded by giflib.
Bytes encode_with_giflib(const Picture& picture);

// Writes GIFs byte by byte.
struct LzwCode {
    unsigned value;
    unsigned width;
};
Bytes pack_codes(std::initializer_list<LzwCode> codes);
Bytes pack_codes(const std::vector<LzwCode>& codes);
// Data cut into sub-blocks of `block_size` bytes, with a terminator unless told not to.
Bytes in_sub_blocks(std::span<const uint8_t> data, std::size_t block_size = 255, bool terminator = true);
// LZW codes for `pixels` as GIF image data expects them (clear code first,
// end code last). Without clear_when_full, a full table is kept at 12 bits.
std::vector<LzwCode> lzw_codes(std::span<const uint8_t> pixels, unsigned min_code_size, bool clear_when_full);

class GifBytes {
public:
    // Header: signature and version, screen size, packed byte, background, aspect 0.
    GifBytes& header(uint16_t width, uint16_t height, uint8_t packed, uint8_t background = 0,
                     const char* signature = "GIF89a");
    GifBytes& colour_table(unsigned entries, uint8_t first = 0);  // entries x (c, c + 1, c + 2), c rising
    GifBytes& image_descriptor(uint16_t left, uint16_t top, uint16_t width, uint16_t height, uint8_t packed = 0);
    GifBytes& image_data(uint8_t min_code_size, const Bytes& packed_codes);  // size byte, sub-blocks, terminator
    GifBytes& extension(uint8_t label, std::initializer_list<Bytes> blocks);
    GifBytes& trailer() { return byte(';'); }
    GifBytes& byte(uint8_t value) {
        data_.push_back(value);
        return *this;
    }
    GifBytes& bytes(std::span<const uint8_t> values) {
        data_.insert(data_.end(), values.begin(), values.end());
        return *this;
    }
    GifBytes& word(uint16_t value) { return byte(static_cast<uint8_t>(value)).byte(static_cast<uint8_t>(value >> 8)); }

    const Bytes& data() const { return data_; }

private:
    Bytes data_;
};

// giflib's reading of a GIF, and the raw picture file that reading implies.
struct ReferenceImage {
    int left, top, width, height;
    bool interlace, local_table;
    Bytes pixels;
};
struct Reference {
    bool ok = false;
    std::string error;
    int width = 0, height = 0;
    bool global_table = false;
    Bytes palette;  // global table as RGB triples
    std::vector<ReferenceImage> images;
};
Reference decode_with_giflib(std::span<const uint8_t> bytes);
// "QZ", screen fields (packed byte and background taken from the GIF's own
// header), then per image its position and size, the 6-bit palette, the pixels.
Bytes expected_raw(const Reference& reference, std::span<const uint8_t> gif);

using moxlar_test::read_file;
using moxlar_test::write_file;

}  // namespace gif_fixtures
