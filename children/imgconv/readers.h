// The readers of each format, for read_image (image_reader.cpp). Each
// reads the source its head showed to be of its format and leaves the
// pixels as stored (rows top to bottom), with the orientation they are to
// be shown in; read_image turns them upright.
#pragma once

#include <string>

#include "children/imgconv/image_reader.h"

namespace imgconv::detail {

ImageRead read_webp(ImageSource& source, const ImageLimits& limits);
ImageRead read_heif(ImageSource& source, const ImageLimits& limits);
ImageRead read_tiff(ImageSource& source, const ImageLimits& limits);
ImageRead read_bmp(ImageSource& source, const ImageLimits& limits);

// A read that ended with `fault`.
ImageRead failed(Format format, ReadFault fault, std::string detail = {});

// Sets the claimed size; true (and the fault too_large) when it is over
// the bounds.
bool over_bounds(ImageRead& read, uint64_t width, uint64_t height, const ImageLimits& limits);

// The RGBA buffer of a picture, allocated once its size has passed the bounds.
void allocate_rgba(ImagePicture& picture, uint32_t width, uint32_t height);

}  // namespace imgconv::detail
