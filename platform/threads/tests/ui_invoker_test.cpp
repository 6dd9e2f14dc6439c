/*
 * Plays both sides of the handover: the test thread creates the invoker and so is its UI thread,
 * while workers call invoke() or post() and the test thread serves them through pumpUntil(). The
 * cases cover blocking, order, replaced values, exceptions and what shutdown() does to queued,
 * running and later work. Pumping or shutdown() comes before joining a worker that uses invoke(),
 * because a blocked worker cannot end by itself.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/threads/ui_invoker.h"

using namespace std::chrono_literals;
using platform::threads::TestUiInvoker;

TEST(UiInvoker, WorkerInvokeRunsOnUiThreadAndBlocksUntilDone) {
    TestUiInvoker ui;
    const auto uiId = std::this_thread::get_id();
    std::atomic<bool> workerReturned{false};
    // These need no atomics: the work that writes them runs on this thread, inside pumpUntil().
    std::thread::id ranOn;
    int value = 0;
    std::thread worker([&] {
        bool ran = ui.invoke([&] {
            ranOn = std::this_thread::get_id();
            // The worker is still waiting while this runs.
            EXPECT_FALSE(workerReturned.load());
            value = 42;
        });
        EXPECT_TRUE(ran);
        workerReturned = true;
    });
    // The flag is set only after the worker wakes from invoke(), so the pump may need another
    // slice after the work itself has run.
    EXPECT_TRUE(ui.pumpUntil([&] { return workerReturned.load(); }, std::chrono::steady_clock::now() + 5s));
    worker.join();
    EXPECT_EQ(ranOn, uiId);
    EXPECT_EQ(value, 42);
}

TEST(UiInvoker, InvokeFromUiThreadRunsInline) {
    TestUiInvoker ui;
    bool ran = false;
    // Nobody pumps here, so queueing the work instead of running it inline would block the test
    // for good.
    EXPECT_TRUE(ui.invoke([&] { ran = true; }));
    EXPECT_TRUE(ran);
}

TEST(UiInvoker, ManyWorkersAllServedInOrderPerWorker) {
    TestUiInvoker ui;
    constexpr int kWorkers = 4, kEach = 50;
    std::vector<std::vector<int>> seen(kWorkers);
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w)
        workers.emplace_back([&, w] {
            // Each invoke() returns before the next is made, so worker w adds 0 to 49 in order.
            // The vectors need no lock, since the UI thread does all the adding; how the workers
            // interleave is left open.
            for (int i = 0; i < kEach; ++i) ui.invoke([&, w, i] { seen[w].push_back(i); });
            ++finished;
        });
    EXPECT_TRUE(ui.pumpUntil([&] { return finished == kWorkers; }, std::chrono::steady_clock::now() + 10s));
    for (auto& t : workers) t.join();
    for (const auto& s : seen) {
        ASSERT_EQ(s.size(), static_cast<size_t>(kEach));
        for (int i = 0; i < kEach; ++i) EXPECT_EQ(s[i], i);
    }
}

TEST(UiInvoker, ShutdownReleasesBlockedWorkerAndRefusesLaterWork) {
    TestUiInvoker ui;
    std::atomic<int> result{-1};
    std::thread worker([&] { result = ui.invoke([] {}) ? 1 : 0; });
    // Wait until the worker is blocked, without serving it.
    std::this_thread::sleep_for(50ms);
    ui.shutdown();
    worker.join();
    // The result is 0 even if the worker was slower than the sleep: a queued item is released
    // without running, and a late one is refused on entry.
    EXPECT_EQ(result, 0);
    bool ran = false;
    // The refusal is tested on both paths: the inline one of the UI thread here and the queueing
    // one of a worker below.
    EXPECT_FALSE(ui.invoke([&] { ran = true; }));
    std::thread([&] { EXPECT_FALSE(ui.invoke([&] { ran = true; })); }).join();
    EXPECT_FALSE(ran);
}

TEST(UiInvoker, ExceptionsAreReportedAndTheWorkerGoesOn) {
    TestUiInvoker ui;
    std::vector<std::string> errors;
    // The sink runs on the thread that ran the failing work, here the test thread, so the vector
    // needs no lock.
    ui.setErrorSink([&](const std::string& e) { errors.push_back(e); });
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // Work that throws still counts as run, so invoke() returns true and the worker is not
        // left waiting.
        EXPECT_TRUE(ui.invoke([] { throw std::runtime_error("boom"); }));
        done = true;
    });
    EXPECT_TRUE(ui.pumpUntil([&] { return done.load(); }, std::chrono::steady_clock::now() + 5s));
    worker.join();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("boom"), std::string::npos);
}

TEST(UiInvoker, PumpUntilGivesUpAtDeadline) {
    TestUiInvoker ui;
    auto start = std::chrono::steady_clock::now();
    // The pump wakes about every 10 ms to ask the predicate again, and gives up only once the
    // clock has reached the deadline.
    EXPECT_FALSE(ui.pumpUntil([] { return false; }, start + 30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}

TEST(UiInvoker, ShutdownLetsRunningWorkFinishBeforeItsWorkerGoesOn) {
    TestUiInvoker ui;
    std::atomic<bool> workerReturned{false};
    std::atomic<int> result{-1};
    std::thread worker([&] {
        int local = 0;  // the running work writes here after shutdown()
        result = ui.invoke([&] {
            // drain() has already taken this item off the queue, so shutdown() does not mark it
            // released. The worker stays blocked until the work ends, and invoke() returns true.
            ui.shutdown();
            // Give a wrongly released worker every chance to leave.
            for (int i = 0; i < 100 && !workerReturned; ++i) std::this_thread::sleep_for(2ms);
            EXPECT_FALSE(workerReturned.load());
            local = 42;
        }) ? 1 : 0;
        EXPECT_EQ(local, 42);
        workerReturned = true;
    });
    ui.pumpUntil([&] { return ui.isShutDown(); }, std::chrono::steady_clock::now() + 10s);
    worker.join();
    EXPECT_EQ(result, 1);
}

TEST(UiInvoker, ShutdownUnderLoadReleasesOnlyQueuedWork) {
    // Workers hand in work that writes into their own stacks while the
    // invoker is shut down from running work and from another thread; no
    // write may land after its worker was let go (ThreadSanitizer and
    // AddressSanitizer watch this).
    constexpr int kWorkers = 8, kEach = 2000, kShutdownAt = kWorkers * kEach / 3;
    for (const bool fromThirdThread : {false, true}) {
        TestUiInvoker ui;
        std::atomic<int> invoked{0};
        std::atomic<int> finished{0};
        std::vector<std::thread> workers;
        for (int w = 0; w < kWorkers; ++w)
            workers.emplace_back([&] {
                for (int i = 0; i < kEach; ++i) {
                    int slot = -1;
                    const bool ran = ui.invoke([&] {
                        const int n = invoked.fetch_add(1);
                        // fetch_add returns the count before adding, so exactly one piece of work
                        // sees 5333. With 10 on either side, the slow stretch runs from 5323 to
                        // 5343.
                        if (n == kShutdownAt && !fromThirdThread) ui.shutdown();
                        // Work around the shutdown takes a while, so that
                        // shutdown() meets it running.
                        if (n >= kShutdownAt - 10 && n <= kShutdownAt + 10)
                            std::this_thread::sleep_for(std::chrono::milliseconds(3));
                        slot = i;
                    });
                    // The slot must agree with the return value: i when the work ran, still -1
                    // when it was released or refused.
                    EXPECT_EQ(slot, ran ? i : -1);
                }
                ++finished;
            });
        std::thread third;
        if (fromThirdThread)
            third = std::thread([&] {
                // The second condition ends the loop if a worker finishes before the count is
                // reached.
                while (invoked.load() < kShutdownAt && finished.load() == 0)
                    std::this_thread::yield();
                ui.shutdown();
            });
        ui.pumpUntil([&] { return finished.load() == kWorkers; },
                     std::chrono::steady_clock::now() + 60s);
        for (auto& t : workers) t.join();
        if (third.joinable()) third.join();
        EXPECT_TRUE(ui.isShutDown());
    }
}

TEST(UiInvoker, PumpingAfterShutdownSleeps) {
    TestUiInvoker ui;
    ui.shutdown();
    int checks = 0;
    EXPECT_FALSE(ui.pumpUntil(
        [&] {
            ++checks;
            return false;
        },
        std::chrono::steady_clock::now() + 200ms));
    // About one check per 10 ms slice; a spinning pump checks millions of times.
    EXPECT_LT(checks, 200);
}

TEST(UiInvoker, PostedValuesDoNotWaitAndTheLatestWinsInItsTurn) {
    TestUiInvoker ui;
    // Only the addresses of these variables matter, as keys for post(); their values are not read.
    int progressSlot = 0, otherSlot = 0;
    std::vector<std::string> seen;
    // The worker ends before the UI thread serves anything: posting never
    // waits for it.
    std::thread([&] {
        // The first call queues an item and the other 999 replace its function. "progress last"
        // takes over that same item and therefore still runs before "other", leaving two items in
        // all.
        for (int i = 1; i <= 1000; ++i)
            EXPECT_TRUE(ui.post(&progressSlot, [&, i] { seen.push_back("progress " + std::to_string(i)); }));
        EXPECT_TRUE(ui.post(&otherSlot, [&] { seen.push_back("other"); }));
        EXPECT_TRUE(ui.post(&progressSlot, [&] { seen.push_back("progress last"); }));
    }).join();
    EXPECT_TRUE(seen.empty());
    EXPECT_TRUE(ui.pumpUntil([&] { return seen.size() == 2; }, std::chrono::steady_clock::now() + 5s));
    EXPECT_EQ(seen, (std::vector<std::string>{"progress last", "other"}));

    // Once run, the slot queues anew, and a waiting invoke comes after it.
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // drain() forgot the slot when it took the earlier item, so this post gets a new item at
        // the end of the queue.
        ui.post(&progressSlot, [&] { seen.push_back("progress again"); });
        ui.invoke([&] { seen.push_back("result"); });
        done = true;
    });
    EXPECT_TRUE(ui.pumpUntil([&] { return done.load(); }, std::chrono::steady_clock::now() + 5s));
    worker.join();
    EXPECT_EQ(seen, (std::vector<std::string>{"progress last", "other", "progress again", "result"}));
}

TEST(UiInvoker, PostRunsInlineOnTheUiThreadAndNotAfterShutdown) {
    TestUiInvoker ui;
    int slot = 0, runs = 0;
    // On the UI thread the slot plays no part: post() passes the function to invoke(), which runs
    // it before returning.
    EXPECT_TRUE(ui.post(&slot, [&] { ++runs; }));
    EXPECT_EQ(runs, 1);
    ui.shutdown();
    EXPECT_FALSE(ui.post(&slot, [&] { ++runs; }));
    std::thread([&] { EXPECT_FALSE(ui.post(&slot, [&] { ++runs; })); }).join();
    EXPECT_EQ(runs, 1);
}
