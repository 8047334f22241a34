// The picture kinds by content and name (see picture_kinds.h).
#include "intake/picture_kinds.h"

#include <algorithm>
#include <array>

#include "dos/dos.h"
#include "formats/png_head.h"
#include "intake/intake.h"

namespace intake {

namespace {

// Bytes at an offset of the file's head; a piece of no bytes matches any.
struct MarkPiece {
    std::size_t offset = 0;
    std::span<const uint8_t> bytes;
};
// A kind may have several marks; a mark of two pieces says what two places
// of the head hold (a container's name at 0 and its content's at 8).
struct ContentMark {
    PictureKind kind;
    MarkPiece first;
    MarkPiece second{};
};

// A GIF is known by "GI" alone: the decoder program checks the rest.
constexpr std::array<uint8_t, 2> gif_mark = {'G', 'I'};
// A JPEG starts with its start-of-image marker.
constexpr std::array<uint8_t, 2> jpeg_start_of_image = {0xFF, 0xD8};

constexpr ContentMark content_marks[] = {
    {PictureKind::gif, {0, gif_mark}},
    {PictureKind::jpeg, {0, jpeg_start_of_image}},
    {PictureKind::png, {0, png_format::signature}},
};

constexpr bool within_head(const MarkPiece& piece) { return piece.offset + piece.bytes.size() <= content_head_size; }
static_assert(std::all_of(std::begin(content_marks), std::end(content_marks),
                          [](const ContentMark& mark) { return within_head(mark.first) && within_head(mark.second); }),
              "every mark lies within the head kind_of_content reads");

bool holds(std::span<const uint8_t> head, const MarkPiece& piece) {
    return head.size() >= piece.offset + piece.bytes.size() &&
           std::equal(piece.bytes.begin(), piece.bytes.end(), head.begin() + static_cast<std::ptrdiff_t>(piece.offset));
}

// The names a kind goes by. The JPEG's after .JPG: the longer names phones,
// cameras and web downloads write, and the three-letter one DOS gives .JPEG.
constexpr std::string_view gif_extensions[] = {".GIF"};
constexpr std::string_view jpeg_extensions[] = {".JPG", ".JPEG", ".JPE", ".JFIF"};
constexpr std::string_view png_extensions[] = {".PNG"};

constexpr PictureFormat formats[] = {
    {PictureKind::gif, "GIF", gif_extensions, nullptr},
    {PictureKind::jpeg, "JPEG", jpeg_extensions, convert_jpeg},
    {PictureKind::png, "PNG", png_extensions, convert_png},
};

}  // namespace

PictureKind kind_of_content(std::span<const uint8_t> head) {
    for (const ContentMark& mark : content_marks)
        if (holds(head, mark.first) && holds(head, mark.second)) return mark.kind;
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
