/*
 * Keeps addresses and wildcard patterns in one list whose order puts all patterns behind the plain
 * addresses. Match depends on that order: it looks the address up exactly, then walks back from
 * the end through the patterns and stops at the first plain address. Texts are trimmed and
 * lower-cased on the way in and on lookup, so both sides agree. Reading a text goes line by line
 * through ParseLine and AddEntry inside a bulk bracket, which appends first and sorts once at the
 * close; no matching should happen while such a bracket is open.
 */
#include "quorvane/core/blacklist.h"

#include <chrono>
#include <cmath>
#include <istream>
#include <iterator>
#include <ostream>
#include <utility>
#include <vector>

#include "platform/ports/ports.h"
#include "platform/scope/scope_guard.h"
#include "quorvane/core/list_files.h"
#include "quorvane/core/log.h"
#include "quorvane/core/utils.h"
#include "quorvane/core/wildcards.h"

namespace quorvane {

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Splits a text for the by-domain order: the part after the first "@" is the
// domain; a text without "@" is all domain.
void splitForOrder(std::string_view text, std::string_view& local, std::string_view& domain) {
    // Only the first "@" splits: "a@b@c" has local part "a" and domain "b@c".
    const size_t at = text.find('@');
    if (at == std::string_view::npos) {
        local = {};
        domain = text;
    } else {
        local = text.substr(0, at);
        domain = text.substr(at + 1);
    }
}

}  // namespace

int DayNumberToday(const platform::ports::Clock& clock) {
    const auto now = clock.now();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch());
    const int64_t local = seconds.count() + int64_t{clock.utcOffsetMinutes(now)} * 60;
    // Rounds down for times before 1970 too: -1 second gives -((1 + 86399) / 86400) = -1, the day
    // before, where plain division would give 0.
    const int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
    return static_cast<int>(days + kDayNumber1970);
}

// --- TBlacklistInfo ------------------------------------------------------------

void TBlacklistInfo::Assign(const TFastStringListInfo& source) {
    TFastStringListInfo::Assign(source);
    // A source of another info type leaves these four fields as they were.
    if (const auto* s = dynamic_cast<const TBlacklistInfo*>(&source)) {
        Enabled = s->Enabled;
        Whitelisted = s->Whitelisted;
        IsWildcard = s->IsWildcard;
        LastMatched = s->LastMatched;
    }
}

// --- TBlacklist --------------------------------------------------------------------

TBlacklist::TBlacklist() {
    SetSorted(true);
}

std::unique_ptr<TFastStringListInfo> TBlacklist::NewInfo() const {
    return std::make_unique<TBlacklistInfo>();
}

TBlacklistInfo* TBlacklist::GetBlacklistInfo(int index) const {
    // The unchecked cast relies on NewInfo creating a TBlacklistInfo for the entries; a subclass
    // that overrides NewInfo must return that type or one derived from it.
    return static_cast<TBlacklistInfo*>(GetInfo(index));
}

int TBlacklist::TodayDayNumber() const {
    return DayNumberToday(clock_ ? *clock_ : platform::ports::SystemClock::instance());
}

int TBlacklist::CompareStrings(std::string_view a, std::string_view b) const {
    const bool wa = HasWildcard(a), wb = HasWildcard(b);
    if (wa != wb) return wa ? 1 : -1;
    if (!wa && sortByDomain_) {
        std::string_view la, da, lb, db;
        splitForOrder(a, la, da);
        splitForOrder(b, lb, db);
        const int c = CompareTextAnsi(da, db);
        if (c != 0) return c;
        return CompareTextAnsi(la, lb);
    }
    return CompareTextAnsi(a, b);
}

void TBlacklist::SetSortByDomain(bool value) {
    if (value == sortByDomain_) return;
    // Set before sorting, because CompareStrings reads it.
    sortByDomain_ = value;
    Sort();
}

int TBlacklist::IndexOfAddress(std::string_view address) const {
    // The same normalising as in AddEntry; without it, a stored text could be missed for its case
    // or outer blanks.
    const std::string text = LowerAscii(TrimBlanks(address));
    if (text.empty()) return -1;
    return IndexOf(text);
}

void TBlacklist::BeginBulkAdd() {
    // Only the outermost bracket opens the update, and only its close sorts.
    if (bulkAdd_++ == 0) BeginUpdate();
}

void TBlacklist::EndBulkAdd() {
    if (--bulkAdd_ > 0) return;
    // Stable: a text added after another of equal order stays behind it.
    const platform::scope::ScopeGuard ended([&] { EndUpdate(); });
    Sort();
}

int TBlacklist::AddEntry(std::string_view address, bool enabled, bool whitelisted) {
    const std::string text = LowerAscii(TrimBlanks(address));
    if (text.empty()) return -1;
    // The exact lookup of this text (a subclass's lookup may take other
    // forms of a text, which must not stand for this one here).
    int index = TBlacklist::IndexOfAddress(text);
    // Appending leaves the list unsorted until EndBulkAdd. The lookup above still runs for every
    // text, so a repeated address updates its entry instead of adding a second one.
    if (index < 0 && bulkAdd_ > 0) {
        index = Count();
        InsertItem(index, text);
    } else if (index < 0) {
        // The sorted place, after the texts of the same order (another text
        // that only compares equal does not stop the insertion), so that a
        // list saved and read again keeps its order.
        Find(text, index);
        while (index < Count() && CompareStrings(Get(index), text) == 0) ++index;
        InsertItem(index, text);
    }
    // Reached for new and existing entries alike: a repeated address takes the flags of the latest
    // call, while its LastMatched stays untouched here.
    TBlacklistInfo* info = GetBlacklistInfo(index);
    info->Enabled = enabled;
    info->Whitelisted = whitelisted;
    // Must use the same test as CompareStrings, since Match ends its scan at the first entry
    // without this flag.
    info->IsWildcard = HasWildcard(text);
    return index;
}

int TBlacklist::ParseEntryLine(std::string_view lineIn, bool whitelisted) {
    std::string_view line = lineIn;
    bool enabled = true;
    if (!line.empty() && (line[0] == '!' || line[0] == ';')) {
        enabled = false;
        while (!line.empty() && (line[0] == '!' || line[0] == ';')) line.remove_prefix(1);
    }
    // The day number: the longest run of digits at the end that leaves at
    // least one character before it, when that character is a blank.
    bool hasDay = false;
    int day = 0;
    size_t start = line.size();
    while (start > 1 && isDigit(line[start - 1])) --start;
    if (start < line.size() && start >= 1 && line[start - 1] == ' ') {
        const std::string_view digits = line.substr(start);
        int64_t value = 0;
        bool fits = true;
        for (char c : digits) {
            value = value * 10 + (c - '0');
            // Tested after every digit, so value stays far below the 64-bit limit however long the
            // run is.
            if (value > 2147483647) {
                fits = false;
                break;
            }
        }
        // A number too large for a day is cut off all the same and read as
        // "never matched".
        hasDay = fits;
        day = fits ? static_cast<int>(value) : 0;
        line = line.substr(0, start);
    }
    const int index = AddEntry(line, enabled, whitelisted);
    // A line without a day keeps the day an existing entry already has.
    if (hasDay && index >= 0) SetLastMatched(index, day);
    return index;
}

void TBlacklist::ParseLine(std::string_view line, std::string_view section) {
    // Only the first letter decides, and it must be lower case, as LoadFromText delivers it. A
    // section starting with any other letter yields blacklist entries.
    ParseEntryLine(line, !section.empty() && section[0] == 'w');
}

int TBlacklist::Add(const std::string& line) {
    // Trimmed first, because ParseEntryLine looks for marks at the very first character and for
    // the day at the very last.
    return ParseEntryLine(TrimBlanks(line), false);
}

void TBlacklist::SetTextStr(std::string_view text) {
    BeginBulkAdd();
    // Closes the bracket, and so sorts, even when a line throws.
    const platform::scope::ScopeGuard ended([&] { EndBulkAdd(); });
    Clear();
    for (const std::string& line : SplitListLines(text)) Add(line);
}

void TBlacklist::Put(int, const std::string&) {
    // A text replaced in place could break the sort order and disagree with the entry's
    // IsWildcard.
    throw EStringListError("Operation not allowed on sorted string list");
}

void TBlacklist::FormatEntry(const TBlacklistInfo& info, std::string& section,
                             std::string& line) const {
    section = info.Whitelisted ? "Whitelisted emails" : "Blacklisted emails";
    // The day is written even when it is 0. ParseEntryLine strips one trailing number, so a text
    // that itself ends in a blank and digits survives: "a 5" is saved as "a 5 0" and read back as
    // "a 5".
    line = (info.Enabled ? "" : "!") + info.Text + " " + std::to_string(info.LastMatched);
}

void TBlacklist::FillCheckListBox(TCheckListItems& control, bool whitelisted) const {
    control.Clear();
    for (int i = 0; i < Count(); ++i) {
        const TBlacklistInfo* info = GetBlacklistInfo(i);
        // Entries of the other kind are skipped, so a row number in the control is not an index
        // into this list.
        if (info->Whitelisted == whitelisted) control.AddItem(info->Text, info->Enabled);
    }
}

// An enabled exact entry decides alone, and patterns are then not consulted, so a friend's address
// wins over a blacklist pattern covering its domain. A disabled exact entry is passed over and the
// patterns still get their say.
int TBlacklist::Match(std::string_view address, bool updateLastMatched) {
    const std::string text = LowerAscii(TrimBlanks(address));
    const int i = IndexOfAddress(text);
    if (i >= 0) {
        TBlacklistInfo* info = GetBlacklistInfo(i);
        if (info->Enabled) {
            if (updateLastMatched) info->LastMatched = TodayDayNumber();
            return info->Whitelisted ? bmFriendsList : bmBlacklist;
        }
    }
    if (Count() == 0) return bmNone;
    bool black = false, white = false;
    int today = 0;
    for (int k = Count() - 1; k >= 0; --k) {
        TBlacklistInfo* info = GetBlacklistInfo(k);
        if (!info->IsWildcard) break;
        if (!info->Enabled) continue;
        // Refers to the flag of this entry's kind. Once a kind has matched, its remaining patterns
        // are skipped, so at most one pattern of each kind gets a new LastMatched: the one nearest
        // the end of the list.
        bool& matched = info->Whitelisted ? white : black;
        if (matched) continue;
        if (!MatchesEmailWildcard(address, info->Text)) continue;
        matched = true;
        if (updateLastMatched) {
            // The clock is read at most once per scan, and only after a pattern has matched; 0
            // stands for not read yet.
            if (today == 0) today = TodayDayNumber();
            info->LastMatched = today;
        }
        if (black && white) break;
    }
    if (black && white) return bmBoth;
    if (white) return bmFriendsList;
    if (black) return bmBlacklist;
    return bmNone;
}

void TBlacklist::ExpireEntries(int friendDays, int friendWildcardDays, int blackDays,
                               int blackWildcardDays) {
    const int base = kDayNumber1970;
    const int today = TodayDayNumber();
    // With today 45000 and 30 days the limit is 44970: an entry last matched on 44969 goes, one on
    // 44970 stays. A negative number gives base as the limit, and no day is both above and below
    // base, so nothing of that kind is deleted.
    auto limitOf = [&](int days) { return days < 0 ? base : today - days; };
    const int friendLimit = limitOf(friendDays);
    const int friendWildLimit = limitOf(friendWildcardDays);
    const int blackLimit = limitOf(blackDays);
    const int blackWildLimit = limitOf(blackWildcardDays);
    BeginUpdate();
    // Runs backwards so that a deletion does not shift the entries still to be visited.
    for (int i = Count() - 1; i >= 0; --i) {
        const TBlacklistInfo* info = GetBlacklistInfo(i);
        const int limit = info->Whitelisted ? (info->IsWildcard ? friendWildLimit : friendLimit)
                                            : (info->IsWildcard ? blackWildLimit : blackLimit);
        // The first test keeps entries that never matched, whose day is 0, whatever the limits
        // are.
        if (info->LastMatched > base && info->LastMatched < limit) Delete(i);
    }
    EndUpdate();
}

void TBlacklist::Assign(const TBlacklist& source) {
    // Without this, Clear would empty the source before it is copied.
    if (&source == this) return;
    BeginUpdate();
    Clear();
    // Set directly rather than through SetSortByDomain, as the list is empty here and needs no
    // sorting.
    sortByDomain_ = source.sortByDomain_;
    // The source is in this same order already.
    for (int i = 0; i < source.Count(); ++i) InsertItem(i, source.Get(i));
    // Index i means the same entry in both lists, because the loop above inserted each text at its
    // source position.
    for (int i = 0; i < source.Count(); ++i) GetInfo(i)->Assign(*source.GetInfo(i));
    EndUpdate();
}

void TBlacklist::LoadFromText(std::string_view text) {
    // Lines before the first section header count as blacklist entries.
    std::string section = "blacklisted emails";
    // One pass over the lines, then one sort (a shared or hand-edited file
    // need not be in order).
    BeginBulkAdd();
    const platform::scope::ScopeGuard ended([&] { EndBulkAdd(); });
    for (const std::string& raw : SplitListLines(text)) {
        const std::string line = LowerAscii(TrimBlanks(raw));
        if (line.empty()) continue;
        if (line[0] == '[') {
            if (line.back() == ']' && line.size() >= 2) {
                section = LowerAscii(TrimBlanks(std::string_view(line).substr(1, line.size() - 2)));
            } else {
                // The section in force before the bad header goes on for the lines after it.
                ProgramLog.Add("[    Error    ] Invalid line in blacklist file: " + line);
            }
            continue;
        }
        // Comment lines are not stored, so a later save does not write them back.
        if (line.compare(0, 2, "//") == 0) continue;
        ParseLine(line, section);
    }
}

std::string TBlacklist::SaveToText() const {
    // A vector rather than a map, so sections come out in the order their first entry appears in
    // the list, and entries keep list order within their section.
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    for (int i = 0; i < Count(); ++i) {
        std::string section, line;
        FormatEntry(*GetBlacklistInfo(i), section, line);
        line = TrimBlanks(line);
        if (line.empty()) continue;
        auto it = groups.begin();
        while (it != groups.end() && it->first != section) ++it;
        if (it == groups.end()) {
            groups.emplace_back(section, std::vector<std::string>{});
            it = groups.end() - 1;
        }
        it->second.push_back(std::move(line));
    }
    std::string out;
    bool first = true;
    for (const auto& [section, lines] : groups) {
        if (!first) out += "\r\n\r\n";
        first = false;
        out += "[" + section + "]\r\n\r\n";
        for (const std::string& l : lines) out += l + "\r\n";
    }
    return out;
}

void TBlacklist::LoadFromStream(std::istream& stream) {
    const std::string bytes{std::istreambuf_iterator<char>(stream),
                            std::istreambuf_iterator<char>()};
    LoadFromText(DecodeListFileBytes(bytes));
}

void TBlacklist::SaveToStream(std::ostream& stream) const {
    const std::string text = SaveToText();
    stream.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void TBlacklist::LoadFromFile(const std::filesystem::path& fileName) {
    LoadFromText(ReadListFileText(fileName));
}

void TBlacklist::SaveToFile(const std::filesystem::path& fileName) const {
    WriteListFileText(fileName, SaveToText());
}

bool TBlacklist::GetEnabled(int index) const {
    return GetBlacklistInfo(index)->Enabled;
}

void TBlacklist::SetEnabled(int index, bool value) {
    // No new sort is needed, since the order depends on the text alone.
    GetBlacklistInfo(index)->Enabled = value;
}

bool TBlacklist::IsBlacklistEntry(int index) const {
    return !GetBlacklistInfo(index)->Whitelisted;
}

bool TBlacklist::IsWhitelistEntry(int index) const {
    return GetBlacklistInfo(index)->Whitelisted;
}

void TBlacklist::SetLastMatched(int index, int day) {
    GetBlacklistInfo(index)->LastMatched = day;
}

}  // namespace quorvane
