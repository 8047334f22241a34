// The Exif orientation of a picture: how a camera or phone says its stored
// picture must be turned to be seen upright. The JPEG converter program
// turns the picture by it (the converter's -i report gives the size as
// seen), and so does the picture converter program by a WebP's Exif chunk.
//
// The Exif data is an APP1 segment (marker FFh E1h, then a 16-bit length,
// high byte first, that counts itself). Its data, from behind the length:
//   offset 0   "Exif" 0 0
//          6   TIFF header: "II" (numbers low byte first) or "MM" (high
//              byte first), the number 42, IFD0's offset (32-bit)
// Offsets inside are counted from the TIFF header. An IFD is an entry count
// (16-bit) and entries of 12 bytes: tag (16-bit), type (16-bit), value
// count (32-bit), then the value itself when it fits in 4 bytes (a SHORT
// in the first two), else its offset.
//
// A file may claim anything: every offset and count is checked against the
// bytes held, and what cannot be read counts as no orientation (upright).
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "formats/byte_order.h"

namespace exif {

// The eight orientations by their tag values: where the stored picture's
// first row and first column are seen.
enum class Orientation : uint8_t {
    upright = 1,       // row 0 at the top, column 0 at the left
    mirrored = 2,      // top, right: turned about the vertical axis
    upside_down = 3,   // bottom, right: turned by 180 degrees
    flipped = 4,       // bottom, left: turned about the horizontal axis
    transposed = 5,    // left, top: mirrored about the main diagonal
    turned_right = 6,  // right, top: to be turned 90 degrees clockwise (a phone held upright)
    transversed = 7,   // right, bottom: mirrored about the other diagonal
    turned_left = 8,   // left, bottom: to be turned 90 degrees anticlockwise
};

// The picture as seen is as high as the stored one is wide.
inline constexpr bool swaps_sides(Orientation orientation) { return static_cast<uint8_t>(orientation) >= 5; }

inline constexpr std::array<uint8_t, 6> signature = {'E', 'x', 'i', 'f', 0, 0};
inline constexpr std::size_t tiff_header = signature.size();
inline constexpr std::size_t tiff_header_size = 8;
inline constexpr std::size_t tiff_magic = 2;      // 42, in the file's byte order
inline constexpr std::size_t tiff_first_ifd = 4;  // IFD0's offset
inline constexpr std::size_t ifd_count_size = 2;
inline constexpr std::size_t ifd_entry_size = 12;
inline constexpr std::size_t entry_type = 2;
inline constexpr std::size_t entry_count = 4;
inline constexpr std::size_t entry_value = 8;
inline constexpr uint16_t tiff_magic_number = 42;
inline constexpr uint16_t orientation_tag = 0x0112;
inline constexpr uint16_t short_type = 3;

// JPEG markers walked to find the segment at the head of a file.
inline constexpr uint8_t marker_lead = 0xFF;
inline constexpr uint8_t start_of_image = 0xD8;
inline constexpr uint8_t app1 = 0xE1;
inline constexpr uint8_t start_of_scan = 0xDA;
inline constexpr uint8_t end_of_image = 0xD9;
inline constexpr std::size_t segment_length_size = 2;

namespace detail {

// Numbers of the TIFF data in its own byte order.
struct TiffReader {
    std::span<const uint8_t> tiff;
    bool low_first;
    bool holds(std::size_t offset, std::size_t size) const {
        return offset <= tiff.size() && size <= tiff.size() - offset;
    }
    uint16_t u16(std::size_t offset) const {
        return low_first ? formats::le16(tiff.data(), offset) : formats::be16(tiff.data(), offset);
    }
    uint32_t u32(std::size_t offset) const {
        const uint32_t first = u16(offset), second = u16(offset + 2);
        return low_first ? second << 16 | first : first << 16 | second;
    }
};

}  // namespace detail

// An APP1 segment's data (from behind its length) that holds Exif.
inline bool is_exif_segment(std::span<const uint8_t> data) {
    return data.size() >= signature.size() && std::equal(signature.begin(), signature.end(), data.begin());
}

// The orientation a tag value names: 1 to 8, anything else upright.
inline constexpr Orientation orientation_of_value(uint16_t value) {
    return value >= 1 && value <= 8 ? static_cast<Orientation>(value) : Orientation::upright;
}

// The orientation Exif data's TIFF structure gives (from its byte order
// on): IFD0's orientation tag, a SHORT of 1 to 8. Anything else, or data
// that ends before the tag, is upright.
inline Orientation orientation_of_tiff(std::span<const uint8_t> tiff) {
    if (tiff.size() < tiff_header_size) return Orientation::upright;
    const bool low_first = tiff[0] == 'I' && tiff[1] == 'I';
    if (!low_first && !(tiff[0] == 'M' && tiff[1] == 'M')) return Orientation::upright;
    const detail::TiffReader reader{tiff, low_first};
    if (reader.u16(tiff_magic) != tiff_magic_number) return Orientation::upright;
    const std::size_t ifd = reader.u32(tiff_first_ifd);
    if (!reader.holds(ifd, ifd_count_size)) return Orientation::upright;
    const std::size_t entries = reader.u16(ifd);
    for (std::size_t i = 0; i < entries; ++i) {
        const std::size_t entry = ifd + ifd_count_size + i * ifd_entry_size;
        if (!reader.holds(entry, ifd_entry_size)) break;
        if (reader.u16(entry) != orientation_tag) continue;
        if (reader.u16(entry + entry_type) != short_type || reader.u32(entry + entry_count) != 1) break;
        return orientation_of_value(reader.u16(entry + entry_value));
    }
    return Orientation::upright;
}

// The orientation an APP1 segment's data (from behind its length) gives;
// data that is no Exif is upright.
inline Orientation orientation_of_segment(std::span<const uint8_t> data) {
    return is_exif_segment(data) ? orientation_of_tiff(data.subspan(tiff_header)) : Orientation::upright;
}

// The orientation of an Exif block as other formats carry it (a WebP's
// Exif chunk): the TIFF structure, with "Exif" 0 0 before it or without,
// as writers differ.
inline Orientation orientation_of_block(std::span<const uint8_t> block) {
    return orientation_of_tiff(is_exif_segment(block) ? block.subspan(tiff_header) : block);
}

// The orientation of the first Exif segment among the segments that start
// a JPEG, from the head of the file: `head` may end anywhere, and a segment
// cut short is read as far as it is held. The walk follows the segments'
// lengths up to the first scan.
inline Orientation orientation_in_head(std::span<const uint8_t> head) {
    if (head.size() < 2 || head[0] != marker_lead || head[1] != start_of_image) return Orientation::upright;
    std::size_t at = 2;
    while (at + 2 + segment_length_size <= head.size()) {
        if (head[at] != marker_lead) return Orientation::upright;
        const uint8_t marker = head[at + 1];
        if (marker == marker_lead) {  // a fill byte before the marker
            ++at;
            continue;
        }
        if (marker == start_of_scan || marker == end_of_image) return Orientation::upright;
        const std::size_t length = formats::be16(head.data(), at + 2);
        if (length < segment_length_size) return Orientation::upright;
        const std::size_t data = at + 2 + segment_length_size;
        const std::size_t held = std::min(length - segment_length_size, head.size() - data);
        if (marker == app1 && is_exif_segment(head.subspan(data, held)))
            return orientation_of_segment(head.subspan(data, held));
        at = data + length - segment_length_size;
    }
    return Orientation::upright;
}

}  // namespace exif
