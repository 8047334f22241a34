// Feeds arbitrary files to our scaling program's HSI reader, then scales
// what it accepts with both filters and checks it against the same bytes
// taken as a raw picture file. Every file must be read or refused, never a
// fault; what is read must have exactly width x height pixels.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "children/scaler/full_picture.h"
#include "children/scaler/hsi_reader.h"
#include "children/scaler/resample.h"

namespace {

// Scaling is tried on small pictures only, to keep the runs quick.
constexpr std::size_t largest_scaled = 1 << 12;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::span<const uint8_t> file(data, size);
    scaler::HsiResult result = scaler::read_hsi(file);
    if (result.error != scaler::HsiError::none) return 0;
    const scaler::PalettePicture& picture = result.picture;
    if (picture.pixels.size() != std::size_t{picture.width} * picture.height) std::abort();

    scaler::full_picture_behind(picture, file);
    if (picture.pixels.size() > largest_scaled) return 0;
    // Target sides from the picture itself: shrinking, keeping or growing.
    const uint32_t width = 1 + (picture.width * 3u + data[size - 1] % 7) % 97;
    const uint32_t height = 1 + (picture.height * 2u + data[size / 2] % 5) % 61;
    for (auto filter : {scaler::Filter::box, scaler::Filter::mitchell}) {
        scaler::RgbaPicture scaled = scaler::resample(picture, width, height, filter);
        if (scaled.rgba.size() != std::size_t{width} * height * 4) std::abort();
    }
    return 0;
}
