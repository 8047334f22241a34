/*
 * Builds test PNGs and the reference pixels they are checked against. make_png and imagemagick_rgb
 * run ImageMagick in a temporary folder and read back the file it wrote. gif_rgb turns giflib's
 * decoding of a GIF's first image into RGB through its palette, and largest_difference compares
 * two such RGB strings. build_png assembles a PNG by hand, with chunk_bytes framing each chunk by
 * a big-endian length and a CRC-32 over type and data, as the PNG format requires.
 */
#include "png_fixtures.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cstdlib>

#include "gif_fixtures.h"

namespace png_fixtures {

namespace {

// Appends the value most significant byte first, the order PNG uses for lengths, sizes and CRCs;
// for example, 13 becomes 00 00 00 0D.
void put_u32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace

Bytes make_png(const TempFolder& folder, const std::string& name, const std::vector<std::string>& arguments) {
    std::vector<std::string> words = arguments;
    words.push_back(name);
    moxlar_test::imagemagick(words, folder.path());
    // A name may carry a format prefix such as "PNG24:"; the file on disk is named by what follows
    // the first colon, so "PNG24:in.png" is read back from in.png.
    const auto colon = name.find(':');
    return moxlar_test::read_file(folder.file(colon == std::string::npos ? name : name.substr(colon + 1)));
}

Bytes imagemagick_rgb(const TempFolder& folder, const std::string& name, const std::string& background) {
    const std::string out = name + ".rgb";
    // "-alpha remove" flattens transparency onto the background, and "-depth 8" with the "rgb:"
    // prefix gives a headerless file of three bytes per pixel.
    moxlar_test::imagemagick({name, "-background", background, "-alpha", "remove", "-depth", "8", "rgb:" + out},
                             folder.path());
    return moxlar_test::read_file(folder.file(out));
}

Bytes gif_rgb(const Bytes& gif) {
    const auto reference = gif_fixtures::decode_with_giflib(gif);
    EXPECT_TRUE(reference.ok) << reference.error;
    Bytes rgb;
    // After a failed decode, or when there is no image, an empty string is returned; the EXPECT
    // above has already recorded the failure, and largest_difference then gives 256 against any
    // nonempty reference.
    if (!reference.ok || reference.images.empty()) return rgb;
    for (uint8_t index : reference.images[0].pixels)
        for (int c = 0; c < 3; ++c) rgb.push_back(reference.palette.at(3u * index + c));
    return rgb;
}

int largest_difference(const Bytes& a, const Bytes& b) {
    // 256 is above any difference of two bytes (at most 255), so a length mismatch fails every
    // tolerance a test can set.
    if (a.size() != b.size()) return 256;
    int largest = 0;
    // The bytes are promoted to int before subtracting, so 3 - 250 gives -247 and its absolute
    // value 247, not an unsigned wraparound.
    for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
    return largest;
}

Bytes chunk_bytes(const Chunk& chunk) {
    Bytes out;
    put_u32(out, static_cast<uint32_t>(chunk.data.size()));
    // The CRC covers the type and the data but not the length, so those two are gathered here
    // before being appended and checksummed; crc32 seeded with 0 starts a fresh checksum.
    Bytes typed(chunk.type.begin(), chunk.type.end());
    typed.insert(typed.end(), chunk.data.begin(), chunk.data.end());
    out.insert(out.end(), typed.begin(), typed.end());
    put_u32(out, static_cast<uint32_t>(::crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
    return out;
}

Bytes build_png(uint32_t width, uint32_t height, uint8_t bit_depth, uint8_t colour_type,
                const std::vector<Chunk>& before_image, const std::vector<Bytes>& rows) {
    Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes header;
    put_u32(header, width);
    put_u32(header, height);
    // Compression method, filter method and interlace method are all 0, so the picture is not
    // interlaced.
    header.insert(header.end(), {bit_depth, colour_type, 0, 0, 0});
    const auto append = [&png](const Chunk& c) {
        const Bytes bytes = chunk_bytes(c);
        png.insert(png.end(), bytes.begin(), bytes.end());
    };
    append({"IHDR", header});
    for (const Chunk& c : before_image) append(c);
    Bytes raw;
    for (const Bytes& row : rows) {
        // Each row gets filter type 0, so its bytes are stored as given; rows must already be as
        // long as width, depth and colour type demand, because nothing here checks it.
        raw.push_back(0);
        raw.insert(raw.end(), row.begin(), row.end());
    }
    // compressBound gives the worst-case size; compress writes the zlib stream and sets
    // packed_size to its true length, which the resize keeps.
    uLongf packed_size = ::compressBound(static_cast<uLong>(raw.size()));
    Bytes packed(packed_size);
    EXPECT_EQ(::compress(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size())), Z_OK);
    packed.resize(packed_size);
    // All image data goes into one IDAT, followed by an empty IEND.
    append({"IDAT", packed});
    append({"IEND", {}});
    return png;
}

}  // namespace png_fixtures
