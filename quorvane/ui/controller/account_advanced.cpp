/*
 * Moves the advanced account options between an account's TPrefs and a plain TAdvancedEntry, one
 * block for each page bit. The usual path is LoadAdvanced, edits in the entry, ValidateAdvanced
 * while the ports are still text, then SaveAdvanced, which does not check again. No state is kept
 * between calls, so the load and the save need the same page set: a page that was not loaded holds
 * only the struct's defaults, and saving it would write those over the account.
 */
#include "quorvane/ui/controller/account_advanced.h"

#include <charconv>

#include "quorvane/core/log.h"
#include "quorvane/core/prefs.h"
#include "quorvane/core/utils.h"
#include "quorvane/sessions/mxlookup.h"
#include "quorvane/ui/controller/account_edit.h"

namespace quorvane {

namespace {

// Port 0 means that no port is set and shows as an empty edit; an empty edit in turn gives no
// number from PortNumber, which the proxy save stores as 0 again.
std::string PortText(int port) { return port == 0 ? std::string() : std::to_string(port); }

// Adds the range that PortNumber leaves open: "0", "-1" and "65536" all parse as numbers but fail
// here, while " 110 " passes because the blanks are trimmed.
bool ValidPort(const std::string& text) {
    const auto n = PortNumber(text);
    return n && *n >= 1 && *n <= 65535;
}

// The system's HTTP proxy as host, port and whether it is in use.
TProxyDefaults SystemHttpProxy(bool initialUse, const TEnvironmentLookup& getenv, bool& readable) {
    TProxyInfoArray proxies;
    std::string bypass;
    uint8_t access = initialUse ? kProxyAccessNamed : kProxyAccessDirect;
    // The fields below are filled whether or not the settings could be read, so a caller has to
    // look at `readable` before it uses them, as ProxyDiffersFromSystem does.
    readable = GetSystemProxySettings(proxies, bypass, access, getenv);
    TProxyDefaults d;
    d.Host = proxies[0].Host;
    d.Port = proxies[0].Port;
    d.Use = SystemUsesProxy(proxies, access);
    return d;
}

}  // namespace

int DefaultPopPort(bool ssl) { return ssl ? 995 : 110; }

// Parses the trimmed text as a whole, so "110x" fails because the parse stops before the end,
// "99999999999" because it overflows an int, and "+25" because from_chars takes no plus sign. A
// negative number is returned as it is; the range is left to ValidPort.
std::optional<int> PortNumber(const std::string& text) {
    const std::string t = TrimBlanks(text);
    int value = 0;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
    return value;
}

// Empty or malformed text gives no number, which compares unequal to every port, so the button is
// enabled then as well. With SSL on, "110" enables it and "995" does not.
bool PopPortUseDefaultEnabled(const TAdvancedEntry& e) {
    return PortNumber(e.PopPort) != DefaultPopPort(e.PopUsesSSL);
}

bool SmtpPortUseDefaultEnabled(const TAdvancedEntry& e) { return PortNumber(e.SmtpPort) != kDefaultSmtpPort; }

void SetSystemProxyValues(TAdvancedEntry& e, const TEnvironmentLookup& getenv) {
    const TProxyDefaults d = SystemProxyDefaults(getenv);
    e.ProxyServer = d.Host;
    e.ProxyPort = PortText(d.Port);
    e.UseProxy = d.Use;
}

TAdvancedEntry LoadAdvanced(const TPrefs& a, uint8_t pages, const TEnvironmentLookup& getenv) {
    TAdvancedEntry e;
    if (pages & kAdvancedPOP3Page) {
        // The SSL box has to be read before the port, because the port's default follows it: 995
        // with SSL, 110 without.
        e.PopUsesSSL = a.GetPrefBoolean("pop uses ssl", false);
        e.PopPort = PortText(a.GetPrefInteger("pop port", DefaultPopPort(e.PopUsesSSL)));
        e.SecureAuthentication = a.GetPrefBoolean("secure authentication", false);
        // Any stored protocol that does not match "apop" clears the flag, and SaveAdvanced then
        // writes it back as "msn spa".
        e.APOP = SameTextAscii(a.GetPrefString("secure auth protocol", "apop"), "apop");
    }
    if (pages & kAdvancedSMTPPage) {
        e.SmtpUsesSSL = a.GetPrefBoolean("smtp uses ssl", false);
        e.SmtpPort = PortText(a.GetPrefInteger("smtp port", kDefaultSmtpPort));
        e.SmtpAuthentication = a.GetPrefBoolean("smtp authentication", false);
        e.SmtpSecureAuthentication = a.GetPrefBoolean("smtp secure authentication", false);
        e.SmtpAuthPopUser = a.GetPrefBoolean("smtp auth pop user", true);
        // The account's incoming user name is the default for the SMTP one, so the edit starts
        // filled in for an account without its own SMTP logon. The password and the remember box
        // below fall back in the same way.
        e.SmtpUserName = TrimBlanks(a.GetPrefString("smtp username", TrimBlanks(a.GetPrefString("username", ""))));
        e.SmtpPassword = TrimBlanks(a.GetPrefString("smtp password", TrimBlanks(a.GetPrefString("password", ""))));
        e.SmtpRememberPassword = a.GetPrefBoolean("smtp savepassword", a.GetPrefBoolean("savepassword", true));
    }
    if (pages & kAdvancedBouncingPage) {
        e.RemoteSendingPossible = ISPAllowsRemoteMX(a.GetPrefString("smtpserver", ""),
                                                    a.GetPrefString("popserver", ""),
                                                    a.GetPrefString("emailaddress", ""));
        std::string method = platform::text::LowerAscii(TrimBlanks(a.GetPrefString("bounce send method", "both")));
        // The lookup overrules the stored choice: a stored "remote" loads as Local when remote
        // sending is not possible. Text other than "remote" and "local" ends up as Both.
        if (!e.RemoteSendingPossible) method = "local";
        e.BounceMethod = method == "remote"  ? TBounceSendMethod::Remote
                         : method == "local" ? TBounceSendMethod::Local
                                             : TBounceSendMethod::Both;
    }
    if (pages & kAdvancedConnectionPage) {
        const TProxyDefaults d = SystemProxyDefaults(getenv);
        // The system's values serve only as defaults here. SaveAdvanced removes the three prefs
        // when they equal the system's, so such an account follows later changes of the system
        // proxy.
        e.ProxyServer = a.GetPrefString("proxy server", d.Host);
        e.ProxyPort = PortText(a.GetPrefInteger("proxy port", d.Port));
        e.UseProxy = a.GetPrefBoolean("use proxy", d.Use);
    }
    return e;
}

bool ProxyDiffersFromSystem(const std::string& host, const std::string& portText, bool useProxy,
                            const TEnvironmentLookup& getenv) {
    // The entry's own values stand in for the system's until these have been read, so unreadable
    // settings do not make a well-formed entry count as different.
    std::string sysHost = host;
    int sysPort = PortNumber(portText).value_or(0);
    bool sysUse = useProxy;
    bool readable = false;
    const TProxyDefaults d = SystemHttpProxy(useProxy, getenv, readable);
    if (readable) {
        sysHost = d.Host;
        sysPort = d.Port;
        sysUse = d.Use;
    }
    // The port is compared as text: with system port 8080, " 8080 " is equal but "08080" differs,
    // and an empty edit equals a system port of 0.
    return TrimBlanks(portText) != PortText(sysPort) || useProxy != sysUse ||
           !SameTextAscii(TrimBlanks(sysHost), TrimBlanks(host));
}

// Stops at the first failure and returns the page bit and control name along with the text, so the
// caller can take the user there. The bouncing page has nothing to check.
std::optional<TAdvancedCheckFailure> ValidateAdvanced(const TAdvancedEntry& e, uint8_t pages) {
    if ((pages & kAdvancedPOP3Page) && !ValidPort(e.PopPort))
        return TAdvancedCheckFailure{"You must enter a valid port number for the POP3 server, or use the default.",
                                     kAdvancedPOP3Page, "POP3PortEdit"};
    if (pages & kAdvancedSMTPPage) {
        if (!ValidPort(e.SmtpPort))
            return TAdvancedCheckFailure{
                "You must enter a valid port number for the SMTP server, or use the default.", kAdvancedSMTPPage,
                "SMTPPortEdit"};
        // The user name and password matter only when the server wants a logon that is not the POP
        // one. The password is required even if it is not to be remembered, in which case
        // SaveAdvanced stores it empty.
        if (SmtpOwnLogonEnabled(e)) {
            if (TrimBlanks(e.SmtpUserName).empty())
                return TAdvancedCheckFailure{"You have specified that the SMTP server uses its own username and "
                                             "password, but you have not specified the username.",
                                             kAdvancedSMTPPage, "SMTPUsernameEdit"};
            if (TrimBlanks(e.SmtpPassword).empty())
                return TAdvancedCheckFailure{"You have specified that the SMTP server uses its own username and "
                                             "password, but you have not specified the password.",
                                             kAdvancedSMTPPage, "SMTPPasswordEdit"};
        }
    }
    // With the box off, the proxy host and port go unchecked, so SaveAdvanced may meet an empty or
    // malformed port here.
    if ((pages & kAdvancedConnectionPage) && e.UseProxy) {
        if (!ValidPort(e.ProxyPort))
            return TAdvancedCheckFailure{"You must enter a valid port number for the proxy server, or use the default.",
                                         kAdvancedConnectionPage, "HotmailProxyPortEdit"};
        if (!IsAccountHostName(TrimBlanks(e.ProxyServer)))
            return TAdvancedCheckFailure{"You must enter a valid proxy server name or address.",
                                         kAdvancedConnectionPage, "HotmailProxyServerEdit"};
    }
    return std::nullopt;
}

void SaveAdvanced(TPrefs& a, const TAdvancedEntry& e, uint8_t pages, const TEnvironmentLookup& getenv) {
    if (pages & kAdvancedPOP3Page) {
        a.SetOrAddPref("pop uses ssl", e.PopUsesSSL);
        // The default replaces only text that is no number at all; a number outside the port range
        // would be stored as it is, so ValidateAdvanced has to come first.
        a.SetOrAddPref("pop port", int32_t(PortNumber(e.PopPort).value_or(DefaultPopPort(e.PopUsesSSL))));
        a.SetOrAddPref("secure authentication", e.SecureAuthentication);
        a.SetOrAddPref("secure auth protocol", e.APOP ? "apop" : "msn spa");
    }
    if (pages & kAdvancedSMTPPage) {
        a.SetOrAddPref("smtp uses ssl", e.SmtpUsesSSL);
        a.SetOrAddPref("smtp port", int32_t(PortNumber(e.SmtpPort).value_or(kDefaultSmtpPort)));
        a.SetOrAddPref("smtp authentication", e.SmtpAuthentication);
        a.SetOrAddPref("smtp secure authentication", e.SmtpSecureAuthentication);
        a.SetOrAddPref("smtp savepassword", e.SmtpRememberPassword);
        a.SetOrAddPref("smtp auth pop user", e.SmtpAuthPopUser);
        // A blank user name is not written, which leaves the stored one or the fallback to
        // "username" in force. The password below is written in either case.
        if (!TrimBlanks(e.SmtpUserName).empty()) a.SetOrAddPref("smtp username", TrimBlanks(e.SmtpUserName));
        a.SetOrAddPref("smtp password", e.SmtpRememberPassword ? TrimBlanks(e.SmtpPassword) : std::string());
    }
    if (pages & kAdvancedBouncingPage) {
        a.SetOrAddPref("bounce send method", e.BounceMethod == TBounceSendMethod::Remote  ? "remote"
                                             : e.BounceMethod == TBounceSendMethod::Local ? "local"
                                                                                          : "both");
    }
    if (pages & kAdvancedConnectionPage) {
        // The proxy prefs exist only as an override of the system's settings, so they are written
        // as a set of three or deleted as a set.
        if (ProxyDiffersFromSystem(e.ProxyServer, e.ProxyPort, e.UseProxy, getenv)) {
            a.SetOrAddPref("proxy server", TrimBlanks(e.ProxyServer));
            a.SetOrAddPref("proxy port", int32_t(PortNumber(e.ProxyPort).value_or(0)));
            a.SetOrAddPref("use proxy", e.UseProxy);
        } else {
            a.DeletePref("proxy server");
            a.DeletePref("proxy port");
            a.DeletePref("use proxy");
        }
    }
}

// Expects exactly one page bit; a combination such as 3 matches no case and ends in the internal
// error.
uint8_t AdvancedHelpSection(uint8_t page) {
    switch (page) {
        case kAdvancedPOP3Page: return 17;
        case kAdvancedSMTPPage: return 18;
        case kAdvancedBouncingPage: return 19;
        case kAdvancedConnectionPage: return 20;
        default: ShowInternalError("S298"); return 0;
    }
}

}  // namespace quorvane
