/*
 * Gathers disc reports per drive and delivers each drive's last state from one thread, started by
 * the first report. Report stores or overwrites the drive's pending entry, and run() sends it once
 * its due time has passed. One mutex guards all the state; `wake_` tells the thread of new work or
 * the stop, `idle_` tells waiters that a delivery has ended or nothing is pending.
 */
#include "disclibs/ferrow/disc_events.h"

#include <vector>

namespace ferrow {

DiscChangeNotifier::~DiscChangeNotifier() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

int DiscChangeNotifier::Subscribe(Subscriber subscriber) {
    std::lock_guard<std::mutex> lock(mutex_);
    const int id = next_++;
    subscribers_[id] = std::move(subscriber);
    return id;
}

void DiscChangeNotifier::Unsubscribe(int id) {
    std::unique_lock<std::mutex> lock(mutex_);
    subscribers_.erase(id);
    // A subscriber runs on the notifier's thread while `delivering_` is set, so waiting here would
    // wait for itself forever.
    if (std::this_thread::get_id() == thread_.get_id()) return;
    idle_.wait(lock, [&] { return !delivering_; });
}

void DiscChangeNotifier::SetSettleTime(std::chrono::milliseconds settle) {
    std::lock_guard<std::mutex> lock(mutex_);
    settle_ = settle;
}

std::chrono::milliseconds DiscChangeNotifier::SettleTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return settle_;
}

void DiscChangeNotifier::Report(const std::string& drive, char letter, bool discPresent) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_) return;
        // Each report replaces the entry and restarts its time: with 750 ms, reports at 0 and 500
        // ms give one event at about 1250 ms, carrying the second state.
        pending_[drive] = {letter, discPresent, std::chrono::steady_clock::now() + settle_};
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
    }
    wake_.notify_all();
}

void DiscChangeNotifier::WaitUntilIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [&] { return stop_ || (pending_.empty() && !delivering_); });
}

void DiscChangeNotifier::Reset() {
    std::unique_lock<std::mutex> lock(mutex_);
    pending_.clear();
    subscribers_.clear();
    idle_.notify_all();
    settle_ = kDefaultSettleTime;
    if (std::this_thread::get_id() != thread_.get_id())
        idle_.wait(lock, [&] { return !delivering_; });
}

void DiscChangeNotifier::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stop_) {
        if (pending_.empty()) {
            idle_.notify_all();
            wake_.wait(lock);
            continue;
        }
        auto first = pending_.begin();
        for (auto it = pending_.begin(); it != pending_.end(); ++it)
            if (it->second.due < first->second.due) first = it;
        // A copy: the entry may go while the lock is released in the wait.
        const auto due = first->second.due;
        if (std::chrono::steady_clock::now() < due) {
            wake_.wait_until(lock, due);
            continue;
        }
        const DiscChange change{first->first, first->second.letter, first->second.discPresent};
        pending_.erase(first);
        std::vector<Subscriber> subscribers;
        for (const auto& [id, s] : subscribers_) subscribers.push_back(s);
        // The lock is released during the calls so that subscribers may call Report or Subscribe.
        // The flag, set before the release, keeps Unsubscribe, Reset and WaitUntilIdle on other
        // threads waiting until the calls are over.
        delivering_ = true;
        lock.unlock();
        for (const Subscriber& s : subscribers) s(change);
        lock.lock();
        delivering_ = false;
        idle_.notify_all();
    }
}

}  // namespace ferrow
