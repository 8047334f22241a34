// Expanding a compressed picture stream as the viewer stub does: codes of
// 9 to 12 bits packed lowest bit first, 256 clear, 257 end, codes from 258
// defined one per code read. Where the stub would carry on over a damaged
// stream (a code not yet defined, no end code, too many or too few pixels)
// this reader stops with a problem instead, so a picture it returns is
// exactly what the viewer shows.
#include <array>

#include "unpack/numbers.h"
#include "unpack/unpack.h"

namespace unpack {
namespace {

constexpr unsigned clear_code = 256;
constexpr unsigned end_code = 257;
constexpr unsigned first_free_code = 258;
constexpr unsigned first_code_width = 9;
constexpr unsigned max_code_width = 12;
constexpr unsigned table_codes = 1u << max_code_width;  // 4096

Problem altered(std::string message) { return Problem{Fault::altered, std::move(message)}; }

// Reads codes lowest bit first from the stream's bytes.
class CodeReader {
public:
    explicit CodeReader(std::span<const uint8_t> stream) : stream_(stream) {}

    // False when the stream ends before the code's last bit.
    bool read(unsigned width, unsigned& code) {
        if (position_ + width > stream_.size() * 8) return false;
        std::size_t byte = position_ / 8;
        uint32_t window = 0;
        for (std::size_t i = 0; i < 3 && byte + i < stream_.size(); ++i)
            window |= uint32_t{stream_[byte + i]} << (8 * i);
        code = (window >> (position_ % 8)) & ((1u << width) - 1);
        position_ += width;
        return true;
    }
    std::size_t bytes_used() const { return (position_ + 7) / 8; }
    // The bits of the last byte above the last code read.
    bool rest_of_byte_zero() const {
        unsigned used = position_ % 8;
        return used == 0 || (stream_[position_ / 8] >> used) == 0;
    }

private:
    std::span<const uint8_t> stream_;
    std::size_t position_ = 0;
};

// The string table: each code's prefix code, last pixel and first pixel;
// a root code is its own first pixel.
struct StringTable {
    StringTable() {
        for (unsigned root = 0; root <= 0xFF; ++root) first[root] = static_cast<uint8_t>(root);
    }
    std::array<uint16_t, table_codes> prefix{};
    std::array<uint8_t, table_codes> last{};
    std::array<uint8_t, table_codes> first{};
};

}  // namespace

ValueOrProblem<std::vector<uint8_t>> decode_stream(std::span<const uint8_t> stream, uint16_t picture_length) {
    StringTable table;
    std::array<uint8_t, table_codes> string{};  // one string, last pixel first
    std::vector<uint8_t> pixels;
    pixels.reserve(picture_length);

    CodeReader reader(stream);
    unsigned width = first_code_width, next_free = first_free_code;
    bool after_clear = false;
    unsigned previous = 0;
    auto more_pixels = [&] {
        return altered("the picture stream expands to more than the " + grouped(picture_length) +
                       " pixels its program names");
    };

    unsigned code;
    if (!reader.read(width, code) || code != clear_code)
        return altered("the picture stream does not start with a clear code");
    after_clear = true;
    for (;;) {
        if (!reader.read(width, code))
            return Problem{Fault::truncated, "the picture stream ends before its end code, after " +
                                                 grouped(pixels.size()) + " of " + grouped(picture_length) + " pixels"};
        if (code == end_code) break;
        if (code == clear_code) {
            width = first_code_width;
            next_free = first_free_code;
            after_clear = true;
            continue;
        }
        if (after_clear) {
            // The code after a clear code is a single pixel and defines nothing.
            if (code > 0xFF) return altered("a string code follows a clear code in the picture stream");
            if (pixels.size() == picture_length) return more_pixels();
            pixels.push_back(static_cast<uint8_t>(code));
            previous = code;
            after_clear = false;
            continue;
        }
        if (code > next_free)
            return altered("the picture stream names code " + std::to_string(code) + " before it is defined");

        // The string, found last pixel first; the code about to be defined
        // is the previous string and its own first pixel.
        std::size_t length = 0;
        unsigned walk = code;
        if (code == next_free) {
            string[length++] = table.first[previous];
            walk = previous;
        }
        while (walk > 0xFF) {
            string[length++] = table.last[walk];
            walk = table.prefix[walk];
        }
        string[length++] = static_cast<uint8_t>(walk);
        if (length > std::size_t{picture_length} - pixels.size()) return more_pixels();
        for (std::size_t i = length; i-- > 0;) pixels.push_back(string[i]);

        if (next_free < table_codes) {
            table.prefix[next_free] = static_cast<uint16_t>(previous);
            table.last[next_free] = static_cast<uint8_t>(walk);
            table.first[next_free] = table.first[previous];
            ++next_free;
            if (next_free == (1u << width) && width < max_code_width) ++width;
        }
        previous = code;
    }

    if (pixels.size() != picture_length)
        return altered("the picture stream expands to " + grouped(pixels.size()) + " pixels, not the " +
                       grouped(picture_length) + " its program names");
    if (!reader.rest_of_byte_zero()) return altered("bits follow the picture stream's end code in its last byte");
    if (std::size_t extra = stream.size() - reader.bytes_used(); extra != 0)
        return altered(grouped(extra) + (extra == 1 ? " byte follows" : " bytes follow") +
                       " the picture stream's end code");
    return pixels;
}

}  // namespace unpack
