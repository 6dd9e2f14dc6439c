// A web-mail account on the mail roads end to end: the fake HTTPMail
// service serves the mailbox, and the window, digest and prompt are fakes.
#include <gtest/gtest.h>

#include "quorvane/sessions/hotmail.h"
#include "quorvane/sessions/tests/httpmail_peer.h"
#include "quorvane/ui/controller/tests/road_fakes.h"

using namespace quorvane;
using namespace controller_fakes;
using session_peers::HttpMailFake;

namespace {

constexpr const char* kAddress = "alice@hotmail.com";

// Builds one message as a JSON object for the fake's configuration. In the raw strings \r\n stays
// a backslash escape, which the JSON reader turns into line breaks. The arguments are pasted in
// unescaped, so they must hold no quotes or backslashes.
std::string Entry(const std::string& id, const std::string& from, const std::string& subject) {
    return R"({"id": ")" + id + R"(", "text": "From: )" + from + R"(\r\nTo: alice@hotmail.com\r\nSubject: )" +
           subject + R"(\r\nMessage-ID: <)" + id + R"(@mail.test>\r\n\r\nHello,\r\nsee you.\r\n"})";
}

class HotmailRoadPeer : public RoadFixture {
  protected:
    void SetUp() override {
        RoadFixture::SetUp();
        RegisterHotmailSessionClass();
        std::string why;
        // Without the fake there is nothing to test, so the test is skipped; the macro returns
        // from SetUp before Start is reached.
        if (!fake.start(kAddress, "pw", &why)) GTEST_SKIP() << why;
        fake.setConfig(R"({"messages": [)" + Entry("MSG1", "Ann <ann@friends.test>", "Lunch") +
                       ", " + Entry("MSG2", "Sam <sam@spammer.test>", "Cheap watches") + "]}");
        THTTPMailSettings settings;
        settings.HotmailEndpoint = fake.url();  // the endpoint points at the fake
        SetHTTPMailSettings(settings);
        Start();
        form->SetWindow(&window);
        TPrefs& f = Account("web");
        f.SetOrAddPref("account kind", "HotMail");
        f.SetOrAddPref("emailaddress", kAddress);
        f.SetOrAddPref("password", "pw");
        f.SetOrAddPref("name", "web mail");
        form->ApplyAccounts();
    }
    void TearDown() override {
        // TearDown also runs after a skip, so form is tested first. The window belongs to this
        // class and is destroyed before the base fixture's members, so the form must let go of it
        // here.
        if (form) form->SetWindow(nullptr);
        RoadFixture::TearDown();
        SetHTTPMailSettings({});
    }
    // Fires the timer handler directly, then pumps until no incoming session and no pending side
    // is left. A failed ASSERT leaves only this helper, so the calling test goes on.
    void TimedCheck() {
        host.checkMail.OnTimer();
        ASSERT_TRUE(Pump(
            [&] {
                return form->IncomingGroup().SessionCount() == 0 && form->PendingSides() == 0;
            },
            60))
            << fake.log();
    }
    std::shared_ptr<THeuristicEmail> BySubject(const std::string& subject) {
        for (int i = 0; i < form->MessageList().Count(); ++i)
            if (auto m = form->MessageList().GetEmail(i); m && m->Subject == subject) return m;
        return nullptr;
    }

    HttpMailFake fake;
    FakeWindow window{host};
};

}  // namespace

TEST_F(HotmailRoadPeer, AWebMailAccountIsCheckedJudgedAndCleaned) {
    // The entry must exist before the check, since the message is judged as it arrives.
    form->Blacklist().AddEntry("sam@spammer.test", true, false);
    TimedCheck();
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"Cheap watches", "Lunch"}));
    auto lunch = BySubject("Lunch");
    auto spam = BySubject("Cheap watches");
    ASSERT_TRUE(lunch && spam);
    EXPECT_EQ(lunch->UIDL, "MSG1");
    EXPECT_EQ(lunch->AccountFolder, "web");
    EXPECT_EQ(lunch->AccountName, "web mail");  // listed with its account's settings
    EXPECT_TRUE(spam->IsBlacklisted());
    EXPECT_TRUE(digest.reports.empty()) << ::testing::PrintToString(digest.reports);
    EXPECT_TRUE(BoxTexts().empty()) << ::testing::PrintToString(BoxTexts());  // no J492.2

    // "Process mail" moves the message marked for deletion, and only it.
    lunch->ClearUserMark(maDelete);
    lunch->ClearUserMark(maBounce);
    // Both marks are set explicitly on both messages, so the result does not depend on what
    // judging left behind.
    spam->SetUserMark(maDelete);
    spam->ClearUserMark(maBounce);
    ASSERT_TRUE(form->ProcessMailAction.Execute());
    ASSERT_TRUE(Pump([&] { return form->PendingSides() == 0; }, 60)) << fake.log();
    const auto moves = fake.requestsWith({"\"method\": \"MOVE\""});
    // Exactly one MOVE may reach the service, and it must name MSG2; the message then leaves the
    // local list as well.
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_NE(moves[0].find("/folders/inbox/MSG2"), std::string::npos) << moves[0];
    EXPECT_EQ(Subjects(), std::vector<std::string>{"Lunch"});
}

TEST_F(HotmailRoadPeer, ARefusedPasswordReachesTheDigestAs2301) {
    // Replaces the password that SetUp stored; the fake accepts only "pw", so the login fails and
    // no message is listed.
    Account("web").SetOrAddPref("password", "wrong");
    TimedCheck();
    EXPECT_EQ(form->MessageList().Count(), 0);
    ASSERT_FALSE(digest.reports.empty());
    EXPECT_EQ(digest.reports.back(), "web:2301");
}
