// What a source is by its content, and what intake does with each kind of
// picture: the marks its first bytes show, the names it goes by, and the
// carried program that turns it into the made GIF. A further picture format
// joins here, with a row in each of the two tables of picture_kinds.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "formats/image_head.h"
#include "run/run_state.h"

namespace intake {

enum class PictureKind : uint8_t { none, gif, jpeg, png, webp, heic, avif, tiff, bmp };

// The first bytes kind_of_content looks at, at most: a HEIF file may name
// its brand this far in.
inline constexpr std::size_t content_head_size = image_head::head_size;

// The kind the first bytes of a file show; none for anything else (an
// empty file too).
PictureKind kind_of_content(std::span<const uint8_t> head);

struct PictureFormat {
    PictureKind kind;
    std::string_view title;  // "JPEG": in messages
    // The extensions it goes by, in the order the source candidates try
    // them (after the name typed and .MQB).
    std::span<const std::string_view> extensions;
    // Turns the picture into the made GIF; none for a GIF, read as it is.
    void (*convert)(run::Run& run, const std::string& picture);
};

// Every format a source may be, in the order of the candidates.
std::span<const PictureFormat> picture_formats();

// The format of a kind; none for PictureKind::none.
const PictureFormat* format_of(PictureKind kind);

// True when the name's extension (after its last dot, any letter case) is
// one the kind goes by.
bool named_as(std::string_view name, PictureKind kind);

// "GIF, JPEG, PNG, ... or BMP": the formats a source may be, as the refusal
// of any other names them.
std::string readable_formats();

}  // namespace intake
