/*
 * Decides what the list-editing dialogs accept, show and store, as functions that keep nothing
 * between calls. A check stops at the first failure and returns the message together with the
 * control to focus, while a default result means that it passed. CheckFilterForm has to pass
 * before SaveFilterForm runs, because saving tests nothing again. Both leave out the same rows
 * through RuleRowCounts, so a row that was not checked is not stored either.
 */
#include "quorvane/ui/controller/list_dialogs.h"

#include <algorithm>

#include "platform/regex/regex.h"
#include "platform/text/ascii.h"
#include "quorvane/core/dns_lists.h"
#include "quorvane/core/wildcards.h"

namespace quorvane {

namespace {

// The filters compile every expression behind this prefix.
constexpr std::string_view kFilterRegexPrefix = "(*ANYCRLF)(?im)";

bool IsRegexOperator(uint8_t op) { return op == foContainsRE || op == foDoesntContainRE; }

// Hits are sought in a lower-case copy but the pieces are cut from the original text, which works
// because lowering ASCII letters keeps every offset. Inserted text is not searched again. `from`
// must not be empty: the search would then hit at the same place for ever.
std::string ReplaceIgnoringCase(std::string_view text, std::string_view from, std::string_view to) {
    const std::string lower = platform::text::LowerAscii(text);
    const std::string lowerFrom = platform::text::LowerAscii(from);
    std::string out;
    size_t at = 0;
    while (true) {
        const size_t hit = lower.find(lowerFrom, at);
        if (hit == std::string::npos) break;
        out.append(text.substr(at, hit - at));
        out.append(to);
        at = hit + from.size();
    }
    out.append(text.substr(at));
    return out;
}

// Plain ASCII ranges make the answer independent of the locale, and a byte of 128 or above is
// refused whether char is signed or not.
bool IsZoneChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-';
}

}  // namespace

const std::vector<TRuleListItem> kRuleFieldItems = {
    {"The 'From' field", ffFrom},     {"The 'Subject' field", ffSubject},
    {"The 'To' field", ffTo},         {"The 'CC' field", ffCC},
    {"The body", ffBody},             {"The return path", ffReturnPath},
    {"The entire header", ffEntireHeader},
};
const std::vector<TRuleListItem> kRuleOperatorItems = {
    {"contains", foContains},
    {"does not contain", foDoesntContain},
    {"is", foIs},
    {"contains RegExpr", foContainsRE},
    {"does not contain RegExpr", foDoesntContainRE},
};

// The search goes by code because an item's place in the list is independent of its code. A caller
// has to test for -1 before using the result as an index.
int RuleItemIndex(const std::vector<TRuleListItem>& items, uint8_t code) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].Code == code) return static_cast<int>(i);
    return -1;
}

bool RuleRowCounts(const TFilterRule& row) { return !row.Value.empty() || row.Operator == foIs; }

// Compiles the expression only to see whether that throws. The prefix is part of the test, so the
// value is judged under the same options the filters use.
std::string RegexRuleError(const std::string& value) {
    try {
        platform::regex::Regex compiled(std::string(kFilterRegexPrefix) + value);
        return {};
    } catch (const platform::regex::RegexError& e) {
        // The position counts in the expression the user typed, from 1.
        const size_t prefix = kFilterRegexPrefix.size();
        // The prefix is 15 characters long, so offset 15 is the user's first character and gives
        // position 1, and offset 17 gives 3. An offset inside the prefix gives 0, which leaves the
        // position out of the message.
        const size_t position = e.offset() >= prefix ? e.offset() - prefix + 1 : 0;
        std::string text = "Error in regular expression '" + value + "'";
        if (position != 0) text += " at position " + std::to_string(position);
        return text + ": " + e.reason();
    } catch (...) {
        // Any other exception also becomes a text, so the row is refused and nothing is thrown out
        // of the check.
        return "Error in regular expression";
    }
}

TFilterCheck CheckFilterForm(const TFilterFormValues& values,
                             const std::vector<std::string>& takenLower) {
    using platform::text::TrimBlanks;
    const std::string name = TrimBlanks(values.Name);
    if (name.empty())
        return {"You must enter a name or description for the filter", TFilterFocus::Name};
    const std::string lower = platform::text::LowerAscii(name);
    // The comparison uses the trimmed lower-case name, so " Spam " clashes with a taken "spam".
    // The list must leave out the filter being edited, or saving it under its old name would be
    // refused.
    if (std::find(takenLower.begin(), takenLower.end(), lower) != takenLower.end())
        return {"Another filter is already called '" + name + "'", TFilterFocus::Name, -1, true};
    if (TrimBlanks(values.StatusText).empty())
        return {"You must enter a status description for the messages filtered by this filter",
                TFilterFocus::StatusText};
    // TakesPrecedence is not counted here: a filter with only that box ticked is refused.
    if (!values.Hidden && !values.Legitimate && !values.Blacklist && !values.Delete &&
        !values.Bounce)
        return {"A filter must perform at least one action.  If you want to disable this filter, "
                "uncheck it in the filters list.",
                TFilterFocus::Blacklist};
    // This is also true when there are no rows at all. The focus then goes to row 0.
    if (std::none_of(values.Rows.begin(), values.Rows.end(), RuleRowCounts))
        return {"A filter requires at least one rule", TFilterFocus::RowValue, 0};
    for (size_t i = 0; i < values.Rows.size(); ++i) {
        const TFilterRule& row = values.Rows[i];
        // A row with a RegExpr operator and an empty value does not count, so it is skipped and
        // never compiled. The index returned below is the row's place among all rows: with row 0
        // empty and row 1 faulty it is 1.
        if (!RuleRowCounts(row) || !IsRegexOperator(row.Operator)) continue;
        std::string error = RegexRuleError(row.Value);
        if (!error.empty())
            return {std::move(error), TFilterFocus::RowValue, static_cast<int>(i), true};
    }
    return {};
}

void SaveFilterForm(const TFilterFormValues& values, TMessageFilter& filter) {
    filter.Name = platform::text::TrimBlanks(values.Name);
    filter.StatusText = platform::text::TrimBlanks(values.StatusText);
    filter.MatchAll = values.MatchAll;
    uint8_t actions = 0;
    if (values.Hidden) actions |= faHidden;
    if (values.TakesPrecedence) actions |= faTakesPrecedence;
    // Legitimate shuts out the three list actions even if their boxes are still ticked: Hidden,
    // Legitimate and Delete together store faHidden and faLegitimate only.
    if (values.Legitimate) {
        actions |= faLegitimate;
    } else {
        if (values.Blacklist) actions |= faBlacklist;
        if (values.Bounce) actions |= faBounce;
        if (values.Delete) actions |= faDelete;
    }
    filter.Actions = actions;
    // Without this, saving an existing filter again would add its rows a second time.
    filter.Rules.clear();
    for (const TFilterRule& row : values.Rows)
        if (RuleRowCounts(row)) filter.AddRule(row.Field, row.Operator, row.Value);
}

// A value holding "*", "?" or "+" goes on to the expression test even if it is a valid address,
// and when that fails too it is put nowhere.
TAddressEdit AddressValueEdit(std::string_view value) {
    if (IsValidEmailAddress(value) && value.find_first_of("*?+") == std::string_view::npos)
        return TAddressEdit::Plain;
    if (IsValidEmailExpression(value)) return TAddressEdit::Wildcard;
    return TAddressEdit::None;
}

std::string SwapListWords(std::string_view text, bool friendsList) {
    return friendsList ? ReplaceIgnoringCase(text, "blacklist", "friends list")
                       : ReplaceIgnoringCase(text, "friends list", "blacklist");
}

// SelectText is set only for malformed values, since a blank edit has nothing to select. A
// malformed plain address is the one case that asks for the Warning box.
TAddressCheck CheckAddressValue(bool wildcardMode, const std::string& value) {
    if (!wildcardMode) {
        if (value.empty())
            return {TAddressBox::Plain, "The email address is blank", TAddressEdit::Plain};
        if (!IsValidEmailAddress(value))
            return {TAddressBox::Warning, "Email address is not properly formed",
                    TAddressEdit::Plain, true};
        return {};
    }
    if (value.empty())
        return {TAddressBox::Plain, "The wildcard expression is blank", TAddressEdit::Wildcard};
    const std::string message = ValidateEmailExpression(value);
    if (!message.empty())
        return {TAddressBox::Plain, "The wildcard expression is not well formed:\r\n" + message,
                TAddressEdit::Wildcard, true};
    return {};
}

// The trimmed lower-case copy serves the blank test and the match, so a test edit holding only
// blanks counts as blank. The form check further down runs on the text as typed.
TAddressCheck TestAddressWildcard(const std::string& wildcard, const std::string& testTyped) {
    const std::string address = platform::text::LowerAscii(platform::text::TrimBlanks(testTyped));
    if (wildcard.empty())
        return {TAddressBox::Plain, "Wildcard expression is blank", TAddressEdit::Wildcard};
    if (address.empty())
        return {TAddressBox::Plain, "The email address to test the wildcard against is blank",
                TAddressEdit::Test};
    const std::string message = ValidateEmailExpression(wildcard);
    if (!message.empty())
        return {TAddressBox::Plain, "Wildcard expression not well formed:\r\n" + message,
                TAddressEdit::Wildcard, true};
    if (!IsValidEmailAddress(testTyped))
        return {TAddressBox::Plain,
                "The email address to test the wildcard against is not well formed",
                TAddressEdit::Test, true};
    // Box None tells the caller that the text is a verdict and not a refusal. The matcher is
    // reached only with an expression that passed validation.
    return {TAddressBox::None,
            MatchesEmailWildcard(address, wildcard) ? "Match" : "Does not match"};
}

uint8_t AddressHelpSection(bool friendsList) { return friendsList ? 8 : 7; }

const char* const kAutoDeleteWarning =
    "Please read all of this warning before enabling this option:\r\n\r\n"
    "Any emails that have a From address contained in the blacklist WILL NOT BE DISPLAYED on "
    "the Quorvane message list and will automatically be deleted WITHOUT PROMPTING YOU. Because "
    "of this, you should be aware that your blacklist is constantly being updated. The emails "
    "that Quorvane believes to be spam are marked to be bounced, deleted, and added to the "
    "blacklist, when you Process Mail these actions are taken and the email is added to the "
    "blacklist. If you wish to have \"Auto-delete Blacklisted\" enabled, it is strongly "
    "suggested that you go to the Options and make the \"Blacklist\" column visible (in the "
    "column order) if you haven't already, this will make you aware of which emails are marked "
    "to be added to your blacklist and allow you to unmark the ones that aren't spam\r\n\r\n"
    " Are you sure you want to enable the auto-delete?";

// The second option is disabled only when both inputs are true: (true, true) gives {true, false}.
// With auto-delete off, a ticked bounceAutoDeleted has no effect and (false, true) gives {false,
// true}.
TListOptionsEnabling ListOptionsEnabling(bool autoDelete, bool bounceAutoDeleted) {
    return {autoDelete, !(autoDelete && bounceAutoDeleted)};
}

// The comparison is on path text alone, so the file need not exist and links are not followed. A
// relative name is taken from the current directory, not from dataFolder. An empty name or a path
// that cannot be made absolute counts as not the own file.
bool IsOwnListFile(const std::string& fileName, const std::filesystem::path& dataFolder) {
    if (fileName.empty()) return false;
    std::error_code ec;
    const auto given = std::filesystem::absolute(fileName, ec).lexically_normal();
    if (ec) return false;
    const auto own = std::filesystem::absolute(dataFolder / "Blacklist.txt", ec).lexically_normal();
    if (ec) return false;
    return platform::text::LowerAscii(given.string()) == platform::text::LowerAscii(own.string());
}

uint8_t ListOptionsHelpSection(bool friendsPage) { return friendsPage ? 6 : 5; }

std::string DNSServerLine(const TDNSBlacklist& entry) {
    return entry.Description() + "   (" + entry.Domain() + ")";
}

// With 5 lines left, 2 stays 2, while 5 or -1 becomes 0.
int DNSSelectionAfterRefresh(int before, int count) {
    if (count <= 0) return -1;
    return before >= 0 && before < count ? before : 0;
}

// Each pass takes the label up to the next dot: "bl.example.org" has three and passes, "localhost"
// has one and fails. An empty label ends the walk at once, so an empty zone, a leading dot and
// "a..b" are refused.
bool IsWellFormedZone(std::string_view zone) {
    int labels = 0;
    size_t start = 0;
    while (true) {
        const size_t dot = zone.find('.', start);
        const std::string_view label =
            zone.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
        if (label.empty() || !std::all_of(label.begin(), label.end(), IsZoneChar)) return false;
        ++labels;
        if (dot == std::string_view::npos) break;
        // After a trailing dot this equals the zone's length, which find and substr still accept.
        // The next label is then empty and the zone is refused.
        start = dot + 1;
    }
    return labels >= 2;
}

// Trimming applies to the blank test alone. The zone is tested as typed, so a blank before or
// after it is refused. With brackets barred from the name, the last pair in DNSServerLine's text
// always encloses the zone.
TDNSEditCheck CheckDNSEntry(const std::string& name, const std::string& zone) {
    if (platform::text::TrimBlanks(name).empty())
        return {"The name must not be blank", TDNSEditField::Name};
    if (name.find_first_of("()") != std::string::npos)
        return {"The name cannot contain brackets", TDNSEditField::Name};
    if (!IsWellFormedZone(zone))
        return {"The domain of the DNS blacklist server is not well formed", TDNSEditField::Domain};
    return {};
}

}  // namespace quorvane
