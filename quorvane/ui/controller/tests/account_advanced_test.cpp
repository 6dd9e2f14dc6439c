// The advanced account options: defaults by the TLS box, the enabling
// rules, the checks, the bounce method an ISP forces, and the Hotmail proxy
// kept only when it differs from the system's.
#include "quorvane/ui/controller/account_advanced.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "quorvane/core/prefs.h"
#include "quorvane/sessions/mxlookup.h"

namespace {

using quorvane::TAdvancedEntry;
using quorvane::TPrefs;
// The page constants are bits, so one call can cover several pages.
constexpr uint8_t kAll = quorvane::kAdvancedPOP3Page | quorvane::kAdvancedSMTPPage |
                         quorvane::kAdvancedBouncingPage | quorvane::kAdvancedConnectionPage;

// The proxy variables the test sets, cleared again after it.
class ProxyEnvironment {
  public:
    // Clearing at the start as well removes proxy settings inherited from the shell, so the system
    // proxy is the one the test sets.
    ProxyEnvironment() { Clear(); }
    ~ProxyEnvironment() { Clear(); }
    static void Clear() {
        for (const char* v : {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY",
                              "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"})
            ::unsetenv(v);
    }
};

TEST(AccountAdvanced, PortDefaultsFollowTheTlsBox) {
    struct Row {
        bool Stored;     // "pop port" stored
        bool Ssl;
        int Port;
        const char* Shown;
        bool UseDefault;
    };
    // A stored port wins over the TLS box: 110 stays 110 with TLS on. "Use Default" is enabled
    // just where the shown port differs from the box's default, as 110 does from 995 and 1110 from
    // 110.
    const Row rows[] = {
        {false, false, 0, "110", false},
        {false, true, 0, "995", false},
        {true, true, 110, "110", true},
        {true, false, 1110, "1110", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.Shown);
        TPrefs a;
        a.SetOrAddPref("pop uses ssl", row.Ssl);
        if (row.Stored) a.SetOrAddPref("pop port", row.Port);
        const TAdvancedEntry e = quorvane::LoadAdvanced(a, quorvane::kAdvancedPOP3Page);
        EXPECT_EQ(e.PopPort, row.Shown);
        EXPECT_EQ(quorvane::PopPortUseDefaultEnabled(e), row.UseDefault);
    }
    TPrefs a;
    TAdvancedEntry e = quorvane::LoadAdvanced(a, quorvane::kAdvancedSMTPPage);
    EXPECT_EQ(e.SmtpPort, "25");
    EXPECT_FALSE(quorvane::SmtpPortUseDefaultEnabled(e));
    // A port that is not a number is saved as the default of the box.
    e = quorvane::LoadAdvanced(a, quorvane::kAdvancedPOP3Page);
    e.PopUsesSSL = true;
    e.PopPort = "x";
    quorvane::SaveAdvanced(a, e, quorvane::kAdvancedPOP3Page);
    // The box was ticked before saving, so the unreadable "x" becomes 995 and not 110.
    EXPECT_EQ(a.GetPrefInteger("pop port", 0), 995);
}

TEST(AccountAdvanced, SmtpLogonEnablingAndChecks) {
    TPrefs a;
    a.SetOrAddPref("username", " alice ");
    a.SetOrAddPref("password", " pw ");
    a.SetOrAddPref("savepassword", false);
    TAdvancedEntry e = quorvane::LoadAdvanced(a, quorvane::kAdvancedSMTPPage);
    EXPECT_EQ(e.SmtpUserName, "alice");  // the POP3 logon by default
    EXPECT_EQ(e.SmtpPassword, "pw");
    // The remember box also follows the POP3 account, where saving the password is off.
    EXPECT_FALSE(e.SmtpRememberPassword);
    EXPECT_FALSE(quorvane::SmtpLogonPanelEnabled(e));
    e.SmtpAuthentication = true;
    EXPECT_TRUE(quorvane::SmtpLogonPanelEnabled(e));
    // Two switches decide: authentication enables the panel, but the separate user name and
    // password stay disabled while the POP3 logon is reused.
    EXPECT_FALSE(quorvane::SmtpOwnLogonEnabled(e));
    e.SmtpAuthPopUser = false;
    EXPECT_TRUE(quorvane::SmtpOwnLogonEnabled(e));

    struct Row {
        const char* What;
        std::string User, Password, Port;
        const char* Control;  // empty: accepted
    };
    // The entry now uses its own logon, so user and password are required, and a value of blanks
    // counts as missing. Ports 0 and 65536 lie just outside the accepted range.
    const Row rows[] = {
        {"no own user", " ", "pw", "25", "SMTPUsernameEdit"},
        {"no own password", "bob", "  ", "25", "SMTPPasswordEdit"},
        {"port 0", "bob", "pw", "0", "SMTPPortEdit"},
        {"port 65536", "bob", "pw", "65536", "SMTPPortEdit"},
        {"port text", "bob", "pw", "2x5", "SMTPPortEdit"},
        {"all given", "bob", "pw", "587", ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.What);
        // Each row works on a fresh copy, so one row's bad value cannot cause the next row's
        // failure.
        TAdvancedEntry f = e;
        f.SmtpUserName = row.User;
        f.SmtpPassword = row.Password;
        f.SmtpPort = row.Port;
        const auto failure = quorvane::ValidateAdvanced(f, quorvane::kAdvancedSMTPPage);
        if (!*row.Control) {
            EXPECT_FALSE(failure);
            continue;
        }
        // Stops the test here when there is no failure, because the next lines dereference it.
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->Control, row.Control);
        EXPECT_EQ(failure->Page, quorvane::kAdvancedSMTPPage);
    }
    // The own password is stored trimmed, and empty when not remembered.
    e.SmtpPassword = " secret ";
    e.SmtpRememberPassword = true;
    quorvane::SaveAdvanced(a, e, quorvane::kAdvancedSMTPPage);
    EXPECT_EQ(a.GetPrefString("smtp password", ""), "secret");
    e.SmtpRememberPassword = false;
    quorvane::SaveAdvanced(a, e, quorvane::kAdvancedSMTPPage);
    // The fallback "?" tells an empty stored password from a missing preference.
    EXPECT_EQ(a.GetPrefString("smtp password", "?"), "");
}

TEST(AccountAdvanced, AnIspThatRefusesRemoteMxForcesLocal) {
    // These settings are shared beyond this test, so they are kept here and put back on the last
    // line.
    const quorvane::TMXSettings saved = quorvane::MXSettings();
    quorvane::TMXSettings s = saved;
    s.ISPDomain = "isp.example";
    quorvane::SetMXSettings(s);
    TPrefs a;
    // The server lies within the ISP domain isp.example, which is what rules out remote sending.
    a.SetOrAddPref("popserver", "pop.isp.example");
    a.SetOrAddPref("bounce send method", " Remote ");
    TAdvancedEntry e = quorvane::LoadAdvanced(a, quorvane::kAdvancedBouncingPage);
    EXPECT_FALSE(e.RemoteSendingPossible);
    EXPECT_EQ(e.BounceMethod, quorvane::TBounceSendMethod::Local);
    quorvane::SaveAdvanced(a, e, quorvane::kAdvancedBouncingPage);
    // Saving replaces the stored " Remote " with the forced method.
    EXPECT_EQ(a.GetPrefString("bounce send method", ""), "local");

    // An empty ISP domain matches nothing: the stored method stands.
    s.ISPDomain = "";
    quorvane::SetMXSettings(s);
    e = quorvane::LoadAdvanced(a, quorvane::kAdvancedBouncingPage);
    EXPECT_TRUE(e.RemoteSendingPossible);
    // Still local although remote sending is possible again, because the save above overwrote the
    // earlier choice.
    EXPECT_EQ(e.BounceMethod, quorvane::TBounceSendMethod::Local);
    // The method is read without regard to case, as the blanks around " Remote " above are meant
    // to be ignored too.
    a.SetOrAddPref("bounce send method", "REMOTE");
    EXPECT_EQ(quorvane::LoadAdvanced(a, quorvane::kAdvancedBouncingPage).BounceMethod,
              quorvane::TBounceSendMethod::Remote);
    quorvane::SetMXSettings(saved);
}

TEST(AccountAdvanced, AHotmailProxyEqualToTheSystemsIsNotStored) {
    ProxyEnvironment env;
    ::setenv("http_proxy", "http://proxy.example.net:3128/", 1);
    TPrefs a;
    a.SetOrAddPref("proxy server", "old.example.net");
    a.SetOrAddPref("proxy port", 8080);
    a.SetOrAddPref("use proxy", false);
    TAdvancedEntry e = quorvane::LoadAdvanced(a, quorvane::kAdvancedConnectionPage);
    // Stored values win over the system's when the page is loaded.
    EXPECT_EQ(e.ProxyServer, "old.example.net");
    EXPECT_TRUE(quorvane::ProxyDiffersFromSystem(e.ProxyServer, e.ProxyPort, e.UseProxy));
    quorvane::SetSystemProxyValues(e);  // "Use Default"
    EXPECT_EQ(e.ProxyServer, "proxy.example.net");
    // Server and port are both taken from the URL in http_proxy, with the port kept as text for
    // the edit field.
    EXPECT_EQ(e.ProxyPort, "3128");
    EXPECT_TRUE(e.UseProxy);
    e.ProxyServer = " PROXY.example.net ";  // case and blanks do not count
    EXPECT_FALSE(quorvane::ProxyDiffersFromSystem(e.ProxyServer, e.ProxyPort, e.UseProxy));
    quorvane::SaveAdvanced(a, e, quorvane::kAdvancedConnectionPage);
    // The three preferences stored at the start must be removed, not just left alone, or the old
    // server would come back on the next load.
    EXPECT_EQ(a.FindItem("proxy server"), nullptr);
    EXPECT_EQ(a.FindItem("proxy port"), nullptr);
    EXPECT_EQ(a.FindItem("use proxy"), nullptr);
    // Read back, the defaults are the system's.
    EXPECT_EQ(quorvane::LoadAdvanced(a, quorvane::kAdvancedConnectionPage).ProxyPort, "3128");

    e.ProxyPort = "3129";
    quorvane::SaveAdvanced(a, e, quorvane::kAdvancedConnectionPage);
    // One differing field, 3129 against 3128, is enough to store all three values. The server is
    // trimmed but keeps the case it was typed in.
    EXPECT_EQ(a.GetPrefInteger("proxy port", 0), 3129);
    EXPECT_EQ(a.GetPrefString("proxy server", ""), "PROXY.example.net");
    EXPECT_TRUE(a.GetPrefBoolean("use proxy", false));

    // The checks run only while the box is ticked.
    e.ProxyPort = "0";
    // Gives the mail pages valid ports, so that with kAll the proxy port is the value reported.
    e.PopPort = "110";
    e.SmtpPort = "25";
    ASSERT_TRUE(quorvane::ValidateAdvanced(e, kAll));
    EXPECT_EQ(quorvane::ValidateAdvanced(e, kAll)->Control, "HotmailProxyPortEdit");
    // The port is valid again, so the blank inside the host name is what fails.
    e.ProxyPort = "80";
    e.ProxyServer = "bad host";
    EXPECT_EQ(quorvane::ValidateAdvanced(e, quorvane::kAdvancedConnectionPage)->Control, "HotmailProxyServerEdit");
    e.UseProxy = false;
    // The same bad host name passes once the proxy is switched off.
    EXPECT_FALSE(quorvane::ValidateAdvanced(e, quorvane::kAdvancedConnectionPage));
}

TEST(AccountAdvanced, HelpTopicsPerPage) {
    EXPECT_EQ(quorvane::AdvancedHelpSection(quorvane::kAdvancedPOP3Page), 17);
    EXPECT_EQ(quorvane::AdvancedHelpSection(quorvane::kAdvancedSMTPPage), 18);
    EXPECT_EQ(quorvane::AdvancedHelpSection(quorvane::kAdvancedBouncingPage), 19);
    EXPECT_EQ(quorvane::AdvancedHelpSection(quorvane::kAdvancedConnectionPage), 20);
    // A value that is none of the four pages gets 0 as its section.
    EXPECT_EQ(quorvane::AdvancedHelpSection(3), 0);
}

}  // namespace
