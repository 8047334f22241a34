// LZW coding on a thread of its own: the rows of palette indices that the
// JPEG library hands out are copied into chunks, and a second thread feeds
// them to the GIF writer in order while the library works on the next rows.
// The GIF is the same as when the writer is called directly; only the time
// differs (coding is a fifth of the work on a large photo).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "children/jpegconv/gif_writer.h"

namespace jpegconv {

class CodingThread {
public:
    // The writer must have been started; the thread takes it over until
    // `finish` or the destructor.
    explicit CodingThread(GifWriter& writer);
    // Stops the thread after the chunk it is coding (an abandoned GIF).
    ~CodingThread();
    CodingThread(const CodingThread&) = delete;
    CodingThread& operator=(const CodingThread&) = delete;

    // Copies one row for coding. False once a write of the writer failed.
    bool put_row(const uint8_t* row, std::size_t width);
    // Waits until every row is coded, then finishes the GIF (end code,
    // trailer, the sink's finish). False when any write failed.
    bool finish();

private:
    using Chunk = std::vector<uint8_t>;
    static constexpr std::size_t chunk_bytes = 1 << 18;
    static constexpr std::size_t chunks_in_flight = 4;

    void code_chunks();
    void hand_over();

    GifWriter& writer_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Chunk> full_;   // waiting for the coder, oldest first
    std::vector<Chunk> free_;  // coded, ready to be filled again
    Chunk filling_;
    bool stopping_ = false;  // no more chunks will come
    bool failed_ = false;    // a write failed
    std::thread coder_;
};

}  // namespace jpegconv
