// The mail roads without a real mail server: the account identities, the
// timed check's decisions, processing that has nothing to wait for, and
// checks against a scripted POP3 server that misbehaves.
#include <gtest/gtest.h>

#include "platform/testing/testing.h"
#include "quorvane/sessions/hotmail.h"
#include "quorvane/sessions/mxlookup.h"
#include "quorvane/sessions/tests/line_server.h"
#include "quorvane/ui/controller/tests/road_fakes.h"

using namespace quorvane;
using namespace controller_fakes;

namespace {

// Puts accounts and listed messages straight into the controller, so that processing can be tested
// without a check having filled the list.
class Roads : public RoadFixture {
  protected:
    // A listed message of the account (its folder need not exist).
    std::shared_ptr<THeuristicEmail> Listed(const std::string& key, int number,
                                            const std::string& uidl, const std::string& from) {
        // Only the key is set here; the test's messages are tied to their account by it and by the
        // folder looked up below.
        TMailSessionPOP3AccountInfo account;
        account.AccountKey = key;
        auto m = std::make_shared<THeuristicEmail>();
        m->SetUIDL(uidl);
        m->SetMessage(
            account, number, 300,
            {"From: " + from, "To: me@home.test", "Subject: note " + std::to_string(number),
             "Message-ID: <" + uidl + "@home.test>", "", "Hello there."});
        m->SetAccountPrefs(form->Prefs().FindFolder("account\\" + key));
        m->AccountFolder = key;
        // Marks the message as present on the server, the state in which a check would have listed
        // it.
        m->SetStateFlags(m->StateFlags | msOnServer);
        form->MessageList().Add(m);
        return m;
    }
    // A fresh controller over the same settings store.
    void Restart() {
        form.reset();
        FinalizeProgramLog();
        Start();
    }
    // An account whose POP3 server nobody serves; the caller applies it.
    TPrefs& UnservedAccount(const std::string& key) {
        TPrefs& f = Account(key);
        f.SetOrAddPref("popserver", "127.0.0.1");
        // A free port has no listener, so a connection to it fails and the session ends without a
        // server.
        f.SetOrAddPref("pop port", int32_t(platform::testing::FreeTcpPort()));
        f.SetOrAddPref("password", "pw");
        return f;
    }
    // Tells whether the check and process commands are usable again, which is how these tests see
    // that processing has let go of them.
    bool CommandsEnabled() {
        return form->CheckDefaultAccountsAction.Enabled() &&
               form->CheckDefaultAccountsNoDialupAction.Enabled() &&
               form->ProcessMailAction.Enabled();
    }
};

// --- identities ---------------------------------------------------------------------------

struct PopRow {
    const char* name;
    bool ssl;
    int port;  // 0: not stored
    // The protocol text below counts only when this is on: "msn spa" without it still gives
    // AuthPlain.
    bool secure;
    const char* protocol;
    int wantPort;
    uint8_t wantAuth;
};

TEST_F(Roads, ThePop3IdentityComesFromTheAccountsFolder) {
    Start();
    // A stored port wins, 1234 even with TLS; otherwise it is 995 with TLS and 110 without. With
    // secure authentication on, "msn spa" in any case gives AuthMSNSPA and other text falls back
    // to APOP.
    const PopRow rows[] = {
        {"plain", false, 0, false, "apop", 110, TMailSessionPOP3AccountInfo::AuthPlain},
        {"tls default port", true, 0, false, "apop", 995, TMailSessionPOP3AccountInfo::AuthPlain},
        {"stored port wins", true, 1234, false, "apop", 1234,
         TMailSessionPOP3AccountInfo::AuthPlain},
        {"apop", false, 0, true, "apop", 110, TMailSessionPOP3AccountInfo::AuthAPOP},
        {"msn spa any case", false, 0, true, "MSN SPA", 110,
         TMailSessionPOP3AccountInfo::AuthMSNSPA},
        {"unknown protocol is apop", false, 0, true, "kerberos", 110,
         TMailSessionPOP3AccountInfo::AuthAPOP},
        {"protocol without secure auth", false, 0, false, "msn spa", 110,
         TMailSessionPOP3AccountInfo::AuthPlain},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts from an empty folder. Otherwise the 1234 stored by the third row would still be
        // there in the fourth, which expects the default 110.
        form->Prefs().DeleteFolder("account\\home");
        TPrefs& f = Account("home");
        f.SetOrAddPref("popserver", "pop.home.test");
        f.SetOrAddPref("username", "ann");
        f.SetOrAddPref("password", "secret");
        f.SetOrAddPref("name", "Home mail");
        f.SetOrAddPref("pop uses ssl", row.ssl);
        // Leaving the value out, rather than storing 0, is what brings the default port into play.
        if (row.port) f.SetOrAddPref("pop port", row.port);
        f.SetOrAddPref("secure authentication", row.secure);
        f.SetOrAddPref("secure auth protocol", row.protocol);
        auto info = form->CreateAccountInfoByName("home");
        // The static type is the common base; the cast shows that the folder produced a POP3
        // identity.
        auto* pop = dynamic_cast<TMailSessionPOP3AccountInfo*>(info.get());
        ASSERT_NE(pop, nullptr);
        EXPECT_EQ(pop->Server, "pop.home.test");
        EXPECT_EQ(pop->Port, row.wantPort);
        EXPECT_EQ(pop->UsesSSL, row.ssl);
        EXPECT_EQ(pop->UserName, "ann");
        EXPECT_EQ(pop->Password, "secret");
        EXPECT_EQ(pop->DisplayName, "Home mail");
        EXPECT_EQ(pop->AccountKey, "home");
        EXPECT_EQ(pop->AuthMode, row.wantAuth);
    }
    // A web-mail account, "account kind" without case.
    TPrefs& web = Account("web");
    web.SetOrAddPref("account kind", "HotMail");
    web.SetOrAddPref("emailaddress", "ann@hotmail.com");
    // A decoy: for this kind of account the user name must come from the e-mail address.
    web.SetOrAddPref("username", "not this one");
    web.SetOrAddPref("password", "secret");
    web.SetOrAddPref("name", "Web mail");
    web.SetOrAddPref("MSN Hotmail", true);
    auto info = form->CreateAccountInfoByName("web");
    auto* hotmail = dynamic_cast<TMailSessionHotmailAccountInfo*>(info.get());
    ASSERT_NE(hotmail, nullptr);
    EXPECT_EQ(hotmail->Server, "");
    EXPECT_EQ(hotmail->Port, 0);
    EXPECT_EQ(hotmail->UserName, "ann@hotmail.com");
    EXPECT_EQ(hotmail->Password, "secret");
    EXPECT_EQ(hotmail->DisplayName, "Web mail");
    EXPECT_EQ(hotmail->AccountKey, "web");
    EXPECT_TRUE(hotmail->MSNHotmail);
    // The expected proxy is asked from the controller for the same folder, so the test holds
    // whatever proxy the settings give.
    const TProxySettings proxy = form->GetProxySettings(&web);
    EXPECT_EQ(hotmail->ProxyHost, proxy.Server);
    EXPECT_EQ(hotmail->ProxyPort, proxy.Port);
    EXPECT_EQ(hotmail->UseProxy, proxy.Use);
    EXPECT_EQ(form->CreateAccountInfoByName("missing"), nullptr);
    // "home" exists, yet a key that tries to step out of the accounts folder names no account.
    EXPECT_EQ(form->CreateAccountInfoByName("..\\home"), nullptr);
}

struct SmtpRow {
    const char* name;
    const char* server;
    // popUser chooses the POP3 user name and password for SMTP in place of the account's separate
    // SMTP pair.
    bool ssl, auth, secure, popUser;
    const char* method;
    uint8_t wantKind;
    const char* wantUser;
    uint8_t wantMethod;
};

TEST_F(Roads, TheSmtpIdentityComesFromTheAccountsFolder) {
    Start();
    TMXSettings mx = MXSettings();
    // These settings are shared outside the fixture, so they are put back at the end. The loop
    // uses EXPECT and not ASSERT, so a failed row does not skip that.
    const TMXSettings saved = mx;
    // The seventh row's server lies in this domain, which turns its "remote" into BounceLocal.
    mx.ISPDomain = "blocking-isp.test";
    SetMXSettings(mx);
    using S = TMailSessionSMTPAccountInfo;
    // Authentication off gives AuthNone even when the secure flag is on. AuthSecure needs the
    // secure flag and no TLS; the other cases with authentication give AuthAny. The bounce method
    // is read trimmed and without case, and unknown text such as "pigeon" counts as remote.
    const SmtpRow rows[] = {
        {"no auth", "smtp.home.test", false, false, true, true, "both", S::AuthNone, "ann",
         S::BounceBoth},
        {"secure auth without tls", "smtp.home.test", false, true, true, true, "both",
         S::AuthSecure, "ann", S::BounceBoth},
        {"secure auth with tls is any", "smtp.home.test", true, true, true, true, "both",
         S::AuthAny, "ann", S::BounceBoth},
        {"own smtp user", "smtp.home.test", false, true, false, false, "both", S::AuthAny,
         "smtp-ann", S::BounceBoth},
        {"empty server sends remote", "", false, false, false, true, "local", S::AuthNone, "ann",
         S::BounceRemote},
        {"local trimmed, any case", "smtp.home.test", false, false, false, true, "  Local ",
         S::AuthNone, "ann", S::BounceLocal},
        {"isp refuses remote mx", "smtp.blocking-isp.test", false, false, false, true, "remote",
         S::AuthNone, "ann", S::BounceLocal},
        {"unknown text", "smtp.home.test", false, false, false, true, "pigeon", S::AuthNone, "ann",
         S::BounceRemote},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Rows must not inherit values from the one before, so the folder is built anew.
        form->Prefs().DeleteFolder("account\\home");
        TPrefs& f = Account("home");
        f.SetOrAddPref("smtpserver", row.server);
        f.SetOrAddPref("smtp port", 2525);
        f.SetOrAddPref("username", "ann");
        f.SetOrAddPref("password", "secret");
        // Both pairs of credentials are stored in every row, so taking the wrong one shows up as a
        // wrong name or password.
        f.SetOrAddPref("smtp username", "smtp-ann");
        f.SetOrAddPref("smtp password", "smtp-secret");
        f.SetOrAddPref("smtp auth pop user", row.popUser);
        f.SetOrAddPref("smtp uses ssl", row.ssl);
        f.SetOrAddPref("smtp authentication", row.auth);
        f.SetOrAddPref("smtp secure authentication", row.secure);
        f.SetOrAddPref("emailaddress", "ann@home.test");
        f.SetOrAddPref("name", "Home mail");
        f.SetOrAddPref("bounce send method", row.method);
        auto info = form->CreateSMTPAccountInfo(f);
        EXPECT_EQ(info->Server, row.server);
        EXPECT_EQ(info->Port, 2525);
        EXPECT_EQ(info->AuthKind, row.wantKind);
        EXPECT_EQ(info->UserName, row.wantUser);
        // The password must follow the same choice as the user name; a mix of the two pairs would
        // fail here.
        EXPECT_EQ(info->Password, row.popUser ? "secret" : "smtp-secret");
        EXPECT_EQ(info->BounceSendMethod, row.wantMethod);
        EXPECT_EQ(info->EmailAddress, "ann@home.test");
        EXPECT_EQ(info->AccountKey, "home");
        EXPECT_EQ(info->DisplayName, "Home mail");
    }
    SetMXSettings(saved);
}

// --- the timed check ------------------------------------------------------------------------

struct TimedRow {
    const char* name;
    bool excludeTime;
    // A start later than the end makes a window that runs over midnight.
    int start, end;  // seconds after midnight
    int hour, minute;
    bool force, connected, checkOften;
    // 1 lets a check through despite the exclusion window or "Check often" being off; 0 is the
    // ordinary timer.
    int tag;
    bool wantCheck;
    // Compared only in rows that want no check, since a running check shows its session instead.
    const char* wantIdle;  // nullptr: left as it was
};

TEST_F(Roads, TheTimedCheckKeepsToTheExclusionWindowAndTheConnection) {
    const char* skipped = "Skipped automatic mail check as there is no Internet connection";
    const int evening = 18 * 3600, morning = 8 * 3600;
    // With the window 64800 to 28800 seconds, 07:59 is 28740 and lies inside, 12:00 is 43200 and
    // lies outside, and 18:01 is 64860 and lies inside again. The window is decided before the
    // connection: inside it a missing connection is not even mentioned. Force Connection overrides
    // both.
    const TimedRow rows[] = {
        {"07:59 inside a wrapping window", true, evening, morning, 7, 59, false, true, true, 0,
         false, nullptr},
        {"12:00 outside it", true, evening, morning, 12, 0, false, true, true, 0, true, ""},
        {"18:01 inside it", true, evening, morning, 18, 1, false, true, true, 0, false, nullptr},
        {"18:01 with Force Connection", true, evening, morning, 18, 1, true, false, true, 0, true,
         ""},
        {"07:59 with tag 1", true, evening, morning, 7, 59, false, true, true, 1, true, ""},
        {"no connection outside the window", true, evening, morning, 12, 0, false, false, true, 0,
         false, skipped},
        {"no connection inside the window says nothing", true, evening, morning, 7, 59, false,
         false, true, 0, false, nullptr},
        {"window off", false, evening, morning, 7, 59, false, true, true, 0, true, ""},
        {"12:00 inside 09:00-17:00", true, 9 * 3600, 17 * 3600, 12, 0, false, true, true, 0, false,
         nullptr},
        {"08:00 before 09:00-17:00", true, 9 * 3600, 17 * 3600, 8, 0, false, true, true, 0, true,
         ""},
        {"Check often off, tag 0", false, 0, 0, 12, 0, false, true, false, 0, false, nullptr},
        {"Check often off, tag 1", false, 0, 0, 12, 0, false, true, false, 1, true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh controller for each row, so that neither a session nor a status text is carried
        // over.
        Restart();
        // The check needs an account to open a session for; that its server cannot be reached does
        // not matter here.
        UnservedAccount("home");
        form->ApplyAccounts();
        TPrefs& p = form->Prefs();
        p.SetOrAddPref("Exclude time", row.excludeTime);
        p.SetOrAddPref("Exclusion time start", row.start);
        p.SetOrAddPref("Exclusion time end", row.end);
        p.SetOrAddPref("Force Connection", row.force);
        p.SetOrAddPref("Check often", row.checkOften);
        connection.connected = row.connected;
        // Whole days from the epoch end at midnight UTC, so the time of day comes from the row
        // alone: 18:01 is 18 * 3600 + 60 = 64860 seconds.
        clock.set(std::chrono::system_clock::time_point{} + std::chrono::days(20000) +
                  std::chrono::hours(row.hour) + std::chrono::minutes(row.minute));
        // A marker text: if it is still shown afterwards, the timer said nothing.
        form->StatusBarManager().SetIdleText("before");
        form->StatusBarManager().UpdateStatus();
        host.checkMail.Tag = row.tag;
        // Called directly, so the test does not wait for a real timer.
        host.checkMail.OnTimer();
        // Counted at once, with no Pump in between that could let the failing session end first.
        EXPECT_EQ(form->IncomingGroup().SessionCount(), row.wantCheck ? 1 : 0);
        // A running check shows its session; otherwise the idle text.
        if (!row.wantCheck) {
            form->StatusBarManager().UpdateStatus();
            EXPECT_EQ(form->StatusBarManager().GetStatusText(),
                      row.wantIdle ? std::string(row.wantIdle) : std::string("before"));
        }
        const bool d612 = ProgramLog.Text().find("[    Error    ] D612") != std::string::npos;
        // The error is logged in just one case: an ordinary timer run while "Check often" is off.
        EXPECT_EQ(d612, !row.checkOften && row.tag == 0);
        if (!d612) {
            // The tag serves for one run. The timer sets it back, so the next run obeys the window
            // again.
            EXPECT_EQ(host.checkMail.Tag, 0);
        }
    }
}

// --- processing with nothing to wait for ----------------------------------------------------

TEST_F(Roads, ProcessingWithNothingMarkedEndsAtOnceAndDisablesAnUnmarkedSendersEntry) {
    Start();
    Account("home").SetOrAddPref("popserver", "127.0.0.1");
    form->ApplyAccounts();
    form->Blacklist().AddEntry("pal@friends.test", true, false);
    // The sender is on the blacklist but the message carries no mark, which is the case in which
    // processing turns the entry off.
    Listed("home", 1, "u1", "pal@friends.test");

    EXPECT_TRUE(form->ProcessMailAction.Execute());
    // Checked without a Pump: with no side to wait for, processing must have finished inside
    // Execute.
    EXPECT_EQ(form->PendingSides(), 0);
    EXPECT_TRUE(CommandsEnabled());
    EXPECT_EQ(accounts.launches, 1);
    EXPECT_EQ(form->StatusBarManager().GetStatusText(), "Done.");
    EXPECT_EQ(form->MessageList().Count(), 1);
    const int entry = form->Blacklist().IndexOfAddress("pal@friends.test");
    // Stops here if the address is not found, as its index is used on the next line.
    ASSERT_GE(entry, 0);
    EXPECT_FALSE(form->Blacklist().GetEnabled(entry));

    // An empty list launches nothing.
    form->MessageList().Clear();
    // The command still succeeds with nothing listed; the unchanged launch count shows that it
    // went no further.
    EXPECT_TRUE(form->ProcessMailAction.Execute());
    EXPECT_EQ(accounts.launches, 1);
    EXPECT_TRUE(CommandsEnabled());
}

TEST_F(Roads, ProcessingEndsWhenEveryAccountFolderIsMissing) {
    Start();
    // The folder goes after the messages were listed.
    Account("gone").SetOrAddPref("smtpserver", "127.0.0.1");
    Account("gone").SetOrAddPref("emailaddress", "me@home.test");
    auto a = Listed("gone", 1, "u1", "someone@else.test");
    // One message to delete and one to bounce, so that both sides of processing run into the
    // missing folder.
    a->SetUserMark(maDelete);
    auto b = Listed("gone", 2, "u2", "other@else.test");
    b->SetUserMark(maBounce);
    // Makes sure that the bounce is really going to be attempted; otherwise the test could pass
    // without reaching that side.
    ASSERT_TRUE(b->UpdateSuggestedActions() & ActionBit(maBounce));
    form->Prefs().DeleteFolder("account\\gone");

    EXPECT_TRUE(form->ProcessMailAction.Execute());
    EXPECT_TRUE(BoxShown("G675"));
    EXPECT_TRUE(BoxShown("G678"));
    // Both problems are reported, yet neither side stays open. A side left pending would keep the
    // commands disabled.
    EXPECT_EQ(form->PendingSides(), 0);
    EXPECT_TRUE(CommandsEnabled());
    EXPECT_EQ(accounts.launches, 1);
    // Nothing could be deleted or bounced, so both messages stay in the list.
    EXPECT_EQ(form->MessageList().Count(), 2);
}

// Deleting and bouncing fail on their own, each at a port nobody serves, so either may end first.
// Whichever comes last must finish the round, and must do so once.
TEST_F(Roads, TheTwoSidesEndInEitherOrderAndProcessingFinishesOnce) {
    Start();
    TPrefs& f = UnservedAccount("home");
    f.SetOrAddPref("smtpserver", "127.0.0.1");
    f.SetOrAddPref("smtp port", int32_t(platform::testing::FreeTcpPort()));
    f.SetOrAddPref("bounce send method", "local");
    f.SetOrAddPref("emailaddress", "me@home.test");
    form->ApplyAccounts();
    auto m = Listed("home", 1, "u1", "someone@else.test");
    m->SetUserMark(maDelete);
    auto n = Listed("home", 2, "u2", "other@else.test");
    n->SetUserMark(maBounce);
    ASSERT_TRUE(n->UpdateSuggestedActions() & ActionBit(maBounce));

    // The failed messages keep their marks, so the next round has the same work again and shows
    // that nothing was left over from the last one.
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(form->ProcessMailAction.Execute());
        EXPECT_FALSE(form->ProcessMailAction.Enabled());
        // Masked, because the bounce side may be pending at the same time and would set a bit of
        // its own.
        EXPECT_EQ(form->PendingSides() & TMainForm::psDeletes, TMainForm::psDeletes);
        // No pending side does not yet mean that the sessions are gone, so both groups must be
        // idle before the next round starts.
        ASSERT_TRUE(Pump([&] {
            return form->PendingSides() == 0 && !form->IncomingGroup().IsBusy() &&
                   !form->OutgoingRemoteGroup().IsBusy();
        }));
        // One launch per round. Finishing once for each side would put the count ahead of the
        // round number.
        EXPECT_EQ(accounts.launches, round);
        EXPECT_TRUE(CommandsEnabled());
        // Nothing was deleted: the server could not be reached.
        EXPECT_EQ(form->MessageList().Count(), 2);
        EXPECT_TRUE(n->StateFlags & msBounceFailed);
    }
}

// Report marks go to the Kivo submitter only with "Use Kivo" on and
// credentials the client accepts; otherwise they stay for a later run.
TEST_F(Roads, ReportMarksAreSubmittedWithKivoOnAndKeptWithoutIt) {
    Start();
    Account("home").SetOrAddPref("popserver", "127.0.0.1");
    Account("home").SetOrAddPref("name", "home mail");
    form->ApplyAccounts();
    auto reported = Listed("home", 1, "u1", "someone@else.test");
    reported->SetUserMark(maReport);
    auto other = Listed("home", 2, "u2", "other@else.test");
    for (auto& m : {reported, other}) {
        m->ClearUserMark(maDelete);  // nothing else to do but the report
        m->ClearUserMark(maBounce);
        // With no deletion or bounce suggested, whatever side is pending below can only come from
        // the report.
        ASSERT_EQ(m->UpdateSuggestedActions() & (ActionBit(maDelete) | ActionBit(maBounce)), 0u);
    }
    ASSERT_TRUE(reported->UpdateSuggestedActions() & ActionBit(maReport));

    struct Row {
        bool useKivo;
        int32_t number;
        const char* password;
        bool queued;
    };
    // The accepted row comes last on purpose: its submission and its open side are what the rest
    // of the test works on. The number 12 is refused where 12345 passes.
    for (const Row& row : {Row{false, 12345, "pw", false}, Row{true, 12, "pw", false},
                           Row{true, 12345, "", false}, Row{true, 12345, "pw", true}}) {
        SCOPED_TRACE(std::to_string(row.useKivo) + " " + std::to_string(row.number));
        kivo.submits.clear();
        kivo.number = row.number;
        kivo.password = row.password;
        form->Prefs().SetOrAddPref("Use Kivo", row.useKivo);
        ASSERT_TRUE(form->ProcessMailAction.Execute());
        // A queued report leaves its side pending but does not hold the commands, unlike a
        // deletion in progress.
        EXPECT_TRUE(CommandsEnabled());  // nothing else to wait for
        EXPECT_EQ(form->PendingSides(), row.queued ? TMainForm::psReports : 0);
        ASSERT_EQ(kivo.submits.size(), row.queued ? 1u : 0u);
        // Queueing alone does not use up the mark; it is still suggested until the submitter has
        // answered.
        EXPECT_TRUE(reported->UpdateSuggestedActions() & ActionBit(maReport));
    }
    // The whole text goes, headers and body.
    const auto& [id, lines] = kivo.submits[0];
    // The message's ID travels with the text and comes back in the answer, which is how the result
    // finds its message.
    EXPECT_EQ(id, reported->ID);
    EXPECT_EQ(lines.front(), "From: someone@else.test");
    EXPECT_EQ(lines.back(), "Hello there.");

    // The submitter's answer marks it reported and ends the side.
    const int shows = digest.shows;
    // Plays the submitter's part: result 0 for this ID counts as success.
    kivo.OnSubmitResult(reported->ID, 0);
    EXPECT_TRUE(reported->StateFlags & msReported);
    EXPECT_FALSE(reported->UpdateSuggestedActions() & ActionBit(maReport));
    EXPECT_EQ(form->PendingSides(), 0);
    // The digest is shown once more, because the answer closed the last open side.
    EXPECT_EQ(digest.shows, shows + 1);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{});  // no A776
}

// --- checks against a scripted server ------------------------------------------------------

namespace {

// Four header lines, a blank one and two of body. The UIDL test takes the first five as the
// header, so that layout must stay.
std::vector<std::string> MailLines(const std::string& from, const std::string& subject,
                                   const std::string& id) {
    return {"From: " + from,
            "To: alice@home.test",
            "Subject: " + subject,
            "Message-ID: <" + id + "@mail.test>",
            "",
            "Hello,",
            "see you at noon."};
}

// Wraps lines as a multi-line reply in script form, where "S " is what the server sends. Dots are
// not doubled, so no line given here may start with one.
std::string Served(const std::vector<std::string>& lines) {
    std::string out = "S +OK\n";
    for (const auto& line : lines) out += "S " + line + "\n";
    return out + "S .\n";
}

// Logon, listing (every message at 100 octets, with the UIDLs given) and the
// check's TOP of each message in turn.
std::string CheckScript(const std::vector<std::vector<std::string>>& messages,
                        const std::vector<std::string>& uidls) {
    std::string list, unique, tops;
    // There must be at least as many UIDLs as messages, since both are read with the same index.
    for (size_t i = 0; i < messages.size(); ++i) {
        // POP3 numbers messages from 1, so index 0 becomes message 1.
        const std::string n = std::to_string(i + 1);
        list += "S " + n + " 100\n";
        unique += "S " + n + " " + uidls[i] + "\n";
        tops += "E TOP " + n + " 9999\n" + Served(messages[i]);
    }
    // The script fixes the order of the commands: logon, STAT, LIST, UIDL, then the TOPs. It stops
    // before the session's end, so the caller appends the deletions or RSET and the QUIT. The 300
    // octets of STAT fit three messages of 100 and are not worked out for other counts.
    return "S +OK ready\nE USER alice\nS +OK\nE PASS pw\nS +OK in\nE STAT\nS +OK " +
           std::to_string(messages.size()) + " 300\nE LIST\nS +OK\n" + list +
           "S .\nE UIDL\nS +OK\n" + unique + "S .\n" + tops;
}

}  // namespace

class RoadsScripted : public Roads {
  protected:
    // Starts the controller here, so that a test can fill the blacklist and settings before it
    // serves an account.
    void SetUp() override {
        Roads::SetUp();
        Start();
    }
    // A fresh server for each check.
    void ServeHome(const std::string& script) {
        // A script describes one session from greeting to goodbye, so another check needs another
        // server, and the account its new port.
        server = std::make_unique<session_peers::LineServer>();
        std::string why;
        ASSERT_TRUE(server->start(script, &why)) << why;
        TPrefs& f = Account("home");
        f.SetOrAddPref("popserver", "127.0.0.1");
        f.SetOrAddPref("pop port", int32_t(server->port()));
        f.SetOrAddPref("username", "alice");
        f.SetOrAddPref("password", "pw");
        form->ApplyAccounts();
    }
    void CheckAndWait() {
        ASSERT_TRUE(form->CheckAllAccountsAction.Execute());
        ASSERT_TRUE(Pump([&] {
            return form->IncomingGroup().SessionCount() == 0 && form->PendingSides() == 0;
        })) << server->log();
        // Going idle is not enough: the result also tells whether the session kept to the script,
        // so a surprising command fails here.
        EXPECT_EQ(server->result(), "ok") << server->log();
    }
    std::unique_ptr<session_peers::LineServer> server;
};

TEST_F(RoadsScripted, AUidlGivenToTwoMessagesDeletesOnlyTheBlacklistedOneByItsHeader) {
    const auto friendly = MailLines("Ann <ann@friends.test>", "Lunch", "m1");
    // The sender reuses the friend's Message-ID, from which the server makes UIDLs.
    const auto spam = MailLines("Sam <sam@spammer.test>", "Cheap watches", "m1");
    const auto other = MailLines("Cat <cat@friends.test>", "Meeting", "m3");
    // Headers and the blank line after them, which is what a TOP with 0 body lines returns.
    std::vector<std::string> spamHeader(spam.begin(), spam.begin() + 5);
    std::vector<std::string> friendHeader(friendly.begin(), friendly.begin() + 5);
    struct Row {
        const char* name;
        bool spamFirst;
        // What the server holds under the spam's number when the session
        // checks it before deleting.
        bool stillThere;
    };
    const Row rows[] = {
        {"friend first", false, true},
        {"spam first", true, true},
        {"the number now names the friend's message", false, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Renews the whole fixture inside one test, so that list, log and blacklist start empty.
        // The calls stay balanced, as gtest makes the first SetUp and the last TearDown.
        TearDown();
        SetUp();
        form->Blacklist().AddEntry("sam@spammer.test", true, false);
        form->Prefs().SetOrAddPref("delete blacklisted", true);
        // The preference just stored has to be applied before the check that is meant to follow
        // it.
        form->ApplySettings();
        const std::string spamNumber = row.spamFirst ? "1" : "2";
        const auto first = row.spamFirst ? spam : friendly;
        const auto second = row.spamFirst ? friendly : spam;
        // If the header still fits, the script expects a DELE; if not, a RSET and no deletion at
        // all.
        const std::string end =
            row.stillThere ? "E DELE " + spamNumber + "\nS +OK gone\nE QUIT\nS +OK bye\nC\n"
                           : "E RSET\nS +OK\nE QUIT\nS +OK bye\nC\n";
        // Both messages carry "SAME", so the UIDL cannot tell them apart. The session is expected
        // to read the header under the spam's number again before it deletes. In the third row it
        // gets the friend's header there.
        ServeHome(CheckScript({first, second, other}, {"SAME", "SAME", "OTHER"}) + "E TOP " +
                  spamNumber + " 0\n" + Served(row.stillThere ? spamHeader : friendHeader) + end);
        CheckAndWait();

        const std::string received = server->received();
        // The friend's message sits under the other number, 2 when the spam is first and 1
        // otherwise, and must not be deleted in any row.
        EXPECT_EQ(received.find("DELE " + std::string(row.spamFirst ? "2" : "1")),
                  std::string::npos);
        EXPECT_EQ(received.find("DELE " + spamNumber) != std::string::npos, row.stillThere);
        if (row.stillThere) {
            EXPECT_EQ(Subjects(), (std::vector<std::string>{"Lunch", "Meeting"}));
        } else {
            // The expected subjects are in alphabetical order, not in that of the server, where
            // "Lunch" is first in this row.
            EXPECT_EQ(Subjects(), (std::vector<std::string>{"Cheap watches", "Lunch", "Meeting"}));
            const auto lines = ProgramLog.Lines();
            // The user is told why the message stayed, and told once.
            EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                    [&](const std::string& line) {
                                        return line.find("Not deleted: message " + spamNumber +
                                                         " shares its UIDL") != std::string::npos;
                                    }),
                      1);
        }
    }
}

// UIDLs are compared as they stand: "abc" and "ABC" are two messages, and
// the blacklisted one is deleted by its own UIDL.
TEST_F(RoadsScripted, UidlsThatDifferOnlyInCaseNameTwoMessages) {
    form->Blacklist().AddEntry("sam@spammer.test", true, false);
    form->Prefs().SetOrAddPref("delete blacklisted", true);
    form->ApplySettings();
    // There is no second TOP before the DELE here: the UIDLs differ, so no header has to be
    // compared. A client that folded case would take "abc" and "ABC" for a shared UIDL and leave
    // the script.
    ServeHome(CheckScript({MailLines("Ann <ann@friends.test>", "Lunch", "m1"),
                           MailLines("Sam <sam@spammer.test>", "Cheap watches", "m2"),
                           MailLines("Cat <cat@friends.test>", "Meeting", "m3")},
                          {"abc", "ABC", "OTHER"}) +
              "E DELE 2\nS +OK gone\nE QUIT\nS +OK bye\nC\n");
    CheckAndWait();
    EXPECT_EQ(Subjects(), (std::vector<std::string>{"Lunch", "Meeting"}));
    EXPECT_EQ(ProgramLog.Text().find("could not queue"), std::string::npos);
}

TEST_F(RoadsScripted, ALongSubjectTakesAFewHundredCharactersOfItsLogLine) {
    std::vector<std::string> message = {"From: Sam <sam@spammer.test>", "To: alice@home.test",
                                        "Subject: start"};
    // A line that starts with a space continues the header above it, so these 20000 lines all
    // become part of the one subject, about 189,000 characters.
    for (int i = 0; i < 20000; ++i) message.push_back(" word" + std::to_string(i));
    for (const char* line : {"Message-ID: <long@mail.test>", "", "Hello."}) message.push_back(line);
    ServeHome(CheckScript({message}, {"LONG"}) + "E RSET\nS +OK\nE QUIT\nS +OK bye\nC\n");
    CheckAndWait();
    ASSERT_EQ(form->MessageList().Count(), 1);
    // The message keeps its full subject; the shortening concerns the log line alone.
    ASSERT_GT(form->MessageList().GetEmail(0)->Subject.size(), 100000u);
    std::string received;
    for (const auto& line : ProgramLog.Lines())
        if (line.rfind("[  Received   ]", 0) == 0) received = line;
    EXPECT_LT(received.size(), 500u);
    // The cut is marked by dots, and the sender after it must still be readable. This also fails
    // if no such line was logged, which the size test alone would let pass.
    EXPECT_NE(received.find("...\" from Sam <sam@spammer.test> - "), std::string::npos)
        << received.substr(0, 500);
}

// --- start-up and closing -------------------------------------------------------------------

TEST_F(Roads, StartUpChecksTheDefaultAccountsOrOpensTheAccountsDialog) {
    Start();
    // The start-up work is posted, not done in Start, so the test decides when it runs. With no
    // account set up it opens the accounts dialog instead of checking.
    host.RunPosted();
    EXPECT_EQ(accounts.edits, 1);
    EXPECT_EQ(form->IncomingGroup().SessionCount(), 0);

    Restart();
    UnservedAccount("home");
    // Applied before the posted work runs, so that the start-up check already finds the account.
    form->ApplyAccounts();
    // Without a connection the start-up check is skipped with the same text as the timed one.
    connection.connected = false;
    host.RunPosted();
    EXPECT_EQ(form->IncomingGroup().SessionCount(), 0);
    form->StatusBarManager().UpdateStatus();
    EXPECT_EQ(form->StatusBarManager().GetStatusText(),
              "Skipped automatic mail check as there is no Internet connection");

    connection.connected = true;
    Restart();
    UnservedAccount("home");
    form->ApplyAccounts();
    host.RunPosted();
    // Counted before any Pump, while the session to the unreachable server still exists.
    EXPECT_EQ(form->IncomingGroup().SessionCount(), 1);
    // Still the one from the first start: with an account present, the later two starts did not
    // open the dialog.
    EXPECT_EQ(accounts.edits, 1);
}

TEST_F(Roads, ClosingDisablesTheCommands) {
    Start();
    form->Close();
    EXPECT_FALSE(form->CheckDefaultAccountsAction.Enabled());
    EXPECT_FALSE(form->CheckDefaultAccountsNoDialupAction.Enabled());
    EXPECT_FALSE(form->CheckAllAccountsAction.Enabled());
    EXPECT_FALSE(form->ProcessMailAction.Enabled());
    // A disabled command refuses to run and says so by returning false, so a late caller cannot
    // start processing after the close.
    EXPECT_FALSE(form->ProcessMailAction.Execute());
}

}  // namespace
