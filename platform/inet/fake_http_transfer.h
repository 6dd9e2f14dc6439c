#pragma once
// A scripted transfer control for core tests. It keeps the real control's
// rules (one request at a time, the end event on the UI thread after the
// control is idle, none after cancel) and answers from a script: replies,
// failures, and replies held until the test releases them.
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/inet/threaded_http_transfer.h"

namespace platform::inet {

class FakeHttpTransfer : public ThreadedHttpTransfer {
  public:
    explicit FakeHttpTransfer(threads::UiInvoker& invoker) : ThreadedHttpTransfer(invoker) {}
    ~FakeHttpTransfer() override;

    // The next request gets this reply; a status of 400 or above fails as
    // the real control does (the status as number, the reason as text).
    void queueReply(int status, std::string reason, std::string body, bool held = false);
    // The next request fails with this error number and its message.
    void queueFailure(uint32_t error, bool held = false);
    // Lets the oldest held request end.
    void release();
    // Every request started so far, in order.
    std::vector<HttpRequest> requests() const;
    // Requests without a scripted answer fail with CannotConnect.

  protected:
    std::shared_ptr<Job> makeJob(const HttpRequest& request) override;
    HttpResult run(Job& job) override;

  private:
    struct Scripted {
        HttpResult result;
        bool held = false;
    };
    struct FakeJob;

    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::deque<Scripted> script_;
    std::vector<HttpRequest> requests_;
    int releases_ = 0;
};

}  // namespace platform::inet
