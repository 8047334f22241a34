// Printers' colours as screen colours. The JPEG library decodes a CMYK or
// YCCK JPEG to cyan, magenta, yellow and black samples (YCCK turned back to
// CMYK); it makes no RGB of them, so this program does: each of red, green
// and blue is what its opposite ink and the black leave of the light,
// R = (1 - C) (1 - K), with no colour profile.
//
// Adobe's programs store the samples inverted (255: no ink) and mark such a
// file with their APP14 segment, which every YCCK JPEG carries as well; a
// CMYK JPEG without it holds the inks as they are (255: full ink).
#pragma once

#include <cstddef>
#include <cstdint>

namespace jpegconv {

enum class InkSamples : uint8_t {
    plain,     // 0: no ink
    inverted,  // 0: full ink (Adobe)
};

// `pixels` CMYK pixels (4 bytes each) to RGB (3 bytes each).
void cmyk_to_rgb(const uint8_t* cmyk, uint8_t* rgb, std::size_t pixels, InkSamples samples);
// The same pixels to grey levels (1 byte each), with the weights the JPEG
// library gives RGB output turned grey.
void cmyk_to_grey(const uint8_t* cmyk, uint8_t* grey, std::size_t pixels, InkSamples samples);

}  // namespace jpegconv
