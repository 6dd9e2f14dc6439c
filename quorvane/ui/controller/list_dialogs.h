#pragma once
// The decisions of the dialogs that edit the screening lists, without a
// window: the filter editor's rule rows, checks and save; the address
// dialog's routing, checks and wildcard test; the list options' enabling
// and own-file rule; the DNS zone editor's checks and the zone list's lines.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/core/filters.h"

namespace quorvane {

class TDNSBlacklist;

// --- Filter editor ---

struct TRuleListItem {
    const char* Text;
    uint8_t Code;
};
// The field list and the operator list of a rule row, in their order.
extern const std::vector<TRuleListItem> kRuleFieldItems;
extern const std::vector<TRuleListItem> kRuleOperatorItems;
// The item of a code, or -1.
int RuleItemIndex(const std::vector<TRuleListItem>& items, uint8_t code);

constexpr int kMaxFilterRows = 10;
// "Mail is legitimate" paints the status in dark green ($006600).
constexpr int32_t kLegitimateColour = 0x006600;
constexpr uint8_t kFilterHelpSection = 11;

// A row takes part in the filter when its value is not empty or its
// operator is "is" (an empty value then matches an empty field).
bool RuleRowCounts(const TFilterRule& row);
// Empty when the value compiles as the filters run it, else the message.
std::string RegexRuleError(const std::string& value);

// What the filter editor's controls hold.
struct TFilterFormValues {
    std::string Name;
    std::string StatusText;
    bool MatchAll = true;
    bool Hidden = false;
    bool Legitimate = false;
    bool Blacklist = false;
    bool Delete = false;
    bool Bounce = false;
    bool TakesPrecedence = false;
    std::vector<TFilterRule> Rows;
};

enum class TFilterFocus { None, Name, StatusText, Blacklist, RowValue };
struct TFilterCheck {
    std::string Text;  // empty: every check passed
    TFilterFocus Focus = TFilterFocus::None;
    int Row = -1;             // the row of a RowValue focus
    bool SelectText = false;  // the focused edit's text selected
};
// The first failing check of OK, in order. `takenLower` holds the other
// filters' names in lower case.
TFilterCheck CheckFilterForm(const TFilterFormValues& values,
                             const std::vector<std::string>& takenLower);
// Writes everything but the colour into the filter: trimmed texts, the
// action flags (only Legitimate of the three list actions when ticked) and
// a copy of each counting row.
void SaveFilterForm(const TFilterFormValues& values, TMessageFilter& filter);

// --- Address dialog ---

enum class TAddressEdit { None, Plain, Wildcard, Test };
// Where SetValue puts a value: a plain address without "*", "?" and "+" into
// the plain edit, another valid expression into the wildcard edit, else
// nowhere.
TAddressEdit AddressValueEdit(std::string_view value);
// Every "blacklist" replaced by "friends list" (friendsList) or every
// "friends list" by "blacklist", ignoring letter case.
std::string SwapListWords(std::string_view text, bool friendsList);

enum class TAddressBox { None, Plain, Warning };
struct TAddressCheck {
    TAddressBox Box = TAddressBox::None;
    std::string Text;
    TAddressEdit Focus = TAddressEdit::None;
    bool SelectText = false;
};
// OK's checks on GetValue's value in either mode.
TAddressCheck CheckAddressValue(bool wildcardMode, const std::string& value);
// "Test": a refusal, or Text "Match" / "Does not match" with Box None.
// `wildcard` is GetValue's value, `testTyped` the test edit as typed.
TAddressCheck TestAddressWildcard(const std::string& wildcard, const std::string& testTyped);
uint8_t AddressHelpSection(bool friendsList);

// --- List options ---

extern const char* const kAutoDeleteWarning;
// "Bounce auto-deleted messages" enabled, "Mark blacklisted messages for
// &Bouncing" enabled.
struct TListOptionsEnabling {
    bool BounceAutoDeleted;
    bool BounceBlacklisted;
};
TListOptionsEnabling ListOptionsEnabling(bool autoDelete, bool bounceAutoDeleted);
// Whether `fileName` names the program's own list file ("Blacklist.txt" in
// `dataFolder`): both made absolute with "." and ".." resolved, compared in
// lower case.
bool IsOwnListFile(const std::string& fileName, const std::filesystem::path& dataFolder);
uint8_t ListOptionsHelpSection(bool friendsPage);

// --- DNS blacklist zones ---

// The zone list's line of an entry: description + "   (" + zone + ")".
std::string DNSServerLine(const TDNSBlacklist& entry);
// The line selected after a refresh that left none selected: the one
// selected before when it still exists, else the first; -1 when empty.
int DNSSelectionAfterRefresh(int before, int count);
// Two or more labels of letters, digits, "_" and "-", nothing else.
bool IsWellFormedZone(std::string_view zone);

enum class TDNSEditField { None, Name, Domain };
struct TDNSEditCheck {
    std::string Text;
    TDNSEditField Focus = TDNSEditField::None;
};
// The zone editor's OK checks in order on the texts as typed.
TDNSEditCheck CheckDNSEntry(const std::string& name, const std::string& zone);

}  // namespace quorvane
