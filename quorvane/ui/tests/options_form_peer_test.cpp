// The options dialog's account test ("Test", debug mode only) against our
// fake Kivo service behind lighttpd's digest authentication.
#include <QLineEdit>
#include <QPushButton>

#include "platform/inet/tests/http_peer.h"
#include "platform/testing/testing.h"
#include "quorvane/core/digest_auth.h"
#include "quorvane/core/pref_keys.h"
#include "quorvane/core/prefs.h"
#include "quorvane/ui/options_form.h"
#include "quorvane/ui/tests/dialog_test_support.h"

namespace quorvane {
namespace {

// Runs the account test of the options dialog over real HTTP and compares the one message box it
// leaves with the expected text. SetUp starts two processes in order: the fake service, which
// checks no login itself, and then lighttpd in front of it, which demands the digest login. The
// form gets lighttpd's address as its service URL, so requests pass through the login check first.
// If either process does not come up, the test is skipped instead of failed.
constexpr int32_t kTestAccount = 12345674;  // passes the check digit

class OptionsKivoTestPeer : public quorvane_dialog_tests::DialogTest {
  protected:
    void SetUp() override {
        DialogTest::SetUp();
        for (const char* v : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"}) ::unsetenv(v);
        servicePort = platform::testing::FreeTcpPort();
        std::string why;
        if (!service.start({"python3", KIVO_FAKE_SERVICE, "--port", std::to_string(servicePort), "--no-auth", "--user",
                            std::to_string(kTestAccount), "--password", "pw",
                            "--log", (serviceDir.path() / "requests.log").string(), "--uploads",
                            (serviceDir.path() / "uploads.txt").string()},
                           serviceDir.path(), serviceDir.path() / "fake.log", &why) ||
            !platform::testing::WaitForTcpPort(servicePort, std::chrono::seconds(20)))
            GTEST_SKIP() << "the fake Kivo service did not start: " << why;
        // The hash is the digest scheme's MD5 of user, realm and password, so the realm "kivo" and
        // the password "pw" must match what the client will answer with.
        front = http_peer::LighttpdDigest::start(&why, servicePort, std::to_string(kTestAccount),
                                                 MD5Hex(std::to_string(kTestAccount) + ":kivo:pw"));
        if (!front) GTEST_SKIP() << why;
        SetPrefDefaults(prefs);
        prefs.SetOrAddPref(pref::KivoServiceURL.Name, "http://127.0.0.1:" + std::to_string(front->port()) + "/");
        DebugMode = true;
        form = std::make_unique<TOptionsForm>();
        form->Setup("\"Sent\"", &prefs, true, &filters, &blacklist);
        form->show();
        Settle();
    }
    // Also runs after a skipped SetUp, when front may still be null. The form goes first, while
    // its service is still up.
    void TearDown() override {
        form.reset();
        if (front) front->stop();
        DialogTest::TearDown();
    }
    // Returns the text of the single box shown. With none or several it returns their number, such
    // as "boxes: 0", so a failed comparison says what happened.
    std::string Test(const char* account, const char* password) {
        boxes.clear();
        form->KivoAccountEdit->setText(account);
        form->KivoPasswordEdit->setText(password);
        form->KivoTestButton->click();
        const std::vector<std::string> texts = BoxTexts();
        return texts.size() == 1 ? texts[0] : "boxes: " + std::to_string(texts.size());
    }

    platform::testing::TempDir serviceDir{"kivo-options"};
    platform::testing::PeerProcess service;
    uint16_t servicePort = 0;
    std::unique_ptr<http_peer::LighttpdDigest> front;
    TPrefs prefs;
    TMessageFilterList filters;
    TSharedBlacklist blacklist;
    std::unique_ptr<TOptionsForm> form;
};

TEST_F(OptionsKivoTestPeer, TestAnswersByTheServicesCode) {
    // The server knows only "pw", so success here also shows that the spaces around the password
    // are trimmed before the login.
    EXPECT_EQ(Test("12345674", " pw "), "The spam database was successfully accessed");
    EXPECT_EQ(Test("12345674", "wrong"), "The username or password is incorrect");
    const size_t calls = front->statuses().size();
    EXPECT_EQ(Test("12345670", "pw"), "The account number is invalid");
    EXPECT_TRUE(form->KivoAccountEdit->hasFocus());
    EXPECT_EQ(front->statuses().size(), calls);  // refused before any call
}

}  // namespace
}  // namespace quorvane
