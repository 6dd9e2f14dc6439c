#pragma once
// The advanced account options without a window: loading the visible pages
// from the account's working copy, the enabling rules, the checks, the save,
// and whether the Hotmail proxy differs from the system's.
#include <cstdint>
#include <optional>
#include <string>

#include "quorvane/core/proxy.h"

namespace quorvane {

class TPrefs;

// The pages, as bits of the set the editor asks for.
inline constexpr uint8_t kAdvancedPOP3Page = 1;
inline constexpr uint8_t kAdvancedSMTPPage = 2;
inline constexpr uint8_t kAdvancedBouncingPage = 4;
inline constexpr uint8_t kAdvancedConnectionPage = 8;

enum class TBounceSendMethod { Remote, Local, Both };

struct TAdvancedEntry {
    // POP3
    bool PopUsesSSL = false;
    std::string PopPort;
    bool SecureAuthentication = false;
    bool APOP = true;  // else "MSN SPA"
    // SMTP
    bool SmtpUsesSSL = false;
    std::string SmtpPort;
    bool SmtpAuthentication = false;
    bool SmtpSecureAuthentication = false;
    bool SmtpAuthPopUser = true;  // else "Log on using"
    std::string SmtpUserName;
    std::string SmtpPassword;
    bool SmtpRememberPassword = true;
    // Bouncing
    bool RemoteSendingPossible = true;
    TBounceSendMethod BounceMethod = TBounceSendMethod::Both;
    // Connection
    bool UseProxy = false;
    std::string ProxyServer;
    std::string ProxyPort;
};

struct TAdvancedCheckFailure {
    std::string Text;
    uint8_t Page;
    std::string Control;
};

int DefaultPopPort(bool ssl);
inline constexpr int kDefaultSmtpPort = 25;
// The number a port edit holds, or nothing for any other text.
std::optional<int> PortNumber(const std::string& text);

// "Use default" of a port: enabled unless the edit holds the default.
bool PopPortUseDefaultEnabled(const TAdvancedEntry& e);
bool SmtpPortUseDefaultEnabled(const TAdvancedEntry& e);
// The SMTP logon panel, and its own user name and password.
inline bool SmtpLogonPanelEnabled(const TAdvancedEntry& e) { return e.SmtpAuthentication; }
inline bool SmtpOwnLogonEnabled(const TAdvancedEntry& e) { return e.SmtpAuthentication && !e.SmtpAuthPopUser; }

// Loads the pages in `pages` from the account (the system proxy from the
// environment `getenv` names).
TAdvancedEntry LoadAdvanced(const TPrefs& account, uint8_t pages, const TEnvironmentLookup& getenv = {});
// The connection page's values as the system gives them.
void SetSystemProxyValues(TAdvancedEntry& e, const TEnvironmentLookup& getenv = {});
// True when host, port text and box differ from the system's HTTP proxy.
bool ProxyDiffersFromSystem(const std::string& host, const std::string& portText, bool useProxy,
                            const TEnvironmentLookup& getenv = {});
// The checks of the visible pages in page order.
std::optional<TAdvancedCheckFailure> ValidateAdvanced(const TAdvancedEntry& e, uint8_t pages);
// Writes the visible pages into the account.
void SaveAdvanced(TPrefs& account, const TAdvancedEntry& e, uint8_t pages, const TEnvironmentLookup& getenv = {});
// The help topic of a page bit; 0 (and S298 shown) for any other value.
uint8_t AdvancedHelpSection(uint8_t page);

}  // namespace quorvane
