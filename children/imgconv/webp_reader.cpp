// WebP through libwebp: a still picture decoded straight into our RGBA
// buffer, an animation's first frame through libwebp's animation decoder
// (which lays the frame on its canvas). The RIFF size is held against the
// file before anything is read whole, so a cut file is refused at once.
// Orientation: the Exif chunk's, where the extended format carries one.
#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>

#include "formats/exif.h"
#include "children/imgconv/readers.h"
#include "formats/image_head.h"

namespace imgconv::detail {

namespace {

// Deleter for the demuxer held in a unique_ptr, so each early return in orientation_of releases
// it.
struct DeleteDemux {
    void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
// Deleter for the animation decoder, so the decoder and the canvas memory it hands out are
// released when read_first_frame returns on any path.
struct DeleteAnimDecoder {
    void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

// Gives the words that follow a fault; OK, and any status not listed, gives an empty string.
const char* status_words(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY: return "out of memory";
    case VP8_STATUS_INVALID_PARAM: return "invalid parameter";
    case VP8_STATUS_BITSTREAM_ERROR: return "bitstream error";
    case VP8_STATUS_UNSUPPORTED_FEATURE: return "unsupported feature";
    case VP8_STATUS_SUSPENDED: return "suspended";
    case VP8_STATUS_USER_ABORT: return "aborted";
    case VP8_STATUS_NOT_ENOUGH_DATA: return "not enough data";
    case VP8_STATUS_OK: break;
    }
    return "";
}

// Maps a failing status to a read fault: too little data is truncation, memory and unsupported
// features keep their own faults, and any other status counts as damage. An OK status would come
// out as damaged with no words, so callers pass only failures.
ImageRead status_fault(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_NOT_ENOUGH_DATA: return failed(Format::webp, ReadFault::truncated);
    case VP8_STATUS_OUT_OF_MEMORY: return failed(Format::webp, ReadFault::out_of_memory);
    case VP8_STATUS_UNSUPPORTED_FEATURE: return failed(Format::webp, ReadFault::unsupported, status_words(status));
    default: return failed(Format::webp, ReadFault::damaged, status_words(status));
    }
}

// The Exif chunk's orientation, upright when there is none.
exif::Orientation orientation_of(const WebPData& data) {
    // A demuxer that cannot be made, or format flags without the Exif bit, leave the picture
    // upright.
    const std::unique_ptr<WebPDemuxer, DeleteDemux> demux(WebPDemux(&data));
    if (!demux || !(WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & EXIF_FLAG)) return exif::Orientation::upright;
    WebPChunkIterator chunk;
    // Chunk number 1 is the first EXIF chunk, so a later duplicate is never read.
    if (!WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) return exif::Orientation::upright;
    const exif::Orientation orientation = exif::orientation_of_block({chunk.chunk.bytes, chunk.chunk.size});
    // The iterator is released only after orientation_of_block has read the bytes it points at.
    WebPDemuxReleaseChunkIterator(&chunk);
    return orientation;
}

// The picture's top-left pixel alone decoded: the headers and the first
// rows are read, so that most damaged or cut data is refused before the
// picture's own buffer is allocated.
VP8StatusCode probe(const std::vector<uint8_t>& file) {
    WebPDecoderConfig config;
    // A failed init is reported as an invalid parameter, which status_fault turns into a damaged
    // fault with the words "invalid parameter".
    if (!WebPInitDecoderConfig(&config)) return VP8_STATUS_INVALID_PARAM;
    uint8_t pixel[4] = {};
    // Cropping to 1×1 at the origin makes the output a single RGBA pixel, so the 4-byte array is
    // the whole buffer and its stride is those 4 bytes.
    config.options.use_cropping = 1;
    config.options.crop_width = config.options.crop_height = 1;
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = pixel;
    config.output.u.RGBA.stride = sizeof pixel;
    config.output.u.RGBA.size = sizeof pixel;
    const VP8StatusCode status = WebPDecode(file.data(), file.size(), &config);
    WebPFreeDecBuffer(&config.output);
    return status;
}

ImageRead read_still(const std::vector<uint8_t>& file, const WebPBitstreamFeatures& features) {
    // Probing first means a bad header or cut data fails before allocating width × height × 4
    // bytes; a 16000 × 16000 picture would take 1,024,000,000 bytes.
    if (const VP8StatusCode status = probe(file); status != VP8_STATUS_OK) return status_fault(status);
    ImageRead read;
    read.format = Format::webp;
    allocate_rgba(read.picture, static_cast<uint32_t>(features.width), static_cast<uint32_t>(features.height));
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) return failed(Format::webp, ReadFault::unsupported, "library version");
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = read.picture.rgba.rgba.data();
    // Stride and size tell libwebp the layout of read.picture: with width 100, each row starts 400
    // bytes after the one before.
    config.output.u.RGBA.stride = 4 * features.width;
    config.output.u.RGBA.size = read.picture.rgba.rgba.size();
    const VP8StatusCode status = WebPDecode(file.data(), file.size(), &config);
    // Called on every path after WebPDecode; the memory is external, so the pixels stay in
    // read.picture.
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) return status_fault(status);
    return read;
}

// The first frame on the canvas; the background is the animation's own.
ImageRead read_first_frame(const WebPData& data) {
    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) return failed(Format::webp, ReadFault::unsupported, "library version");
    options.color_mode = MODE_RGBA;
    options.use_threads = 0;
    const std::unique_ptr<WebPAnimDecoder, DeleteAnimDecoder> decoder(WebPAnimDecoderNew(&data, &options));
    WebPAnimInfo info;
    if (!decoder || !WebPAnimDecoderGetInfo(decoder.get(), &info))
        return failed(Format::webp, ReadFault::damaged, "the animation cannot be read");
    uint8_t* canvas = nullptr;
    int timestamp = 0;
    // The first frame comes back already laid on the full canvas, in memory the decoder owns,
    // which is why it is copied out before the decoder is deleted at return.
    if (!WebPAnimDecoderGetNext(decoder.get(), &canvas, &timestamp))
        return failed(Format::webp, ReadFault::damaged, "the first frame cannot be decoded");
    ImageRead read;
    read.format = Format::webp;
    allocate_rgba(read.picture, info.canvas_width, info.canvas_height);
    // The copy's length is read.picture's size, which the canvas must match: canvas_width ×
    // canvas_height pixels of four bytes in MODE_RGBA.
    std::memcpy(read.picture.rgba.rgba.data(), canvas, read.picture.rgba.rgba.size());
    // Stored as blue, green, red, alpha: the number's low byte is blue.
    read.picture.background = {static_cast<uint8_t>(info.bgcolor >> 16), static_cast<uint8_t>(info.bgcolor >> 8),
                               static_cast<uint8_t>(info.bgcolor)};
    return read;
}

}  // namespace

ImageRead read_webp(ImageSource& source, const ImageLimits& limits) {
    // Only the head is read first, to learn the RIFF size before fetching the whole file.
    std::vector<uint8_t> head = source.read_range(0, image_head::webp::head_size);
    if (head.empty()) return failed(Format::webp, ReadFault::truncated);
    // The RIFF size leaves out the header in front of it, so riff_header_size is added back; in 64
    // bits the 32-bit size plus the header cannot overflow.
    const uint64_t file_size =
        uint64_t{formats::le32(head.data(), image_head::webp::riff_size)} + image_head::webp::riff_header_size;
    // A source shorter than the RIFF claim is refused without reading the body; bytes past the
    // RIFF end are never read.
    if (file_size > source.size()) return failed(Format::webp, ReadFault::truncated);
    const std::vector<uint8_t> file = source.read_range(0, static_cast<std::size_t>(file_size));
    if (file.empty()) return failed(Format::webp, ReadFault::truncated);

    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(file.data(), file.size(), &features);
    // The features come from the headers alone; nothing is decoded yet.
    if (status != VP8_STATUS_OK) return status_fault(status);
    ImageRead read;
    read.format = Format::webp;
    if (features.width <= 0 || features.height <= 0) return failed(Format::webp, ReadFault::damaged, "no picture size");
    // over_bounds works on read; when it reports true, read is returned as it left it, and
    // otherwise its claimed size is carried over to the decoded result below.
    if (over_bounds(read, static_cast<uint64_t>(features.width), static_cast<uint64_t>(features.height), limits))
        return read;

    const WebPData data{file.data(), file.size()};
    // Only still pictures go through the one-pixel probe; an animation is checked by the animation
    // decoder itself.
    ImageRead decoded = features.has_animation ? read_first_frame(data) : read_still(file, features);
    if (decoded.fault != ReadFault::none) return decoded;
    decoded.claimed_width = read.claimed_width;
    decoded.claimed_height = read.claimed_height;
    // Done on both paths with the background each one left in the picture; read_still does not set
    // one.
    madegif::lay_over_background(decoded.picture.rgba, decoded.picture.background);
    // Orientation is read last from the same buffer, which file keeps alive until return.
    decoded.picture.orientation = orientation_of(data);
    return decoded;
}

}  // namespace imgconv::detail
