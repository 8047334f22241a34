// The floor the JPEG benchmarks measure the converter against: the JPEG
// library's own decode with two-pass quantizing to 256 colours, Floyd-
// Steinberg dithering, the accurate integer DCT and smooth upsampling (the
// JPEG converter program's defaults), in one process.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace moxlar_bench {

// A picture as 3 bytes a pixel.
struct Rgb {
    unsigned width = 0, height = 0;
    std::vector<uint8_t> pixels;
};

// The JPEG decoded as the floor decodes it, to RGB or quantized to 256
// colours (then expanded through the colour map); with `keep` false the
// rows are read and dropped. An error ends the process.
std::optional<Rgb> read_jpeg_rgb(const std::string& path, bool quantized, bool keep);

// The floor, run by a benchmark in a process of its own ("--floor PATH"):
// decode and quantize, rows thrown away. 0 when the JPEG was read.
int floor_decode(const char* path);

}  // namespace moxlar_bench
