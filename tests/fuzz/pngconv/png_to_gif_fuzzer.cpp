// Feeds arbitrary bytes as a PNG to the PNG converter program's core, in
// memory, chunk and zlib checksums unchecked so that mutated image data gets
// decoded. Besides the sanitizers' findings it stops when a conversion said
// to have succeeded leaves a GIF that the GIF decoder program's core does
// not take whole, or one whose screen is not the PNG's size.
//
// Pictures of more than 256K pixels are refused by the core's own bound
// (lowered from the decoder program's 128M): a few bytes declare any size,
// and time, not memory safety, is all a larger one would test. The chunk
// handling is the program's own (read_png passes over unused ancillary
// chunks and sets libpng's chunk bounds), so no claimed length allocates.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "children/gifdecode/gif_decoder.h"
#include "children/gifdecode/memory_io.h"
#include "formats/raw_picture.h"
#include "formats/png_head.h"
#include "children/pngconv/png_to_gif.h"

namespace {

constexpr uint64_t largest_picture = 256 * 1024;

using madegif::MemorySink;

uint16_t gif_word(const std::vector<uint8_t>& gif, std::size_t offset) {
    return static_cast<uint16_t>(gif[offset] | gif[offset + 1] << 8);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    pngconv::PngLimits limits = pngconv::default_limits();
    limits.max_pixels = largest_picture;
    limits.check_sums = false;
    MemorySink gif;
    const pngconv::Conversion conversion = pngconv::convert_png({nullptr, {data, size}}, gif, limits);
    if (conversion.code != pngconv::converted) {
        if (!gif.data.empty() || conversion.message.empty()) __builtin_trap();
        return 0;
    }

    gifdecode::MemorySource source(gif.data);
    gifdecode::MemorySink raw;
    if (gifdecode::decode_gif(source, raw) != gifdecode::DecodeEnd::converted) __builtin_trap();
    // The raw file holds the whole screen, and the screen is the PNG's
    // picture (whose size stands at a fixed place when the header chunk
    // comes first, as it should: libpng lets unknown chunks go before it).
    const uint16_t width = gif_word(gif.data, 6), height = gif_word(gif.data, 8);
    if (raw.data().size() != raw_picture::header_block_size + std::size_t{width} * height) __builtin_trap();
    const bool header_first = size >= png_format::head_size &&
                              std::equal(png_format::header_chunk_type.begin(), png_format::header_chunk_type.end(),
                                         data + png_format::first_chunk_type);
    if (header_first &&
        (formats::be32(data, png_format::width) != width || formats::be32(data, png_format::height) != height))
        __builtin_trap();
    return 0;
}
