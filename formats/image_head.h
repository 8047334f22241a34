// How the picture formats of the picture converter program (children/
// imgconv) are known: by the first bytes of the file, whatever its name.
//
//   WebP   offset 0 "RIFF", 4 the RIFF size (32-bit little-endian), 8 "WEBP"
//   HEIF   offset 4 "ftyp" (a box of the ISO media format: 0 its 32-bit
//          big-endian size), 8 the major brand, 12 the minor version, 16 the
//          compatible brands, 4 bytes each, to the end of the box; HEIC and
//          AVIF when one of those brands is a HEIF still-picture brand
//   TIFF   "II" 42 (little-endian) or "MM" 42 (big-endian); 43 for BigTIFF
//   BMP    "BM", then at 14 the size of the bitmap header (32-bit
//          little-endian), which must be one that the format has
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "formats/byte_order.h"

namespace image_head {

enum class Kind : uint8_t { unknown, webp, heif, tiff, bmp };

// The bytes `kind_of` looks at at most; fewer will do for all but a HEIF
// whose still-picture brand stands late in its list.
inline constexpr std::size_t head_size = 64;

namespace webp {
inline constexpr std::size_t riff_size = 4;
inline constexpr std::size_t form_type = 8;
inline constexpr std::size_t riff_header_size = 8;  // "RIFF" and the size before what the size counts
inline constexpr std::size_t head_size = 12;
}  // namespace webp

namespace heif {
inline constexpr std::size_t box_size = 0;
inline constexpr std::size_t box_type = 4;
inline constexpr std::size_t major_brand = 8;
inline constexpr std::size_t compatible_brands = 16;
inline constexpr std::size_t brand_size = 4;
// Brands of HEIF still pictures (HEVC, AV1, and the codec-neutral ones) and
// of picture sequences, whose first picture is read.
inline constexpr std::array<std::string_view, 12> brands = {"heic", "heix", "heim", "heis", "hevc", "hevx",
                                                            "hevm", "hevs", "mif1", "msf1", "avif", "avis"};
// The brands of AV1 pictures (AVIF): a HEIF file that names one holds AVIF,
// any other HEIC.
inline constexpr std::array<std::string_view, 2> av1_brands = {"avif", "avis"};
}  // namespace heif

namespace tiff {
inline constexpr std::size_t version = 2;  // after the byte order, in that order
inline constexpr std::size_t head_size = 4;
inline constexpr uint16_t classic_version = 42;
inline constexpr uint16_t big_version = 43;
}  // namespace tiff

// BMP: the file header, then the bitmap header (little-endian numbers).
//   0 "BM", 2 the file's size, 6 reserved, 10 offset of the pixels
//  14 the bitmap header's size; OS/2 1.x (12 bytes): 18 width, 20 height,
//     22 planes, 24 bits a pixel (16-bit each); the others: 18 width, 22
//     height (32-bit, signed: negative for rows top to bottom), 26 planes,
//     28 bits a pixel, then as far as the header reaches: 30 compression,
//     34 the pixels' size, 38 and 42 the resolution, 46 colours used, 50
//     colours important, 54 the red, 58 green, 62 blue and 66 alpha masks.
namespace bmp {
inline constexpr std::size_t pixel_offset = 10;
inline constexpr std::size_t header_size = 14;  // the file header
inline constexpr std::size_t info_size = 14;    // the bitmap header's own size field
inline constexpr std::size_t head_size = 18;
inline constexpr std::size_t core_width = 18, core_height = 20, core_planes = 22, core_bits = 24;
inline constexpr std::size_t width = 18, height = 22, planes = 26, bits = 28, compression = 30, image_size = 34,
                             colours_used = 46, red_mask = 54, green_mask = 58, blue_mask = 62, alpha_mask = 66;
inline constexpr uint32_t core_info_size = 12;
inline constexpr uint32_t windows_info_size = 40;
// The bitmap headers the format has: OS/2 1.x (12), OS/2 2.x (16 to 64),
// Windows 3 (40) and its later forms (52, 56, 108, 124).
constexpr bool known_info_size(uint32_t size) {
    return size == 12 || (size >= 16 && size <= 64 && size % 4 == 0) || size == 108 || size == 124;
}
}  // namespace bmp

constexpr bool starts_with(std::span<const uint8_t> head, std::size_t at, std::string_view text) {
    if (head.size() < at + text.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (head[at + i] != static_cast<uint8_t>(text[i])) return false;
    return true;
}

constexpr bool is_one_of(std::span<const uint8_t> head, std::size_t at, std::span<const std::string_view> brands) {
    for (std::string_view brand : brands)
        if (starts_with(head, at, brand)) return true;
    return false;
}

// Whether an ISO media file's type box names one of `brands`: its major
// brand, or a compatible one within the box and the head.
inline bool names_brand(std::span<const uint8_t> head, std::span<const std::string_view> brands) {
    if (!starts_with(head, heif::box_type, "ftyp") || head.size() < heif::compatible_brands) return false;
    if (is_one_of(head, heif::major_brand, brands)) return true;
    const std::size_t box_end = formats::be32(head.data(), heif::box_size);
    for (std::size_t at = heif::compatible_brands;
         at + heif::brand_size <= box_end && at + heif::brand_size <= head.size(); at += heif::brand_size)
        if (is_one_of(head, at, brands)) return true;
    return false;
}

inline bool is_heif(std::span<const uint8_t> head) { return names_brand(head, heif::brands); }

// A HEIF file of AV1 pictures (AVIF) rather than HEVC ones (HEIC).
inline bool is_avif(std::span<const uint8_t> head) { return is_heif(head) && names_brand(head, heif::av1_brands); }

inline Kind kind_of(std::span<const uint8_t> head) {
    if (starts_with(head, 0, "RIFF") && starts_with(head, webp::form_type, "WEBP")) return Kind::webp;
    if (is_heif(head)) return Kind::heif;
    if (head.size() >= tiff::head_size && (starts_with(head, 0, "II") || starts_with(head, 0, "MM"))) {
        const uint16_t version =
            head[0] == 'I' ? formats::le16(head.data(), tiff::version) : formats::be16(head.data(), tiff::version);
        if (version == tiff::classic_version || version == tiff::big_version) return Kind::tiff;
    }
    if (starts_with(head, 0, "BM") && head.size() >= bmp::head_size &&
        bmp::known_info_size(formats::le32(head.data(), bmp::info_size)))
        return Kind::bmp;
    return Kind::unknown;
}

}  // namespace image_head
