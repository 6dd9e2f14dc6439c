/*
 * Holds the armed events and write delays of a test in two lists behind one mutex, in a single
 * instance that every caller in the process shares. Failures and notify requests sit in the same
 * event list and differ only in their code. take removes the event it hands out, while a delay
 * applies until reset clears both lists.
 */
#include "disclibs/ferrowex/recorder_test_control.h"

#include <algorithm>

namespace ferrowex {

RecorderTestControl& RecorderTestControl::instance() {
    static RecorderTestControl control;
    return control;
}

void RecorderTestControl::failAtBlock(const std::string& drive, uint32_t block, uint32_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({drive, {block, code}});
}

void RecorderTestControl::notifyAtBlock(const std::string& drive, uint32_t block) {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.push_back({drive, {block, 0}});
}

void RecorderTestControl::slowWrites(const std::string& drive, std::chrono::microseconds perBlock) {
    std::lock_guard<std::mutex> lock(mutex_);
    delays_.emplace_back(drive, perBlock);
}

void RecorderTestControl::reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    events_.clear();
    delays_.clear();
}

// First means the lowest block, whatever the order of arming; on a tie the one armed earlier wins.
// With events at 50 and 20, a call for (0, 100] returns 20 and leaves 50 pending.
std::optional<RecorderTestControl::Event> RecorderTestControl::take(const std::string& drive,
                                                                    uint32_t after, uint32_t upTo) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto first = events_.end();
    for (auto it = events_.begin(); it != events_.end(); ++it) {
        if (!it->drive.empty() && it->drive != drive) continue;
        if (it->event.block <= after || it->event.block > upTo) continue;
        if (first == events_.end() || it->event.block < first->event.block) first = it;
    }
    if (first == events_.end()) return std::nullopt;
    Event e = first->event;
    events_.erase(first);
    return e;
}

std::chrono::microseconds RecorderTestControl::writeDelay(const std::string& drive) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::chrono::microseconds delay{0};
    // No early exit: the last matching entry wins, so a later call overrides an earlier one.
    for (const auto& [d, perBlock] : delays_)
        if (d.empty() || d == drive) delay = perBlock;
    return delay;
}

}  // namespace ferrowex
