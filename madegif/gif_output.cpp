/*
 * Checks a GifPicture against what the encoder will write, then drives giflib through one screen
 * descriptor, one full-screen image descriptor and its rows. giflib's output goes through
 * put_bytes into a ByteSink. The colour table is padded with black to a power of two, and the
 * sink's finish runs only after encoding and closing succeed. write_gif adds the rename over the
 * target on top of encode_gif.
 */
#include "madegif/gif_output.h"

#include <gif_lib.h>

#include <algorithm>
#include <vector>

#include "formats/gif.h"

namespace madegif {

namespace {

constexpr int largest_colour_resolution = 8;

// giflib's write callback: the sink rides in UserData, and answering 0 instead of `count` tells
// giflib the write fell short.
int put_bytes(GifFileType* gif, const GifByteType* bytes, int count) {
    auto* sink = static_cast<ByteSink*>(gif->UserData);
    return sink->write(bytes, static_cast<std::size_t>(count)) ? count : 0;
}

std::string picture_fault(const GifPicture& picture) {
    if (picture.width == 0 || picture.height == 0 || picture.width > gif::largest_side ||
        picture.height > gif::largest_side)
        return "the picture's size cannot be a GIF's";
    if (picture.palette.empty() || picture.palette.size() % 3 != 0 || picture.palette.size() > 3 * 256)
        return "the colour table is not 1 to 256 colours";
    if (picture.pixels.size() != std::size_t{picture.width} * picture.height)
        return "the pixels do not fill the picture";
    if (picture.colour_resolution < 1 || picture.colour_resolution > largest_colour_resolution)
        return "the colour resolution is not 1 to 8 bits";
    // Indexes are checked against the padded table, so an index into the black padding passes: 5
    // colours give 8 entries, allowing indexes 0 to 7.
    const unsigned entries = table_entries(static_cast<unsigned>(picture.palette.size() / 3));
    if (picture.background_index >= entries) return "the background colour is outside the colour table";
    // The pixels cannot be empty here, since their count already equals width x height, both at
    // least 1.
    const uint8_t largest = *std::max_element(picture.pixels.begin(), picture.pixels.end());
    if (largest >= entries) return "a pixel's colour is outside the colour table";
    return {};
}

}  // namespace

// Doubles from 2: 1 or 2 colours give 2, 5 give 8, and 256 give 256.
unsigned table_entries(unsigned colours) {
    unsigned entries = 2;
    while (entries < colours) entries *= 2;
    return entries;
}

std::string encode_gif(const GifPicture& picture, ByteSink& sink) {
    if (std::string fault = picture_fault(picture); !fault.empty()) return fault;
    const unsigned colours = static_cast<unsigned>(picture.palette.size() / 3);
    const unsigned entries = table_entries(colours);
    std::vector<GifColorType> table(entries, GifColorType{0, 0, 0});
    for (unsigned i = 0; i < colours; ++i)
        table[i] = {picture.palette[3 * i], picture.palette[3 * i + 1], picture.palette[3 * i + 2]};
    ColorMapObject* map = GifMakeMapObject(static_cast<int>(entries), table.data());
    if (!map) return "out of memory";

    int error = 0;
    GifFileType* gif = EGifOpen(&sink, put_bytes, &error);
    if (!gif) {
        GifFreeMapObject(map);
        return GifErrorString(error);
    }
    EGifSetGifVersion(gif, picture.version_89a);
    const int width = static_cast<int>(picture.width), height = static_cast<int>(picture.height);
    bool ok =
        EGifPutScreenDesc(gif, width, height, picture.colour_resolution, picture.background_index, map) == GIF_OK &&
        EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    // giflib takes rows it may not change as non-const pointers.
    auto* pixels = const_cast<GifPixelType*>(picture.pixels.data());
    for (int y = 0; ok && y < height; ++y)
        ok = EGifPutLine(gif, pixels + std::size_t(y) * picture.width, width) == GIF_OK;
    // The first error is kept. EGifCloseFile runs either way to release gif, and its own error is
    // reported only when nothing failed before.
    std::string failure = ok ? std::string() : GifErrorString(gif->Error);
    if (EGifCloseFile(gif, &error) != GIF_OK && failure.empty()) failure = GifErrorString(error);
    GifFreeMapObject(map);
    // finish is reached only after a successful encoding, so a failed encoding leaves the sink
    // unfinished.
    if (failure.empty() && !sink.finish()) failure = "the file could not be written";
    return failure;
}

std::string write_gif(const GifPicture& picture, OutputFile& file) {
    std::string failure = encode_gif(picture, file);
    // The commit follows only a complete GIF. After a failure the uncommitted file is removed when
    // the OutputFile ends, leaving the target untouched.
    if (failure.empty() && !file.commit()) failure = "the file could not take the target's name";
    return failure;
}

}  // namespace madegif
