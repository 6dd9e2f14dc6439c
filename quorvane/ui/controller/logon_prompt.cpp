/*
 * Fills the logon prompt from an account's preference folder and writes the answers back when OK
 * passes its checks. LoadLogonFields picks a mode from the direction and the account kind, and the
 * caller hands that mode to SaveLogonFields with the edited fields. For SMTP both go through
 * SmtpLogonItems, so the values return to the items they were read from as long as the folder's
 * flag stays the same between the two calls. Nothing is kept here between calls; the folder holds
 * all the state.
 */
#include "quorvane/ui/controller/logon_prompt.h"

#include "quorvane/core/log.h"
#include "quorvane/core/pref_keys.h"
#include "quorvane/core/prefs.h"
#include "quorvane/core/utils.h"
#include "quorvane/core/wildcards.h"

namespace quorvane {

namespace {

constexpr const char* kNameAndPassword =
    "Please enter your name and password for the following server:";
constexpr const char* kAddressAndPassword =
    "Please enter your email address and password for the following server:";

// An account item as read from the account's own folder.
TPrefKey OwnItem(TPrefKey key) {
    // The key is a by-value copy, so clearing the flag leaves the shared pref item unchanged.
    key.AccountItem = false;
    return key;
}

std::string ReadText(const TPrefs& f, const TPrefKey& key) { return ReadStringPref(f, OwnItem(key)); }
bool ReadFlag(const TPrefs& f, const TPrefKey& key) { return ReadBoolPref(f, OwnItem(key)); }

// The SMTP logon's user, password and remember items.
struct SmtpItems {
    // References to the shared pref items, not copies; they stay valid after SmtpLogonItems
    // returns because it binds them to namespace-level items.
    const TPrefKey& User;
    const TPrefKey& Password;
    const TPrefKey& Remember;
};
// With the flag set, the SMTP logon shares the incoming account's user, password and remember
// items, so saving an SMTP prompt then changes the POP logon too.
SmtpItems SmtpLogonItems(const TPrefs& f) {
    if (ReadFlag(f, pref::SmtpAuthPopUser)) return {pref::UserName, pref::Password, pref::SavePassword};
    return {pref::SmtpUserName, pref::SmtpPassword, pref::SmtpSavePassword};
}

}  // namespace

TLogonMode LoadLogonFields(bool isIncoming, const TPrefs& f, TLogonFields& fields) {
    fields.Caption = "Logon - " + ReadText(f, pref::AccountName);
    // The description and label suit a user name logon; the Hotmail branch below replaces both.
    fields.Description = kNameAndPassword;
    fields.UserNameLabel = "User name";
    if (!isIncoming) {
        const SmtpItems items = SmtpLogonItems(f);
        fields.SecureCaption = "Use only secure authentication protocols";
        fields.SecureVisible = true;
        fields.MethodsVisible = false;
        fields.Server = ReadText(f, pref::SmtpServer);
        fields.Secure = ReadFlag(f, pref::SmtpSecureAuthentication);
        fields.User = ReadText(f, items.User);
        fields.Password = ReadText(f, items.Password);
        // "smtp savepassword" is true unless stored otherwise, here.
        fields.Remember = ReadFlag(f, items.Remember);
        return lmSMTP;
    }
    // Both incoming kinds share these two items, so they are read before the kind is known.
    fields.Password = ReadText(f, pref::Password);
    fields.Remember = ReadFlag(f, pref::SavePassword);
    const std::string kind = TrimBlanks(ReadText(f, pref::AccountKind));
    if (SameTextAscii(kind, "pop")) {
        fields.SecureCaption = "Use secure authentication";
        fields.SecureVisible = fields.MethodsVisible = true;
        fields.Server = ReadText(f, pref::PopServer);
        fields.User = ReadText(f, pref::UserName);
        fields.Secure = ReadFlag(f, pref::SecureAuthentication);
        // Anything but "apop", whatever its letter case, selects MSN, including an empty value.
        fields.APOP = LowerAscii(ReadText(f, pref::SecureAuthProtocol)) == "apop";
        return lmPOP3;
    }
    if (SameTextAscii(kind, "hotmail")) {
        fields.Description = kAddressAndPassword;
        fields.UserNameLabel = "Hotmail address:";
        fields.SecureVisible = fields.MethodsVisible = false;
        fields.Server = "Hotmail";
        // The user of this kind is the email address item, and SaveLogonFields writes it back
        // there. Secure and APOP keep the values the caller passed in, as their controls are
        // hidden.
        fields.User = ReadText(f, pref::EmailAddress);
        return lmHotmail;
    }
    ShowInternalError("D242");
    return lmNone;
}

// All checks come before the first write, so a refused OK leaves the folder as it was.
TLogonFault SaveLogonFields(TLogonMode mode, const TLogonFields& fields, TPrefs& f) {
    const std::string user = TrimBlanks(fields.User);
    const std::string password = TrimBlanks(fields.Password);
    // The test is on the trimmed text, so a password of blanks alone is refused. It comes before
    // the user check: with both fields empty the answer is Password.
    if (password.empty()) {
        ShowWarningMessage("You must provide a password");
        return TLogonFault::Password;
    }
    if (user.empty()) {
        ShowWarningMessage(mode == lmHotmail ? "You must provide a hotmail address"
                                             : "You must provide a user name");
        return TLogonFault::User;
    }
    if (mode == lmHotmail && !IsValidEmailAddress(user)) {
        ShowWarningMessage("You must provide a well-formed hotmail address");
        return TLogonFault::User;
    }
    switch (mode) {
        case lmPOP3:
            f.SetOrAddPref(pref::UserName.Name, user);
            f.SetOrAddPref(pref::Password.Name, password);
            f.SetOrAddPref(pref::SavePassword.Name, fields.Remember);
            f.SetOrAddPref(pref::SecureAuthentication.Name, fields.Secure);
            // LoadLogonFields compares with "apop" only, so "msn spa" reads back as APOP false.
            f.SetOrAddPref(pref::SecureAuthProtocol.Name, fields.APOP ? "apop" : "msn spa");
            break;
        case lmHotmail:
            f.SetOrAddPref(pref::EmailAddress.Name, user);
            f.SetOrAddPref(pref::Password.Name, password);
            f.SetOrAddPref(pref::SavePassword.Name, fields.Remember);
            break;
        case lmSMTP: {
            const SmtpItems items = SmtpLogonItems(f);
            f.SetOrAddPref(items.User.Name, user);
            f.SetOrAddPref(items.Password.Name, password);
            f.SetOrAddPref(items.Remember.Name, fields.Remember);
            // The secure flag has its own SMTP item even when the user and password are shared
            // with the POP logon.
            f.SetOrAddPref(pref::SmtpSecureAuthentication.Name, fields.Secure);
            break;
        }
        default: ShowInternalError("D242.2");
    }
    return TLogonFault::None;
}

}  // namespace quorvane
