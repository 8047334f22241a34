#include "children/imgconv/orientation.h"

#include <cstring>

#include "formats/byte_order.h"

namespace imgconv {

namespace {

// The Exif block's TIFF structure: byte order, 42, the first directory's
// offset; a directory is a 16-bit count of 12-byte entries (tag, type,
// count, value or its offset).
constexpr std::size_t tiff_head_size = 8;
constexpr std::size_t first_directory = 4;
constexpr std::size_t entry_size = 12;
constexpr std::size_t entry_type = 2;
constexpr std::size_t entry_count = 4;
constexpr std::size_t entry_value = 8;
constexpr uint16_t orientation_tag = 0x0112;
constexpr uint16_t short_type = 3;
constexpr uint8_t exif_prefix[] = {'E', 'x', 'i', 'f', 0, 0};

}  // namespace

uint16_t exif_orientation(std::span<const uint8_t> exif) {
    if (exif.size() >= sizeof exif_prefix && std::memcmp(exif.data(), exif_prefix, sizeof exif_prefix) == 0)
        exif = exif.subspan(sizeof exif_prefix);
    if (exif.size() < tiff_head_size) return upright;
    const bool little = exif[0] == 'I' && exif[1] == 'I';
    if (!little && !(exif[0] == 'M' && exif[1] == 'M')) return upright;
    const uint8_t* b = exif.data();
    const auto u16 = [&](std::size_t at) { return little ? formats::le16(b, at) : formats::be16(b, at); };
    const auto u32 = [&](std::size_t at) { return little ? formats::le32(b, at) : formats::be32(b, at); };
    if (u16(2) != 42) return upright;
    const uint64_t directory = u32(first_directory);
    if (directory + 2 > exif.size()) return upright;
    const uint16_t entries = u16(directory);
    for (uint64_t i = 0, at = directory + 2; i < entries && at + entry_size <= exif.size(); ++i, at += entry_size) {
        if (u16(at) != orientation_tag) continue;
        if (u16(at + entry_type) != short_type || u32(at + entry_count) != 1) return upright;
        const uint16_t value = u16(at + entry_value);
        return value >= upright && value <= largest_orientation ? value : upright;
    }
    return upright;
}

bool turns_sideways(uint16_t orientation) { return orientation >= 5 && orientation <= largest_orientation; }

std::vector<uint8_t> orient(std::vector<uint8_t>&& pixels, uint32_t width, uint32_t height, std::size_t pixel_bytes,
                            uint16_t orientation) {
    if (orientation <= upright || orientation > largest_orientation) return std::move(pixels);
    const bool sideways = turns_sideways(orientation);
    const std::size_t shown_width = sideways ? height : width, shown_height = sideways ? width : height;
    std::vector<uint8_t> shown(pixels.size());
    for (std::size_t y = 0; y < shown_height; ++y) {
        for (std::size_t x = 0; x < shown_width; ++x) {
            // The stored pixel shown at (x, y).
            std::size_t sx = 0, sy = 0;
            switch (orientation) {
            case 2: sx = width - 1 - x, sy = y; break;               // mirrored left to right
            case 3: sx = width - 1 - x, sy = height - 1 - y; break;  // turned half round
            case 4: sx = x, sy = height - 1 - y; break;              // mirrored top to bottom
            case 5: sx = y, sy = x; break;                           // mirrored along the main diagonal
            case 6: sx = y, sy = height - 1 - x; break;              // to be turned a quarter clockwise
            case 7: sx = width - 1 - y, sy = height - 1 - x; break;  // mirrored along the other diagonal
            default: sx = width - 1 - y, sy = x; break;              // 8: a quarter anticlockwise
            }
            std::memcpy(&shown[(y * shown_width + x) * pixel_bytes], &pixels[(sy * width + sx) * pixel_bytes],
                        pixel_bytes);
        }
    }
    return shown;
}

}  // namespace imgconv
