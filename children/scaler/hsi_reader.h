// Reading an HSI raw picture file (formats/hsi_file.h) from memory, defensively:
// the file comes from another process and may be anything.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace scaler {

enum class HsiError {
    none,
    too_short,            // shorter than header and palette
    not_hsi,              // no "mhwanh" signature
    unsupported_version,  // not version 4
    empty_picture,        // a side of 0
    unsupported_palette,  // 0 palette entries (true colour) or more than 256
    too_large,            // more than max_pixels pixels
};

// Far above the 640 x 480 the converter sends; bounds the memory a damaged
// header can ask for.
inline constexpr std::size_t max_pixels = std::size_t{2048} * 2048;

struct PalettePicture {
    uint16_t width = 0;
    uint16_t height = 0;
    std::array<uint8_t, 768> palette{};  // 256 x (red, green, blue); unused entries black
    std::vector<uint8_t> pixels;         // width x height indexes
    std::size_t missing_pixels = 0;      // the file ended early: these are index 0
};

struct HsiResult {
    HsiError error = HsiError::none;
    PalettePicture picture;
};

// The bytes the reader needs at most for a file of this header: header,
// palette and width x height pixels (what follows is ignored).
std::size_t hsi_bytes_needed(std::span<const uint8_t> header);

HsiResult read_hsi(std::span<const uint8_t> file);

const char* hsi_error_text(HsiError error);

}  // namespace scaler
