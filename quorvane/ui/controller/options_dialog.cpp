/*
 * Carries the work behind an options dialog without touching any widget: it turns preferences into
 * plain values and column rows, checks them, and writes them back. CheckOptions belongs before
 * SaveOptionsValues, since saving columns does nothing when none is ticked. Column names and
 * widths are stored as two parallel comma texts, with the sort column as an index into them, so
 * these three are rewritten together. The remaining functions choose list selections after a
 * refill and the texts and help sections to show.
 */
#include "quorvane/ui/controller/options_dialog.h"

#include <algorithm>
#include <charconv>
#include <numeric>

#include "platform/text/ascii.h"
#include "quorvane/core/comma_text.h"
#include "quorvane/core/kivo_signatures.h"
#include "quorvane/core/log.h"
#include "quorvane/core/pref_keys.h"
#include "quorvane/core/prefs.h"
#include "quorvane/core/utils.h"
#include "quorvane/ui/controller/grid_layout.h"

namespace quorvane {

namespace {

// The first two stored columns are the message list's fixed leading ones.
constexpr int kLeadingColumns = 2;
// The sort column the save falls back to.
constexpr int32_t kSaveSortColumn = 2;
constexpr const char* kSentColumn = "Sent";
constexpr const char* kReceivedColumn = "Received";
constexpr uint8_t kKivoCodeMask = 0x7F;

constexpr uint8_t kGeneralHelpSection = 12;
constexpr uint8_t kListsHelpSection = 4;
constexpr uint8_t kFiltersHelpSection = 10;

// The stored column order and widths, "Received" after the leading columns
// read as "Sent"; the widths as many as the names (a missing or unreadable
// width is 0).
struct StoredColumns {
    // Both lists must keep the same length and order; whoever removes a name removes the width at
    // the same index.
    std::vector<std::string> Names;
    std::vector<int32_t> Widths;
};

// Reads both texts and brings them to equal length, with the names deciding: surplus widths are
// ignored. The mismatch is reported only on request and in debug mode; SaveColumnOrder asks for
// it, ColumnOrderRows does not.
StoredColumns readStoredColumns(const TPrefs& prefs, bool reportMismatch) {
    StoredColumns s;
    s.Names = CommaTextToList(prefs.GetPrefString(pref::ColumnOrder.Name, kDefaultColumnOrder));
    const std::vector<std::string> widths =
        CommaTextToList(prefs.GetPrefString(pref::ColumnWidths.Name, kDefaultColumnWidths));
    if (reportMismatch && DebugMode && widths.size() != s.Names.size()) ShowInternalError("U764");
    for (size_t i = kLeadingColumns; i < s.Names.size(); ++i)
        if (SameTextAscii(s.Names[i], kReceivedColumn)) s.Names[i] = kSentColumn;
    for (size_t i = 0; i < s.Names.size(); ++i) {
        int32_t w = 0;
        if (i < widths.size()) {
            const std::string& t = widths[i];
            const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), w);
            // The whole text must be a number. For "80px" from_chars succeeds with 80 but stops
            // early, so the width is put back to 0.
            if (ec != std::errc() || end != t.data() + t.size()) w = 0;
        }
        s.Widths.push_back(w);
    }
    return s;
}

// Returns the position in the whole list, not counted from `from`, or -1 when the name is absent.
// Letter case does not matter.
int indexOfName(const std::vector<std::string>& names, const std::string& name, size_t from = 0) {
    for (size_t i = from; i < names.size(); ++i)
        if (SameTextAscii(names[i], name)) return static_cast<int>(i);
    return -1;
}

bool hasRow(const std::vector<TColumnOrderRow>& rows, const std::string& name) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const TColumnOrderRow& r) { return SameTextAscii(r.Name, name); });
}

int32_t sumFrom(const std::vector<int32_t>& widths, size_t from) {
    // Stops begin() + from from running past the end when there are fewer columns than leading
    // ones.
    if (widths.size() <= from) return 0;
    return std::accumulate(widths.begin() + static_cast<std::ptrdiff_t>(from), widths.end(), 0);
}

const char* strengthText(TStrength s) {
    switch (s) {
        case TStrength::None: return "None";
        case TStrength::Strong: return "Strong";
        // The same fallback as in LoadOptionsValues, where an unknown text is read as Careful.
        default: return "Careful";
    }
}

}  // namespace

std::vector<std::string> ParseLegalColumnNames(std::string_view commaText) {
    return CommaTextToList(commaText);
}

// Lists the stored columns first, ticked and in stored order, then the legal names not stored,
// unticked. With A, B and C legal and C, A stored after the leading columns, the rows are C on, A
// on, B off.
std::vector<TColumnOrderRow> ColumnOrderRows(const std::vector<std::string>& legalNames,
                                             const TPrefs& prefs) {
    const StoredColumns stored = readStoredColumns(prefs, false);
    std::vector<TColumnOrderRow> rows;
    for (size_t i = kLeadingColumns; i < stored.Names.size(); ++i) {
        const std::string& name = stored.Names[i];
        const int legal = indexOfName(legalNames, name);
        // Stored names that are not legal are dropped and repeated ones appear once. The row takes
        // the legal spelling rather than the stored one.
        if (legal >= 0 && !hasRow(rows, name)) rows.push_back({legalNames[static_cast<size_t>(legal)], true});
    }
    // This looks through all stored names, the leading two included, so a legal name that is also
    // a leading column gets no row.
    for (const std::string& name : legalNames)
        if (indexOfName(stored.Names, name) < 0 && !hasRow(rows, name)) rows.push_back({name, false});
    return rows;
}

// Writes the ticked rows as the new order and shares the old total width among them. With A 50, B
// 100 and C 150 the total is 300. Unticking B leaves 2 of 2 columns, so the share is 300 and the
// old sum 200: A gets 75 and C gets 225. Ticking a new D as well makes the share 2/3 of 300 = 200:
// A keeps 50, C keeps 150 and D gets the other 100. Rounding can shift the new total slightly.
void SaveColumnOrder(TPrefs& prefs, const std::vector<TColumnOrderRow>& rows) {
    StoredColumns s = readStoredColumns(prefs, true);
    const int last = static_cast<int>(s.Names.size()) - 1;
    int32_t sort = prefs.GetPrefInteger(pref::SortColumn.Name, kSaveSortColumn);
    // An index of 0, a negative one or one past the end falls back to column 2, or to the last
    // column when there are fewer. With no names at all it becomes -1.
    if (sort <= 0 || sort > last) sort = std::min(kSaveSortColumn, last);
    // The name is kept because the index loses its meaning once columns are removed or reordered.
    const std::string sortName = sort >= 0 ? s.Names[static_cast<size_t>(sort)] : std::string();
    const size_t leading = std::min<size_t>(kLeadingColumns, s.Names.size());

    // 1. The total width of the columns after the leading ones.
    const int32_t total = sumFrom(s.Widths, leading);
    // 2. Ticked rows, new ones among them; unticked stored names removed.
    int visible = 0, added = 0;
    // The total was taken before this loop on purpose: the widths of removed columns are to be
    // passed on to the others.
    for (const TColumnOrderRow& row : rows) {
        const int at = indexOfName(s.Names, row.Name, leading);
        if (row.Visible) {
            ++visible;
            if (at < 0) ++added;
        } else if (at >= 0) {
            // Erased at the same index in both lists, or later widths would belong to the wrong
            // names.
            s.Names.erase(s.Names.begin() + at);
            s.Widths.erase(s.Widths.begin() + at);
        }
    }
    // Also keeps the division by `visible` below from dividing by 0; no preference has been
    // changed at this point.
    if (visible == 0) return;  // OK refuses this before
    // 3. The kept columns' share and their old sum.
    const double left = static_cast<double>(s.Names.size() - leading);
    // The part of the total that goes to the columns that stay; what is left over is split evenly
    // among the new ones.
    const int32_t share = RoundHalfEven(left / visible * total);
    // Taken after the removals, so it covers just the remaining widths and serves as the base for
    // their proportions.
    const int32_t keptSum = sumFrom(s.Widths, leading);
    const int kept = visible - added;
    // 4. The new order.
    std::vector<std::string> names(s.Names.begin(), s.Names.begin() + static_cast<std::ptrdiff_t>(leading));
    std::vector<int32_t> widths(s.Widths.begin(), s.Widths.begin() + static_cast<std::ptrdiff_t>(leading));
    for (const TColumnOrderRow& row : rows) {
        if (!row.Visible) continue;
        const int at = indexOfName(s.Names, row.Name, leading);
        int32_t width;
        // A ticked row that is not among the stored names was counted in `added`, so the divisor
        // is not 0 here.
        if (at < 0)
            width = RoundHalfEven(static_cast<double>(total - share) / added);
        else if (keptSum > 0)
            width = RoundHalfEven(static_cast<double>(s.Widths[static_cast<size_t>(at)]) / keptSum * share);
        else  // every kept width was 0: the share goes evenly
            width = RoundHalfEven(static_cast<double>(share) / kept);
        names.push_back(row.Name);
        widths.push_back(width);
    }
    // 5. The sort column follows its name, else "Sent".
    int newSort = sortName.empty() ? -1 : indexOfName(names, sortName);
    if (newSort < 0) newSort = indexOfName(names, kSentColumn);
    // With neither name present the old index is kept, cut to the new list's end.
    if (newSort < 0) newSort = std::min<int>(sort, static_cast<int>(names.size()) - 1);
    // 6.
    std::vector<std::string> widthTexts;
    for (int32_t w : widths) widthTexts.push_back(std::to_string(w));
    // The three belong together: the widths match the names by position, and the sort index counts
    // in this new order.
    prefs.SetPref(pref::ColumnOrder.Name, ListToCommaText(names));
    prefs.SetPref(pref::ColumnWidths.Name, ListToCommaText(widthTexts));
    prefs.SetPref(pref::SortColumn.Name, int32_t(newSort));
}

// Raises a low value to the start of the range, which depends on whether Kivo is used, then caps
// it at the end. The same stored number can therefore give different positions.
int ThrottlePosition(int32_t stored, bool useKivo) {
    const int start = ThrottleRangeStart(useKivo);
    return std::min<int32_t>(stored > start ? stored : start, kThrottleEnd);
}

std::string ThrottleCaption(int lines) {
    return "Spam Throttle - Download first " + std::to_string(lines) + " Lines.";
}

// The second flag needs both settings: with regular checking off, the exclusion times are disabled
// even when their own box is ticked.
TCheckTimerEnabling CheckTimerEnabling(bool checkOften, bool excludeTime) {
    return {checkOften, checkOften && excludeTime};
}

TOptionsValues LoadOptionsValues(const TPrefs& p, const TEnvironmentLookup& getenv) {
    TOptionsValues v;
    const std::string strength =
        platform::text::LowerAscii(p.GetPrefString(pref::HeuristicStrength.Name, "Careful"));
    // Compared in lower case, so "STRONG" is accepted; any text but "none" and "strong" means
    // Careful.
    v.Strength = strength == "none" ? TStrength::None : strength == "strong" ? TStrength::Strong : TStrength::Careful;
    v.UseMapsRbl = p.GetPrefBoolean(pref::UseMapsRbl.Name, false);
    v.LaunchMailReader = p.GetPrefBoolean(pref::LaunchMailReaderAfterProcessing.Name, true);
    v.CheckOnStartup = p.GetPrefBoolean(pref::CheckMailOnStartUp.Name, true);
    v.EnableSound = p.GetPrefBoolean(pref::EnableSound.Name, true);
    v.Minutes = p.GetPrefInteger(pref::MinutesBetweenCheck.Name, 10, 1, 999);
    v.CheckOften = p.GetPrefBoolean(pref::CheckOften.Name, true);
    v.ExcludeTime = p.GetPrefBoolean(pref::ExcludeTime.Name, false);
    v.ExclusionStart = p.GetPrefInteger(pref::ExclusionTimeStart.Name, kDefaultExclusionStart);
    v.ExclusionEnd = p.GetPrefInteger(pref::ExclusionTimeEnd.Name, kDefaultExclusionEnd);
    // Has to be read before the throttle position, whose range start depends on it.
    v.UseKivo = p.GetPrefBoolean(pref::UseKivo.Name, false);
    v.LinesToDownload = ThrottlePosition(p.GetPrefInteger(pref::LinesToDownload.Name, kThrottleStart), v.UseKivo);
    // Held as text for editing; KivoAccountFromText turns it back into a number on saving.
    v.KivoAccountText = std::to_string(p.GetPrefInteger(pref::KivoAccountNumber.Name, 0));
    v.KivoPassword = p.GetPrefString(pref::KivoPassword.Name, "");
    v.DisplayKnownSpam = p.GetPrefBoolean(pref::DisplayKnownSpam.Name, false);
    v.Proxy = LoadAdvanced(p, kAdvancedConnectionPage, getenv);
    v.DialUp = p.GetPrefBoolean(pref::DialUp.Name, true);
    v.ForceConnection = p.GetPrefBoolean(pref::ForceConnection.Name, false);
    return v;
}

// The whole text has to be a number that fits 32 bits. An empty text, " 12", "12a" and
// "99999999999" all give 0, since from_chars skips no blanks and reports overflow.
int32_t KivoAccountFromText(const std::string& text) {
    int32_t n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (text.empty() || ec != std::errc() || end != text.data() + text.size()) return 0;
    return n;
}

// Reports just the first problem, together with the page and control it belongs to, and nothing
// when the values may be saved. The columns are checked before the proxy.
std::optional<TOptionsCheckFailure> CheckOptions(const TOptionsValues& values,
                                                 const std::vector<TColumnOrderRow>& rows,
                                                 bool connectionsShown) {
    if (std::none_of(rows.begin(), rows.end(), [](const TColumnOrderRow& r) { return r.Visible; }))
        return TOptionsCheckFailure{"You must have at least one column selected as visible",
                                    TOptionsFormPage::General, "ColumnGrid"};
    // Proxy values are left alone when their page is not shown, because saving skips them then
    // too, or when no proxy is used.
    if (connectionsShown && values.Proxy.UseProxy) {
        if (auto failure = ValidateAdvanced(values.Proxy, kAdvancedConnectionPage)) {
            // The shared check names its own control; a name containing "Port" is mapped to this
            // dialog's port field and any other to the server field.
            const bool port = failure->Control.find("Port") != std::string::npos;
            return TOptionsCheckFailure{failure->Text, TOptionsFormPage::Connections,
                                        port ? "ProxyPortEdit" : "ProxyServerEdit"};
        }
    }
    return std::nullopt;
}

// Writes the values back. Connection settings are touched only when their page was shown, and Kivo
// settings only when the library is available; otherwise what was stored remains.
void SaveOptionsValues(TPrefs& p, const TOptionsValues& v, const std::vector<TColumnOrderRow>& rows,
                       bool connectionsShown, bool kivoAvailable, const TEnvironmentLookup& getenv) {
    p.SetPref(pref::HeuristicStrength.Name, strengthText(v.Strength));
    p.SetPref(pref::UseMapsRbl.Name, v.UseMapsRbl);
    p.SetPref(pref::LaunchMailReaderAfterProcessing.Name, v.LaunchMailReader);
    p.SetPref(pref::EnableSound.Name, v.EnableSound);
    p.SetPref(pref::CheckMailOnStartUp.Name, v.CheckOnStartup);
    p.SetPref(pref::MinutesBetweenCheck.Name, v.Minutes);
    p.SetPref(pref::CheckOften.Name, v.CheckOften);
    p.SetPref(pref::ExcludeTime.Name, v.ExcludeTime);
    p.SetOrAddPref(pref::LinesToDownload.Name, v.LinesToDownload);
    p.SetPref(pref::ExclusionTimeStart.Name, v.ExclusionStart);
    p.SetPref(pref::ExclusionTimeEnd.Name, v.ExclusionEnd);
    // Rewrites column order, widths and sort column from the rows; with no ticked row it leaves
    // all three as they were.
    SaveColumnOrder(p, rows);
    if (connectionsShown) {
        SaveAdvanced(p, v.Proxy, kAdvancedConnectionPage, getenv);
        p.SetOrAddPref(pref::ForceConnection.Name, v.ForceConnection);
        p.SetOrAddPref(pref::DialUp.Name, v.DialUp);
    }
    // Without the signature library the page was cleared and disabled: what
    // the user stored stays.
    if (kivoAvailable) {
        p.SetOrAddPref(pref::UseKivo.Name, v.UseKivo);
        // A text that is not a number is stored as 0.
        p.SetOrAddPref(pref::KivoAccountNumber.Name, KivoAccountFromText(v.KivoAccountText));
        // Blanks around the password are cut, so one made of blanks alone is stored as empty.
        p.SetOrAddPref(pref::KivoPassword.Name, TrimBlanks(v.KivoPassword));
        p.SetOrAddPref(pref::DisplayKnownSpam.Name, v.DisplayKnownSpam);
    }
}

// Keeps the row number where it can. After deleting the last of 5 rows, 4 is cut to 3; with
// nothing selected before, the first row is taken, and an empty list gives -1.
int AddressSelectionAfterRefill(int before, int count) {
    if (count <= 0) return -1;
    if (before < 0) return 0;
    return std::min(before, count - 1);
}

// Tells from the two counts what happened to the list. The order of the tests matters: growth is
// looked at first and wins over `movedTo`.
int FilterSelectionAfterRefill(int before, int oldCount, int newCount, int movedTo) {
    if (newCount <= 0) return -1;
    // A longer list selects its last row, where an added entry is expected.
    if (newCount > oldCount) return newCount - 1;
    if (movedTo >= 0) return std::min(movedTo, newCount - 1);
    // After a removal the same place stays selected: row 4 of 5 becomes 3, and no selection
    // becomes row 0.
    if (newCount < oldCount) return std::min(std::max(before, 0), newCount - 1);
    // With an unchanged count, -1 stays -1, so no selection is made up.
    return std::min(before, newCount - 1);
}

// Checks the number before the password, so with both wrong the number is reported. When both
// pass, the result carries no text. A number text that cannot be read is checked as 0.
TKivoTestCheck CheckKivoTest(const std::string& accountText, const std::string& password) {
    if (!IsValidKivoAccountNumber(KivoAccountFromText(accountText)))
        return {"The account number is invalid", TKivoTestFocus::AccountNumber};
    if (TrimBlanks(password).empty()) return {"You must specify the password", TKivoTestFocus::Password};
    return {};
}

std::string KivoTestResultText(int code) {
    // The mask keeps the low seven bits, so a code with the next bit set reads the same: 132 & 127
    // is 4, the wrong name or password. Codes without a case of their own get the general text.
    switch (code & kKivoCodeMask) {
        case 0: return "The spam database was successfully accessed";
        case 1: return "Could not connect to the spam database";
        case 2: return "Invalid response, spam database might be offline";
        case 3: return "An server error occurred in the spam database";
        case 4: return "The username or password is incorrect";
        default: return "An unspecific error occurred";
    }
}

std::string KivoLibraryPlacesText(const std::string& path) {
    return "Quorvane looks for the signature library as " + path + ", then as " +
           TSignatureLibrary::SearchName() + " in the system's library folders.";
}

std::string KivoDisabledHint() { return "Kivo is disabled (due to missing " + GetSignatureDLLName() + " DLL)"; }

// Pages without a section of their own give 0.
uint8_t OptionsHelpSection(TOptionsFormPage page) {
    switch (page) {
        case TOptionsFormPage::General: return kGeneralHelpSection;
        case TOptionsFormPage::Lists: return kListsHelpSection;
        case TOptionsFormPage::Filters: return kFiltersHelpSection;
        default: return 0;
    }
}

}  // namespace quorvane
