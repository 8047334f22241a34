// Feeds arbitrary bytes to the picture converter program's core, in
// memory: each build of this file starts from the seeds of one format
// (WebP, HEIF, TIFF or BMP), which its content sends to that reader.
// Besides the sanitizers' findings it stops when a conversion said to have
// succeeded leaves a GIF that the GIF decoder program's core does not take
// whole, or one larger than the bound; or when a refusal leaves a GIF or
// says nothing.
//
// Pictures of more than 256K pixels are refused by the core's own bound
// (lowered from the decoder program's 128M), and libtiff's allocations are
// bounded lower too: a few bytes declare any size, and time, not memory
// safety, is all a larger one would test.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "children/gifdecode/gif_decoder.h"
#include "children/gifdecode/memory_io.h"
#include "children/imgconv/image_to_gif.h"
#include "formats/byte_order.h"
#include "formats/raw_picture.h"

namespace {

constexpr uint64_t largest_picture = 256 * 1024;
constexpr uint64_t largest_library_allocation = 16 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    imgconv::ImageLimits limits = imgconv::default_limits();
    limits.bounds.max_pixels = largest_picture;
    limits.max_library_allocation = largest_library_allocation;
    madegif::MemorySink gif;
    const imgconv::Conversion conversion = imgconv::convert_image({nullptr, {data, size}}, gif, limits);
    if (conversion.code != imgconv::converted) {
        if (!gif.data.empty() || conversion.message.empty()) __builtin_trap();
        return 0;
    }

    gifdecode::MemorySource source(gif.data);
    gifdecode::MemorySink raw;
    if (gifdecode::decode_gif(source, raw) != gifdecode::DecodeEnd::converted) __builtin_trap();
    const uint16_t width = formats::le16(gif.data.data(), 6), height = formats::le16(gif.data.data(), 8);
    if (uint64_t{width} * height > largest_picture) __builtin_trap();
    if (raw.data().size() != raw_picture::header_block_size + std::size_t{width} * height) __builtin_trap();
    return 0;
}
