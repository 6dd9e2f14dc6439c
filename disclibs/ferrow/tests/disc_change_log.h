#pragma once
// Collects the drive list's disc changes for a test.
#include <chrono>
#include <mutex>
#include <vector>

#include "disclibs/ferrow/drive_list.h"

namespace ferrow::testing {

class DiscChangeLog {
  public:
    explicit DiscChangeLog(std::chrono::milliseconds settle) {
        DiscChangeNotifier& changes = DriveList::instance().DiscChanges();
        changes.SetSettleTime(settle);
        id_ = changes.Subscribe([this](const DiscChange& change) {
            std::lock_guard<std::mutex> lock(mutex_);
            changes_.push_back(change);
        });
    }
    ~DiscChangeLog() { DriveList::instance().DiscChanges().Unsubscribe(id_); }
    DiscChangeLog(const DiscChangeLog&) = delete;
    DiscChangeLog& operator=(const DiscChangeLog&) = delete;

    // Every change delivered once the reports so far have settled; the
    // log is emptied.
    std::vector<DiscChange> Settled() {
        DriveList::instance().DiscChanges().WaitUntilIdle();
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(changes_, {});
    }

  private:
    int id_ = 0;
    std::mutex mutex_;
    std::vector<DiscChange> changes_;
};

}  // namespace ferrow::testing
