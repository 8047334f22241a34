// Reading the colours of a -map file.
#include "children/jpegconv/colour_map.h"

#include <algorithm>
#include <cstdio>
#include <set>

namespace jpegconv {

namespace {

// GIF: screen descriptor and block introducers (offsets from the start).
constexpr std::size_t gif_header_size = 13;
// The screen descriptor's packed byte: bit 0x80 says a global table follows the 13-byte header,
// and the low three bits size it.
constexpr std::size_t gif_packed = 10;
constexpr uint8_t table_flag = 0x80;
constexpr uint8_t table_size_bits = 0x07;
// The image descriptor is 9 bytes after the ',' introducer, with its packed byte last, at offset
// 8.
constexpr std::size_t descriptor_size = 9;  // after the ',' introducer
constexpr std::size_t descriptor_packed = 8;

// A map file larger than this is no colour map we read.
constexpr std::size_t largest_map_file = 64u << 20;

// Low bits n give 2^(n+1) entries: 7 gives 256, 0 gives 2.
std::size_t table_entries(uint8_t packed) { return std::size_t{2} << (packed & table_size_bits); }

bool read_table(std::span<const uint8_t> bytes, std::size_t at, std::size_t entries, std::vector<Rgb>& colours) {
    // at is checked first so that bytes.size() - at cannot wrap; a full 256-entry global table
    // needs 13 + 768 = 781 bytes.
    if (at > bytes.size() || 3 * entries > bytes.size() - at) return false;
    // The caller's list is cleared only once the table is known to fit, so a failure leaves it as
    // it was.
    colours.clear();
    for (std::size_t i = 0; i < entries; ++i)
        colours.push_back({bytes[at + 3 * i], bytes[at + 3 * i + 1], bytes[at + 3 * i + 2]});
    return true;
}

bool colours_of_gif(std::span<const uint8_t> bytes, std::vector<Rgb>& colours) {
    if (bytes.size() < gif_header_size) return false;
    const uint8_t packed = bytes[gif_packed];
    if (packed & table_flag) return read_table(bytes, gif_header_size, table_entries(packed), colours);
    // No global table: the first image's local one, past any extensions.
    std::size_t at = gif_header_size;
    // Walks the blocks: ',' is an image descriptor, '!' an extension to skip, and any other byte,
    // the ';' trailer included, ends the search with false.
    while (at < bytes.size()) {
        const uint8_t introducer = bytes[at++];
        if (introducer == ',') {
            if (descriptor_size > bytes.size() - at) return false;
            const uint8_t image_packed = bytes[at + descriptor_packed];
            // An image without a local table gives no colours, even if later images have one.
            if (!(image_packed & table_flag)) return false;
            return read_table(bytes, at + descriptor_size, table_entries(image_packed), colours);
        }
        if (introducer != '!' || at >= bytes.size()) return false;
        ++at;       // the label
        for (;;) {  // sub-blocks up to the terminator
            if (at >= bytes.size()) return false;
            const uint8_t length = bytes[at++];
            if (length == 0) break;
            // at may jump past the end here; the check at the top of the loop catches it.
            at += length;
        }
    }
    return false;
}

// PPM: "P3" or "P6", width, height, largest value, then the samples.
class PpmReader {
public:
    explicit PpmReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    // Digits accumulate until a non-digit; the leading test makes a missing number fail instead of
    // giving 0.
    bool number(unsigned long& value) {
        skip_blanks_and_comments();
        if (at_ >= bytes_.size() || bytes_[at_] < '0' || bytes_[at_] > '9') return false;
        value = 0;
        while (at_ < bytes_.size() && bytes_[at_] >= '0' && bytes_[at_] <= '9') {
            value = value * 10 + (bytes_[at_++] - '0');
            if (value > 0xFFFFFFFFul) return false;
        }
        return true;
    }
    // Takes one raw sample byte for P6.
    bool byte(unsigned long& value) {
        if (at_ >= bytes_.size()) return false;
        value = bytes_[at_++];
        return true;
    }
    // P6 allows exactly one blank after the largest value; skipping more would eat sample bytes
    // that happen to look like blanks.
    bool single_blank() {
        if (at_ >= bytes_.size() || !is_blank(bytes_[at_])) return false;
        ++at_;
        return true;
    }

private:
    static bool is_blank(uint8_t c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
    }
    // A comment runs to the end of its line, and the line break is then skipped as a blank.
    void skip_blanks_and_comments() {
        while (at_ < bytes_.size()) {
            if (is_blank(bytes_[at_])) {
                ++at_;
            } else if (bytes_[at_] == '#') {
                while (at_ < bytes_.size() && bytes_[at_] != '\n' && bytes_[at_] != '\r') ++at_;
            } else {
                break;
            }
        }
    }

    std::span<const uint8_t> bytes_;
    // Starts at 2 because colours_of_ppm has already checked the two magic bytes.
    std::size_t at_ = 2;  // behind the magic number
};

bool colours_of_ppm(std::span<const uint8_t> bytes, std::vector<Rgb>& colours) {
    if (bytes.size() < 2 || bytes[0] != 'P' || (bytes[1] != '3' && bytes[1] != '6')) return false;
    const bool text = bytes[1] == '3';
    PpmReader reader(bytes);
    unsigned long width = 0, height = 0, largest = 0;
    if (!reader.number(width) || !reader.number(height) || !reader.number(largest)) return false;
    // Largest values above 255 are refused, so 16-bit samples are never read.
    if (largest == 0 || largest > 255 || (!text && !reader.single_blank())) return false;
    // Counted in 64 bits: 1000 × 1000 gives 3,000,000 samples.
    const unsigned long long samples = 3ull * width * height;
    // Refuses a header that claims more samples than three times the file's byte count; short data
    // is also caught by the failing reads in the loop.
    if (samples == 0 || samples > bytes.size() * 3ull) return false;

    std::set<Rgb> distinct;
    for (unsigned long long n = 0; n < samples; n += 3) {
        Rgb colour{};
        for (int c = 0; c < 3; ++c) {
            unsigned long value = 0;
            if (!(text ? reader.number(value) : reader.byte(value)) || value > largest) return false;
            // Scales to 0..255, rounded to nearest: with largest 15, value 7 gives (1785 + 7) / 15
            // = 119.
            colour[c] = static_cast<uint8_t>((value * 255 + largest / 2) / largest);
        }
        distinct.insert(colour);
        // A 257th distinct colour fails the whole map.
        if (distinct.size() > 256) return false;
    }
    // Colours come out in the set's sorted order, not the order they appear in the file.
    colours.assign(distinct.begin(), distinct.end());
    return true;
}

}  // namespace

bool colours_of_map_file(std::span<const uint8_t> bytes, std::vector<Rgb>& colours) {
    // Only the three signature bytes choose GIF; everything else is tried as PPM.
    if (bytes.size() >= 3 && bytes[0] == 'G' && bytes[1] == 'I' && bytes[2] == 'F')
        return colours_of_gif(bytes, colours);
    return colours_of_ppm(bytes, colours);
}

MapLoad load_colour_map(const std::string& path, std::vector<Rgb>& colours) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return MapLoad::cannot_open;
    std::vector<uint8_t> bytes;
    uint8_t block[1 << 16];
    std::size_t got;
    // Read in 64 KiB blocks; reading stops once the total passes the limit, so an oversized file
    // is never loaded whole.
    while ((got = std::fread(block, 1, sizeof block, file)) > 0) {
        bytes.insert(bytes.end(), block, block + got);
        if (bytes.size() > largest_map_file) break;
    }
    // The error flag is read before fclose, after which the stream is gone.
    const bool read_failed = std::ferror(file) != 0;
    std::fclose(file);
    if (read_failed || bytes.size() > largest_map_file) return MapLoad::invalid;
    return colours_of_map_file(bytes, colours) ? MapLoad::loaded : MapLoad::invalid;
}

}  // namespace jpegconv
