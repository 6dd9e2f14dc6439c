// Whether an account can bounce, from its preference folder and the ISP test.
#include "quorvane/sessions/bouncecheck.h"

#include <gtest/gtest.h>

#include "quorvane/core/prefs.h"
#include "quorvane/sessions/mxlookup.h"
#include "quorvane/sessions/tests/session_fixture.h"

using namespace quorvane;
using namespace session_peers;

namespace {

// Runs each test under a known ISP setting. The MX settings are reached through free functions and
// outlive the fixture, so SetUp keeps a copy and changes only ISPDomain, and TearDown puts the
// copy back; without that the made-up domain would carry over into later tests of the same
// process.
class BounceCheck : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        saved_ = MXSettings();
        auto s = saved_;
        s.ISPDomain = "blocking-isp.test";
        SetMXSettings(s);
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp, before the base fixture goes.
        SetMXSettings(saved_);
        SessionTest::TearDown();
    }
    TMXSettings saved_;
};

TEST_F(BounceCheck, AnswersFromTheAccountFolder) {
    struct Case {
        const char* name;
        std::vector<std::pair<std::string, TPrefValue>> items;
        bool can;
        std::string reason;  // also the internal error code when `can`
    };
    // A host below the ISPDomain set in SetUp. As the popserver it makes the remote method refuse,
    // while the Hotmail row with the same popserver still expects true and is refused only through
    // the domain of its email address.
    const std::string isp = "mail.blocking-isp.test";
    const std::vector<Case> cases = {
        {"defaults: pop, both, no servers", {}, true, ""},
        {"bouncing switched off",
         {{"allow bouncing", false}},
         false,
         "Bouncing has been disabled in the options for this account"},
        {"local with a server", {{"bounce send method", "LOCAL"}, {"smtpserver", isp}}, true, ""},
        {"local without a server",
         {{"bounce send method", "local"}},
         false,
         "The bounce method option for this account is set to use local the SMTP server only, "
         "but no SMTP server is specified"},
        {"remote, ISP allows",
         {{"bounce send method", "remote"}, {"popserver", "pop.other.test"}},
         true,
         ""},
        {"remote, ISP refuses",
         {{"bounce send method", "remote"}, {"popserver", isp}},
         false,
         "The bounce method option for this account is set to use remote servers only, but your "
         "ISP does not allow connections to remote MX servers"},
        {"both, ISP refuses, local server given", {{"smtpserver", isp}}, true, ""},
        {"both, ISP refuses, no local server",
         {{"emailaddress", "me@blocking-isp.test"}},
         false,
         "No local SMTP server has been specified for this account, and your ISP does not allow "
         "connections to remote MX servers"},
        {"hotmail, ISP allows", {{"account kind", "Hotmail"}, {"popserver", isp}}, true, ""},
        {"hotmail, ISP refuses",
         {{"account kind", "hotmail"}, {"emailaddress", "a@blocking-isp.test"}},
         false,
         "Your ISP does not allow connections to remote MX servers"},
        {"an unknown kind", {{"account kind", "imap"}}, true, "A797"},
        {"an unknown method", {{"bounce send method", "sideways"}}, true, "A798"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh preferences for each row, so whatever a row leaves out is truly absent and the
        // default applies; the first row sets nothing at all.
        TPrefs prefs;
        for (const auto& [name, value] : c.items) prefs.SetOrAddPref(name, value);
        std::string reason;
        EXPECT_EQ(AccountCanBounce(prefs, reason), c.can);
        if (c.can) {
            EXPECT_EQ(reason, "");
            // An unknown kind or method still answers true with an empty reason, and shows only in
            // the log. The two rows expect different codes, A797 and A798, so the entry of one
            // cannot satisfy the check of the other.
            if (!c.reason.empty()) {
                EXPECT_TRUE(
                    LogHas("[    Error    ] An internal error has occured: Cryptic error "
                           "message " +
                           c.reason));
            }
        } else {
            EXPECT_EQ(reason, c.reason);
        }
    }
}

}  // namespace
