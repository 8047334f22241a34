// The coding thread and the chunks it shares with the decoding thread.
#include "children/jpegconv/coding_thread.h"

namespace jpegconv {

CodingThread::CodingThread(GifWriter& writer) : writer_(writer) {
    filling_.reserve(chunk_bytes);
    coder_ = std::thread([this] { code_chunks(); });
}

CodingThread::~CodingThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        full_.clear();
    }
    changed_.notify_all();
    if (coder_.joinable()) coder_.join();
}

void CodingThread::code_chunks() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return !full_.empty() || stopping_; });
        if (full_.empty()) return;
        Chunk chunk = std::move(full_.front());
        full_.pop_front();
        lock.unlock();
        const bool written = writer_.put_pixels(chunk.data(), chunk.size());
        chunk.clear();
        lock.lock();
        if (!written) failed_ = true;
        free_.push_back(std::move(chunk));
        changed_.notify_all();
    }
}

// Queues the chunk being filled and takes a free one, waiting while as many
// chunks as allowed are on their way.
void CodingThread::hand_over() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return full_.size() < chunks_in_flight || failed_; });
    full_.push_back(std::move(filling_));
    if (free_.empty()) {
        filling_ = Chunk();
        filling_.reserve(chunk_bytes);
    } else {
        filling_ = std::move(free_.back());
        free_.pop_back();
    }
    changed_.notify_all();
}

bool CodingThread::put_row(const uint8_t* row, std::size_t width) {
    filling_.insert(filling_.end(), row, row + width);
    if (filling_.size() >= chunk_bytes) hand_over();
    std::lock_guard<std::mutex> lock(mutex_);
    return !failed_;
}

bool CodingThread::finish() {
    if (!filling_.empty()) hand_over();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    coder_.join();
    // The thread is gone: the writer is this thread's again.
    const bool written = !failed_;
    return writer_.finish() && written;
}

}  // namespace jpegconv
