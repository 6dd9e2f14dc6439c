/*
 * A bounded byte queue between one side that pushes and one that pulls. Both wait on the same
 * condition variable, so each change of state wakes all waiters and they check their own condition
 * again. Once set, a failure status ends both directions.
 */
#include "disclibs/ferrowex/block_queue.h"

#include <algorithm>

namespace ferrowex {

// With a capacity of 0 Push would wait forever for room.
BlockQueue::BlockQueue(size_t capacity) : capacity_(std::max<size_t>(capacity, 1)) {}

uint32_t BlockQueue::Push(const uint8_t* data, size_t bytes) {
    std::unique_lock lock(mutex_);
    size_t done = 0;
    while (done < bytes) {
        changed_.wait(lock, [&] { return status_ != 0 || bytes_.size() < capacity_; });
        if (status_ != 0) return status_;
        // Data larger than the queue goes in piece by piece: 10 bytes through a capacity of 4 take
        // at least three rounds.
        const size_t take = std::min(bytes - done, capacity_ - bytes_.size());
        bytes_.insert(bytes_.end(), data + done, data + done + take);
        done += take;
        highWater_ = std::max(highWater_, bytes_.size());
        changed_.notify_all();
    }
    return status_;
}

void BlockQueue::Finish() {
    std::lock_guard lock(mutex_);
    finished_ = true;
    changed_.notify_all();
}

void BlockQueue::Fail(uint32_t status) {
    std::lock_guard lock(mutex_);
    if (status_ == 0) status_ = status;
    changed_.notify_all();
}

void BlockQueue::Stop(uint32_t status) {
    Fail(status);
}

long BlockQueue::Pull(uint8_t* buffer, size_t size) {
    std::unique_lock lock(mutex_);
    // A whole request, unless the end comes first.
    const size_t want = std::min(size, capacity_);
    changed_.wait(lock, [&] { return status_ != 0 || finished_ || bytes_.size() >= want; });
    if (status_ != 0) return -1;
    const size_t take = std::min(size, bytes_.size());
    std::copy_n(bytes_.begin(), take, buffer);
    bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(take));
    changed_.notify_all();
    return static_cast<long>(take);
}

uint32_t BlockQueue::Status() const {
    std::lock_guard lock(mutex_);
    return status_;
}

size_t BlockQueue::HighWater() const {
    std::lock_guard lock(mutex_);
    return highWater_;
}

}  // namespace ferrowex
