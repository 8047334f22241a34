// BMP, read by our own reader: every field of the file and bitmap headers
// checked before anything is allocated. 1, 4 and 8 bits a pixel keep their
// palette (uncompressed or run-length coded); 16, 24 and 32 bits become
// RGBA through their bit masks (the standard ones unless the file gives
// its own), with alpha only where a mask names it and some pixel uses it.
// An uncompressed picture's rows are held against the file's length first,
// so a cut file is refused before its pixels are allocated.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "children/imgconv/readers.h"
#include "formats/image_head.h"

namespace imgconv::detail {

namespace {

namespace layout = image_head::bmp;

enum Compression : uint32_t {
    rgb = 0,
    rle8 = 1,
    rle4 = 2,
    bit_fields = 3,  // Huffman coding in an OS/2 2.x header
    jpeg = 4,        // run-length coded 24 bits in an OS/2 2.x header
    png = 5,
    alpha_bit_fields = 6,
};

constexpr uint32_t largest_palette = 256;
constexpr std::size_t largest_info_size = 124;  // Windows 5
constexpr std::size_t largest_masks_size = 16;  // four masks behind a Windows 3 header
// Windows 3 headers and their later forms; the other sizes of 16 to 64 are OS/2 2.x.
constexpr bool is_windows_header(uint32_t size) { return size == 40 || size == 52 || size == 56 || size >= 108; }

struct Header {
    uint32_t info_size = 0;
    uint64_t pixel_offset = 0;
    int64_t width = 0, height = 0;
    uint16_t planes = 0, bits = 0;
    uint32_t compression = rgb, image_size = 0, colours_used = 0;
    uint32_t masks[4] = {};  // red, green, blue, alpha
    bool top_down = false;
    uint64_t palette_offset = 0;
    std::size_t palette_entry = 4;  // blue, green, red and a reserved byte; 3 in an OS/2 1.x file
};

ImageRead damaged(const std::string& why) { return failed(Format::bmp, ReadFault::damaged, why); }

// A mask is a single run of set bits.
bool is_run(uint32_t mask) {
    return mask != 0 && ((mask >> std::countr_zero(mask)) & ((mask >> std::countr_zero(mask)) + 1)) == 0;
}

// A channel under `mask` on the 0-255 scale, rounded.
uint8_t channel(uint32_t pixel, uint32_t mask) {
    const unsigned shift = static_cast<unsigned>(std::countr_zero(mask));
    const uint32_t largest = mask >> shift;
    return static_cast<uint8_t>((uint64_t{(pixel & mask) >> shift} * 255 + largest / 2) / largest);
}

ImageRead check_masks(Header& h) {
    const bool given = h.compression == bit_fields || h.compression == alpha_bit_fields;
    if (!given) {
        // The standard layouts; a 32-bit pixel's fourth byte is unused.
        constexpr uint32_t five_five_five[4] = {0x7C00, 0x03E0, 0x001F, 0};
        constexpr uint32_t eight_eight_eight[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0};
        if (h.bits == 16) std::memcpy(h.masks, five_five_five, sizeof h.masks);
        if (h.bits == 24 || h.bits == 32) std::memcpy(h.masks, eight_eight_eight, sizeof h.masks);
        return {};
    }
    const uint64_t within = h.bits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    uint32_t seen = 0;
    for (int i = 0; i < 4; ++i) {
        const uint32_t mask = h.masks[i];
        if (i == 3 && mask == 0) continue;  // no alpha
        if (!is_run(mask) || mask > within || (seen & mask)) return damaged("bad colour masks");
        seen |= mask;
    }
    return {};
}

// Reads and checks both headers; the fault is set when they cannot be used.
ImageRead read_header(ImageSource& source, Header& h) {
    uint8_t head[layout::header_size + largest_info_size] = {};
    if (!source.read(0, head, layout::head_size)) return failed(Format::bmp, ReadFault::truncated);
    h.info_size = formats::le32(head, layout::info_size);
    if (!layout::known_info_size(h.info_size)) return damaged("unknown bitmap header size");
    if (!source.read(layout::head_size, head + layout::head_size, h.info_size - 4))
        return failed(Format::bmp, ReadFault::truncated);
    h.pixel_offset = formats::le32(head, layout::pixel_offset);
    const auto field32 = [&](std::size_t at) {
        return at + 4 <= layout::header_size + h.info_size ? formats::le32(head, at) : 0u;
    };
    if (h.info_size == layout::core_info_size) {
        h.width = formats::le16(head, layout::core_width);
        h.height = formats::le16(head, layout::core_height);
        h.planes = formats::le16(head, layout::core_planes);
        h.bits = formats::le16(head, layout::core_bits);
        h.palette_entry = 3;
    } else {
        h.width = static_cast<int32_t>(formats::le32(head, layout::width));
        h.height = static_cast<int32_t>(formats::le32(head, layout::height));
        h.planes = formats::le16(head, layout::planes);
        h.bits = formats::le16(head, layout::bits);
        h.compression = field32(layout::compression);
        h.image_size = field32(layout::image_size);
        h.colours_used = field32(layout::colours_used);
        for (int i = 0; i < 4; ++i) h.masks[i] = field32(layout::red_mask + 4 * static_cast<std::size_t>(i));
    }
    h.palette_offset = layout::header_size + h.info_size;
    if (h.info_size == layout::windows_info_size &&
        (h.compression == bit_fields || h.compression == alpha_bit_fields)) {
        // The masks follow a Windows 3 header.
        const std::size_t count = h.compression == bit_fields ? 3 : 4;
        uint8_t masks[largest_masks_size] = {};
        if (!source.read(h.palette_offset, masks, 4 * count)) return failed(Format::bmp, ReadFault::truncated);
        for (std::size_t i = 0; i < 4; ++i) h.masks[i] = i < count ? formats::le32(masks, 4 * i) : 0;
        h.palette_offset += 4 * count;
    }

    if (h.planes != 1) return damaged("planes is " + std::to_string(h.planes) + ", not 1");
    if (h.width <= 0) return damaged("the width is not above 0");
    if (h.height == 0) return damaged("the height is 0");
    if (h.height == INT32_MIN) return damaged("the height is out of range");
    h.top_down = h.height < 0;
    if (h.top_down) h.height = -h.height;
    const bool os2 = !is_windows_header(h.info_size);
    switch (h.compression) {
    case rgb: break;
    case rle8:
    case rle4:
        if (h.bits != (h.compression == rle8 ? 8 : 4)) return damaged("run-length coding of another depth");
        if (h.top_down) return damaged("run-length coded rows top to bottom");
        break;
    case bit_fields:
        if (os2) return failed(Format::bmp, ReadFault::unsupported, "Huffman coding");
        [[fallthrough]];
    case alpha_bit_fields:
        if (h.bits != 16 && h.bits != 32) return damaged("bit masks for " + std::to_string(h.bits) + " bits a pixel");
        break;
    case jpeg: return failed(Format::bmp, ReadFault::unsupported, os2 ? "run-length coded 24 bits" : "a JPEG inside");
    case png: return failed(Format::bmp, ReadFault::unsupported, "a PNG inside");
    default: return damaged("unknown compression " + std::to_string(h.compression));
    }
    switch (h.bits) {
    case 1:
    case 4:
    case 8:
    case 24: break;
    case 16:
    case 32:
        if (h.info_size != layout::core_info_size) break;
        [[fallthrough]];
    default: return damaged(std::to_string(h.bits) + " bits a pixel");
    }
    if (h.bits <= 8 && h.colours_used > largest_palette) return damaged("more than 256 colours");
    if (h.pixel_offset < h.palette_offset) return damaged("the pixels start inside the headers");
    if (h.pixel_offset >= source.size()) return failed(Format::bmp, ReadFault::truncated);
    return check_masks(h);
}

std::vector<uint8_t> read_palette(ImageSource& source, const Header& h, ImageRead& read) {
    const uint32_t most = 1u << h.bits;
    // No more entries than stand before the pixels (a writer may leave
    // "colours used" 0 and store fewer).
    const uint64_t room = (h.pixel_offset - h.palette_offset) / h.palette_entry;
    const uint32_t entries =
        static_cast<uint32_t>(std::min<uint64_t>(h.colours_used == 0 ? most : std::min(h.colours_used, most), room));
    if (entries == 0) {
        read = damaged("no palette");
        return {};
    }
    std::vector<uint8_t> stored = source.read_range(h.palette_offset, entries * h.palette_entry);
    if (stored.empty()) {
        read = failed(Format::bmp, ReadFault::truncated);
        return {};
    }
    std::vector<uint8_t> palette(3 * std::size_t{entries});
    for (std::size_t i = 0; i < entries; ++i) {
        const uint8_t* entry = &stored[i * h.palette_entry];  // blue, green, red
        palette[3 * i] = entry[2];
        palette[3 * i + 1] = entry[1];
        palette[3 * i + 2] = entry[0];
    }
    return palette;
}

uint64_t row_bytes(const Header& h) { return (static_cast<uint64_t>(h.width) * h.bits + 31) / 32 * 4; }

// The stored row `y` (counted from the bottom unless top to bottom) lands
// in picture row:
uint32_t shown_row(const Header& h, uint32_t y) { return h.top_down ? y : static_cast<uint32_t>(h.height) - 1 - y; }

bool read_uncompressed(ImageSource& source, const Header& h, ImagePicture& p) {
    std::vector<uint8_t> row(static_cast<std::size_t>(row_bytes(h)));
    const uint32_t width = p.width;
    bool any_alpha = false;
    for (uint32_t y = 0; y < p.height; ++y) {
        if (!source.read(h.pixel_offset + uint64_t{y} * row.size(), row.data(), row.size())) return false;
        const std::size_t line = shown_row(h, y);
        if (h.bits <= 8) {
            const unsigned per_byte = 8u / h.bits, mask = (1u << h.bits) - 1;
            uint8_t* out = &p.indexes[line * width];
            for (uint32_t x = 0; x < width; ++x)
                out[x] = static_cast<uint8_t>((row[x / per_byte] >> (8 - h.bits - (x % per_byte) * h.bits)) & mask);
            continue;
        }
        uint8_t* out = &p.rgba.rgba[line * width * 4];
        const std::size_t bytes = h.bits / 8u;
        for (uint32_t x = 0; x < width; ++x, out += 4) {
            uint32_t pixel = 0;
            for (std::size_t b = 0; b < bytes; ++b) pixel |= uint32_t{row[x * bytes + b]} << (8 * b);
            for (int c = 0; c < 3; ++c) out[c] = channel(pixel, h.masks[c]);
            out[3] = h.masks[3] ? channel(pixel, h.masks[3]) : 255;
            any_alpha = any_alpha || out[3] != 0;
        }
    }
    // A mask that names alpha while every pixel holds 0 there is a
    // writer's unused byte: such a picture is opaque.
    if (h.masks[3] && !any_alpha)
        for (std::size_t i = 3; i < p.rgba.rgba.size(); i += 4) p.rgba.rgba[i] = 255;
    return true;
}

// Run-length coding of 8 or 4 bits; pixels it skips or leaves out keep
// index 0, pixels past a row's end are dropped. False when the data ends
// before the picture does.
// Without `p` the data is only followed to its end, before the pixels are
// allocated: a cut run-length picture is refused without them.
bool decode_runs(const std::vector<uint8_t>& data, const Header& h, ImagePicture* p) {
    const bool four = h.bits == 4;
    const uint64_t width = static_cast<uint64_t>(h.width), height = static_cast<uint64_t>(h.height);
    uint64_t x = 0, y = 0;
    const auto put = [&](uint8_t index) {
        if (p && x < width && y < height)
            p->indexes[shown_row(h, static_cast<uint32_t>(y)) * std::size_t{p->width} + x] = index;
        ++x;
    };
    std::size_t at = 0;
    while (at + 2 <= data.size()) {
        const uint8_t count = data[at], value = data[at + 1];
        at += 2;
        if (count > 0) {
            for (unsigned i = 0; i < count; ++i)
                put(four ? static_cast<uint8_t>(i % 2 ? value & 0xF : value >> 4) : value);
            continue;
        }
        if (value == 0) {  // end of a row
            x = 0;
            if (++y >= height) return true;
        } else if (value == 1) {  // end of the picture
            return true;
        } else if (value == 2) {  // move right and up
            if (at + 2 > data.size()) return false;
            x += data[at];
            y += data[at + 1];
            at += 2;
            if (y >= height) return true;
        } else {  // `value` pixels as they stand, padded to a 16-bit boundary
            const std::size_t bytes = four ? (value + 1u) / 2 : value;
            if (at + bytes > data.size()) return false;
            for (unsigned i = 0; i < value; ++i)
                put(four ? static_cast<uint8_t>(i % 2 ? data[at + i / 2] & 0xF : data[at + i / 2] >> 4) : data[at + i]);
            at += bytes + (bytes % 2);
        }
    }
    return false;
}

}  // namespace

ImageRead read_bmp(ImageSource& source, const ImageLimits& limits) {
    Header h;
    ImageRead read = read_header(source, h);
    if (read.fault != ReadFault::none) return read;
    read.format = Format::bmp;
    if (over_bounds(read, static_cast<uint64_t>(h.width), static_cast<uint64_t>(h.height), limits)) return read;

    ImagePicture& p = read.picture;
    const bool compressed = h.compression == rle8 || h.compression == rle4;
    const uint64_t available = source.size() - h.pixel_offset;
    const uint64_t data_size =
        compressed ? (h.image_size ? h.image_size : available) : row_bytes(h) * static_cast<uint64_t>(h.height);
    if (data_size > available) return failed(Format::bmp, ReadFault::truncated);
    p.width = static_cast<uint32_t>(h.width);
    p.height = static_cast<uint32_t>(h.height);

    std::vector<uint8_t> runs;
    if (compressed) {
        runs = source.read_range(h.pixel_offset, static_cast<std::size_t>(data_size));
        if (runs.empty() || !decode_runs(runs, h, nullptr)) return failed(Format::bmp, ReadFault::truncated);
    }
    if (h.bits <= 8) {
        p.indexed = true;
        p.palette = read_palette(source, h, read);
        if (read.fault != ReadFault::none) return read;
        p.indexes.assign(std::size_t{p.width} * p.height, 0);
    } else {
        allocate_rgba(p, p.width, p.height);
    }
    if (compressed) {
        decode_runs(runs, h, &p);
        return read;
    }
    if (!read_uncompressed(source, h, p)) return failed(Format::bmp, ReadFault::truncated);
    madegif::lay_over_background(p.rgba, p.background);
    return read;
}

}  // namespace imgconv::detail
