/*
 * Turns preference descriptors into checked reads of the preference tree and into start-up
 * defaults. A read builds the item's path, fetches the value with a fallback of the item's kind,
 * and then tests it against the fixed texts where the key has some. Items whose fallback depends
 * on another item or on the system take the same route with a computed default in place of the
 * table's. Nothing is cached here, so each read consults the tree again.
 */
#include "quorvane/core/pref_keys.h"

namespace quorvane {

// SetPrefDefaults walks this list, so a key that is to get its default at start must be entered
// here as well as declared. The pointers stay valid because the keys are namespace-scope
// constants.
const std::vector<const TPrefKey*>& AllPrefKeys() {
    using namespace pref;
    static const std::vector<const TPrefKey*> all = {
        &CheckMailOnStartUp,
        &CheckOften,
        &MinutesBetweenCheck,
        &ExcludeTime,
        &ExclusionTimeStart,
        &ExclusionTimeEnd,
        &ForceConnection,
        &DialUp,
        &LinesToDownload,
        &UseKivo,
        &UseMapsRbl,
        &BlackholeLists,
        &HeuristicStrength,
        &EnableSound,
        &LaunchMailReaderAfterProcessing,
        &MinimizeOnProcess,
        &MinimizeOnStartup,
        &LoadOnStartup,
        &BounceBlacklisted,
        &DeleteBlacklisted,
        &BounceAutoDeleted,
        &DisplayEmailsFromFriends,
        &DisplayKnownSpam,
        &DisplayOldEmails,
        &SortBlacklistByDomain,
        &SharedBlacklistFile,
        &ExpireWhitelistAddresses,
        &DaysToExpireWhitelistEmail,
        &ExpireWhitelistWildcards,
        &DaysToExpireWhitelistWildcards,
        &ExpireBlacklistAddresses,
        &DaysToExpireBlacklistEmail,
        &ExpireBlacklistWildcards,
        &DaysToExpireBlacklistWildcards,
        &KivoServiceURL,
        &KivoAccountNumber,
        &KivoPassword,
        &UseConfiguredMailClient,
        &ConfiguredMailClientName,
        &UserMailClientCommand,
        &ExtendedLoggingPref,
        &LogPref,
        &DebugModePref,
        &Sessions,
        &ToldAFriend,
        &ShowHintDialog,
        &WarnUserAboutLinks,
        &ShowBounceFailures,
        &ShowUserAborts,
        &ShowVerboseErrors,
        &ShowKivoErrors,
        &ProxyServer,
        &ProxyPort,
        &UseProxy,
        &WindowState,
        &WindowPosition,
        &ColumnOrder,
        &ColumnWidths,
        &SortColumn,
        &SortAscending,
        &DisplayLargeButtons,
        &DisplayButtonCaptions,
        &BoldUnreadEmails,
        &ColorUnreadEmails,
        &UnreadEmailColour,
        &ColorReadEmails,
        &ReadEmailColour,
        &AccountList,
        &OldAccountList,
        &AccountKind,
        &AccountName,
        &CheckByDefault,
        &EmailAddress,
        &PopServer,
        &UserName,
        &Password,
        &SavePassword,
        &PopUsesSSL,
        &PopPort,
        &SecureAuthentication,
        &SecureAuthProtocol,
        &MSNHotmail,
        &SmtpServer,
        &SmtpPort,
        &SmtpUsesSSL,
        &SmtpAuthentication,
        &SmtpSecureAuthentication,
        &SmtpAuthPopUser,
        &SmtpUserName,
        &SmtpPassword,
        &SmtpSavePassword,
        &BounceSendMethod,
        &AllowBouncing,
        &ImportedFrom,
        &ImapServer,
    };
    return all;
}

std::string PrefPath(const TPrefKey& key, std::string_view accountKey) {
    // For a root item the account key is ignored, so passing one does not move the read into an
    // account's folder.
    if (!key.AccountItem) return key.Name;
    return std::string(kAccountFolder) + "\\" + std::string(accountKey) + "\\" + key.Name;
}

namespace {

TPrefValue defaultOf(const TPrefKey& key) {
    switch (key.Kind) {
        case pkInteger:
            return TPrefValue(key.IntDefault);
        case pkBoolean:
            return TPrefValue(key.BoolDefault);
        case pkString:
            break;
    }
    // Stands after the switch so that every path returns a value.
    return TPrefValue(std::string(key.StringDefault));
}

// Takes the fallback as a parameter so that callers can replace the table's default. An integer is
// held to the key's range: a stored 0 for "minutes between check" (1 to 999) reads as 10.
TPrefValue readWithDefault(const TPrefs& prefs, const TPrefKey& key, std::string_view accountKey,
                           const TPrefValue& def) {
    TPrefValue v = prefs.GetPrefSafely(PrefPath(key, accountKey), key.Kind, def, key.Min, key.Max);
    if (key.Allowed && v.IsString()) {
        bool known = false;
        // The comparison is case-sensitive: "strong" for "Heuristic Strength" matches none of the
        // texts and reads as "Careful".
        for (const char* const* a = key.Allowed; *a; ++a) known = known || v.AsString() == *a;
        if (!known) return def;
    }
    return v;
}

}  // namespace

TPrefValue ReadPref(const TPrefs& prefs, const TPrefKey& key, std::string_view accountKey) {
    return readWithDefault(prefs, key, accountKey, defaultOf(key));
}

// The key must be of integer kind, because its Kind decides the type of the fallback as well as of
// the read.
int32_t ReadIntPref(const TPrefs& prefs, const TPrefKey& key, std::string_view accountKey) {
    return ReadPref(prefs, key, accountKey).AsInteger();
}

bool ReadBoolPref(const TPrefs& prefs, const TPrefKey& key, std::string_view accountKey) {
    return ReadPref(prefs, key, accountKey).AsBoolean();
}

std::string ReadStringPref(const TPrefs& prefs, const TPrefKey& key, std::string_view accountKey) {
    return ReadPref(prefs, key, accountKey).AsString();
}

int32_t ReadPopPort(const TPrefs& prefs, std::string_view accountKey) {
    const bool ssl = ReadBoolPref(prefs, pref::PopUsesSSL, accountKey);
    // A stored port wins over the SSL setting; only the fallback follows it. Plain ReadIntPref
    // would fall back to 110 even with SSL on.
    return readWithDefault(prefs, pref::PopPort, accountKey, TPrefValue(ssl ? 995 : 110))
        .AsInteger();
}

bool ReadSmtpSavePassword(const TPrefs& prefs, std::string_view accountKey) {
    const bool save = ReadBoolPref(prefs, pref::SavePassword, accountKey);
    // The table's own default of true is not used here: with "savepassword" false and no SMTP item
    // stored, the result is false.
    return readWithDefault(prefs, pref::SmtpSavePassword, accountKey, TPrefValue(save)).AsBoolean();
}

TProxySettings ReadProxySettings(const TPrefs& prefs, const TProxyDefaults& system,
                                 std::string_view accountKey) {
    // The proxy items lie in the root or, for an account, in its folder.
    auto asAccount = [](TPrefKey k) {
        // Works on a copy, since the table's keys are constant. Without the flag PrefPath would
        // drop the account key and read the root item.
        k.AccountItem = true;
        return k;
    };
    const bool inAccount = !accountKey.empty();
    const TPrefKey server = inAccount ? asAccount(pref::ProxyServer) : pref::ProxyServer;
    const TPrefKey port = inAccount ? asAccount(pref::ProxyPort) : pref::ProxyPort;
    const TPrefKey use = inAccount ? asAccount(pref::UseProxy) : pref::UseProxy;
    TProxySettings s;
    // Each item falls back on its own, so a stored server can be combined with the system's port.
    // An item missing from an account's folder takes the system's value, not the root item's.
    s.Server = readWithDefault(prefs, server, accountKey, TPrefValue(system.Host)).AsString();
    s.Port = readWithDefault(prefs, port, accountKey, TPrefValue(system.Port)).AsInteger();
    s.Use = readWithDefault(prefs, use, accountKey, TPrefValue(system.Use)).AsBoolean();
    return s;
}

void SetPrefDefaults(TPrefs& prefs) {
    for (const TPrefKey* key : AllPrefKeys()) {
        // The bare name serves as the full path because no account item is marked for start.
        // Marking one would need a path for each account.
        if (key->SetAtStart) prefs.SetDefault(key->Name, defaultOf(*key));
    }
}

}  // namespace quorvane
