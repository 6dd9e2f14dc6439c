// The Kivo steps of the mail roads end to end: dovecot serves the mailbox,
// our fake Kivo service answers the checks and takes the reports, and the
// program's own Kivo client sits between them and the controller.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/ports/ports.h"
#include "platform/testing/testing.h"
#include "quorvane/core/kivo_signatures.h"
#include "quorvane/core/list_files.h"
#include "quorvane/sessions/tests/dovecot_peer.h"
#include "quorvane/ui/controller/kivo_client.h"
#include "quorvane/ui/controller/tests/road_fakes.h"

using namespace quorvane;
using namespace controller_fakes;
using session_peers::Dovecot;

namespace {

constexpr int32_t kKivoAccount = 12345674;  // passes the check digit
constexpr int kLongBodyLines = 500;

std::string Mail(const std::string& from, const std::string& subject, const std::string& id,
                 const std::string& body) {
    return "From: " + from + "\nTo: alice@home.test\nSubject: " + subject +
           "\nDate: Mon, 1 Dec 2025 10:00:00 +0000\nMessage-ID: <" + id + "@mail.test>\n\n" +
           body;
}

// The lines the checker gets for a message fetched whole.
std::vector<std::string> FetchedLines(const std::string& subject, const std::string& body) {
    std::vector<std::string> lines = {"Subject: " + subject, ""};
    for (auto& line : SplitListLines(body)) lines.push_back(line);
    return lines;
}

const std::string kSpamBody = "Cheap watches for everyone,\nbuy now.\n";

class KivoRoadPeer : public RoadFixture {
  protected:
    void SetUp() override {
        RoadFixture::SetUp();
        std::string why;
        if (!dovecot.start({{"alice", "wonder land"}}, false, &why)) GTEST_SKIP() << why;
        std::string longBody;
        for (int i = 1; i <= kLongBodyLines; ++i)
            longBody += "line " + std::to_string(i) + " of a long newsletter body, padded to be long\n";
        dovecot.addMessage("alice", "1000000001.M1.test",
                           Mail("Ann <ann@friends.test>", "Lunch", "m1", "Hello,\nat noon?\n"));
        dovecot.addMessage("alice", "1000000002.M2.test",
                           Mail("Sam <sam@spammer.test>", "Watches", "m2", kSpamBody));
        dovecot.addMessage("alice", "1000000003.M3.test",
                           Mail("News <news@letters.test>", "Newsletter", "m3", longBody));
    }
    void TearDown() override {
        if (form) form->SetWindow(nullptr);
        RoadFixture::TearDown();
        client.reset();  // the program frees the client after the controller
    }
    void AddServices(TMainFormServices& s) override {
        client = std::make_unique<TKivoClient>(clock, ui, random, KIVO_SIGNATURE_STUB);
        s.KivoClient = client.get();
        s.Digest = &sessionDigest;
    }
    // The fake service on a free port; `extra` are further switches.
    bool StartService(const std::vector<std::string>& extra = {}) {
        servicePort = platform::testing::FreeTcpPort();
        const auto known = TKivoSignatureDigest(
                               AnonymizeMessage(FetchedLines("Watches", kSpamBody)))
                               .Value;
        std::vector<std::string> argv = {"python3", KIVO_FAKE_SERVICE, "--port",
                                         std::to_string(servicePort), "--user",
                                         std::to_string(kKivoAccount), "--password", "pw",
                                         "--known", known, "--log",
                                         (serviceDir.path() / "requests.log").string(),
                                         "--uploads", (serviceDir.path() / "uploads.txt").string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        std::string why;
        if (!service.start(argv, serviceDir.path(), serviceDir.path() / "fake.log", &why))
            return false;
        return platform::testing::WaitForTcpPort(servicePort, std::chrono::seconds(20));
    }
    // A controller with Kivo on, its client pointed at the fake service.
    void StartWithKivo() {
        Start();
        form->SetWindow(&window);
        TPrefs& f = Account("home");
        f.SetOrAddPref("popserver", "127.0.0.1");
        f.SetOrAddPref("pop port", int32_t(dovecot.port()));
        f.SetOrAddPref("username", "alice");
        f.SetOrAddPref("password", "wonder land");
        f.SetOrAddPref("name", "home mail");
        form->ApplyAccounts();
        form->Prefs().SetOrAddPref("Use Kivo", true);
        form->Prefs().SetOrAddPref("Kivo account number", kKivoAccount);
        form->Prefs().SetOrAddPref("Kivo password", "pw");
        form->ApplySettings();
        // The URL is read once, at start-up: the client is told directly.
        client->SetServiceURL("http://127.0.0.1:" + std::to_string(servicePort) + "/");
        // The controller's handler, counted on its way.
        auto bound = client->OnCheckResult;
        client->OnCheckResult = [this, bound](const std::string& id, int code,
                                              const std::vector<std::string>& categories) {
            ++checkResults;
            bound(id, code, categories);
        };
    }
    void CheckAndWaitForKivo() {
        host.checkMail.OnTimer();
        ASSERT_TRUE(Pump(
            [&] {
                return form->IncomingGroup().SessionCount() == 0 && checkResults == 3;
            },
            60))
            << dovecot.log() << ServiceLog();
    }
    std::shared_ptr<THeuristicEmail> BySubject(const std::string& subject) {
        for (int i = 0; i < form->MessageList().Count(); ++i)
            if (auto m = form->MessageList().GetEmail(i); m && m->Subject == subject) return m;
        return nullptr;
    }
    bool InWindow(const std::string& subject) {
        for (int i = 0; i < window.MessageList().Count(); ++i)
            if (window.MessageList().GetEmail(i)->Subject == subject) return true;
        return false;
    }
    std::string ServiceFile(const char* name) const {
        std::ifstream in(serviceDir.path() / name);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    std::string ServiceLog() const { return ServiceFile("requests.log") + ServiceFile("fake.log"); }

    Dovecot dovecot;
    platform::testing::TempDir serviceDir{"kivo-service"};
    platform::testing::PeerProcess service;
    uint16_t servicePort = 0;
    platform::ports::FakeRandom random;
    FakeSessionDigest sessionDigest;
    std::unique_ptr<TKivoClient> client;
    int checkResults = 0;
    FakeWindow window{host};
};

TEST_F(KivoRoadPeer, AKnownMessageBecomesKnownSpamAndLeavesTheWindowAndAReportIsUploaded) {
    ASSERT_TRUE(StartService()) << ServiceLog();
    StartWithKivo();
    CheckAndWaitForKivo();

    // 200 lines of a long message are fetched, not "Lines to download".
    auto newsletter = BySubject("Newsletter");
    ASSERT_NE(newsletter, nullptr);
    EXPECT_EQ(SplitListLines(newsletter->BodyText).size(), 200u);

    auto spam = BySubject("Watches");
    auto lunch = BySubject("Lunch");
    ASSERT_TRUE(spam && lunch);
    EXPECT_TRUE(spam->GetHeuristicFlags() & hfKnownSpam);
    EXPECT_FALSE(lunch->GetHeuristicFlags() & hfKnownSpam);
    EXPECT_FALSE(newsletter->GetHeuristicFlags() & hfKnownSpam);
    EXPECT_FALSE(InWindow("Watches"));
    EXPECT_TRUE(InWindow("Lunch"));
    EXPECT_EQ(window.HiddenCount, 1);
    EXPECT_TRUE(sessionDigest.entries.empty());

    // "Process mail" with a report mark uploads the message's content.
    lunch->SetUserMark(maReport);
    ASSERT_TRUE(lunch->UpdateSuggestedActions() & ActionBit(maReport));
    ASSERT_TRUE(form->ProcessMailAction.Execute());
    ASSERT_TRUE(Pump([&] { return form->PendingSides() == 0; }, 60)) << ServiceLog();
    EXPECT_TRUE(lunch->StateFlags & msReported);
    EXPECT_FALSE(lunch->UpdateSuggestedActions() & ActionBit(maReport));
    const std::string uploads = ServiceFile("uploads.txt");
    EXPECT_NE(uploads.find("Subject: Lunch"), std::string::npos) << uploads;
    EXPECT_NE(uploads.find("at noon?"), std::string::npos) << uploads;
    EXPECT_EQ(uploads.find("ann@friends.test"), std::string::npos) << uploads;
    EXPECT_TRUE(sessionDigest.entries.empty());
    EXPECT_TRUE(form->ProcessMailAction.Enabled());
}

// A report mark suggests deletion too; by that rule a message goes only once
// its report went through. One whose report failed stays on the server
// with its mark, to be reported again.
TEST_F(KivoRoadPeer, AMessageWhoseReportFailedStaysOnTheServer) {
    ASSERT_TRUE(StartService({"--fail-upload", "1"})) << ServiceLog();
    StartWithKivo();
    CheckAndWaitForKivo();
    auto lunch = BySubject("Lunch");
    auto newsletter = BySubject("Newsletter");
    ASSERT_TRUE(lunch && newsletter);
    for (const auto& m : {lunch, newsletter}) {
        ASSERT_FALSE(m->DeleteSuggestedBesidesReport()) << m->Subject;
        m->SetUserMark(maReport);
        ASSERT_TRUE(m->UpdateSuggestedActions() & ActionBit(maDelete)) << m->Subject;
    }
    ASSERT_TRUE(form->ProcessMailAction.Execute());
    ASSERT_TRUE(Pump(
        [&] {
            return form->PendingSides() == 0 && form->IncomingGroup().SessionCount() == 0 &&
                   form->ProcessMailAction.Enabled();
        },
        60))
        << ServiceLog() << dovecot.log();

    // The first upload was answered 500, the second went through.
    const std::string uploads = ServiceFile("uploads.txt");
    const bool lunchWent = uploads.find("Subject: Lunch") != std::string::npos;
    ASSERT_NE(lunchWent, uploads.find("Subject: Newsletter") != std::string::npos) << uploads;
    const auto& reported = lunchWent ? lunch : newsletter;
    const auto& failed = lunchWent ? newsletter : lunch;
    EXPECT_TRUE(reported->StateFlags & msReported);
    EXPECT_FALSE(failed->StateFlags & msReported);
    EXPECT_TRUE(failed->UpdateSuggestedActions() & ActionBit(maReport));
    // Left on the server: the message whose report failed, and nothing else
    // of the two (the known spam went by its own deletion mark).
    EXPECT_EQ(dovecot.messages("alice"),
              std::vector<std::string>{lunchWent ? "1000000003.M3.test" : "1000000001.M1.test"});
    EXPECT_GE(form->MessageList().IndexOfID(failed->ID), 0);
    EXPECT_LT(form->MessageList().IndexOfID(reported->ID), 0);
    ASSERT_EQ(sessionDigest.entries.size(), 1u);
    EXPECT_EQ(std::get<2>(sessionDigest.entries[0]), "Reporting email to spam database");
}

TEST_F(KivoRoadPeer, AServiceErrorGivesOneDigestEntryForAllTheMessages) {
    ASSERT_TRUE(StartService({"--fail-status", "500"})) << ServiceLog();
    StartWithKivo();
    CheckAndWaitForKivo();
    ASSERT_EQ(sessionDigest.entries.size(), 1u);
    EXPECT_EQ(sessionDigest.entries[0],
              (FakeSessionDigest::Entry{"An server error occurred in the spam database",
                                        "Spam database", "Checking email against spam database",
                                        3}));
    EXPECT_GE(sessionDigest.shown, 1);
    for (const char* subject : {"Lunch", "Watches", "Newsletter"}) {
        auto m = BySubject(subject);
        ASSERT_NE(m, nullptr) << subject;
        EXPECT_FALSE(m->GetHeuristicFlags() & hfKnownSpam) << subject;
        EXPECT_FALSE(m->StateFlags & msKivoPending) << subject;  // cleared by the error
        EXPECT_TRUE(InWindow(subject)) << subject;
    }
}

TEST_F(KivoRoadPeer, ClosingWhileTheServiceHoldsItsAnswerEndsAndDeliversNothing) {
    ASSERT_TRUE(StartService({"--delay=60"})) << ServiceLog();
    StartWithKivo();
    host.checkMail.OnTimer();
    // The check is over and the contentCheck is under way (its challenge
    // answered; the authenticated request is held, or about to be sent).
    ASSERT_TRUE(Pump(
        [&] {
            return form->IncomingGroup().SessionCount() == 0 &&
                   ServiceFile("requests.log").find("/Content 401") != std::string::npos;
        },
        60))
        << ServiceLog();
    // No session runs: the close is granted at once, and the client is
    // stopped on the way (the call in flight cancelled, both threads joined).
    EXPECT_TRUE(form->Close());
    EXPECT_EQ(host.closesGranted, 1);
    ui.pumpFor(std::chrono::milliseconds(0));
    EXPECT_EQ(checkResults, 0);  // no answer reached the controller
    EXPECT_TRUE(sessionDigest.entries.empty());
}

}  // namespace
