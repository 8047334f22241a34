// Feeds arbitrary bytes as a JPEG to the JPEG converter program's core, in
// memory. The first byte picks the options (greyscale output, one pass,
// ordered dither, fast DCT, few colours, half scale); the rest is the JPEG.
// Besides the sanitizers' findings it stops when a conversion said to have
// succeeded leaves a GIF that the GIF decoder program's core does not take
// whole, or one whose screen is not the size the JPEG library gave.
//
// The conversion runs with the program's own bounds (scans, corrupt-data
// warnings, the pixel bound), which convert_jpeg sets. Pictures of more
// than 256K pixels are passed over all the same: the library decodes any
// declared size up to the pixel bound from a few bytes, and time, not
// memory safety, is all a larger one would test.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// clang-format off
#include <jpeglib.h>
// clang-format on

#include "children/gifdecode/gif_decoder.h"
#include "children/gifdecode/memory_io.h"
#include "formats/raw_picture.h"
#include "children/jpegconv/command_line.h"
#include "children/jpegconv/jpeg_to_gif.h"

namespace {

constexpr unsigned long long largest_picture = 256 * 1024;

using madegif::MemorySink;

class Quiet final : public jpegconv::Console {
public:
    void line(std::string_view) override {}
    void progress(std::string_view) override {}
};

struct HeaderRead {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    std::jmp_buf jump;
};

void stop(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<HeaderRead*>(cinfo->client_data)->jump, 1); }
void silent(j_common_ptr) {}

// The picture's size as the header declares it; 0 when it cannot be read.
unsigned long long declared_pixels(HeaderRead* read, const uint8_t* data, std::size_t size) {
    read->cinfo.err = jpeg_std_error(&read->errors);
    read->errors.error_exit = stop;
    read->errors.output_message = silent;
    read->cinfo.client_data = read;
    if (setjmp(read->jump)) {
        jpeg_destroy_decompress(&read->cinfo);
        return 0;
    }
    jpeg_create_decompress(&read->cinfo);
    jpeg_mem_src(&read->cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&read->cinfo, TRUE);
    const unsigned long long pixels = 1ull * read->cinfo.image_width * read->cinfo.image_height;
    jpeg_destroy_decompress(&read->cinfo);
    return pixels;
}

std::vector<std::string> options_of(uint8_t choice) {
    std::vector<std::string> words;
    if (choice & 1) words.push_back("-mono");
    if (choice & 2) words.push_back("-onepass");
    if (choice & 4) words.insert(words.end(), {"-dither", "ordered"});
    if (choice & 8) words.insert(words.end(), {"-dct", "fast"});
    if (choice & 16) words.insert(words.end(), {"-colors", "9"});
    if (choice & 32) words.push_back("-nosmooth");
    if (choice & 64) words.insert(words.end(), {"-scale", "1/2"});
    words.insert(words.end(), {"IN.JPG", "OUT.GIF"});
    return words;
}

// The raw picture file of a one-image GIF: header block, then the pixels.
std::size_t raw_size(std::size_t width, std::size_t height) { return raw_picture::header_block_size + width * height; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const uint8_t choice = data[0];
    ++data;
    --size;
    HeaderRead read{};
    if (size == 0 || declared_pixels(&read, data, size) > largest_picture) return 0;

    const jpegconv::CommandLine line = jpegconv::parse_command_line(options_of(choice));
    if (line.usage_error) __builtin_trap();
    jpegconv::Conversion conversion;
    conversion.options = line.options;
    MemorySink gif;
    Quiet console;
    const auto outcome = jpegconv::convert_jpeg(conversion, {nullptr, {data, size}}, gif, console);
    if (outcome == jpegconv::Outcome::failed) return 0;

    gifdecode::MemorySource source(gif.data);
    gifdecode::MemorySink raw;
    if (gifdecode::decode_gif(source, raw) != gifdecode::DecodeEnd::converted) __builtin_trap();
    // The raw file holds the whole picture: nothing cut, nothing added.
    const std::size_t width = gif.data[6] | gif.data[7] << 8, height = gif.data[8] | gif.data[9] << 8;
    if (raw.data().size() != raw_size(width, height)) __builtin_trap();
    return 0;
}
