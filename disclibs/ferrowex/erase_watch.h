#pragma once
// Follows an erase that the drive carries out on its own. Blank returns as
// soon as the drive has started; a thread of the recorder then asks the
// drive, one poll at a time, whether it is still busy, and when it is not
// calls the caller's callback once with the erase record:
//   byte 1   kBlankDone (0) or kBlankFailed (4)
// (kBlankRecordBytes bytes, the others 0). The callback runs on that thread,
// never with the drive's lock held.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "disclibs/ferrow/drive_backend.h"

namespace ferrowex {

inline constexpr size_t kBlankRecordBytes = 16;
inline constexpr size_t kBlankStatusByte = 1;
inline constexpr uint8_t kBlankDone = 0;
inline constexpr uint8_t kBlankFailed = 4;

// The record an erase ends with.
std::array<uint8_t, kBlankRecordBytes> BlankRecord(bool failed);

class EraseWatch {
  public:
    // What the watch asks of the drive: whether the erase still runs (one
    // poll), and once it has stopped its result (0 = the disc is erased).
    struct Drive {
        std::function<bool()> busy;
        std::function<uint32_t()> result;
    };

    EraseWatch() = default;
    ~EraseWatch();
    EraseWatch(const EraseWatch&) = delete;
    EraseWatch& operator=(const EraseWatch&) = delete;

    // Starts following an erase that has begun: polls every `interval` on
    // `sleeper`, then marks the watch ended (Running() false) and calls
    // `progress` (may be null) with the record. A watch that has ended is
    // joined first; false when one is still running.
    [[nodiscard]] bool Start(Drive drive, BlankProgressProc progress, ferrow::Sleeper& sleeper,
                             std::chrono::milliseconds interval);
    // True from Start until the drive has stopped (before the callback).
    bool Running() const { return running_.load(); }
    // Waits for the thread to end; never call it from inside the callback.
    void Join();
    // Polls made by the last watch (for tests).
    uint64_t Polls() const { return polls_.load(); }
    // The last watch's result.
    uint32_t Result() const { return result_.load(); }

  private:
    void follow(Drive drive, BlankProgressProc progress, ferrow::Sleeper* sleeper,
                std::chrono::milliseconds interval);

    std::mutex mutex_;  // guards thread_
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<uint64_t> polls_{0};
    std::atomic<uint32_t> result_{0};
};

}  // namespace ferrowex
