// The transfer control's rules on its worker threads: time-out, cancel,
// refused URLs, end events on the UI thread, and the scripted fake.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/inet/fake_http_transfer.h"
#include "platform/inet/ftp.h"
#include "platform/inet/http.h"
#include "platform/inet/http_call.h"
#include "platform/testing/testing.h"
#include "platform/threads/ui_invoker.h"

using namespace platform::inet;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

// A socket that accepts connections (through its backlog) and never says
// a word.
class SilentListener {
  public:
    // The address starts zeroed, so bind is given port 0 and the kernel picks a free one, which
    // getsockname then reads back. If any of the three calls fails, port_ stays 0. Nothing ever
    // calls accept: the kernel completes the handshake by itself, so a client connects and then
    // waits for an answer in vain.
    explicit SilentListener(int backlog = 8) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 && ::listen(fd_, backlog) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~SilentListener() { ::close(fd_); }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/ip"; }
    // Whether a connection is waiting in the backlog within `limit`.
    bool connectionArrives(std::chrono::milliseconds limit) const {
        // A listening socket becomes readable once a finished connection is queued. Polling only
        // looks at the queue and leaves the connection there; running out of time gives 0 and so
        // false.
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, static_cast<int>(limit.count())) == 1;
    }

  private:
    int fd_ = -1;
    uint16_t port_ = 0;
};

// Parallel lists with one entry per end event: index i in each of them describes the same event.
struct Events {
    std::vector<HttpResult> results;
    std::vector<bool> onUiThread;
    std::vector<bool> executingDuring;
};

// Gives each test an invoker that the test thread pumps and a record of the end events. Events
// arrive through that invoker, so a test has to pump before it can expect one, and also before it
// can claim that none came.
class TransferRules : public ::testing::Test {
  protected:
    void watch(HttpTransfer& t) {
        // The handler keeps a reference to t, so it must not run after the transfer is gone. It
        // notes executing() at the moment of the event, because the value read later by the test
        // would say nothing about the order.
        t.setEndHandler([this, &t](const HttpResult& r) {
            events_.results.push_back(r);
            events_.onUiThread.push_back(invoker_.onUiThread());
            events_.executingDuring.push_back(t.executing());
        });
    }
    bool pumpForEvents(size_t n, std::chrono::seconds limit = 30s) {
        // n counts the events since the start of the test, not new ones, so a second wait has to
        // ask for 2. The limit keeps a missing event from hanging the test.
        return invoker_.pumpUntil([&] { return events_.results.size() >= n; },
                                  Clock::now() + limit);
    }
    static HttpRequest request(std::string url) {
        HttpRequest r;
        r.url = std::move(url);
        r.access = HttpAccess::Direct;
        r.connectTimeout = 5s;
        // Kept short because several tests run against a silent server until this limit ends them.
        // Tests that cancel or destroy the transfer raise it to 60 s.
        r.transferTimeout = 1s;
        return r;
    }

    platform::threads::TestUiInvoker invoker_;
    Events events_;
};

TEST_F(TransferRules, SilentServerTimesOutWith12002) {
    SilentListener silent;
    auto http = makeCurlHttpTransfer(invoker_);
    watch(*http);
    ASSERT_EQ(http->start(request(silent.url())), StartOutcome::Started);
    EXPECT_TRUE(http->executing());
    // One transfer at a time: a second start is turned away and leaves the running one alone,
    // which then still ends with its own time-out.
    EXPECT_EQ(http->start(request(silent.url())), StartOutcome::Busy);
    ASSERT_TRUE(pumpForEvents(1));
    EXPECT_EQ(events_.results[0].error, inet_error::Timeout);
    EXPECT_EQ(events_.results[0].errorText, inetErrorMessage(inet_error::Timeout));
    EXPECT_TRUE(events_.onUiThread[0]);
    // The control is already idle when its end event is delivered, which is what allows a handler
    // to start the next transfer.
    EXPECT_FALSE(events_.executingDuring[0]);
}

TEST_F(TransferRules, CancelStopsTheTransferWithoutAnEndEvent) {
    SilentListener silent;
    auto http = makeCurlHttpTransfer(invoker_);
    watch(*http);
    HttpRequest r = request(silent.url());
    // Longer than the 30 s the test waits below, so a time-out cannot be what stops the transfer;
    // only the cancel can.
    r.transferTimeout = 60s;
    ASSERT_EQ(http->start(r), StartOutcome::Started);
    invoker_.pumpFor(100ms);
    http->cancel();
    EXPECT_TRUE(http->waitUntilStopped(Clock::now() + 30s));
    EXPECT_FALSE(http->executing());
    // Pumps on after the stop, so that an end event still waiting in the queue would be delivered
    // and noticed.
    invoker_.pumpFor(200ms);
    EXPECT_TRUE(events_.results.empty());
}

TEST_F(TransferRules, CancelFromAnotherThreadWakesTheWorker) {
    SilentListener silent;
    auto http = makeCurlHttpTransfer(invoker_);
    watch(*http);
    HttpRequest r = request(silent.url());
    r.transferTimeout = 60s;
    ASSERT_EQ(http->start(r), StartOutcome::Started);
    // The thread uses http by reference, so it is joined before the test ends and http is
    // destroyed.
    std::thread other([&] {
        std::this_thread::sleep_for(50ms);
        http->cancel();
    });
    EXPECT_TRUE(http->waitUntilStopped(Clock::now() + 30s));
    other.join();
    EXPECT_TRUE(events_.results.empty());
}

TEST_F(TransferRules, ClosedPortFailsWith12029AndTheHandlerMayStartAgain) {
    const std::string closed =
        "http://127.0.0.1:" + std::to_string(platform::testing::FreeTcpPort()) + "/";
    auto http = makeCurlHttpTransfer(invoker_);
    std::vector<uint32_t> errors;
    http->setEndHandler([&](const HttpResult& r) {
        errors.push_back(r.error);
        // Restarts only on the first event, from inside the handler. The second event leaves the
        // control idle, so the run ends with exactly two errors.
        if (errors.size() == 1) {
            EXPECT_EQ(http->start(request(closed)), StartOutcome::Started);
        }
    });
    ASSERT_EQ(http->start(request(closed)), StartOutcome::Started);
    ASSERT_TRUE(invoker_.pumpUntil([&] { return errors.size() == 2; }, Clock::now() + 30s));
    EXPECT_EQ(errors,
              (std::vector<uint32_t>{inet_error::CannotConnect, inet_error::CannotConnect}));
    EXPECT_FALSE(http->executing());
}

TEST_F(TransferRules, OnlyHttpAndHttpsAreFetched) {
    auto http = makeCurlHttpTransfer(invoker_);
    watch(*http);
    for (std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "gopher://x/", "no url", "",
                            "javascript:alert(1)"}) {
        // Refusal is decided in start() itself, so nothing runs and no end event follows. get()
        // has no such outcome to return and reports the same refusal as an error in its result.
        EXPECT_EQ(http->start(request(url)), StartOutcome::Refused) << url;
        EXPECT_FALSE(http->executing());
        EXPECT_EQ(http->get(request(url)).error, inet_error::UnrecognizedScheme) << url;
    }
    // The scheme is matched without regard to case.
    EXPECT_TRUE(httpUrlAcceptable("HTTPS://example.com/"));
    invoker_.pumpFor(50ms);
    EXPECT_TRUE(events_.results.empty());
}

TEST_F(TransferRules, AProxyTextThatIsNoHostAndPortSendsNothing) {
    SilentListener silent;
    auto http = makeCurlHttpTransfer(invoker_);
    // In turn: nothing at all, no host, a port that is not a number, a user part, and a full URL
    // with a path.
    for (std::string proxy : {"", ":8080", "host:port", "user@host:80", "http://host:80/x"}) {
        HttpRequest r = request(silent.url());
        r.access = HttpAccess::NamedProxy;
        r.proxy = proxy;
        // The target is a silent server, so a request that went out directly after all would end
        // with Timeout instead of this error.
        EXPECT_EQ(http->get(r).error, inet_error::NameNotResolved) << proxy;
    }
}

TEST_F(TransferRules, SynchronousGetRunsUiWorkMeanwhile) {
    SilentListener silent;
    auto http = makeCurlHttpTransfer(invoker_);
    bool otherWorkRan = false;
    std::thread worker([&] {
        std::this_thread::sleep_for(20ms);
        // Nothing pumps the invoker after get() returns, so the flag can only be set if get()
        // itself runs queued UI work while it waits. The 20 ms delay falls well inside the 1 s the
        // transfer lasts.
        invoker_.invoke([&] { otherWorkRan = true; });
    });
    HttpResult r = http->get(request(silent.url()));
    worker.join();
    EXPECT_EQ(r.error, inet_error::Timeout);
    EXPECT_TRUE(otherWorkRan);
}

TEST_F(TransferRules, FakeAnswersFromItsScriptUnderTheSameRules) {
    FakeHttpTransfer fake(invoker_);
    watch(fake);
    // Replies are used up in the order they are queued, one for each transfer. The true on the
    // last one holds it back until release().
    fake.queueReply(200, "OK", "1.2.3.4");
    fake.queueReply(404, "Not Found", "ignored");
    fake.queueFailure(inet_error::NameNotResolved);
    fake.queueReply(200, "OK", "held", true);

    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(fake.start(request("http://echo.example/?a=" + std::to_string(i))),
                  StartOutcome::Started);
        // Waits for each end before the next start, since a start during a running transfer would
        // be Busy.
        ASSERT_TRUE(pumpForEvents(i + 1));
    }
    EXPECT_EQ(events_.results[0].body, "1.2.3.4");
    EXPECT_TRUE(events_.results[0].completed);
    // A scripted 404 goes through the same rule as a real one: the status becomes the error and
    // the reason its text.
    EXPECT_EQ(events_.results[1].error, 404u);
    EXPECT_EQ(events_.results[1].errorText, "Not Found");
    EXPECT_EQ(events_.results[2].error, inet_error::NameNotResolved);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(events_.onUiThread[i]);
        EXPECT_FALSE(events_.executingDuring[i]);
    }

    // A held reply keeps the control busy until released.
    ASSERT_EQ(fake.start(request("http://echo.example/held")), StartOutcome::Started);
    invoker_.pumpFor(50ms);
    EXPECT_TRUE(fake.executing());
    EXPECT_EQ(events_.results.size(), 3u);
    fake.release();
    ASSERT_TRUE(pumpForEvents(4));
    EXPECT_EQ(events_.results[3].body, "held");

    // Cancelled while held: no end event.
    fake.queueReply(200, "OK", "never", true);
    ASSERT_EQ(fake.start(request("http://echo.example/cancelled")), StartOutcome::Started);
    // Cancelled without a release(), so the fake has to give up a reply it is still holding. The
    // event count stays at 4.
    fake.cancel();
    EXPECT_TRUE(fake.waitUntilStopped(Clock::now() + 10s));
    invoker_.pumpFor(50ms);
    EXPECT_EQ(events_.results.size(), 4u);

    // Five starts so far: three plain ones, the held one and the cancelled one. A cancelled
    // request is recorded too.
    ASSERT_EQ(fake.requests().size(), 5u);
    EXPECT_EQ(fake.requests()[1].url, "http://echo.example/?a=1");

    fake.queueReply(200, "OK", "sync");
    // The result of get() comes back as its return value only; the end handler is not called, so
    // the count stays at 4.
    EXPECT_EQ(fake.get(request("http://echo.example/sync")).body, "sync");
    EXPECT_EQ(events_.results.size(), 4u);
}

TEST_F(TransferRules, DestroyingARunningTransferJoinsItsWorker) {
    SilentListener silent;
    auto http = makeCurlHttpTransfer(invoker_);
    watch(*http);
    HttpRequest r = request(silent.url());
    r.transferTimeout = 60s;
    ASSERT_EQ(http->start(r), StartOutcome::Started);
    // Destroys the transfer long before its 60 s are over. The end handler refers to the destroyed
    // object, so no event may be delivered by the pumping that follows.
    http.reset();
    invoker_.pumpFor(50ms);
    EXPECT_TRUE(events_.results.empty());
}

// --- the blocking call any thread may make -------------------------------------------------

TEST(HttpCallRules, ASilentServerTimesOutAndAClosedPortFails) {
    SilentListener silent;
    HttpCall http;
    HttpCallRequest r;
    r.url = silent.url();
    r.transferTimeout = 300ms;
    HttpCallResult timedOut = http.perform(r);
    EXPECT_FALSE(timedOut.transported);
    EXPECT_EQ(timedOut.status, 0);
    EXPECT_FALSE(timedOut.error.empty());
    // The text "cancelled" is kept for calls ended by cancel(), so a caller can tell those from a
    // time-out.
    EXPECT_NE(timedOut.error, "cancelled");

    // A listener whose backlog is full drops the next connection attempt:
    // the connect time-out ends the call.
    SilentListener full(0);
    HttpCallRequest filler;
    filler.url = full.url();
    filler.transferTimeout = 300ms;
    (void)http.perform(filler);  // takes the one place of the backlog
    HttpCallRequest connecting;
    connecting.url = full.url();
    // The short connect limit against 60 s for the whole transfer makes sure that the connect
    // phase is what ends the call.
    connecting.connectTimeout = 300ms;
    connecting.transferTimeout = 60s;
    HttpCallResult notConnected = http.perform(connecting);
    EXPECT_FALSE(notConnected.transported);
    EXPECT_EQ(notConnected.error, "Timeout was reached");

    r.url = "http://127.0.0.1:" + std::to_string(platform::testing::FreeTcpPort()) + "/";
    HttpCallResult closed = http.perform(r);
    EXPECT_FALSE(closed.transported);
    EXPECT_FALSE(closed.error.empty());

    r.url = "ftp://127.0.0.1/";  // only http and https
    EXPECT_FALSE(http.perform(r).transported);
}

TEST(HttpCallRules, CancelFromAnotherThreadEndsTheCallUntilReset) {
    SilentListener silent;
    HttpCall http;
    HttpCallRequest r;
    r.url = silent.url();
    r.transferTimeout = 120s;
    HttpCallResult result;
    // perform() blocks, so it runs on a thread of its own. Its result is read only after join(),
    // which makes the access from this thread properly ordered.
    std::thread caller([&] { result = http.perform(r); });
    // The call is connected and waiting for an answer that never comes.
    const bool connected = silent.connectionArrives(30s);
    http.cancel();
    caller.join();
    // Checked only after the cancel and the join. Leaving the test earlier would destroy a thread
    // that is still joinable, and that terminates the process.
    ASSERT_TRUE(connected);
    EXPECT_FALSE(result.transported);
    EXPECT_EQ(result.error, "cancelled");

    // Still cancelled: the next call ends at once, without connecting.
    r.transferTimeout = 300ms;
    EXPECT_EQ(http.perform(r).error, "cancelled");
    // Cancelling is a lasting state of the HttpCall object, not of one call, so it has to be
    // cleared before the object can be used again.
    http.reset();
    EXPECT_NE(http.perform(r).error, "cancelled");  // times out on its own
}

}  // namespace
