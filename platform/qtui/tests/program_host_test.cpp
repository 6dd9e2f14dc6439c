// The program host, offscreen: boxes installed and removed, work posted to
// the event loop, and the close signals.
#include "platform/qtui/program_host.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

using platform::ports::MessageBoxPort;
using platform::qtui::QtProgramHost;

namespace {

class ProgramHostTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "platform_qtui_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

    // Runs pending events until `pred` holds (bounded, for a loaded machine).
    static bool PumpUntil(QtProgramHost& host, const std::function<bool()>& pred) {
        return host.invoker().pumpUntil(pred, platform::threads::UiInvoker::Clock::now() +
                                                  std::chrono::seconds(60));
    }

    std::unique_ptr<QApplication> app_;
};

}  // namespace

TEST_F(ProgramHostTest, InstallsItsBoxesAndOnShutdownReleasesWorkersThenUninstallsThem) {
    std::vector<MessageBoxPort*> installed;
    std::atomic<bool> workerRan{true};
    std::unique_ptr<QtProgramHost> host;
    host = std::make_unique<QtProgramHost>(
        [&](MessageBoxPort* port) {
            // Uninstalled only once the invoker has let every worker go.
            if (!port) workerRan = host->invoker().invoke([] {});
            installed.push_back(port);
        },
        platform::qtui::QtMessageBoxSettings{.caption = "Prog"});
    ASSERT_EQ(installed, std::vector<MessageBoxPort*>{&host->boxes()});

    host->shutdown();
    EXPECT_EQ(installed, (std::vector<MessageBoxPort*>{&host->boxes(), nullptr}));
    EXPECT_FALSE(workerRan);
    // A worker's work after shutdown: released at once, never run.
    bool ran = false;
    std::thread worker([&] { ran = host->invoker().invoke([&] { ran = true; }); });
    worker.join();
    EXPECT_FALSE(ran);

    host->shutdown();
    host.reset();
    EXPECT_EQ(installed.size(), 2u);
}

TEST_F(ProgramHostTest, PostedWorkAndTheInvokersQueuedWorkRunWhenPendingEventsRun) {
    QtProgramHost host({}, {});
    std::vector<std::string> ran;
    host.post([&] { ran.push_back("posted"); });
    EXPECT_TRUE(ran.empty());  // never inline

    // A worker's post waits in the invoker's queue.
    const int slot = 0;
    std::thread worker([&] {
        EXPECT_TRUE(host.invoker().post(&slot, [&] { ran.push_back("from a worker"); }));
    });
    worker.join();
    EXPECT_EQ(ran.size(), 0u);

    host.processPendingEvents();
    EXPECT_EQ(ran, (std::vector<std::string>{"posted", "from a worker"}));
    host.processPendingEvents();
    EXPECT_EQ(ran.size(), 2u);

    // Work posted but not run when the host goes is dropped.
    {
        QtProgramHost gone({}, {});
        gone.post([&] { ran.push_back("dropped"); });
    }
    host.processPendingEvents();
    EXPECT_EQ(ran.size(), 2u);
}

TEST_F(ProgramHostTest, EachCloseSignalReachesTheCallbackOnceOnTheEventLoop) {
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &before), 0);
    {
        QtProgramHost host({}, {});
        int calls = 0;
        bool onUiThread = true;
        ASSERT_TRUE(host.closeOnSignals([&] {
            ++calls;
            onUiThread = onUiThread && QThread::currentThread() == qApp->thread();
        }));
        // The process has one hook: a second request is refused.
        EXPECT_FALSE(host.closeOnSignals([] { ADD_FAILURE() << "second hook called"; }));

        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            const int expected = calls + 1;
            ASSERT_EQ(::raise(signal), 0);
            EXPECT_EQ(calls, expected - 1) << "called inside the signal handler";
            EXPECT_TRUE(PumpUntil(host, [&] { return calls == expected; })) << signal;
            host.processPendingEvents();
            EXPECT_EQ(calls, expected) << signal;
        }
        EXPECT_TRUE(onUiThread);

        // After shutdown the signals still reach the callback, not the
        // default action.
        host.shutdown();
        ASSERT_EQ(::raise(SIGTERM), 0);
        EXPECT_TRUE(PumpUntil(host, [&] { return calls == 4; }));
    }
    // The host gone, the signals are handled as before it.
    struct sigaction after {};
    ASSERT_EQ(::sigaction(SIGTERM, nullptr, &after), 0);
    EXPECT_EQ(after.sa_handler, before.sa_handler);

    // The next host may take them.
    QtProgramHost next({}, {});
    int calls = 0;
    ASSERT_TRUE(next.closeOnSignals([&] { ++calls; }));
    ASSERT_EQ(::raise(SIGHUP), 0);
    EXPECT_TRUE(PumpUntil(next, [&] { return calls == 1; }));
}
