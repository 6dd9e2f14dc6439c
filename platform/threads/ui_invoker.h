#pragma once
// Hands work from worker threads to the user-interface thread and waits for
// it, the way every program's workers report their events.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>

namespace platform::threads {

class UiInvoker {
public:
    using Clock = std::chrono::steady_clock;

    // The thread that creates the invoker is its UI thread.
    UiInvoker();
    virtual ~UiInvoker();
    UiInvoker(const UiInvoker&) = delete;
    UiInvoker& operator=(const UiInvoker&) = delete;

    // From a worker: queues `fn` and blocks until the UI thread has run it.
    // From the UI thread: runs `fn` at once. After shutdown(): returns at
    // once without running. Returns whether `fn` ran. Exceptions thrown by
    // `fn` are caught and reported to the error sink.
    bool invoke(std::function<void()> fn);

    // From a worker: queues `fn` and returns without waiting, for a value the
    // UI shows when it can (progress). While an item posted under the same
    // `slot` is still queued, `fn` replaces it in its place in the queue, so
    // the latest value wins and keeps its turn before later work. From the UI
    // thread: runs `fn` at once. After shutdown(): returns false without
    // running.
    bool post(const void* slot, std::function<void()> fn);

    // On the UI thread: runs queued work until `pred` holds or `deadline`
    // passes; returns whether `pred` held.
    bool pumpUntil(const std::function<bool()>& pred, Clock::time_point deadline);
    bool pumpFor(std::chrono::milliseconds span) {
        return pumpUntil([] { return false; }, Clock::now() + span);
    }

    // Releases every worker whose work is still queued (its invoke returns
    // false); work the UI thread is running finishes first. Later invokes
    // return at once.
    void shutdown();
    bool isShutDown() const;
    // How many workers wait in invoke() for work the UI thread has not
    // begun yet.
    int queuedInvokes() const;

    bool onUiThread() const { return std::this_thread::get_id() == uiThread_; }

    // Where exceptions escaping queued work are reported (stderr by default).
    void setErrorSink(std::function<void(const std::string&)> sink);

protected:
    // Called (from any thread) after work was queued; a host that owns an
    // event loop schedules drain() there.
    virtual void wake() {}
    // Called by pumpUntil between waits; a host processes its own events.
    virtual void idle(Clock::time_point /*until*/) {}
    // Runs every queued item on the UI thread.
    void drain();

private:
    struct Item;
    void runGuarded(const std::function<void()>& fn);

    std::thread::id uiThread_;
    mutable std::mutex mutex_;
    std::condition_variable workQueued_;
    std::condition_variable workDone_;
    std::deque<std::shared_ptr<Item>> queue_;
    // The queued item of each slot that post() may still replace.
    std::unordered_map<const void*, std::shared_ptr<Item>> posted_;
    bool shutDown_ = false;
    std::function<void(const std::string&)> errorSink_;
};

// The invoker tests use: they are their own UI thread and call pumpUntil.
class TestUiInvoker : public UiInvoker {};

}  // namespace platform::threads
