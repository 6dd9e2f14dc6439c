#pragma once
// The test interface of the drive library (C++ only, never reachable from
// the configuration): a journal of every call on every drive, and faults
// injected into chosen calls.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace ferrow {

struct JournalEntry {
    std::string drive;      // the drive's id
    std::string operation;  // "Seek"
    std::string arguments;  // "1234, -1": numbers in decimal, pointers as null or ptr, texts quoted
    uint32_t result = 0;
    bool operator==(const JournalEntry&) const = default;
};

// One for the whole library (DriveTestControl::instance()). Thread-safe.
class DriveTestControl {
  public:
    static DriveTestControl& instance();

    // Calls of `operation` on drive `drive` (empty: any drive) fail with
    // `code`: the calls numbered firstCall to firstCall + count - 1 (1 is
    // the first call after this line), or every call from firstCall on when
    // count is 0. Each fault counts the matching calls made after it was set.
    void failCalls(const std::string& drive, const std::string& operation, uint32_t code,
                   uint32_t firstCall, uint32_t count);
    // The next `count` calls fail.
    void failNext(const std::string& drive, const std::string& operation, uint32_t code,
                  uint32_t count) {
        failCalls(drive, operation, code, 1, count);
    }

    // The journal is kept only while switched on (it grows with every call).
    void setJournal(bool on);
    std::vector<JournalEntry> journal() const;
    // The entries of one operation, in call order.
    std::vector<JournalEntry> journal(const std::string& operation) const;
    // Journal and faults back to empty, the journal switched off.
    void reset();

    // Used by the drive objects: counts the call and tells whether it is to
    // fail, and with what.
    bool intercept(const std::string& drive, const std::string& operation, uint32_t* code);
    void record(JournalEntry entry);

  private:
    struct Fault {
        std::string drive;
        std::string operation;
        uint32_t code;
        uint32_t from;
        uint32_t count;  // 0 = no end
        uint32_t seen = 0;
    };
    mutable std::mutex mutex_;
    bool journaling_ = false;
    std::vector<JournalEntry> journal_;
    std::vector<Fault> faults_;
};

}  // namespace ferrow
