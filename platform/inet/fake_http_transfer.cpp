/*
 * Plays scripted HTTP answers in place of a network. The queue methods append answers, makeJob
 * records a request and binds the front answer to its job, and run returns that answer, first
 * waiting if it is held. The script, the request log and the release count share one mutex.
 */
#include "platform/inet/fake_http_transfer.h"

#include "platform/inet/ftp.h"

namespace platform::inet {

struct FakeHttpTransfer::FakeJob : Job {
    FakeJob(HttpRequest r, FakeHttpTransfer& transfer, Scripted s)
        : Job(std::move(r)), owner(transfer), scripted(std::move(s)) {}
    void wake() override {
        // Holding the mutex keeps the notification from falling between the waiter's check and its
        // sleep, where it would be lost.
        std::lock_guard lock(owner.mutex_);
        owner.released_.notify_all();
    }
    FakeHttpTransfer& owner;
    Scripted scripted;
};

FakeHttpTransfer::~FakeHttpTransfer() {
    // Workers must stop while the mutex, the condition variable and this class's run still exist;
    // the base destructor runs too late for that.
    stopWorkers();
}

void FakeHttpTransfer::queueReply(int status, std::string reason, std::string body, bool held) {
    Scripted s;
    s.held = held;
    if (status >= 400) {
        s.result = httpStatusFailure(status, std::move(reason));
    } else {
        s.result.completed = true;
        s.result.status = status;
        s.result.reason = std::move(reason);
        s.result.body = std::move(body);
    }
    std::lock_guard lock(mutex_);
    script_.push_back(std::move(s));
}

void FakeHttpTransfer::queueFailure(uint32_t error, bool held) {
    std::lock_guard lock(mutex_);
    script_.push_back(Scripted{httpFailure(error), held});
}

void FakeHttpTransfer::release() {
    std::lock_guard lock(mutex_);
    // Counted, so a release that comes before run starts waiting still lets that request through.
    ++releases_;
    released_.notify_all();
}

std::vector<HttpRequest> FakeHttpTransfer::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::shared_ptr<ThreadedHttpTransfer::Job> FakeHttpTransfer::makeJob(const HttpRequest& request) {
    std::lock_guard lock(mutex_);
    requests_.push_back(request);
    Scripted s{httpFailure(inet_error::CannotConnect), false};
    if (!script_.empty()) {
        s = std::move(script_.front());
        script_.pop_front();
    }
    return std::make_shared<FakeJob>(request, *this, std::move(s));
}

HttpResult FakeHttpTransfer::run(Job& job) {
    auto& fake = static_cast<FakeJob&>(job);
    if (fake.scripted.held) {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] { return releases_ > 0 || job.cancelled; });
        // A cancelled job uses up no release; it stays for the next held one.
        if (releases_ > 0 && !job.cancelled) --releases_;
    }
    return fake.scripted.result;
}

}  // namespace platform::inet
