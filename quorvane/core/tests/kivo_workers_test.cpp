/*
 * Tests the queues that collect messages and pass them to a transport: the checker in batches, the
 * submitter one by one. A recording transport stands in for the network, and a fake clock moves
 * only when a test advances it. Tests of batching call RunRound on the test's own thread and see
 * the results at once. Tests with Start run a worker thread, and its results arrive only while the
 * test pumps the invoker.
 */
#include "quorvane/core/kivo_workers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>

#include "platform/ports/ports.h"
#include "platform/threads/ui_invoker.h"

using namespace quorvane;
using namespace std::chrono_literals;

namespace {

// Records the calls and answers from a script.
class RecordingTransport : public TKivoTransport {
  public:
    int ContentCheck(const std::vector<TKivoSignatureList>& signatures, int32_t signatureVersion,
                     std::vector<std::vector<int32_t>>& categories) override {
        std::lock_guard lock(mutex);
        callSizes.push_back(signatures.size());
        versions.push_back(signatureVersion);
        categories.assign(signatures.size(), {});
        // Messages beyond the end of the script keep the empty list set above, so a test need only
        // script the first ones.
        for (size_t k = 0; k < signatures.size() && k < answer.size(); ++k) categories[k] = answer[k];
        for (const auto& list : signatures) {
            // Checksum and digest come first in each list, and the signature made by
            // SignatureClass is the third.
            EXPECT_EQ(list.size(), 3u);
            EXPECT_EQ(list[0]->Name, "checksum");
            EXPECT_EQ(list[1]->Name, "digest");
        }
        return code;
    }
    int UploadContent(const std::vector<std::string>& lines) override {
        std::lock_guard lock(mutex);
        uploads.push_back(lines);
        return code;
    }
    int GetTime() override { return code; }

    // With a started worker the calls run on its thread while the test reads these vectors, so
    // both sides take this lock.
    std::mutex mutex;
    std::vector<size_t> callSizes;
    std::vector<int32_t> versions;
    std::vector<std::vector<std::string>> uploads;
    std::vector<std::vector<int32_t>> answer;
    int code = kKivoSuccess;
};

// A third signature of a fixed version.
TKivoSignatureClass fixedSignature(int32_t version) {
    // The text is ignored, so each message gets the same value and the tests need no outside
    // library.
    return [version](std::string_view) {
        auto s = std::make_unique<TKivoSignature>();
        s->Name = "signature";
        s->Version = version;
        s->Value = "00";
        return s;
    };
}

struct Result {
    int code;
    std::vector<int32_t> categories;
};

class KivoCheckerTest : public ::testing::Test {
  protected:
    KivoCheckerTest() : checker(&transport, clock, invoker) {
        checker.BatchThreshold = 3;
        checker.MaxWait = 2000;
        checker.BatchSize = 10;
        checker.SignatureClass = fixedSignature(9);
        checker.OnCheckResult = [this](const std::string& id, int code,
                                       const std::vector<int32_t>& categories) {
            // Assigning into the map would silently replace an earlier answer, so a second result
            // for the same id has to be caught before that.
            EXPECT_EQ(results.count(id), 0u) << "second result for " << id;
            results[id] = {code, categories};
        };
        checker.OnLog = [this](const std::string& line) { log.push_back(line); };
    }
    // The end is exclusive: queue(0, 2) adds m0 and m1. The subject holds the number, so the
    // messages differ in text.
    void queue(int from, int to) {
        for (int i = from; i < to; ++i) checker.QueueMessage({"m" + std::to_string(i), {"Subject: " + std::to_string(i), "", "body"}});
    }

    // The checker is built from the clock, invoker and transport, so these are declared before it.
    // Members are constructed in this order and destroyed in reverse, and the three outlive it.
    platform::ports::FakeClock clock;
    platform::threads::UiInvoker invoker;
    RecordingTransport transport;
    TKivoMessageChecker checker;
    std::map<std::string, Result> results;
    std::vector<std::string> log;
};

}  // namespace

TEST_F(KivoCheckerTest, ControllerTuningWaitsForTheThresholdOrTheDelay) {
    queue(0, 2);
    checker.RunRound();
    // Two messages stay below the threshold of 3, so only the delay can release them. It has to be
    // exceeded: nothing goes at 2000 ms, both go at 2001 ms.
    clock.advance(2000ms);
    checker.RunRound();
    EXPECT_TRUE(transport.callSizes.empty());  // not yet past 2000 ms
    clock.advance(1ms);
    checker.RunRound();
    EXPECT_EQ(transport.callSizes, std::vector<size_t>{2});
    EXPECT_EQ(transport.versions, std::vector<int32_t>{9});
    EXPECT_EQ(results.size(), 2u);

    // The waiting period starts again; a third message reaches the threshold.
    queue(2, 4);
    // The clock now stands at 3501 ms, but only 1500 ms of the new period have passed. Had the
    // period not restarted with the first call, these two messages would go out here.
    clock.advance(1500ms);
    checker.RunRound();
    EXPECT_EQ(transport.callSizes.size(), 1u);
    queue(4, 5);
    checker.RunRound();
    EXPECT_EQ(transport.callSizes, (std::vector<size_t>{2, 3}));
    EXPECT_EQ(checker.QueueCount(), 0);
}

TEST_F(KivoCheckerTest, FlushSendsAndBatchesAreCappedInOneRound) {
    checker.BatchThreshold = 100;
    queue(0, 25);
    checker.RunRound();
    EXPECT_TRUE(transport.callSizes.empty());
    // With 25 messages under a threshold of 100 and no time passed, the flush alone releases them.
    // One round then empties the queue in calls of 10, 10 and 5.
    checker.Flush();
    checker.RunRound();
    EXPECT_EQ(transport.callSizes, (std::vector<size_t>{10, 10, 5}));
    EXPECT_EQ(results.size(), 25u);
}

TEST_F(KivoCheckerTest, CategoriesAndCodesReachEachMessage) {
    transport.answer = {{}, {3, 7}};
    transport.code = kKivoInvalidResponse;  // the third item was not a record
    queue(0, 3);
    checker.RunRound();
    ASSERT_EQ(results.size(), 3u);
    // One code covers the whole call, so the messages whose items were read well carry it too.
    // Their categories are delivered all the same.
    for (const auto& [id, r] : results) EXPECT_EQ(r.code, kKivoInvalidResponse) << id;
    EXPECT_TRUE(results["m0"].categories.empty());
    EXPECT_EQ(results["m1"].categories, (std::vector<int32_t>{3, 7}));
}

TEST_F(KivoCheckerTest, EveryMessageIsAnsweredWithoutTransportOrLibrary) {
    checker.SetTransport(nullptr);
    queue(0, 3);
    checker.RunRound();
    ASSERT_EQ(results.size(), 3u);
    for (const auto& [id, r] : results) EXPECT_EQ(r.code, kKivoNotAttempted) << id;

    // Without the outside library: 5 for each, no call, one log line per run.
    results.clear();
    checker.SetTransport(&transport);
    checker.SignatureClass = [](std::string_view) -> std::unique_ptr<TKivoSignature> {
        throw EDLLNotAvailable();
    };
    queue(3, 9);
    checker.RunRound();
    ASSERT_EQ(results.size(), 6u);
    for (const auto& [id, r] : results) EXPECT_EQ(r.code, kKivoNotAttempted) << id;
    EXPECT_TRUE(transport.callSizes.empty());
    // Six messages failed for the same reason in this round, but the reason is logged once.
    EXPECT_EQ(log, std::vector<std::string>{"Kivo signature algorithm DLL not available"});
}

// An address the anonymizer could not remove must never reach the service:
// that message is answered 5 and left out of the call, the others go.
TEST_F(KivoCheckerTest, AMessagePastTheAnonymizerLimitIsAnsweredNotAttemptedAndNotSent) {
    std::string run = "someone@";
    for (int i = 0; i < 60000; ++i) run += "a.";
    // The refused message sits between two good ones in the same batch, which still go out in one
    // call of 2 and get its code.
    queue(0, 1);
    checker.QueueMessage({"long", {"Subject: s", "", run}});
    queue(1, 2);
    checker.Flush();
    checker.RunRound();
    EXPECT_EQ(transport.callSizes, std::vector<size_t>{2});
    ASSERT_EQ(results.size(), 3u);
    EXPECT_EQ(results["long"].code, kKivoNotAttempted);
    EXPECT_EQ(results["m0"].code, kKivoSuccess);
    EXPECT_EQ(results["m1"].code, kKivoSuccess);
}

TEST_F(KivoCheckerTest, ThreadDeliversThroughTheUserInterfaceThread) {
    const auto uiThread = std::this_thread::get_id();
    checker.OnCheckResult = [&](const std::string& id, int code, const std::vector<int32_t>&) {
        EXPECT_EQ(std::this_thread::get_id(), uiThread);
        results[id] = {code, {}};
    };
    checker.Start();
    queue(0, 25);  // reaches the threshold: every message goes in calls of at most 10
    // Results from the worker wait until this thread pumps them. The deadline uses the real clock,
    // since the fake one stands still here.
    ASSERT_TRUE(invoker.pumpUntil([&] { return results.size() == 25; },
                                  std::chrono::steady_clock::now() + 30s));
    // The checker's thread is still running at this point, so the vector is read under the lock.
    std::lock_guard lock(transport.mutex);
    size_t total = 0;
    // How the messages fall into calls depends on thread timing, so only the cap and the sum are
    // checked.
    for (auto n : transport.callSizes) {
        EXPECT_LE(n, 10u);
        total += n;
    }
    EXPECT_EQ(total, 25u);
}

TEST(KivoSubmitter, UploadsEachMessageAndAnswersOnce) {
    platform::ports::FakeClock clock;
    platform::threads::UiInvoker invoker;
    RecordingTransport transport;
    TKivoMessageSubmitter submitter(&transport, clock, invoker);
    std::vector<std::pair<std::string, int>> results;
    submitter.OnSubmitResult = [&](const std::string& id, int code) { results.emplace_back(id, code); };
    submitter.Start();
    submitter.QueueMessage({"a", {"line a"}});
    submitter.QueueMessage({"b", {"line b"}});
    ASSERT_TRUE(invoker.pumpUntil([&] { return results.size() == 2; },
                                  std::chrono::steady_clock::now() + 30s));
    // The results keep the order of queueing, and code 0 is the kKivoSuccess returned by the
    // transport.
    EXPECT_EQ(results, (std::vector<std::pair<std::string, int>>{{"a", 0}, {"b", 0}}));
    std::lock_guard lock(transport.mutex);
    EXPECT_EQ(transport.uploads.size(), 2u);
}

TEST(KivoSubmitter, StopEndsAWaitingThreadAndNothingIsDeliveredAfter) {
    platform::ports::FakeClock clock;
    platform::threads::UiInvoker invoker;
    int delivered = 0;
    {
        TKivoMessageSubmitter submitter(nullptr, clock, invoker);
        submitter.OnSubmitResult = [&](const std::string&, int) { ++delivered; };
        submitter.Start();
        // The queue is empty, so the thread has nothing to do and would not end by itself. Stop
        // has to come before Join, or Join would wait for good.
        submitter.Stop();
        submitter.Join();
        // A message queued after the thread has ended is accepted but stays in the queue, and it
        // gets no answer even when the submitter is destroyed.
        submitter.QueueMessage({"late", {"x"}});
        EXPECT_EQ(submitter.QueueCount(), 1);
    }
    // Runs whatever might still be waiting in the invoker, so that a late delivery would show in
    // the count.
    invoker.pumpFor(0ms);
    EXPECT_EQ(delivered, 0);
}
