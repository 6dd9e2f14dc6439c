#pragma once
// The rules every transfer control keeps, whatever moves the bytes: one
// request at a time, each on a worker thread of its own; exactly one end
// event, delivered on the UI thread through the threads::UiInvoker once the control
// is idle again; none after cancel(); workers joined (bounded) at the end.
// The libcurl transfer and the scripted fake for tests derive from it.
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/inet/http.h"

namespace platform::inet {

class ThreadedHttpTransfer : public HttpTransfer {
  public:
    explicit ThreadedHttpTransfer(threads::UiInvoker& invoker) : invoker_(invoker) {}
    ~ThreadedHttpTransfer() override;

    void setEndHandler(EndHandler handler) override;
    [[nodiscard]] StartOutcome start(const HttpRequest& request) override;
    bool executing() const override;
    void cancel() override;
    bool waitUntilStopped(std::chrono::steady_clock::time_point deadline) override;
    HttpResult get(const HttpRequest& request) override;

    // One request as the worker sees it.
    struct Job {
        explicit Job(HttpRequest r) : request(std::move(r)) {}
        virtual ~Job() = default;
        // Called by cancel() from any thread after `cancelled` is set: wakes
        // the worker wherever it waits.
        virtual void wake() {}
        HttpRequest request;
        std::atomic<bool> cancelled{false};
        std::atomic<bool> running{true};
        std::atomic<bool> finished{false};
    };

  protected:
    // On the starting thread: a job for the request.
    virtual std::shared_ptr<Job> makeJob(const HttpRequest& request) = 0;
    // On the worker: the whole transfer. Returns promptly once the job is
    // cancelled (what it returns then is dropped).
    virtual HttpResult run(Job& job) = 0;
    // Cancels and joins every worker; each derived class calls it first in
    // its destructor, before the members that run() uses go.
    void stopWorkers();

  private:
    using Slot = std::shared_ptr<std::pair<bool, HttpResult>>;
    struct Worker {
        std::shared_ptr<Job> job;
        std::thread thread;
    };
    StartOutcome startJob(const HttpRequest& request, Slot slot);
    void reapFinishedLocked();
    void work(std::shared_ptr<Job> job, Slot slot);

    threads::UiInvoker& invoker_;
    mutable std::mutex mutex_;
    std::shared_ptr<Job> current_;
    std::list<Worker> workers_;
    std::shared_ptr<EndHandler> handler_;
};

// A failed result with the error's message as text.
HttpResult httpFailure(uint32_t error, int status = 0, std::string reason = "");
// A reply of status 400 or above: failed with the status as number and the
// reason phrase as text.
HttpResult httpStatusFailure(int status, std::string reason);

}  // namespace platform::inet
