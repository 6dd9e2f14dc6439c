#pragma once
// The hand-over between a recorder's push calls (WriteCD with a buffer) and
// a writing engine that pulls its data block by block on its own thread.
//
// Push copies bytes into a queue of at most `capacity` bytes and blocks
// while it is full. Pull takes up to `size` bytes and blocks while the queue
// is empty and open; it gives 0 at the end (Finish) and -1 after Fail or
// Stop. A failure of the consumer (Fail) or a stop from any thread (Stop)
// releases a blocked Push, which returns that status; every later Push
// returns it too. Thread-safe.
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>

namespace ferrowex {

class BlockQueue {
  public:
    explicit BlockQueue(size_t capacity);

    // 0, or the status the queue was failed or stopped with.
    [[nodiscard]] uint32_t Push(const uint8_t* data, size_t bytes);
    // No more data will come: Pull gives what is left, then 0.
    void Finish();
    // The consumer failed with `status`; the first status is kept.
    void Fail(uint32_t status);
    // The producer gave up (cancel): Pull gives -1, Push `status`.
    void Stop(uint32_t status);

    // Bytes copied into `buffer`, 0 at the end, -1 after a failure or stop.
    long Pull(uint8_t* buffer, size_t size);

    uint32_t Status() const;
    size_t Capacity() const { return capacity_; }
    // The most bytes held at once so far.
    size_t HighWater() const;

  private:
    const size_t capacity_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<uint8_t> bytes_;
    size_t highWater_ = 0;
    bool finished_ = false;
    uint32_t status_ = 0;
};

}  // namespace ferrowex
