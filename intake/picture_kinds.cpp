// The picture kinds by content and name (see picture_kinds.h).
#include "intake/picture_kinds.h"

#include <algorithm>
#include <array>

#include "dos/dos.h"
#include "formats/png_head.h"
#include "intake/intake.h"

namespace intake {

namespace {

// What a kind's first bytes show; the head may be shorter than
// content_head_size, down to nothing.
struct ContentMark {
    PictureKind kind;
    bool (*shown_by)(std::span<const uint8_t> head);
};

// A GIF is known by "GI" alone: the decoder program checks the rest.
constexpr std::array<uint8_t, 2> gif_mark = {'G', 'I'};
// A JPEG starts with its start-of-image marker.
constexpr std::array<uint8_t, 2> jpeg_start_of_image = {0xFF, 0xD8};

template <const auto& mark>
bool starts_with_mark(std::span<const uint8_t> head) {
    static_assert(mark.size() <= content_head_size, "the mark lies within the head kind_of_content reads");
    return head.size() >= mark.size() && std::equal(mark.begin(), mark.end(), head.begin());
}

// The picture converter program's formats, known as it knows them; a HEIF
// file by its brands as HEIC or AVIF.
template <image_head::Kind kind>
bool shown_as(std::span<const uint8_t> head) {
    return image_head::kind_of(head) == kind;
}
bool shown_as_heic(std::span<const uint8_t> head) {
    return shown_as<image_head::Kind::heif>(head) && !image_head::is_avif(head);
}
bool shown_as_avif(std::span<const uint8_t> head) {
    return shown_as<image_head::Kind::heif>(head) && image_head::is_avif(head);
}

constexpr ContentMark content_marks[] = {
    {PictureKind::gif, starts_with_mark<gif_mark>},
    {PictureKind::jpeg, starts_with_mark<jpeg_start_of_image>},
    {PictureKind::png, starts_with_mark<png_format::signature>},
    {PictureKind::webp, shown_as<image_head::Kind::webp>},
    {PictureKind::heic, shown_as_heic},
    {PictureKind::avif, shown_as_avif},
    {PictureKind::tiff, shown_as<image_head::Kind::tiff>},
    {PictureKind::bmp, shown_as<image_head::Kind::bmp>},
};

// The names a kind goes by. The JPEG's after .JPG: the longer names phones,
// cameras and web downloads write, and the three-letter one DOS gives .JPEG.
constexpr std::string_view gif_extensions[] = {".GIF"};
constexpr std::string_view jpeg_extensions[] = {".JPG", ".JPEG", ".JPE", ".JFIF"};
constexpr std::string_view png_extensions[] = {".PNG"};
// The picture converter program's formats, each with the names its makers
// write: HEIC's also as .HEIF, TIFF's in both lengths.
constexpr std::string_view webp_extensions[] = {".WEBP"};
constexpr std::string_view heic_extensions[] = {".HEIC", ".HEIF"};
constexpr std::string_view avif_extensions[] = {".AVIF"};
constexpr std::string_view tiff_extensions[] = {".TIF", ".TIFF"};
constexpr std::string_view bmp_extensions[] = {".BMP"};

constexpr PictureFormat formats[] = {
    {PictureKind::gif, "GIF", gif_extensions, nullptr},
    {PictureKind::jpeg, "JPEG", jpeg_extensions, convert_jpeg},
    {PictureKind::png, "PNG", png_extensions, convert_png},
    {PictureKind::webp, "WebP", webp_extensions, convert_image},
    {PictureKind::heic, "HEIC", heic_extensions, convert_image},
    {PictureKind::avif, "AVIF", avif_extensions, convert_image},
    {PictureKind::tiff, "TIFF", tiff_extensions, convert_image},
    {PictureKind::bmp, "BMP", bmp_extensions, convert_image},
};

}  // namespace

PictureKind kind_of_content(std::span<const uint8_t> head) {
    for (const ContentMark& mark : content_marks)
        if (mark.shown_by(head)) return mark.kind;
    return PictureKind::none;
}

std::span<const PictureFormat> picture_formats() { return formats; }

const PictureFormat* format_of(PictureKind kind) {
    auto found = std::find_if(std::begin(formats), std::end(formats),
                              [kind](const PictureFormat& format) { return format.kind == kind; });
    return found == std::end(formats) ? nullptr : found;
}

bool named_as(std::string_view name, PictureKind kind) {
    const PictureFormat* format = format_of(kind);
    std::size_t dot = name.rfind('.');
    if (!format || dot == std::string_view::npos || name.find_first_of("\\/:", dot) != std::string_view::npos)
        return false;
    const std::string extension = dos::upper_dos_name(name.substr(dot));
    return std::find(format->extensions.begin(), format->extensions.end(), extension) != format->extensions.end();
}

std::string readable_formats() {
    std::string list;
    const std::size_t count = std::size(formats);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0) list += i + 1 == count ? " or " : ", ";
        list += formats[i].title;
    }
    return list;
}

}  // namespace intake
