/*
 * Decodes a JPEG with libjpeg into 3-byte RGB, either directly or through libjpeg's two-pass
 * quantizing to 256 colours with Floyd-Steinberg dithering, and either keeps the pixels or reads
 * each row and drops it. floor_decode takes the quantized, dropping path.
 */
#include "benchmarks/floor/floor.h"

#include <cstdio>

#include <jpeglib.h>

namespace moxlar_bench {

std::optional<Rgb> read_jpeg_rgb(const std::string& path, bool quantized, bool keep) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::nullopt;
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, file);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    cinfo.quantize_colors = quantized ? TRUE : FALSE;
    cinfo.desired_number_of_colors = 256;
    cinfo.two_pass_quantize = TRUE;
    cinfo.dither_mode = JDITHER_FS;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
    jpeg_start_decompress(&cinfo);
    // With quantizing on, output_components is 1 and each row holds colour-map indexes; otherwise
    // it is 3, so a 4000-pixel row needs 12,000 bytes.
    const JDIMENSION row_bytes = cinfo.output_width * static_cast<JDIMENSION>(cinfo.output_components);
    // Freed with the image pool when decompression finishes, so it is never freed here.
    JSAMPARRAY rows = (*cinfo.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo), JPOOL_IMAGE, row_bytes,
                                                 static_cast<JDIMENSION>(cinfo.rec_outbuf_height));
    Rgb rgb{cinfo.output_width, cinfo.output_height, {}};
    if (keep) rgb.pixels.resize(std::size_t{3} * rgb.width * rgb.height);
    unsigned long checksum = 0;
    while (cinfo.output_scanline < cinfo.output_height) {
        const JDIMENSION first = cinfo.output_scanline;
        const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, static_cast<JDIMENSION>(cinfo.rec_outbuf_height));
        for (JDIMENSION r = 0; r < got; ++r) {
            checksum += rows[r][r];
            if (!keep) continue;
            // first + r places each row by its scanline, since one call may return several rows.
            uint8_t* out = &rgb.pixels[std::size_t{3} * rgb.width * (first + r)];
            for (JDIMENSION x = 0; x < rgb.width; ++x)
                for (int c = 0; c < 3; ++c)
                    out[3 * x + c] = quantized ? cinfo.colormap[c][rows[r][x]] : rows[r][3 * x + c];
        }
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    std::fclose(file);
    if (checksum == 0xFFFFFFFFul) rgb.width = 0;  // keeps the rows read when they are not kept
    return rgb;
}

int floor_decode(const char* path) { return read_jpeg_rgb(path, true, false) ? 0 : 1; }

}  // namespace moxlar_bench
