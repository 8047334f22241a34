// HEIC and AVIF through libheif, with the decoders the distribution built
// into it (libde265 for HEVC, dav1d or aom for AV1). libheif reads the
// boxes through our source, so only what the picture needs is read; the
// primary picture's size is held to the bounds before it is decoded. The
// picture's rotation and mirroring (its irot and imir properties) are
// applied by libheif as it decodes: the format's orientation lies there,
// not in its Exif block.
#include <libheif/heif.h>

#include <cstring>
#include <memory>

#include "children/imgconv/readers.h"

namespace imgconv::detail {

namespace {

// libheif's set-up (its decoders), for as long as a picture is read.
struct Library {
    Library() { heif_init(nullptr); }
    ~Library() { heif_deinit(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
};

struct FreeContext {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct ReleaseHandle {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ReleaseImage {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct FreeOptions {
    void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};

// libheif reads through these: the source at a position of our own.
struct Reading {
    ImageSource* source;
    uint64_t position = 0;
};

int64_t position_of(void* userdata) { return static_cast<int64_t>(static_cast<Reading*>(userdata)->position); }

int read_bytes(void* data, size_t size, void* userdata) {
    auto* r = static_cast<Reading*>(userdata);
    if (!r->source->read(r->position, static_cast<uint8_t*>(data), size)) return 1;
    r->position += size;
    return 0;
}

int seek_to(int64_t position, void* userdata) {
    auto* r = static_cast<Reading*>(userdata);
    if (position < 0 || static_cast<uint64_t>(position) > r->source->size()) return 1;
    r->position = static_cast<uint64_t>(position);
    return 0;
}

heif_reader_grow_status wait_for_size(int64_t target, void* userdata) {
    const auto* r = static_cast<Reading*>(userdata);
    return target < 0 || static_cast<uint64_t>(target) > r->source->size() ? heif_reader_grow_status_size_beyond_eof
                                                                           : heif_reader_grow_status_size_reached;
}

constexpr heif_reader reader{1, position_of, read_bytes, seek_to, wait_for_size};

ImageRead heif_fault(const heif_error& error) {
    // libheif's size limit is met as a memory error with this subcode.
    if (error.subcode == heif_suberror_Security_limit_exceeded)
        return failed(Format::heif, ReadFault::too_large, error.message);
    if (error.code == heif_error_Memory_allocation_error) return failed(Format::heif, ReadFault::out_of_memory);
    if (error.subcode == heif_suberror_End_of_data) return failed(Format::heif, ReadFault::truncated);
    if (error.code == heif_error_Unsupported_feature || error.code == heif_error_Unsupported_filetype)
        return failed(Format::heif, ReadFault::unsupported, error.message);
    return failed(Format::heif, ReadFault::damaged, error.message);
}

}  // namespace

ImageRead read_heif(ImageSource& source, const ImageLimits& limits) {
    const Library library;
    const std::unique_ptr<heif_context, FreeContext> context(heif_context_alloc());
    if (!context) return failed(Format::heif, ReadFault::out_of_memory);
    heif_context_set_maximum_image_size_limit(context.get(), static_cast<int>(limits.bounds.max_side));
    Reading reading{&source, 0};
    heif_error error = heif_context_read_from_reader(context.get(), &reader, &reading, nullptr);
    if (error.code != heif_error_Ok) return heif_fault(error);

    heif_image_handle* handle_pointer = nullptr;
    error = heif_context_get_primary_image_handle(context.get(), &handle_pointer);
    const std::unique_ptr<heif_image_handle, ReleaseHandle> handle(handle_pointer);
    if (error.code != heif_error_Ok) return heif_fault(error);

    ImageRead read;
    read.format = Format::heif;
    const int width = heif_image_handle_get_width(handle.get()), height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0) return failed(Format::heif, ReadFault::damaged, "no picture size");
    if (over_bounds(read, static_cast<uint64_t>(width), static_cast<uint64_t>(height), limits)) return read;

    const bool has_alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    const std::unique_ptr<heif_decoding_options, FreeOptions> options(heif_decoding_options_alloc());
    if (!options) return failed(Format::heif, ReadFault::out_of_memory);
    options->convert_hdr_to_8bit = 1;
    heif_image* image_pointer = nullptr;
    error = heif_decode_image(handle.get(), &image_pointer, heif_colorspace_RGB,
                              has_alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, options.get());
    const std::unique_ptr<heif_image, ReleaseImage> image(image_pointer);
    if (error.code != heif_error_Ok) return heif_fault(error);

    int stride = 0;
    const uint8_t* plane = heif_image_get_plane_readonly(image.get(), heif_channel_interleaved, &stride);
    const int decoded_width = heif_image_get_width(image.get(), heif_channel_interleaved);
    const int decoded_height = heif_image_get_height(image.get(), heif_channel_interleaved);
    if (!plane || decoded_width != width || decoded_height != height || stride <= 0)
        return failed(Format::heif, ReadFault::damaged, "the decoded picture is not of its stated size");

    allocate_rgba(read.picture, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    const std::size_t channels = has_alpha ? 4 : 3;
    uint8_t* out = read.picture.rgba.rgba.data();
    for (int y = 0; y < height; ++y) {
        const uint8_t* in = plane + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
        for (int x = 0; x < width; ++x, in += channels, out += 4) {
            std::memcpy(out, in, channels);
            if (!has_alpha) out[3] = 255;
        }
    }
    const bool premultiplied = heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
    madegif::lay_over_background(read.picture.rgba, read.picture.background,
                                 premultiplied ? madegif::Alpha::premultiplied : madegif::Alpha::straight);
    return read;
}

}  // namespace imgconv::detail
