/*
 * Runs a TKivoClient against a Python fake service, started as a separate process on a free local
 * port, and checks what the client reports back. A test builds its client with makeClient, queues
 * messages and pumps the invoker until the callbacks have filled checks or submits. The service
 * must be up on its final port before makeClient runs, because that port is written into the
 * client's URL. The request log kept by the fake shows which calls reached it.
 */
#include "quorvane/ui/controller/kivo_client.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "platform/ports/ports.h"
#include "platform/testing/testing.h"
#include "platform/threads/ui_invoker.h"

using namespace quorvane;
using namespace std::chrono_literals;

namespace {

constexpr int32_t kAccount = 12345674;

std::vector<std::string> message(const std::string& body) {
    return {"Received: from somewhere", "Subject: s", "", body};
}

class KivoClientTest : public ::testing::Test {
  protected:
    void SetUp() override { StartService({}); }
    // SetUp has already started a service without delay, so a test that needs another switch calls
    // this again: the first process is stopped and the port changes. Only the first element of
    // extra is passed on.
    void StartService(const std::vector<std::string>& extra) {
        service.stop();
        port = platform::testing::FreeTcpPort();
        // The service is given the digest of the anonymized "spam" message, so a later check of
        // that same text is the one it recognises.
        const auto known = TKivoSignatureDigest(AnonymizeMessage(message("spam"))).Value;
        ASSERT_TRUE(service.start({"python3", KIVO_FAKE_SERVICE, "--port", std::to_string(port),
                                   "--user", std::to_string(kAccount), "--password", "pw",
                                   "--known", known, "--log", (dir.path() / "requests.log").string(),
                                   "--uploads", (dir.path() / "uploads.txt").string(),
                                   extra.empty() ? "--delay=0" : extra[0]},
                                  dir.path(), dir.path() / "fake.log"));
        ASSERT_TRUE(platform::testing::WaitForTcpPort(port, 20s));
    }
    std::unique_ptr<TKivoClient> makeClient(const std::string& library) {
        auto client = std::make_unique<TKivoClient>(clock, invoker, random, library);
        client->SetServiceURL("http://127.0.0.1:" + std::to_string(port) + "/");
        client->SetCredentials(kAccount, "pw");
        // The tests that queue three messages, the first number here, wait without a flush; the
        // one that queues two calls FlushChecks first.
        client->SetCheckerBatching(3, 2000, 10);
        client->OnCheckResult = [this](const std::string& id, int code,
                                       const std::vector<std::string>& categories) {
            // An id answered twice fails here; otherwise the second answer would silently replace
            // the first.
            EXPECT_EQ(checks.count(id), 0u);
            checks[id] = {code, categories};
        };
        client->OnSubmitResult = [this](const std::string& id, int code) { submits[id] = code; };
        return client;
    }
    // The limit is 60 seconds of real time, not of the FakeClock, so an answer that never comes
    // gives false instead of a hang.
    bool pumpUntil(const std::function<bool()>& pred) {
        return invoker.pumpUntil(pred, std::chrono::steady_clock::now() + 60s);
    }

    platform::testing::TempDir dir;
    // Declared after dir and therefore destroyed before it, so the folder holding its logs
    // outlives it.
    platform::testing::PeerProcess service;
    uint16_t port = 0;
    platform::ports::FakeClock clock;
    platform::ports::FakeRandom random;
    platform::threads::UiInvoker invoker;
    std::map<std::string, std::pair<int, std::vector<std::string>>> checks;
    std::map<std::string, int> submits;
};

}  // namespace

TEST_F(KivoClientTest, ChecksMarkTheKnownMessageAndReportsAreUploaded) {
    auto client = makeClient((dir.path() / "missing.so").string());
    client->SetSignatureLibraryPath(KIVO_SIGNATURE_STUB);  // the setting names the library
    EXPECT_TRUE(client->SignatureLibraryAvailable());
    EXPECT_TRUE(client->AccountNumberValid(kAccount));
    client->Start();
    client->QueueCheck("a", message("ham"));
    client->QueueCheck("b", message("spam"));
    client->QueueCheck("c", message("more ham"));
    ASSERT_TRUE(pumpUntil([&] { return checks.size() == 3; }));
    EXPECT_EQ(checks["a"], (std::pair<int, std::vector<std::string>>{0, {}}));
    // A recognised message also has code 0; what sets it apart from "a" is the category in its
    // list.
    EXPECT_EQ(checks["b"], (std::pair<int, std::vector<std::string>>{0, {"4"}}));
    EXPECT_EQ(checks["c"].second.size(), 0u);
    EXPECT_EQ(client->CheckQueueCount(), 0);

    client->QueueSubmit("r", message("reported"));
    ASSERT_TRUE(pumpUntil([&] { return submits.size() == 1; }));
    EXPECT_EQ(submits["r"], 0);
    EXPECT_EQ(client->SubmitQueueCount(), 0);

    client->Stop();
    client->QueueCheck("late", message("x"));
    client->FlushChecks();
    invoker.pumpFor(0ms);
    EXPECT_EQ(checks.count("late"), 0u);
}

TEST_F(KivoClientTest, WithoutTheLibraryEveryMessageIsAnsweredNotAttempted) {
    auto client = makeClient((dir.path() / "libKivoSignatureAlgorithm.so").string());
    client->SetSignatureLibraryPath("libKivoSignatureAlgorithm.so");  // relative: refused
    EXPECT_FALSE(client->SignatureLibraryAvailable());
    std::vector<std::string> log;
    client->OnLog = [&](const std::string& line) { log.push_back(line); };
    client->Start();
    client->QueueCheck("a", message("one"));
    client->QueueCheck("b", message("two"));
    client->FlushChecks();
    ASSERT_TRUE(pumpUntil([&] { return checks.size() == 2; }));
    EXPECT_EQ(checks["a"].first, kKivoNotAttempted);
    EXPECT_EQ(checks["b"].first, kKivoNotAttempted);
    client->Stop();
    // Two messages went unattempted but the whole log is one line, so the notice must not be
    // repeated for each message.
    EXPECT_EQ(log, std::vector<std::string>{"Kivo signature algorithm DLL not available"});
    std::ifstream requests(dir.path() / "requests.log");
    EXPECT_FALSE(requests.good());  // no call was made
}

TEST_F(KivoClientTest, ClosingWhileTheServiceHoldsItsAnswerDeliversNothing) {
    StartService({"--delay=60"});
    auto client = makeClient(KIVO_SIGNATURE_STUB);
    client->Start();
    client->QueueCheck("a", message("one"));
    client->QueueCheck("b", message("two"));
    client->QueueCheck("c", message("three"));
    // The challenge was answered; the authenticated request is held.
    ASSERT_TRUE(pumpUntil([&] {
        std::ifstream log(dir.path() / "requests.log");
        std::string line;
        return static_cast<bool>(std::getline(log, line));
    }));
    client->Stop();  // cancels the call in flight and joins both threads
    client.reset();
    // Pumping after the client is freed also runs whatever was still waiting in the invoker, which
    // must neither deliver a result nor need the client.
    invoker.pumpFor(0ms);
    EXPECT_TRUE(checks.empty());
}
