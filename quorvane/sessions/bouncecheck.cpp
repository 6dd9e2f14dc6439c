/*
 * Reads an account's preference folder and decides whether bounce reports can be sent for it. The
 * bouncing switch is tested first, then the account kind, and for "pop" accounts the bounce method
 * decides which of two routes counts: the local SMTP server or direct connections to remote MX
 * servers. The reason is written on the paths that answer false and stays as it was on the others.
 */
#include "quorvane/sessions/bouncecheck.h"

#include "quorvane/core/log.h"
#include "quorvane/core/pref_keys.h"
#include "quorvane/core/prefs.h"
#include "quorvane/core/utils.h"
#include "quorvane/sessions/mxlookup.h"

namespace quorvane {

namespace {

// An item of the account's own folder.
std::string Text(const TPrefs& folder, const TPrefKey& key) {
    return folder.GetPrefString(key.Name, key.StringDefault);
}

}  // namespace

bool AccountCanBounce(const TPrefs& accountPrefs, std::string& reason) {
    if (!accountPrefs.GetPrefBoolean(pref::AllowBouncing.Name, pref::AllowBouncing.BoolDefault)) {
        reason = "Bouncing has been disabled in the options for this account";
        return false;
    }
    const std::string kind = Text(accountPrefs, pref::AccountKind);
    const std::string smtpServer = Text(accountPrefs, pref::SmtpServer);
    const std::string emailAddress = Text(accountPrefs, pref::EmailAddress);
    if (!SameTextAscii(kind, "pop")) {
        if (SameTextAscii(kind, "hotmail")) {
            // For this kind the bounce method is not consulted: the ISP test alone decides, with
            // an empty POP server.
            if (ISPAllowsRemoteMX(smtpServer, "", emailAddress)) return true;
            reason = "Your ISP does not allow connections to remote MX servers";
            return false;
        }
        ShowInternalError("A797");
        return true;
    }
    const std::string method = Text(accountPrefs, pref::BounceSendMethod);
    if (SameTextAscii(method, "local")) {
        if (!smtpServer.empty()) return true;
        reason =
            "The bounce method option for this account is set to use local the SMTP server only, "
            "but no SMTP server is specified";
        return false;
    }
    // Asked after the "local" branch has returned, because that method depends on the SMTP server
    // alone; the two methods below share this answer.
    const bool allowed =
        ISPAllowsRemoteMX(smtpServer, Text(accountPrefs, pref::PopServer), emailAddress);
    if (SameTextAscii(method, "remote")) {
        if (allowed) return true;
        reason =
            "The bounce method option for this account is set to use remote servers only, but "
            "your ISP does not allow connections to remote MX servers";
        return false;
    }
    if (SameTextAscii(method, "both")) {
        // One route is enough here, so the refusal needs both an empty SMTP server and an ISP that
        // does not allow remote connections.
        if (!smtpServer.empty() || allowed) return true;
        reason =
            "No local SMTP server has been specified for this account, and your ISP does not "
            "allow connections to remote MX servers";
        return false;
    }
    ShowInternalError("A798");
    return true;
}

}  // namespace quorvane
