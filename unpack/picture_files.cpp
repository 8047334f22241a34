// Writing the screen as GIF (the made GIF's encoder) and PNG (libpng) into
// memory.
#include "unpack/picture_files.h"

#include <png.h>

#include <csetjmp>
#include <utility>

#include "madegif/gif_output.h"

namespace unpack {
namespace {

// The VGA DAC holds 6 bits per channel; this is written as the GIF's colour resolution.
constexpr int dac_bits = 6;
constexpr int palette_entries = 256;

// libpng's output goes to the vector passed as its io pointer and is appended there.
void append_png_bytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

void flush_nothing(png_structp) {}

// The message goes to the string passed as libpng's error pointer, then control jumps back to the
// setjmp in write_png; this function never returns.
void png_failed(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

// Warnings are dropped.
void png_warned(png_structp, png_const_charp) {}

// Everything libpng does, behind one setjmp and with no C++ object of its
// own, so a longjmp skips no destructor.
bool write_png(const Screen& screen, const uint8_t* palette, std::vector<uint8_t>* out, std::string* error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, error, png_failed, png_warned);
    if (!png) {
        *error = "libpng could not start";
        return false;
    }
    png_infop info = png_create_info_struct(png);
    png_bytep rows[screen_height];
    // setjmp returns nonzero when png_failed jumps back. The message is already set then, so the
    // fallback text is only for a failed info struct.
    if (!info || setjmp(png_jmpbuf(png))) {
        if (error->empty()) *error = "libpng could not start";
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, append_png_bytes, flush_nothing);
    // An 8-bit palette image, 320x200, not interlaced.
    png_set_IHDR(png, info, screen_width, screen_height, 8, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_color colours[palette_entries];
    // The palette is 256 RGB triples, three bytes per entry.
    for (int i = 0; i < palette_entries; ++i)
        colours[i] = png_color{palette[3 * i], palette[3 * i + 1], palette[3 * i + 2]};
    png_set_PLTE(png, info, colours, palette_entries);
    png_color_16 background{};
    background.index = screen.border;
    png_set_bKGD(png, info, &background);
    for (unsigned row = 0; row < screen_height; ++row)
        rows[row] = const_cast<png_bytep>(screen.pixels.data() + row * screen_width);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::vector<uint8_t> gif_bytes(const Screen& screen, std::string& error) {
    const std::vector<uint8_t> palette = palette_8bit(screen);
    madegif::GifPicture picture;
    picture.width = screen_width;
    picture.height = screen_height;
    picture.palette = palette;
    picture.background_index = screen.border;
    picture.pixels = screen.pixels;
    picture.colour_resolution = dac_bits;
    madegif::MemorySink gif;
    // encode_gif returns an error message, empty on success.
    error = madegif::encode_gif(picture, gif);
    // On failure the caller gets an empty vector, which run treats as a failed output.
    return error.empty() ? std::move(gif.data) : std::vector<uint8_t>{};
}

std::vector<uint8_t> png_bytes(const Screen& screen, std::string& error) {
    std::vector<uint8_t> out;
    std::vector<uint8_t> palette = palette_8bit(screen);
    // write_png fills `error` itself when it fails.
    if (!write_png(screen, palette.data(), &out, &error)) return {};
    return out;
}

}  // namespace unpack
