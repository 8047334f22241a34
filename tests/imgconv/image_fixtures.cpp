/*
 * Builds test inputs byte by byte and wraps the converter and ImageMagick's reference reading. The
 * put_* helpers write integers in either byte order. append_chunk and riff_webp assemble RIFF
 * containers, and build_bmp, build_tiff, webp_claiming, webp_with_orientation and exif_block use
 * them to write headers field by field. convert runs imgconv::convert_image into a memory sink and
 * returns the exit code, the message and the GIF bytes together. imagemagick_rgb gives raw RGB to
 * compare them with.
 */
#include "image_fixtures.h"

#include <gtest/gtest.h>
#include <webp/decode.h>

#include <algorithm>

#include "formats/byte_order.h"

namespace image_fixtures {

namespace {

// Lowest byte first.
void put_le16(Bytes& out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}
void put_le32(Bytes& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
// little forwards to the little-endian writer; otherwise the high byte goes first.
void put_u16(Bytes& out, uint16_t value, bool little) {
    if (little) return put_le16(out, value);
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}
void put_u32(Bytes& out, uint32_t value, bool little) {
    if (little) return put_le32(out, value);
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

// A RIFF chunk: the type as given, then the data size as a little-endian 32-bit value without the
// pad, then the data and a zero pad to an even length. For example, 5 data bytes give a size field
// of 5 and 14 bytes in all.
void append_chunk(Bytes& riff, const std::string& type, const Bytes& data) {
    riff.insert(riff.end(), type.begin(), type.end());
    put_le32(riff, static_cast<uint32_t>(data.size()));
    riff.insert(riff.end(), data.begin(), data.end());
    if (data.size() % 2) riff.push_back(0);
}

// The RIFF size counts "WEBP" and the chunks, but not the 8 bytes of "RIFF" and the size field
// itself.
Bytes riff_webp(const Bytes& chunks) {
    Bytes webp = {'R', 'I', 'F', 'F'};
    put_le32(webp, static_cast<uint32_t>(4 + chunks.size()));
    webp.insert(webp.end(), {'W', 'E', 'B', 'P'});
    webp.insert(webp.end(), chunks.begin(), chunks.end());
    return webp;
}

}  // namespace

// Reads only frame [0], converts to sRGB, applies -auto-orient and removes alpha by laying the
// picture over the background. It writes 8-bit raw RGB to name.rgb in the folder and returns those
// bytes: width times height times 3, rows top to bottom.
Bytes imagemagick_rgb(const TempFolder& folder, const std::string& name, const std::string& background) {
    const std::string out = name + ".rgb";
    moxlar_test::imagemagick({name + "[0]", "-colorspace", "sRGB", "-auto-orient", "-background", background, "-alpha",
                              "remove", "-depth", "8", "rgb:" + out},
                             folder.path());
    return moxlar_test::read_file(folder.file(out));
}

Converted convert(const Bytes& picture, const imgconv::ImageLimits& limits) {
    png_fixtures::MemorySink sink;
    // The GIF is whatever the sink received, so it is empty when the converter wrote nothing.
    Converted result{imgconv::convert_image({nullptr, picture}, sink, limits), {}};
    result.gif = std::move(sink.data);
    return result;
}

// The GIF logical screen width, stored little-endian after the 6-byte signature; 0 when the input
// is shorter than 10 bytes.
uint16_t gif_width(const Bytes& gif) { return gif.size() >= 10 ? formats::le16(gif.data(), 6) : 0; }
uint16_t gif_height(const Bytes& gif) { return gif.size() >= 10 ? formats::le16(gif.data(), 8) : 0; }

// A 14-byte file header and a 40-byte info header, then extra (a palette or masks), then the
// pixels. The pixel offset is 54 plus the size of extra; the 8-byte two_colours palette, for
// example, puts the pixels at 62. Width and height are cast to unsigned, so a negative height is
// stored in two's complement. The resolutions are 2835 pixels a metre in each direction.
Bytes build_bmp(const BmpFields& f, const Bytes& extra, const Bytes& pixels) {
    constexpr uint32_t headers = 14 + 40;
    Bytes bmp = {'B', 'M'};
    put_le32(bmp, static_cast<uint32_t>(headers + extra.size() + pixels.size()));
    put_le32(bmp, 0);
    put_le32(bmp, static_cast<uint32_t>(headers + extra.size()));
    put_le32(bmp, 40);
    put_le32(bmp, static_cast<uint32_t>(f.width));
    put_le32(bmp, static_cast<uint32_t>(f.height));
    put_le16(bmp, f.planes);
    put_le16(bmp, f.bits);
    put_le32(bmp, f.compression);
    put_le32(bmp, f.image_size);
    put_le32(bmp, 2835);
    put_le32(bmp, 2835);
    put_le32(bmp, f.colours_used);
    put_le32(bmp, 0);
    bmp.insert(bmp.end(), extra.begin(), extra.end());
    bmp.insert(bmp.end(), pixels.begin(), pixels.end());
    return bmp;
}

// A little-endian TIFF with one strip placed right after the 8-byte header; the directory follows
// the strip, padded to an even offset. A 4-byte strip, for example, puts the directory at 12.
Bytes build_tiff(uint32_t width, uint32_t height, const Bytes& strip, const std::vector<TiffTag>& more,
                 uint16_t samples) {
    struct Entry {
        uint16_t tag, type;
        uint32_t value;
    };
    constexpr uint16_t short_type = 3, long_type = 4;
    const uint32_t strip_offset = 8;
    // The baseline tags, set one by one. Photometric is 2, RGB, for three or more samples and 1
    // otherwise. Rows per strip equal the height, so the single strip covers the picture.
    std::vector<Entry> entries = {{256, long_type, width},
                                  {257, long_type, height},
                                  {258, short_type, 8},
                                  {259, short_type, 1},
                                  {262, short_type, static_cast<uint32_t>(samples >= 3 ? 2 : 1)},
                                  {273, long_type, strip_offset},
                                  {277, short_type, samples},
                                  {278, long_type, height},
                                  {279, long_type, static_cast<uint32_t>(strip.size())}};
    // A tag in more replaces an existing tag's value but keeps its type; a new tag is added as a
    // SHORT.
    for (const TiffTag& t : more) {
        const auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.tag == t.tag; });
        if (same != entries.end())
            same->value = t.value;
        else
            entries.push_back({t.tag, short_type, t.value});
    }
    // TIFF directory entries must be sorted by tag number, so entries added from more are put in
    // place here.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    Bytes tiff = {'I', 'I', 42, 0};
    put_le32(tiff, static_cast<uint32_t>(strip_offset + strip.size() + strip.size() % 2));
    tiff.insert(tiff.end(), strip.begin(), strip.end());
    if (strip.size() % 2) tiff.push_back(0);
    put_le16(tiff, static_cast<uint16_t>(entries.size()));
    for (const Entry& e : entries) {
        put_le16(tiff, e.tag);
        put_le16(tiff, e.type);
        put_le32(tiff, 1);
        // Every entry has a count of 1. A SHORT value sits in the first two bytes of the 4-byte
        // field, followed by two zero bytes.
        if (e.type == short_type) {
            put_le16(tiff, static_cast<uint16_t>(e.value));
            put_le16(tiff, 0);
        } else {
            put_le32(tiff, e.value);
        }
    }
    // A next-directory offset of 0 makes this the only page.
    put_le32(tiff, 0);
    return tiff;
}

Bytes webp_claiming(uint32_t width, uint32_t height) {
    // VP8L: signature 0x2F, then 14 bits width - 1, 14 bits height - 1,
    // the alpha bit and a 3-bit version 0, lowest bits first.
    const uint32_t bits = (width - 1) | (height - 1) << 14;
    Bytes lossless = {0x2F};
    put_le32(lossless, bits);
    // Sixteen zero bytes follow the header, so the chunk holds more than its header alone.
    lossless.insert(lossless.end(), 16, 0);
    Bytes chunks;
    append_chunk(chunks, "VP8L", lossless);
    return riff_webp(chunks);
}

Bytes webp_with_orientation(const Bytes& webp, uint16_t orientation, bool little_endian) {
    int width = 0, height = 0;
    EXPECT_TRUE(WebPGetInfo(webp.data(), webp.size(), &width, &height));
    // The still picture's chunk: the first after "WEBP".
    const std::size_t at = 12;
    const std::string type(webp.begin() + at, webp.begin() + at + 4);
    const uint32_t size = formats::le32(webp.data(), at + 4);
    const Bytes picture(webp.begin() + at + 8, webp.begin() + at + 8 + size);

    Bytes extended;
    constexpr uint8_t exif_flag = 0x08;
    // VP8X: the Exif flag, three reserved bytes, then the canvas width - 1 and height - 1 in 24
    // bits each, little-endian. For example, 30x20 gives 1D 00 00 and 13 00 00.
    extended.push_back(exif_flag);
    extended.insert(extended.end(), 3, 0);
    for (const int side : {width, height})
        for (int shift = 0; shift < 24; shift += 8) extended.push_back(static_cast<uint8_t>((side - 1) >> shift));
    Bytes chunks;
    append_chunk(chunks, "VP8X", extended);
    append_chunk(chunks, type, picture);
    // The Exif chunk goes after the picture and holds the block without an "Exif" prefix.
    append_chunk(chunks, "EXIF", exif_block(orientation, little_endian, false));
    return riff_webp(chunks);
}

// A TIFF-style header of II or MM, 42, and a directory offset of 8, counted from after the
// optional six-byte prefix. The ResolutionUnit entry (0x0128, SHORT 2) comes first, so the
// orientation entry (0x0112) is not the first tag read. The block is 38 bytes, or 44 with the
// prefix.
Bytes exif_block(uint16_t value, bool little, bool prefixed, uint16_t type) {
    Bytes exif;
    if (prefixed) exif = {'E', 'x', 'i', 'f', 0, 0};
    exif.insert(exif.end(),
                little ? std::initializer_list<uint8_t>{'I', 'I'} : std::initializer_list<uint8_t>{'M', 'M'});
    put_u16(exif, 42, little);
    put_u32(exif, 8, little);
    put_u16(exif, 2, little);  // two entries: a resolution unit, then the orientation
    for (const auto& [tag, entry_type, entry_value] :
         {std::tuple<uint16_t, uint16_t, uint16_t>{0x0128, 3, 2}, {0x0112, type, value}}) {
        put_u16(exif, tag, little);
        put_u16(exif, entry_type, little);
        put_u32(exif, 1, little);
        put_u16(exif, entry_value, little);
        put_u16(exif, 0, little);
    }
    put_u32(exif, 0, little);
    return exif;
}

}  // namespace image_fixtures
