/*
 * Writes a GifPicture as a one-image GIF by way of giflib. write_gif refuses a target that is a
 * symbolic link. It then creates a temporary file beside the target and gives it the usual
 * permissions. write_stream fills that file and closes it. The temporary file is renamed over the
 * target only when everything succeeded, and it is unlinked otherwise, so a failed write leaves an
 * existing target untouched.
 */
#include "children/scaler/gif_output.h"

#include <fcntl.h>
#include <gif_lib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace scaler {

namespace {

// Eight bits of colour resolution and a full 256-entry table, matching the 768-byte palette.
constexpr int colour_resolution = 8;
constexpr int table_entries = 256;

// Writes the GIF through giflib into an open file; closes it either way.
std::string write_stream(int fd, const GifPicture& picture) {
    int error = 0;
    GifFileType* gif = EGifOpenFileHandle(fd, &error);
    if (!gif) {
        ::close(fd);
        return GifErrorString(error);
    }
    GifColorType colours[table_entries];
    // Entry i takes palette bytes 3i, 3i+1 and 3i+2.
    for (int i = 0; i < table_entries; ++i)
        colours[i] = {(*picture.palette)[i * 3], (*picture.palette)[i * 3 + 1], (*picture.palette)[i * 3 + 2]};
    ColorMapObject* map = GifMakeMapObject(table_entries, colours);
    const int width = static_cast<int>(picture.width), height = static_cast<int>(picture.height);
    // The calls short-circuit: the screen gets background index 0 and the global map, and one
    // image covers it from 0,0 with interlacing off and no local map.
    bool ok = map && EGifPutScreenDesc(gif, width, height, colour_resolution, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < height; ++y) {
        // EGifPutLine takes a non-const pointer, so the const is cast away. Rows follow one
        // another, picture.width bytes apart, and writing stops at the first failure.
        auto* row = const_cast<GifPixelType*>(picture.pixels->data() + std::size_t(y) * picture.width);
        ok = EGifPutLine(gif, row, width) == GIF_OK;
    }
    std::string failure = ok ? std::string() : GifErrorString(gif->Error);
    // The first error is kept; a failure at close is reported only when nothing failed before.
    if (EGifCloseFile(gif, &error) != GIF_OK && failure.empty()) failure = GifErrorString(error);
    GifFreeMapObject(map);
    return failure;
}

}  // namespace

std::string write_gif(const std::string& target, const GifPicture& picture) {
    struct stat info;
    // A target that does not exist passes this check; only an existing link is refused.
    if (::lstat(target.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) return "the output is a symbolic link";

    std::string temporary = target + ".XXXXXX";
    // mkstemp replaces the XXXXXX in place and creates the file only for its owner, next to the
    // target so the rename stays on one file system.
    int fd = ::mkstemp(temporary.data());
    if (fd < 0) return std::strerror(errno);
    // A picture file like any other: the user's usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);

    std::string failure = write_stream(fd, picture);
    if (failure.empty() && std::rename(temporary.c_str(), target.c_str()) != 0) failure = std::strerror(errno);
    // write_stream has already closed the descriptor, so on failure only the name is left to
    // remove.
    if (!failure.empty()) ::unlink(temporary.c_str());
    return failure;
}

}  // namespace scaler
