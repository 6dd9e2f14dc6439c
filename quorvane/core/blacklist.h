#pragma once
// The blacklist and friends list: one sorted list of addresses and wildcard
// patterns, each flagged as blacklist or friends list, enabled or disabled,
// with the day it last matched a message; kept in "Blacklist.txt".
#include <filesystem>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

#include "quorvane/core/string_lists.h"

namespace platform::ports {
class Clock;
}  // namespace platform::ports

namespace quorvane {

// The items of a check-list control of the list dialogs.
class TCheckListItems {
  public:
    virtual ~TCheckListItems() = default;
    // Redrawing held back between these two (optional).
    virtual void BeginUpdate() {}
    virtual void EndUpdate() {}
    virtual void Clear() = 0;
    virtual void AddItem(const std::string& text, bool checked) = 0;
};

// Results of TBlacklist::Match.
enum TBlacklistMatch : int {
    bmNone = 0,
    bmBlacklist = 1,
    bmFriendsList = 2,
    bmBoth = 3,
};

class TBlacklistInfo : public TFastStringListInfo {
  public:
    // Copies the base part and, from another TBlacklistInfo, the four fields.
    void Assign(const TFastStringListInfo& source) override;

    bool Enabled = false;
    bool Whitelisted = false;
    bool IsWildcard = false;
    int LastMatched = 0;  // day number (days since 30 December 1899); 0: never
};

class TBlacklist : public TFastStringList {
  public:
    // Sorted; SortByDomain on.
    TBlacklist();

    // --- own virtual operations ---
    virtual void FormatEntry(const TBlacklistInfo& info, std::string& section,
                             std::string& line) const;
    // `section` is the lower-cased section name the line stands in.
    virtual void ParseLine(std::string_view line, std::string_view section);
    virtual void FillCheckListBox(TCheckListItems& control, bool whitelisted) const;
    // Index of the new or updated entry; -1 for an address that is empty
    // after trimming.
    virtual int AddEntry(std::string_view address, bool enabled, bool whitelisted);
    virtual int IndexOfAddress(std::string_view address) const;
    // 0 no match, 1 blacklist, 2 friends list, 3 both (see TBlacklistMatch).
    virtual int Match(std::string_view address, bool updateLastMatched);
    // A negative number of days means that kind never expires.
    virtual void ExpireEntries(int friendDays, int friendWildcardDays, int blackDays,
                               int blackWildcardDays);

    // --- the string-list operations this list replaces ---
    // From another TBlacklist: its SortByDomain, texts and entry data.
    virtual void Assign(const TBlacklist& source);
    // Always refused: "Operation not allowed on sorted string list".
    void Put(int index, const std::string& s);
    // Parses a file line (disabled marks, optional day) into a blacklist entry.
    int Add(const std::string& line);
    // Replaces the entries by the lines of the text, each parsed as Add does.
    void SetTextStr(std::string_view text);
    // The lines of the stream are added to the entries already held. Bytes
    // that are not UTF-8 are taken as Windows-1252.
    virtual void LoadFromStream(std::istream& stream);
    virtual void SaveToStream(std::ostream& stream) const;
    // Our own: the same on a text.
    void LoadFromText(std::string_view text);
    std::string SaveToText() const;
    // Throw EListFileError when the file cannot be read or written; saving
    // goes through a temporary file and a rename, mode 0600.
    void LoadFromFile(const std::filesystem::path& fileName);
    void SaveToFile(const std::filesystem::path& fileName) const;

    // --- entry access (an index outside the list raises
    //     "List index out of bounds (%d)") ---
    bool GetEnabled(int index) const;
    void SetEnabled(int index, bool value);
    bool IsBlacklistEntry(int index) const;
    bool IsWhitelistEntry(int index) const;
    void SetLastMatched(int index, int day);
    TBlacklistInfo* GetBlacklistInfo(int index) const;

    bool SortByDomain() const { return sortByDomain_; }
    void SetSortByDomain(bool value);

    // Our own: the clock that gives today's day number (the system clock
    // when none is set).
    void SetClock(const platform::ports::Clock* clock) { clock_ = clock; }
    int TodayDayNumber() const;

    // --- overrides of the fast string list ---
    int CompareStrings(std::string_view a, std::string_view b) const override;
    std::unique_ptr<TFastStringListInfo> NewInfo() const override;

  protected:
    // ParseLine's steps for a line of an ordinary section; the index of the
    // entry or -1.
    int ParseEntryLine(std::string_view line, bool whitelisted);

    // Between these two, AddEntry appends new texts at the end and the list
    // is sorted once at the close, so that reading many lines in any order
    // takes n log n steps. Positions are out of order meanwhile (an entry's
    // index from AddEntry or IndexOfAddress still holds until the close);
    // entries of equal order keep the order they were added in, as when
    // each is inserted at its place. Brackets nest.
    void BeginBulkAdd();
    void EndBulkAdd();

  private:
    int bulkAdd_ = 0;
    bool sortByDomain_ = true;
    const platform::ports::Clock* clock_ = nullptr;
};

// Day number (whole days since 30 December 1899) of the local date at the
// clock's current moment.
int DayNumberToday(const platform::ports::Clock& clock);
// The day number of 1 January 1970.
inline constexpr int kDayNumber1970 = 25569;

}  // namespace quorvane
