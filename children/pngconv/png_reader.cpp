// PNG reading through libpng. libpng reports errors by longjmp: everything
// it may jump out of runs in `read_with_libpng`, whose own frame holds no
// object with a destructor; the state it fills lives in the caller's
// `Reading`, which releases libpng's structures in every case.
#include "children/pngconv/png_reader.h"

#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "formats/raw_picture.h"
#include "formats/png_head.h"
#include "madegif/made_picture.h"

namespace pngconv {

namespace {

using madegif::over_background;

// Bytes per pixel after prepare_rgba's steps. read_with_libpng checks libpng's row size against it
// for every picture that is not a palette.
constexpr std::size_t rgba_channels = 4;

// State shared by read_png and the libpng callbacks, which find it through the pointer given to
// png_create_read_struct and png_set_read_fn. It lives in read_png's frame, above the setjmp, so a
// longjmp never skips its destructor.
struct Reading {
    PngInput input;
    PngLimits limits;
    PngPicture* picture = nullptr;
    // Used only when `input.file` is null. It never passes `input.bytes.size()`.
    std::size_t at = 0;  // next byte of `input.bytes`
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<png_bytep> rows;
    ReadFault fault = ReadFault::none;
    // The first libpng error message, cut to 199 characters by snprintf in on_error.
    char detail[200] = "";

    Reading(PngInput in, const PngLimits& l, PngPicture& p) : input(in), limits(l), picture(&p) {}
    ~Reading() { png_destroy_read_struct(&png, &info, nullptr); }
    Reading(const Reading&) = delete;
    Reading& operator=(const Reading&) = delete;
};

// read_bytes also uses this, which holds because the same `&r` is given as the read pointer and
// the error pointer.
Reading& reading_of(png_structp png) { return *static_cast<Reading*>(png_get_error_ptr(png)); }

// Reads exactly `count` bytes; false at the end of the input or on an error.
bool take_bytes(Reading& r, uint8_t* out, std::size_t count) {
    if (r.input.file) {
        const std::size_t got = std::fread(out, 1, count, r.input.file);
        if (got == count) return true;
        // ferror tells a failed read from a short file; both end the read.
        r.fault = std::ferror(r.input.file) ? ReadFault::read_error : ReadFault::truncated;
        return false;
    }
    // Written as a subtraction so a large `count` cannot overflow; `at <= size` keeps the
    // difference valid.
    if (count > r.input.bytes.size() - r.at) {
        r.fault = ReadFault::truncated;
        return false;
    }
    std::memcpy(out, r.input.bytes.data() + r.at, count);
    r.at += count;
    return true;
}

void read_bytes(png_structp png, png_bytep out, std::size_t count) {
    // png_error goes to on_error, which keeps the truncated or read_error fault already set here
    // instead of calling it damaged.
    if (!take_bytes(reading_of(png), out, count)) png_error(png, "the file ends too soon");
}

void on_error(png_structp png, png_const_charp message) {
    Reading& r = reading_of(png);
    // The first fault wins: a fault set before png_error was called is not overwritten, and its
    // empty detail stays.
    if (r.fault == ReadFault::none) {
        r.fault = ReadFault::damaged;
        std::snprintf(r.detail, sizeof r.detail, "%s", message);
    }
    // Lands back at the setjmp in read_with_libpng, which then answers false.
    png_longjmp(png, 1);
}

// Warnings (a bad ancillary chunk, a wrong checksum libpng forgives) do
// not stop the picture.
void on_warning(png_structp, png_const_charp) {}

std::array<uint8_t, 3> background_colour(Reading& r, png_colorp palette, int palette_entries) {
    png_color_16p found = nullptr;
    // No bKGD chunk means black, as the usage text says.
    if (!png_get_bKGD(r.png, r.info, &found) || !found) return {0, 0, 0};
    PngPicture& p = *r.picture;
    if (p.colour_type == PNG_COLOR_TYPE_PALETTE) {
        // An index past the palette gives black and leaves background_index untouched.
        if (found->index >= palette_entries) return {0, 0, 0};
        p.background_index = found->index;
        const png_color& c = palette[found->index];
        return {c.red, c.green, c.blue};
    }
    if (!(p.colour_type & PNG_COLOR_MASK_COLOR)) {
        // Grey is scaled from the PNG's depth. For example, grey 1 at 2 bits gives (1 * 255 + 1) /
        // 3 = 85.
        const uint8_t grey = to_8_bits(found->gray, p.bit_depth);
        return {grey, grey, grey};
    }
    return {to_8_bits(found->red, p.bit_depth), to_8_bits(found->green, p.bit_depth),
            to_8_bits(found->blue, p.bit_depth)};
}

// A palette PNG stays a palette: indexes one a byte, translucent entries
// laid over the background once, here.
void prepare_palette(Reading& r) {
    PngPicture& p = *r.picture;
    png_colorp palette = nullptr;
    int entries = 0;
    png_get_PLTE(r.png, r.info, &palette, &entries);
    p.background = background_colour(r, palette, entries);
    png_bytep alpha = nullptr;
    int alpha_entries = 0;
    // Without tRNS every entry counts as opaque. Entries past the alpha list are opaque too (255).
    if (!png_get_tRNS(r.png, r.info, &alpha, &alpha_entries, nullptr)) alpha_entries = 0;
    p.indexed = true;
    // A flat list of RGB triples, entry i at 3 * i.
    p.palette.resize(3 * static_cast<std::size_t>(entries));
    for (int i = 0; i < entries; ++i) {
        const uint8_t opacity = i < alpha_entries ? alpha[i] : 255;
        const uint8_t colour[3] = {palette[i].red, palette[i].green, palette[i].blue};
        for (int c = 0; c < 3; ++c) p.palette[3 * i + c] = over_background(colour[c], opacity, p.background[c]);
    }
    // Unpacks 1, 2 and 4 bit indexes to one byte each, so the row size check below expects `width`
    // bytes.
    if (p.bit_depth < 8) png_set_packing(r.png);
}

// Any other PNG becomes RGBA of 8 bits a channel.
void prepare_rgba(Reading& r) {
    PngPicture& p = *r.picture;
    p.background = background_colour(r, nullptr, 0);
    const bool has_alpha = (p.colour_type & PNG_COLOR_MASK_ALPHA) != 0;
    const bool has_transparent_colour = png_get_valid(r.png, r.info, PNG_INFO_tRNS) != 0;
    // The steps together give 4 bytes per pixel for every non-palette type. For example, 2-bit
    // grey without tRNS becomes 8-bit grey, then RGB, then RGB plus an opaque alpha of 0xFF.
    if (!(p.colour_type & PNG_COLOR_MASK_COLOR) && p.bit_depth < 8) png_set_expand_gray_1_2_4_to_8(r.png);
    if (has_transparent_colour) png_set_tRNS_to_alpha(r.png);
    if (p.bit_depth == 16) png_set_scale_16(r.png);
    if (!(p.colour_type & PNG_COLOR_MASK_COLOR)) png_set_gray_to_rgb(r.png);
    if (!has_alpha && !has_transparent_colour) png_set_add_alpha(r.png, 0xFF, PNG_FILLER_AFTER);
}

// Every ancillary chunk but the two the picture needs is passed over as
// an unknown one, unread; libpng's bounds on the chunks it reads and keeps.
void pass_over_unused_chunks(png_structp png) {
    // Chunk names of 4 letters, each ended by a NUL.
    static constexpr png_byte used_ancillary_chunks[] = "bKGD\0tRNS";
    constexpr int used_count = 2;
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, used_ancillary_chunks, used_count);
    png_set_chunk_malloc_max(png, max_chunk_bytes);
    png_set_chunk_cache_max(png, max_kept_chunks);
}

// Everything libpng may jump out of. Answers false with `r.fault` set.
bool read_with_libpng(Reading& r) {
    PngPicture& p = *r.picture;
    // Nonzero when on_error's png_longjmp returns here, with `r.fault` already set.
    if (setjmp(png_jmpbuf(r.png))) return false;
    // read_png has already taken the 8 signature bytes.
    png_set_sig_bytes(r.png, static_cast<int>(png_format::signature.size()));
    // The sides are checked below against our own, clearer bound.
    png_set_user_limits(r.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    pass_over_unused_chunks(r.png);
    // With checksums off, CRC errors are used quietly and the zlib Adler-32 check is skipped.
    if (!r.limits.check_sums) {
        png_set_crc_action(r.png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
        png_set_option(r.png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    }
    png_read_info(r.png, r.info);

    png_uint_32 width = 0, height = 0;
    int bit_depth = 0, colour_type = 0, interlace = 0;
    png_get_IHDR(r.png, r.info, &width, &height, &bit_depth, &colour_type, &interlace, nullptr, nullptr);
    p.width = width;
    p.height = height;
    p.bit_depth = static_cast<uint8_t>(bit_depth);
    p.colour_type = static_cast<uint8_t>(colour_type);
    p.interlaced = interlace != PNG_INTERLACE_NONE;
    // The size is refused before any pixel memory is taken. This fault is set without png_error,
    // so `detail` stays empty.
    if (!madegif::within({r.limits.max_pixels, r.limits.max_side}, p.width, p.height)) {
        r.fault = ReadFault::too_large;
        return false;
    }

    if (colour_type == PNG_COLOR_TYPE_PALETTE)
        prepare_palette(r);
    else
        prepare_rgba(r);
    // The picture's rows come out whole even for Adam7 pixels, after all passes.
    png_set_interlace_handling(r.png);
    png_read_update_info(r.png, r.info);
    const std::size_t row_bytes = p.indexed ? p.width : rgba_channels * p.width;
    // For example, 100 pixels wide must give 400 bytes for RGBA or 100 bytes for a palette. Any
    // other size is reported as damage through on_error.
    if (png_get_rowbytes(r.png, r.info) != row_bytes) png_error(r.png, "unexpected row layout");

    // Each row pointer points into the picture's own vector, so libpng decodes in place.
    std::vector<uint8_t>& pixels = p.indexed ? p.indexes : p.rgba.rgba;
    pixels.resize(row_bytes * p.height);
    r.rows.resize(p.height);
    for (uint32_t y = 0; y < p.height; ++y) r.rows[y] = pixels.data() + row_bytes * y;
    png_read_image(r.png, r.rows.data());
    // Reads the chunks after the image data, so damage there still fails the read.
    png_read_end(r.png, nullptr);
    return true;
}

}  // namespace

PngLimits default_limits() { return {raw_picture::max_screen_pixels}; }

// Rounds to nearest and clamps values above the depth's largest. For example, 7 at 4 bits gives (7
// * 255 + 7) / 15 = 119.
uint8_t to_8_bits(uint16_t value, unsigned bits) {
    const uint32_t largest = (1u << bits) - 1;
    return static_cast<uint8_t>((std::min<uint32_t>(value, largest) * 255 + largest / 2) / largest);
}

PngRead read_png(PngInput input, const PngLimits& limits) {
    PngRead result;
    Reading r(input, limits, result.picture);
    std::array<uint8_t, png_format::signature.size()> head{};
    // Checked before any libpng structure exists. A short file or a wrong signature both count as
    // not_png; only a read error is kept as it is.
    if (!take_bytes(r, head.data(), head.size()) || head != png_format::signature) {
        result.fault = r.fault == ReadFault::read_error ? ReadFault::read_error : ReadFault::not_png;
        return result;
    }
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, on_error, on_warning);
    if (r.png) r.info = png_create_info_struct(r.png);
    if (!r.png || !r.info) {
        result.fault = ReadFault::out_of_memory;
        return result;
    }
    png_set_read_fn(r.png, &r, read_bytes);
    bool read = false;
    // Catches a bad_alloc thrown while read_with_libpng runs, such as the resizes of the pixel
    // buffers.
    try {
        read = read_with_libpng(r);
    } catch (const std::bad_alloc&) {
        r.fault = ReadFault::out_of_memory;
    }
    if (!read) {
        result.fault = r.fault == ReadFault::none ? ReadFault::damaged : r.fault;
        result.detail = r.detail;
        // Any partly filled pixel buffer is released on failure.
        result.picture.indexes = {};
        result.picture.rgba.rgba = {};
        return result;
    }
    PngPicture& p = result.picture;
    if (!p.indexed) {
        // Width and height are copied into the RGBA picture before the background pass, which
        // takes that picture alone.
        p.rgba.width = p.width;
        p.rgba.height = p.height;
        madegif::lay_over_background(p.rgba, p.background);
    }
    return result;
}

}  // namespace pngconv
