#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/threads/ui_invoker.h"

using namespace std::chrono_literals;
using platform::TestUiInvoker;

TEST(UiInvoker, WorkerInvokeRunsOnUiThreadAndBlocksUntilDone) {
    TestUiInvoker ui;
    const auto uiId = std::this_thread::get_id();
    std::atomic<bool> workerReturned{false};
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
    EXPECT_TRUE(ui.pumpUntil([&] { return workerReturned.load(); }, std::chrono::steady_clock::now() + 5s));
    worker.join();
    EXPECT_EQ(ranOn, uiId);
    EXPECT_EQ(value, 42);
}

TEST(UiInvoker, InvokeFromUiThreadRunsInline) {
    TestUiInvoker ui;
    bool ran = false;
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
    EXPECT_EQ(result, 0);
    bool ran = false;
    EXPECT_FALSE(ui.invoke([&] { ran = true; }));
    std::thread([&] { EXPECT_FALSE(ui.invoke([&] { ran = true; })); }).join();
    EXPECT_FALSE(ran);
}

TEST(UiInvoker, ExceptionsAreReportedAndTheWorkerGoesOn) {
    TestUiInvoker ui;
    std::vector<std::string> errors;
    ui.setErrorSink([&](const std::string& e) { errors.push_back(e); });
    std::atomic<bool> done{false};
    std::thread worker([&] {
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
    EXPECT_FALSE(ui.pumpUntil([] { return false; }, start + 30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);
}
