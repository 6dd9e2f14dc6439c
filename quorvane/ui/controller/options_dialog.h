#pragma once
// The options dialog's decisions without a window: loading its values from
// the working tree, the check-timer enabling, the spam throttle, the
// column-order grid and its save, OK's checks and writes, the list
// selection rules, the Kivo account test's checks and texts, and the help
// topic of each page.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/core/proxy.h"
#include "quorvane/ui/controller/account_advanced.h"

namespace quorvane {

class TPrefs;

// The pages, in their order.
enum class TOptionsFormPage { General, Lists, Filters, SpamDatabases, Connections };

// --- Column order ---

// The legal column names of the opener's comma text (quoted names).
std::vector<std::string> ParseLegalColumnNames(std::string_view commaText);

struct TColumnOrderRow {
    std::string Name;
    bool Visible = false;
    bool operator==(const TColumnOrderRow&) const = default;
};
// The grid's rows: the legal names among the stored ones after the first
// two (a stored "Received" counting as "Sent"), ticked, in stored order;
// then every legal name not stored, unticked.
std::vector<TColumnOrderRow> ColumnOrderRows(const std::vector<std::string>& legalNames,
                                             const TPrefs& prefs);
// Writes "column order", "column widths" and "sort column" (SetPref) from
// the grid's rows; the widths of the kept columns are rescaled so that the
// non-leading columns share the old total. In debug mode a stored order and
// widths of differing lengths are reported as "U764".
void SaveColumnOrder(TPrefs& prefs, const std::vector<TColumnOrderRow>& rows);

// --- Spam throttle ---

inline constexpr int kThrottleStart = 20;
inline constexpr int kThrottleKivoStart = 200;
inline constexpr int kThrottleEnd = 800;
inline int ThrottleRangeStart(bool useKivo) { return useKivo ? kThrottleKivoStart : kThrottleStart; }
// The stored value when above the start, else the start; at most the end.
int ThrottlePosition(int32_t stored, bool useKivo);
std::string ThrottleCaption(int lines);

// --- Check timer ---

struct TCheckTimerEnabling {
    bool Minutes;  // the spin box, "every", "minutes", the exclusion box
    bool Times;    // the two pickers and "to"
};
TCheckTimerEnabling CheckTimerEnabling(bool checkOften, bool excludeTime);

// --- The dialog's values ---

enum class TStrength { None, Careful, Strong };

struct TOptionsValues {
    TStrength Strength = TStrength::Careful;
    bool UseMapsRbl = false;
    bool LaunchMailReader = true;
    bool EnableSound = true;
    bool CheckOnStartup = true;
    bool CheckOften = true;
    int32_t Minutes = 10;
    bool ExcludeTime = false;
    int32_t ExclusionStart = 0;  // seconds since midnight
    int32_t ExclusionEnd = 0;
    int32_t LinesToDownload = kThrottleStart;
    // "Spam databases"
    bool UseKivo = false;
    std::string KivoAccountText;  // the edit's digits
    std::string KivoPassword;
    bool DisplayKnownSpam = false;
    // "Connections"
    TAdvancedEntry Proxy;  // its connection page part
    bool DialUp = true;
    bool ForceConnection = false;
};

// The values as the dialog loads them from the working tree (the proxy
// defaults from the environment `getenv` names).
TOptionsValues LoadOptionsValues(const TPrefs& prefs, const TEnvironmentLookup& getenv = {});

// The account number an edit holds; 0 when it is not a number.
int32_t KivoAccountFromText(const std::string& text);

struct TOptionsCheckFailure {
    std::string Text;
    TOptionsFormPage Page;
    // "ColumnGrid", "ProxyPortEdit" or "ProxyServerEdit"
    std::string Control;
};
// OK's checks in order: a visible column, then the proxy while "Use a proxy
// server" is ticked (whatever page is shown) and the page is not hidden.
std::optional<TOptionsCheckFailure> CheckOptions(const TOptionsValues& values,
                                                 const std::vector<TColumnOrderRow>& rows,
                                                 bool connectionsShown);
// OK's writes in order (the lists are the dialog's own step): the general
// items, the column order, then unless the connections page is hidden the
// proxy, "Force Connection" and "Dial up"; last the four Kivo items (only
// with the signature library: without it the page shows nothing of them).
void SaveOptionsValues(TPrefs& prefs, const TOptionsValues& values,
                       const std::vector<TColumnOrderRow>& rows, bool connectionsShown,
                       bool kivoAvailable, const TEnvironmentLookup& getenv = {});

// --- Lists ---

// The entry selected after an address box was refilled: the one selected
// before, limited to the last; the first when none was. -1 when empty.
int AddressSelectionAfterRefill(int before, int count);

// The filter selected after a refill: the last when the list grew, the one
// before limited to the last when it shrank; after a move the moved name's
// new place; else the one before. -1 when empty.
int FilterSelectionAfterRefill(int before, int oldCount, int newCount, int movedTo = -1);

// --- Kivo account test ---

enum class TKivoTestFocus { None, AccountNumber, Password };
struct TKivoTestCheck {
    std::string Text;  // empty: the test may run
    TKivoTestFocus Focus = TKivoTestFocus::None;
};
TKivoTestCheck CheckKivoTest(const std::string& accountText, const std::string& password);
// The text for a result code (masked with $7F).
std::string KivoTestResultText(int code);
// The "Spam databases" page's hint without the signature library.
std::string KivoDisabledHint();
// Where the signature library is looked for, for the page: `path` (beside
// the program or configured) and the system's library search.
std::string KivoLibraryPlacesText(const std::string& path);

// The page's help topic; 0 for none.
uint8_t OptionsHelpSection(TOptionsFormPage page);

}  // namespace quorvane
