// Reading and writing the multi-byte numbers of the shared file layouts.
// Each helper names its byte order: le = low byte first (the raw picture
// file, GIF, BMP, WebP), be = high byte first (the HSI file, PNG, HEIF).
#pragma once

#include <cstddef>
#include <cstdint>

namespace formats {

inline uint16_t le16(const uint8_t* bytes, std::size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}
inline void put_le16(uint8_t* bytes, std::size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value);
    bytes[offset + 1] = static_cast<uint8_t>(value >> 8);
}

inline uint32_t le32(const uint8_t* bytes, std::size_t offset) {
    return uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 | uint32_t{bytes[offset + 2]} << 16 |
           uint32_t{bytes[offset + 3]} << 24;
}

inline uint16_t be16(const uint8_t* bytes, std::size_t offset) {
    return static_cast<uint16_t>(bytes[offset] << 8 | bytes[offset + 1]);
}
inline void put_be16(uint8_t* bytes, std::size_t offset, uint16_t value) {
    bytes[offset] = static_cast<uint8_t>(value >> 8);
    bytes[offset + 1] = static_cast<uint8_t>(value);
}

inline uint32_t be32(const uint8_t* bytes, std::size_t offset) {
    return uint32_t{bytes[offset]} << 24 | uint32_t{bytes[offset + 1]} << 16 | uint32_t{bytes[offset + 2]} << 8 |
           bytes[offset + 3];
}

}  // namespace formats
