/*
 * Carries work from other threads to the thread that built the invoker, through a queue guarded by
 * one mutex. invoke() queues an item and sleeps until drain() marks it done or shutdown() marks it
 * released; post() does not wait and may swap the function of an item still queued. Work and the
 * error sink run with the mutex unlocked, so they can call back into the invoker.
 */
#include "platform/threads/ui_invoker.h"

#include <exception>
#include <iostream>

namespace platform::threads {

// Shared by the queue, drain() and the waiting worker, so the flags outlive removal from the
// queue. They are read and written under mutex_. A null slot marks an item from invoke().
struct UiInvoker::Item {
    std::function<void()> fn;
    bool done = false;           // fn ran to its end
    bool released = false;       // dropped from the queue by shutdown(), never run
    const void* slot = nullptr;  // posted, nobody waits
};

UiInvoker::UiInvoker() : uiThread_(std::this_thread::get_id()) {}

UiInvoker::~UiInvoker() { shutdown(); }

void UiInvoker::setErrorSink(std::function<void(const std::string&)> sink) {
    std::lock_guard lock(mutex_);
    errorSink_ = std::move(sink);
}

void UiInvoker::runGuarded(const std::function<void()>& fn) {
    std::string error;
    try {
        fn();
        return;
    } catch (const std::exception& e) {
        error = e.what();
    } catch (...) {
        error = "unknown exception";
    }
    // The sink is copied so that it runs unlocked; one that called isShutDown() would otherwise
    // block on mutex_.
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard lock(mutex_);
        sink = errorSink_;
    }
    if (sink)
        sink("exception in UI-thread work: " + error);
    else
        std::cerr << "exception in UI-thread work: " << error << '\n';
}

bool UiInvoker::invoke(std::function<void()> fn) {
    // Waiting here would never end, since this is the thread that has to run the queue.
    if (onUiThread()) {
        if (isShutDown()) return false;
        runGuarded(fn);
        return true;
    }
    auto item = std::make_shared<Item>();
    item->fn = std::move(fn);
    {
        std::lock_guard lock(mutex_);
        // Tested under the same lock as the push, so no item can enter the queue after shutdown()
        // has emptied it.
        if (shutDown_) return false;
        queue_.push_back(item);
    }
    workQueued_.notify_all();
    wake();
    std::unique_lock lock(mutex_);
    // Only an item that has not started is released by shutdown(): one the
    // UI thread is running may still use what the worker's stack holds.
    workDone_.wait(lock, [&] { return item->done || item->released; });
    return item->done;
}

bool UiInvoker::post(const void* slot, std::function<void()> fn) {
    if (onUiThread()) return invoke(std::move(fn));
    {
        std::lock_guard lock(mutex_);
        if (shutDown_) return false;
        // An unknown slot gets a null entry here, which is filled below. Replacing needs no new
        // wake-up, as the one for the queued item serves the newer function too.
        auto& pending = posted_[slot];
        if (pending) {
            pending->fn = std::move(fn);
            return true;
        }
        pending = std::make_shared<Item>();
        pending->fn = std::move(fn);
        pending->slot = slot;
        queue_.push_back(pending);
    }
    workQueued_.notify_all();
    wake();
    return true;
}

void UiInvoker::drain() {
    for (;;) {
        std::shared_ptr<Item> item;
        {
            std::lock_guard lock(mutex_);
            // Asked again for each item, so work that calls shutdown() is the last to run.
            if (queue_.empty() || shutDown_) return;
            item = queue_.front();
            queue_.pop_front();
            // The slot is forgotten before the function runs, so a post() made meanwhile queues a
            // new item instead of changing the one in use.
            if (item->slot) posted_.erase(item->slot);
        }
        runGuarded(item->fn);
        {
            std::lock_guard lock(mutex_);
            item->done = true;
        }
        // All workers share this condition, so all are woken and each checks its own item.
        workDone_.notify_all();
    }
}

bool UiInvoker::pumpUntil(const std::function<bool()>& pred, Clock::time_point deadline) {
    for (;;) {
        drain();
        if (pred()) return true;
        auto now = Clock::now();
        if (now >= deadline) return false;
        // With 25 ms left the waits are about 10, 10 and 5 ms. Short slices matter because the
        // predicate may depend on something that does not signal workQueued_.
        auto slice = std::min(deadline, now + std::chrono::milliseconds(10));
        idle(slice);
        // After shutdown() the queue stays empty, so this sleeps out its
        // slice instead of spinning.
        std::unique_lock lock(mutex_);
        workQueued_.wait_until(lock, slice, [&] { return !queue_.empty(); });
    }
}

void UiInvoker::shutdown() {
    {
        std::lock_guard lock(mutex_);
        shutDown_ = true;
        for (auto& item : queue_) item->released = true;
        queue_.clear();
        posted_.clear();
    }
    workQueued_.notify_all();
    workDone_.notify_all();
}

int UiInvoker::queuedInvokes() const {
    std::lock_guard lock(mutex_);
    int n = 0;
    for (const auto& item : queue_)
        if (!item->slot) ++n;
    return n;
}

bool UiInvoker::isShutDown() const {
    std::lock_guard lock(mutex_);
    return shutDown_;
}

}  // namespace platform::threads
