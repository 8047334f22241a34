// TIFF through libtiff, its first page. A palette picture of 1 to 8 bits
// keeps its palette and indexes; any other goes through libtiff's RGBA
// reading (every photometric kind and depth it knows), with its alpha,
// which that reading leaves premultiplied. libtiff reads through our
// source, without mapping the file; its single allocations are bounded.
// Before the picture's pixels are allocated, every strip or tile is held
// against the file's length and compressed data is decoded once row by
// row, so a cut or damaged file is refused at about its own size.
// Orientation: the Orientation tag, applied by read_image.
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "formats/exif.h"
#include "children/imgconv/readers.h"

namespace imgconv::detail {

namespace {

struct Reading {
    ImageSource* source;
    uint64_t position = 0;
    std::string error;           // libtiff's first error
    bool read_past_end = false;  // libtiff asked for bytes the file does not have
};

tmsize_t read_proc(thandle_t handle, void* out, tmsize_t size) {
    auto* r = static_cast<Reading*>(handle);
    if (size < 0) return -1;
    const uint64_t left = r->position < r->source->size() ? r->source->size() - r->position : 0;
    const std::size_t count = static_cast<std::size_t>(std::min<uint64_t>(left, static_cast<uint64_t>(size)));
    if (count < static_cast<uint64_t>(size)) r->read_past_end = true;
    if (!r->source->read(r->position, static_cast<uint8_t*>(out), count)) return -1;
    r->position += count;
    return static_cast<tmsize_t>(count);
}

tmsize_t write_proc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seek_proc(thandle_t handle, toff_t offset, int whence) {
    auto* r = static_cast<Reading*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR) base = r->position;
    if (whence == SEEK_END) base = r->source->size();
    r->position = base + offset;
    return r->position;
}

int close_proc(thandle_t) { return 0; }
toff_t size_proc(thandle_t handle) { return static_cast<Reading*>(handle)->source->size(); }
int map_proc(thandle_t, void**, toff_t*) { return 0; }
void unmap_proc(thandle_t, void*, toff_t) {}

int on_error(TIFF*, void* user_data, const char* module, const char* format, va_list arguments) {
    auto* r = static_cast<Reading*>(user_data);
    if (r->error.empty()) {
        char text[256];
        std::vsnprintf(text, sizeof text, format, arguments);
        r->error = module && *module ? std::string(module) + ": " + text : std::string(text);
    }
    return 1;
}

// Warnings (unknown tags, odd but readable fields) do not stop the picture.
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct CloseTiff {
    void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};
struct FreeOptions {
    void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

// A file libtiff could not read: cut short when it asked for bytes past
// its end, else damaged.
ImageRead damaged(const Reading& r, const char* otherwise) {
    if (r.read_past_end) return failed(Format::tiff, ReadFault::truncated);
    return failed(Format::tiff, ReadFault::damaged, r.error.empty() ? otherwise : r.error);
}

enum class Strips : uint8_t { whole, cut, short_of_rows };

// Every strip or tile lies inside the file, and an uncompressed one holds
// the rows it stands for.
Strips check_strips(TIFF* tiff, uint64_t file_size, bool uncompressed, uint32_t height) {
    const bool tiled = TIFFIsTiled(tiff);
    const uint32_t count = tiled ? TIFFNumberOfTiles(tiff) : TIFFNumberOfStrips(tiff);
    uint32_t rows_per_strip = height;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
    rows_per_strip = std::clamp<uint32_t>(rows_per_strip, 1, height);
    const uint32_t strips_per_plane = (height + rows_per_strip - 1) / rows_per_strip;
    for (uint32_t i = 0; i < count; ++i) {
        const uint64_t offset = TIFFGetStrileOffset(tiff, i), bytes = TIFFGetStrileByteCount(tiff, i);
        if (offset > file_size || bytes > file_size - offset) return Strips::cut;
        if (!uncompressed) continue;
        const uint32_t first_row = (i % strips_per_plane) * rows_per_strip;
        const uint64_t needed =
            tiled ? TIFFTileSize64(tiff) : TIFFVStripSize64(tiff, std::min(rows_per_strip, height - first_row));
        if (bytes < needed) return Strips::short_of_rows;
    }
    return Strips::whole;
}

// Every row of compressed strips, or every tile, decoded once into a
// buffer of a row or a tile, before the picture's pixels are allocated: a
// file cut or damaged anywhere is refused at the cost of its own data (a
// strip's coded bytes, which lie in the file) and a row, not of the
// picture it claims. Uncompressed strips were held against their rows.
bool every_row_decodes(TIFF* tiff, uint16_t samples, uint32_t height) {
    if (TIFFIsTiled(tiff)) {
        const uint64_t tile_size = TIFFTileSize64(tiff);
        if (tile_size == 0) return false;
        std::vector<uint8_t> tile(static_cast<std::size_t>(tile_size));
        for (uint32_t i = 0, count = TIFFNumberOfTiles(tiff); i < count; ++i)
            if (TIFFReadEncodedTile(tiff, i, tile.data(), static_cast<tmsize_t>(tile.size())) < 0) return false;
        return true;
    }
    const uint64_t row_size = TIFFScanlineSize64(tiff);
    if (row_size == 0) return false;
    std::vector<uint8_t> row(static_cast<std::size_t>(row_size));
    uint16_t planar = PLANARCONFIG_CONTIG;
    TIFFGetFieldDefaulted(tiff, TIFFTAG_PLANARCONFIG, &planar);
    const uint16_t planes = planar == PLANARCONFIG_SEPARATE ? samples : 1;
    for (uint16_t plane = 0; plane < planes; ++plane)
        for (uint32_t y = 0; y < height; ++y)
            if (TIFFReadScanline(tiff, row.data(), y, plane) < 0) return false;
    return true;
}

// A palette picture libtiff's plain reading gives as packed indexes: one
// sample a pixel of 1, 2, 4 or 8 bits, a colour map.
bool keeps_palette(TIFF* tiff, uint16_t photometric, uint16_t bits, uint16_t samples) {
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    return photometric == PHOTOMETRIC_PALETTE && samples == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8) &&
           TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue) == 1;
}

// The colour map as 8-bit entries: 16-bit values, unless every value is
// below 256 (as some old writers left them, and readers take them).
std::vector<uint8_t> palette_of(TIFF* tiff, uint16_t bits) {
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    TIFFGetField(tiff, TIFFTAG_COLORMAP, &red, &green, &blue);
    const std::size_t entries = std::size_t{1} << bits;
    bool eight_bit = true;
    for (std::size_t i = 0; i < entries; ++i)
        if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eight_bit = false;
    std::vector<uint8_t> palette(3 * entries);
    for (std::size_t i = 0; i < entries; ++i) {
        const uint16_t* maps[] = {red, green, blue};
        for (std::size_t c = 0; c < 3; ++c)
            palette[3 * i + c] = eight_bit ? static_cast<uint8_t>(maps[c][i])
                                           : static_cast<uint8_t>((maps[c][i] * 255u + 32767u) / 65535u);
    }
    return palette;
}

// Unpacks `count` indexes of `bits` bits (most significant first).
void unpack(const uint8_t* packed, uint16_t bits, uint32_t count, uint8_t* out) {
    if (bits == 8) {
        std::copy(packed, packed + count, out);
        return;
    }
    const unsigned per_byte = 8u / bits, mask = (1u << bits) - 1;
    for (uint32_t x = 0; x < count; ++x) {
        const unsigned shift = 8 - bits - (x % per_byte) * bits;
        out[x] = static_cast<uint8_t>((packed[x / per_byte] >> shift) & mask);
    }
}

bool read_indexes(TIFF* tiff, uint16_t bits, ImagePicture& p) {
    p.indexes.assign(std::size_t{p.width} * p.height, 0);
    if (!TIFFIsTiled(tiff)) {
        uint32_t rows_per_strip = p.height;
        TIFFGetFieldDefaulted(tiff, TIFFTAG_ROWSPERSTRIP, &rows_per_strip);
        rows_per_strip = std::clamp<uint32_t>(rows_per_strip, 1, p.height);
        const std::size_t row_bytes = static_cast<std::size_t>(TIFFScanlineSize64(tiff));
        std::vector<uint8_t> strip(static_cast<std::size_t>(TIFFStripSize64(tiff)));
        if (row_bytes < (std::size_t{p.width} * bits + 7) / 8 || strip.size() < row_bytes * rows_per_strip)
            return false;
        for (uint32_t first = 0, number = 0; first < p.height; first += rows_per_strip, ++number) {
            const uint32_t rows = std::min(rows_per_strip, p.height - first);
            const tmsize_t size = static_cast<tmsize_t>(row_bytes * rows);
            if (TIFFReadEncodedStrip(tiff, number, strip.data(), size) != size) return false;
            for (uint32_t y = 0; y < rows; ++y)
                unpack(&strip[y * row_bytes], bits, p.width, &p.indexes[std::size_t{first + y} * p.width]);
        }
        return true;
    }
    uint32_t tile_width = 0, tile_height = 0;
    TIFFGetField(tiff, TIFFTAG_TILEWIDTH, &tile_width);
    TIFFGetField(tiff, TIFFTAG_TILELENGTH, &tile_height);
    const std::size_t tile_row_bytes = (std::size_t{tile_width} * bits + 7) / 8;
    std::vector<uint8_t> tile(static_cast<std::size_t>(TIFFTileSize64(tiff)));
    if (tile_width == 0 || tile_height == 0 || tile.size() < tile_row_bytes * tile_height) return false;
    for (uint32_t ty = 0; ty < p.height; ty += tile_height) {
        for (uint32_t tx = 0; tx < p.width; tx += tile_width) {
            if (TIFFReadTile(tiff, tile.data(), tx, ty, 0, 0) < 0) return false;
            const uint32_t across = std::min(tile_width, p.width - tx), down = std::min(tile_height, p.height - ty);
            for (uint32_t y = 0; y < down; ++y) {
                std::vector<uint8_t> unpacked(tile_width);
                unpack(&tile[y * tile_row_bytes], bits, tile_width, unpacked.data());
                std::copy(unpacked.begin(), unpacked.begin() + across,
                          p.indexes.begin() + static_cast<long>(std::size_t{ty + y} * p.width + tx));
            }
        }
    }
    return true;
}

// libtiff's RGBA reading in the stored row order (its own turning asked
// for the file's own orientation, so that none is done), colours
// premultiplied by alpha. libtiff fills our RGBA buffer itself with packed
// pixels (red in the low byte), which are then laid out as bytes in place.
// False with `unsupported` set when libtiff has no way to read it.
bool read_rgba(TIFF* tiff, ImagePicture& p, std::string& unsupported) {
    char message[1024] = "";
    TIFFRGBAImage image;
    if (!TIFFRGBAImageBegin(&image, tiff, 1, message)) {
        unsupported = message;
        return false;
    }
    image.req_orientation = image.orientation;
    allocate_rgba(p, p.width, p.height);
    std::vector<uint8_t>& bytes = p.rgba.rgba;
    // The buffer comes from operator new, aligned for any fundamental type.
    const int done = TIFFRGBAImageGet(&image, reinterpret_cast<uint32_t*>(bytes.data()), p.width, p.height);
    TIFFRGBAImageEnd(&image);
    if (!done) return false;
    for (std::size_t at = 0; at < bytes.size(); at += 4) {
        uint32_t pixel = 0;
        std::memcpy(&pixel, &bytes[at], sizeof pixel);
        bytes[at] = static_cast<uint8_t>(TIFFGetR(pixel));
        bytes[at + 1] = static_cast<uint8_t>(TIFFGetG(pixel));
        bytes[at + 2] = static_cast<uint8_t>(TIFFGetB(pixel));
        bytes[at + 3] = static_cast<uint8_t>(TIFFGetA(pixel));
    }
    return true;
}

}  // namespace

ImageRead read_tiff(ImageSource& source, const ImageLimits& limits) {
    Reading reading{&source, 0, {}};
    const std::unique_ptr<TIFFOpenOptions, FreeOptions> options(TIFFOpenOptionsAlloc());
    if (!options) return failed(Format::tiff, ReadFault::out_of_memory);
    TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(limits.max_library_allocation));
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), on_error, &reading);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), on_warning, &reading);
    // "m": the file is read through read_proc, never mapped.
    const std::unique_ptr<TIFF, CloseTiff> tiff(TIFFClientOpenExt("TIFF", "rm", &reading, read_proc, write_proc,
                                                                  seek_proc, close_proc, size_proc, map_proc,
                                                                  unmap_proc, options.get()));
    if (!tiff) return damaged(reading, "the first page cannot be read");

    uint32_t width = 0, height = 0;
    uint16_t bits = 1, samples = 1, photometric = 0, compression = COMPRESSION_NONE, orientation = ORIENTATION_TOPLEFT;
    if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height))
        return damaged(reading, "no picture size");
    if (width == 0 || height == 0) return failed(Format::tiff, ReadFault::damaged, "no picture size");
    ImageRead read;
    read.format = Format::tiff;
    if (over_bounds(read, width, height, limits)) return read;
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
    if (!TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
    if (!TIFFIsCODECConfigured(compression))
        return failed(Format::tiff, ReadFault::unsupported, "compression " + std::to_string(compression));
    switch (check_strips(tiff.get(), source.size(), compression == COMPRESSION_NONE, height)) {
    case Strips::whole: break;
    case Strips::cut: return failed(Format::tiff, ReadFault::truncated);
    case Strips::short_of_rows: return failed(Format::tiff, ReadFault::damaged, "a strip shorter than its rows");
    }

    if (compression != COMPRESSION_NONE && !every_row_decodes(tiff.get(), samples, height))
        return damaged(reading, "the picture cannot be read");

    ImagePicture& p = read.picture;
    p.width = width;
    p.height = height;
    p.orientation = exif::orientation_of_value(orientation);
    if (keeps_palette(tiff.get(), photometric, bits, samples)) {
        p.indexed = true;
        p.palette = palette_of(tiff.get(), bits);
        if (!read_indexes(tiff.get(), bits, p)) return damaged(reading, "the picture cannot be read");
        return read;
    }
    char message[1024] = "";
    if (!TIFFRGBAImageOK(tiff.get(), message)) return failed(Format::tiff, ReadFault::unsupported, message);
    std::string why;
    if (!read_rgba(tiff.get(), p, why))
        return damaged(reading, why.empty() ? "the picture cannot be read" : why.c_str());
    madegif::lay_over_background(p.rgba, p.background, madegif::Alpha::premultiplied);
    return read;
}

}  // namespace imgconv::detail
