/*
 * Reads an HSI raw picture held in memory into a PalettePicture. hsi_bytes_needed tells the caller
 * how many bytes to read, based on the header. read_hsi checks the header in a fixed order and
 * returns the first fault it finds: size, signature, version, sides, palette entries, pixel count.
 * It then copies the palette and the pixels, with pixels missing at the end filled as index 0.
 * hsi_error_text turns each fault into a message.
 */
#include "children/scaler/hsi_reader.h"

#include <algorithm>
#include <string_view>

#include "formats/hsi_file.h"

namespace scaler {

std::size_t hsi_bytes_needed(std::span<const uint8_t> header) {
    // A header too short to read gives just the header and palette size. Otherwise the big-endian
    // sides are multiplied, so 320 x 200 needs the pixel offset plus 64000 bytes.
    if (header.size() < hsi::header_size) return hsi::pixels;
    return hsi::pixels +
           std::size_t{formats::be16(header.data(), hsi::width)} * formats::be16(header.data(), hsi::height);
}

HsiResult read_hsi(std::span<const uint8_t> file) {
    HsiResult result;
    // Every fault returns a fresh result with an empty picture, never the partly filled one.
    if (file.size() < hsi::pixels) return {HsiError::too_short, {}};
    const uint8_t* head = file.data();
    if (std::string_view(reinterpret_cast<const char*>(head + hsi::signature), hsi::signature_text.size()) !=
        hsi::signature_text)
        return {HsiError::not_hsi, {}};
    if (formats::be16(head, hsi::version) != hsi::version_number) return {HsiError::unsupported_version, {}};

    PalettePicture& picture = result.picture;
    picture.width = formats::be16(head, hsi::width);
    picture.height = formats::be16(head, hsi::height);
    if (picture.width == 0 || picture.height == 0) return {HsiError::empty_picture, {}};
    const uint16_t entries = formats::be16(head, hsi::palette_entries);
    // Zero entries means a true-colour file, which is refused just like more than a full palette.
    if (entries == 0 || entries > hsi::full_palette) return {HsiError::unsupported_palette, {}};
    const std::size_t count = std::size_t{picture.width} * picture.height;
    // This is checked before anything is allocated, so a damaged header cannot ask for more than
    // max_pixels bytes.
    if (count > max_pixels) return {HsiError::too_large, {}};

    // Only the file's entries are copied; the rest of the value-initialized palette stays zero,
    // which is black.
    std::copy_n(head + hsi::palette, std::size_t{entries} * 3, picture.palette.begin());
    // file.size() is at least hsi::pixels here, so the subtraction cannot wrap. Bytes beyond count
    // are ignored.
    const std::size_t present = std::min(count, file.size() - hsi::pixels);
    picture.pixels.assign(count, 0);
    // The vector is zero-filled first, so if 60000 of 64000 pixels are present, the last 4000 are
    // index 0 and missing_pixels is 4000.
    std::copy_n(head + hsi::pixels, present, picture.pixels.begin());
    picture.missing_pixels = count - present;
    return result;
}

const char* hsi_error_text(HsiError error) {
    switch (error) {
    case HsiError::none: return "no error";
    case HsiError::too_short: return "file shorter than its header and palette";
    case HsiError::not_hsi: return "not an HSI raw picture file";
    case HsiError::unsupported_version: return "HSI version other than 4";
    case HsiError::empty_picture: return "picture without pixels";
    case HsiError::unsupported_palette: return "palette of 0 or more than 256 entries";
    case HsiError::too_large: return "picture of more than 2048 x 2048 pixels";
    }
    // Reached only for a value outside the enumerators.
    return "unknown error";
}

}  // namespace scaler
