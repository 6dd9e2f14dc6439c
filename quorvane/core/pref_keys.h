#pragma once
// Every preference item of the program: its name in the tree, its kind, the
// default its readers give, the range they enforce, and whether it is given
// its default at every start. Reads go through the checked read of the tree,
// so a missing item, one of another kind, or an integer out of range yields
// the default.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/core/prefs.h"

namespace quorvane {

struct TPrefKey {
    const char* Name;  // item name (for account items: within the account's folder)
    TPrefKind Kind;
    int32_t IntDefault;
    bool BoolDefault;
    const char* StringDefault;
    int32_t Min;
    int32_t Max;
    bool SetAtStart;   // given its default by SetPrefDefaults at every start
    bool AccountItem;  // lies in "account\" + key
    bool Scrambled;    // a password: stored scrambled
    // For strings with a fixed set of texts (compared exactly): any other
    // text reads as the default. Null-terminated, or nullptr.
    const char* const* Allowed;
};

namespace prefkey_detail {
constexpr TPrefKey Int(const char* name, int32_t def, int32_t min = INT32_MIN,
                       int32_t max = INT32_MAX, bool atStart = false, bool account = false) {
    return {name, pkInteger, def, false, "", min, max, atStart, account, false, nullptr};
}
constexpr TPrefKey Bool(const char* name, bool def, bool atStart = false, bool account = false) {
    return {name, pkBoolean, 0, def, "", INT32_MIN, INT32_MAX, atStart, account, false, nullptr};
}
constexpr TPrefKey Str(const char* name, const char* def, bool atStart = false,
                       bool account = false, bool scrambled = false,
                       const char* const* allowed = nullptr) {
    return {name,      pkString, 0,       false,     def,    INT32_MIN,
            INT32_MAX, atStart,  account, scrambled, allowed};
}
inline constexpr const char* kStrengths[] = {"Strong", "Careful", "None", nullptr};
inline constexpr const char* kWindowStates[] = {"normal", "minimized", "maximized", nullptr};
}  // namespace prefkey_detail

// The DNS blacklist zones given by default, as comma text.
inline constexpr const char* kDefaultBlackholeLists =
    "\"bl.spamcop.net (SpamCop)\", \"relays.ordb.org (ORDB)\"";
// Where the content-check requests go unless the user says otherwise.
inline constexpr const char* kDefaultKivoServiceURL = "http://localhost:4050/";
inline constexpr const char* kDefaultColumnOrder =
    "\"Delete\", \"Bounce\", \"Blacklist\", \"Status\", \"Size\", \"From\", \"Subject\", "
    "\"Sent\", \"Account\"";
inline constexpr const char* kDefaultColumnWidths =
    "\"55\",\"55\", \"55\", \"64\",\"37\",\"109\",\"181\",\"59\",\"63\"";
// The autostart entry, outside the tree.
inline constexpr const char* kAutostartValueName = "Quorvane";
// The folder of the accounts and the item listing their keys.
inline constexpr const char* kAccountFolder = "account";

namespace pref {
using namespace prefkey_detail;
// Checking and timing
inline constexpr TPrefKey CheckMailOnStartUp = Bool("Check mail on start up", true, true);
inline constexpr TPrefKey CheckOften = Bool("Check often", true, true);
inline constexpr TPrefKey MinutesBetweenCheck = Int("minutes between check", 10, 1, 999, true);
inline constexpr TPrefKey ExcludeTime = Bool("Exclude time", false, true);
inline constexpr TPrefKey ExclusionTimeStart =
    Int("Exclusion time start", kDefaultExclusionStart, INT32_MIN, INT32_MAX, true);
inline constexpr TPrefKey ExclusionTimeEnd =
    Int("Exclusion time end", kDefaultExclusionEnd, INT32_MIN, INT32_MAX, true);
inline constexpr TPrefKey ForceConnection = Bool("Force Connection", false);
inline constexpr TPrefKey DialUp = Bool("Dial up", true, true);
inline constexpr TPrefKey LinesToDownload =
    Int("Lines to download", 20, INT32_MIN, INT32_MAX, true);
inline constexpr TPrefKey UseKivo = Bool("Use Kivo", false);
inline constexpr TPrefKey UseMapsRbl = Bool("Use MAPS RBL", false, true);
inline constexpr TPrefKey BlackholeLists = Str("Blackhole lists", kDefaultBlackholeLists, true);
inline constexpr TPrefKey HeuristicStrength =
    Str("Heuristic Strength", "Careful", true, false, false, kStrengths);
inline constexpr TPrefKey EnableSound = Bool("Enable sound", true, true);
inline constexpr TPrefKey LaunchMailReaderAfterProcessing =
    Bool("Launch mail reader after processing", true, true);
inline constexpr TPrefKey MinimizeOnProcess = Bool("Minimize on process", false);
inline constexpr TPrefKey MinimizeOnStartup = Bool("Minimize on startup", false);
inline constexpr TPrefKey LoadOnStartup = Bool("Load on startup", false);
// Screening and lists
inline constexpr TPrefKey BounceBlacklisted = Bool("bounce blacklisted", true, true);
inline constexpr TPrefKey DeleteBlacklisted = Bool("delete blacklisted", false, true);
inline constexpr TPrefKey BounceAutoDeleted = Bool("bounce auto-deleted", false, true);
inline constexpr TPrefKey DisplayEmailsFromFriends = Bool("display emails from friends", true);
inline constexpr TPrefKey DisplayKnownSpam = Bool("Display known spam", false);
inline constexpr TPrefKey DisplayOldEmails = Bool("Display old emails", true);
inline constexpr TPrefKey SortBlacklistByDomain = Bool("Sort blacklist by domain", false);
inline constexpr TPrefKey SharedBlacklistFile = Str("Shared blacklist file", "");
inline constexpr TPrefKey ExpireWhitelistAddresses = Bool("expire whitelist addresses", true);
inline constexpr TPrefKey DaysToExpireWhitelistEmail =
    Int("days to expire whitelist email", 200, 1, 1000);
inline constexpr TPrefKey ExpireWhitelistWildcards = Bool("expire whitelist wildcards", true);
inline constexpr TPrefKey DaysToExpireWhitelistWildcards =
    Int("days to expire whitelist wildcards", 200, 1, 1000);
inline constexpr TPrefKey ExpireBlacklistAddresses = Bool("expire blacklist addresses", true);
inline constexpr TPrefKey DaysToExpireBlacklistEmail =
    Int("days to expire blacklist email", 200, 1, 1000);
inline constexpr TPrefKey ExpireBlacklistWildcards = Bool("expire blacklist wildcards", true);
inline constexpr TPrefKey DaysToExpireBlacklistWildcards =
    Int("days to expire blacklist wildcards", 200, 1, 1000);
// Kivo service
inline constexpr TPrefKey KivoServiceURL = Str("Kivo Service URL", kDefaultKivoServiceURL);
inline constexpr TPrefKey KivoAccountNumber = Int("Kivo account number", 0);
inline constexpr TPrefKey KivoPassword = Str("Kivo password", "", false, false, true);
// Mail program, logging and program state
inline constexpr TPrefKey UseConfiguredMailClient = Bool("Use configured mail client", true, true);
inline constexpr TPrefKey ConfiguredMailClientName = Str("Configured mail client name", "", true);
inline constexpr TPrefKey UserMailClientCommand = Str("User mail client command", "", true);
inline constexpr TPrefKey ExtendedLoggingPref = Bool("extended logging", false);
inline constexpr TPrefKey LogPref = Bool("log", false);
inline constexpr TPrefKey DebugModePref = Bool("DebugMode", false);
inline constexpr TPrefKey Sessions = Int("sessions", 0, INT32_MIN, INT32_MAX, true);
inline constexpr TPrefKey ToldAFriend = Bool("told a friend", false, true);
inline constexpr TPrefKey ShowHintDialog = Bool("Show hint dialog", true);
inline constexpr TPrefKey WarnUserAboutLinks = Bool("warn user about links", true);
inline constexpr TPrefKey ShowBounceFailures = Bool("show bounce failures", false);
inline constexpr TPrefKey ShowUserAborts = Bool("show user aborts", false);
inline constexpr TPrefKey ShowVerboseErrors = Bool("show verbose errors", false);
inline constexpr TPrefKey ShowKivoErrors = Bool("show Kivo errors", true);
// The proxy items: their defaults come from the system (ReadProxySettings).
inline constexpr TPrefKey ProxyServer = Str("proxy server", "");
inline constexpr TPrefKey ProxyPort = Int("proxy port", 0);
inline constexpr TPrefKey UseProxy = Bool("use proxy", false);
// Window
inline constexpr TPrefKey WindowState =
    Str("window state", "normal", true, false, false, kWindowStates);
inline constexpr TPrefKey WindowPosition = Str("window position", "default", true);
inline constexpr TPrefKey ColumnOrder = Str("column order", kDefaultColumnOrder, true);
inline constexpr TPrefKey ColumnWidths = Str("column widths", kDefaultColumnWidths, true);
inline constexpr TPrefKey SortColumn = Int("sort column", 5, INT32_MIN, INT32_MAX, true);
inline constexpr TPrefKey SortAscending = Bool("sort ascending", false, true);
inline constexpr TPrefKey DisplayLargeButtons = Bool("Display large buttons", true);
inline constexpr TPrefKey DisplayButtonCaptions = Bool("Display button captions", true);
inline constexpr TPrefKey BoldUnreadEmails = Bool("Bold unread emails", false);
inline constexpr TPrefKey ColorUnreadEmails = Bool("Color unread emails", false);
inline constexpr TPrefKey UnreadEmailColour = Str("Unread email colour", "clBlack");
inline constexpr TPrefKey ColorReadEmails = Bool("Color read emails", false);
inline constexpr TPrefKey ReadEmailColour = Str("Read email colour", "clSilver");
// Account lists
inline constexpr TPrefKey AccountList = Str("account\\accounts", "");
inline constexpr TPrefKey OldAccountList = Str("accounts\\accounts", "", true);
// Account items (in "account\" + key)
inline constexpr TPrefKey AccountKind = Str("account kind", "pop", false, true);
inline constexpr TPrefKey AccountName = Str("name", "", false, true);
inline constexpr TPrefKey CheckByDefault = Bool("checkbydefault", true, false, true);
inline constexpr TPrefKey EmailAddress = Str("emailaddress", "", false, true);
inline constexpr TPrefKey PopServer = Str("popserver", "", false, true);
inline constexpr TPrefKey UserName = Str("username", "", false, true);
inline constexpr TPrefKey Password = Str("password", "", false, true, true);
inline constexpr TPrefKey SavePassword = Bool("savepassword", true, false, true);
inline constexpr TPrefKey PopUsesSSL = Bool("pop uses ssl", false, false, true);
// Default 995 with "pop uses ssl", else 110: read it with ReadPopPort.
inline constexpr TPrefKey PopPort = Int("pop port", 110, INT32_MIN, INT32_MAX, false, true);
inline constexpr TPrefKey SecureAuthentication = Bool("secure authentication", false, false, true);
inline constexpr TPrefKey SecureAuthProtocol = Str("secure auth protocol", "apop", false, true);
inline constexpr TPrefKey MSNHotmail = Bool("MSN Hotmail", false, false, true);
inline constexpr TPrefKey SmtpServer = Str("smtpserver", "", false, true);
inline constexpr TPrefKey SmtpPort = Int("smtp port", 25, INT32_MIN, INT32_MAX, false, true);
inline constexpr TPrefKey SmtpUsesSSL = Bool("smtp uses ssl", false, false, true);
inline constexpr TPrefKey SmtpAuthentication = Bool("smtp authentication", false, false, true);
inline constexpr TPrefKey SmtpSecureAuthentication =
    Bool("smtp secure authentication", false, false, true);
inline constexpr TPrefKey SmtpAuthPopUser = Bool("smtp auth pop user", true, false, true);
inline constexpr TPrefKey SmtpUserName = Str("smtp username", "", false, true);
inline constexpr TPrefKey SmtpPassword = Str("smtp password", "", false, true, true);
// Default: the account's "savepassword"; read it with ReadSmtpSavePassword.
inline constexpr TPrefKey SmtpSavePassword = Bool("smtp savepassword", true, false, true);
inline constexpr TPrefKey BounceSendMethod = Str("bounce send method", "both", false, true);
inline constexpr TPrefKey AllowBouncing = Bool("allow bouncing", true, false, true);
inline constexpr TPrefKey ImportedFrom = Str("importedfrom", "", false, true);
inline constexpr TPrefKey ImapServer = Str("imap server", "", false, true);
}  // namespace pref

// Every item of the table, in table order.
const std::vector<const TPrefKey*>& AllPrefKeys();

// The path of an item: its name, or for an account item "account\" + key + "\" + name.
std::string PrefPath(const TPrefKey& key, std::string_view accountKey = {});

// The checked reads. For an account item pass the account's key.
TPrefValue ReadPref(const TPrefs& prefs, const TPrefKey& key, std::string_view accountKey = {});
int32_t ReadIntPref(const TPrefs& prefs, const TPrefKey& key, std::string_view accountKey = {});
bool ReadBoolPref(const TPrefs& prefs, const TPrefKey& key, std::string_view accountKey = {});
std::string ReadStringPref(const TPrefs& prefs, const TPrefKey& key,
                           std::string_view accountKey = {});

// "pop port" of an account: 995 by default when "pop uses ssl" is true, else 110.
int32_t ReadPopPort(const TPrefs& prefs, std::string_view accountKey);
// "smtp savepassword" of an account: by default the account's "savepassword".
bool ReadSmtpSavePassword(const TPrefs& prefs, std::string_view accountKey);

// What the system names as its proxy (the defaults of the proxy items).
struct TProxyDefaults {
    std::string Host;
    int32_t Port = 0;
    bool Use = false;  // the system names a proxy with a port 1..65535 and a host
};
struct TProxySettings {
    std::string Server;
    int32_t Port = 0;
    bool Use = false;
};
// The proxy items of the root (empty accountKey) or of an account's folder.
TProxySettings ReadProxySettings(const TPrefs& prefs, const TProxyDefaults& system,
                                 std::string_view accountKey = {});

// Gives every item marked "at start" its default (SetDefault), as at every start.
void SetPrefDefaults(TPrefs& prefs);

}  // namespace quorvane
