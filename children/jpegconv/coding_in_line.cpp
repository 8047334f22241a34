// The coding "thread" of a one-thread build (WebAssembly without shared
// memory): each row goes to the GIF writer at once, so the GIF is the same
// as with the coding thread.
#include "children/jpegconv/coding_thread.h"

namespace jpegconv {

CodingThread::CodingThread(GifWriter& writer) : writer_(writer) {}

CodingThread::~CodingThread() = default;

bool CodingThread::put_row(const uint8_t* row, std::size_t width) {
    if (!failed_ && !writer_.put_pixels(row, width)) failed_ = true;
    return !failed_;
}

bool CodingThread::finish() {
    const bool written = !failed_;
    return writer_.finish() && written;
}

}  // namespace jpegconv
