#pragma once
// The test interface of the recorders (C++ only): events at a written
// block and slow writes. Calls that fail outright go through the drive
// library's DriveTestControl (failCalls), and every recorder call is in its
// journal. Thread-safe.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ferrowex {

class RecorderTestControl {
  public:
    static RecorderTestControl& instance();

    // The write that would store block `block` (counted from 1 over the
    // whole recording, pre-gaps included) on drive `drive` (empty: any)
    // stores the blocks before it and fails with `code` (1014, 1012, 1010).
    // Each event fires once.
    void failAtBlock(const std::string& drive, uint32_t block, uint32_t code);
    // The write that passes block `block` asks the host to stop, through the
    // notify procedure; the write itself succeeds.
    void notifyAtBlock(const std::string& drive, uint32_t block);
    // Every written block takes `perBlock` on the drive's sleeper.
    void slowWrites(const std::string& drive, std::chrono::microseconds perBlock);
    void reset();

    // Used by the recorders.
    struct Event {
        uint32_t block = 0;
        uint32_t code = 0;  // 0: a notify request
    };
    // Takes the first event whose block lies in (after, upTo].
    std::optional<Event> take(const std::string& drive, uint32_t after, uint32_t upTo);
    std::chrono::microseconds writeDelay(const std::string& drive) const;

  private:
    struct Pending {
        std::string drive;
        Event event;
    };
    mutable std::mutex mutex_;
    std::vector<Pending> events_;
    std::vector<std::pair<std::string, std::chrono::microseconds>> delays_;
};

}  // namespace ferrowex
