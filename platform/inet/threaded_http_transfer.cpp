#include "platform/inet/threaded_http_transfer.h"

#include "platform/inet/ftp.h"
#include "platform/threads/ui_invoker.h"

namespace platform::inet {
namespace {

using Clock = std::chrono::steady_clock;
// How long the end waits for workers that still hand over an event.
constexpr auto WorkerJoinBound = std::chrono::seconds(10);

}  // namespace

ThreadedHttpTransfer::~ThreadedHttpTransfer() {
    stopWorkers();
}

void ThreadedHttpTransfer::stopWorkers() {
    cancel();
    std::list<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        workers.swap(workers_);
    }
    // A worker may be waiting for the UI thread to take its (dropped) event.
    auto allFinished = [&] {
        for (auto& w : workers)
            if (!w.job->finished) return false;
        return true;
    };
    if (invoker_.onUiThread()) invoker_.pumpUntil(allFinished, Clock::now() + WorkerJoinBound);
    for (auto& w : workers) w.thread.join();
    // No job runs any more: a later cancel() (the base destructor's, after a
    // derived one's) must not wake a job whose owner is already gone.
    std::lock_guard lock(mutex_);
    current_.reset();
}

void ThreadedHttpTransfer::setEndHandler(EndHandler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::make_shared<EndHandler>(std::move(handler));
}

StartOutcome ThreadedHttpTransfer::start(const HttpRequest& request) {
    return startJob(request, nullptr);
}

bool ThreadedHttpTransfer::executing() const {
    std::lock_guard lock(mutex_);
    return current_ && current_->running;
}

void ThreadedHttpTransfer::cancel() {
    std::shared_ptr<Job> job;
    {
        std::lock_guard lock(mutex_);
        job = current_;
    }
    if (!job) return;
    job->cancelled = true;
    job->wake();
}

bool ThreadedHttpTransfer::waitUntilStopped(Clock::time_point deadline) {
    return invoker_.pumpUntil([this] { return !executing(); }, deadline);
}

HttpResult ThreadedHttpTransfer::get(const HttpRequest& request) {
    auto slot = std::make_shared<std::pair<bool, HttpResult>>();
    switch (startJob(request, slot)) {
        case StartOutcome::Refused:
            return httpFailure(inet_error::UnrecognizedScheme);
        case StartOutcome::Busy:
            return httpFailure(inet_error::InternalError);
        case StartOutcome::Started:
            break;
    }
    // The worker ends on its own time-outs; this bound only guards against
    // an invoker that stopped delivering.
    const auto bound =
        Clock::now() + request.connectTimeout + request.transferTimeout + std::chrono::seconds(5);
    if (!invoker_.pumpUntil([&] { return slot->first; }, bound)) {
        cancel();
        return httpFailure(inet_error::Timeout);
    }
    return slot->second;
}

StartOutcome ThreadedHttpTransfer::startJob(const HttpRequest& request, Slot slot) {
    if (!httpUrlAcceptable(request.url)) return StartOutcome::Refused;
    std::lock_guard lock(mutex_);
    if (current_ && current_->running) return StartOutcome::Busy;
    reapFinishedLocked();
    auto job = makeJob(request);
    current_ = job;
    workers_.push_back(Worker{job, std::thread([this, job, slot] { work(job, slot); })});
    return StartOutcome::Started;
}

void ThreadedHttpTransfer::reapFinishedLocked() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (it->job->finished) {
            it->thread.join();
            it = workers_.erase(it);
        } else {
            ++it;
        }
    }
}

void ThreadedHttpTransfer::work(std::shared_ptr<Job> job, Slot slot) {
    HttpResult result = run(*job);
    std::shared_ptr<EndHandler> handler;
    {
        std::lock_guard lock(mutex_);
        handler = handler_;
    }
    job->running = false;  // idle before the end event
    if (!job->cancelled) {
        // Runs on the UI thread while this worker waits, so `result` lives.
        invoker_.invoke([&job, &slot, &handler, &result] {
            if (job->cancelled) return;
            if (slot) {
                slot->second = std::move(result);
                slot->first = true;
            } else if (handler && *handler) {
                (*handler)(result);
            }
        });
    }
    job->finished = true;
}

}  // namespace platform::inet
