#pragma once
// The user's filters: named sets of rules on a message's fields, joined by
// AND or OR, each with a status text, a colour and a set of actions; kept in
// "filters.txt", one filter per line.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::regex {
class Regex;
}

namespace quorvane {

class TPOPMsg;

// Fields a rule tests.
enum TFilterField : uint8_t {
    ffTo = 0,
    ffFrom = 1,
    ffCC = 2,
    ffBody = 3,
    ffSubject = 4,
    ffReturnPath = 5,
    ffEntireHeader = 6,
};

// Operators of a rule.
enum TFilterOperator : uint8_t {
    foIs = 0,
    foContains = 1,
    foDoesntContain = 2,
    foContainsRE = 3,
    foDoesntContainRE = 4,
};

// Action bits of a filter.
enum TFilterAction : uint8_t {
    faBlacklist = 0x01,
    faDelete = 0x02,
    faBounce = 0x04,
    faLegitimate = 0x08,
    faHidden = 0x10,
    faTakesPrecedence = 0x20,
};

class TFilterRule {
  public:
    TFilterRule() = default;
    TFilterRule(uint8_t field, uint8_t op, std::string value)
        : Field(field), Operator(op), Value(std::move(value)) {}
    virtual ~TFilterRule();
    virtual void Assign(const TFilterRule& source);

    // Whether the rule holds for the message. An invalid expression (or a
    // field or operator outside the tables) makes the rule false. Rules are
    // tested on one thread (the user-interface thread): the compiled
    // expression is kept in the rule.
    bool Holds(const TPOPMsg& message) const;

    uint8_t Field = ffTo;
    uint8_t Operator = foIs;
    std::string Value;

  private:
    // The compiled expression of the last Value tested (compiled once).
    mutable std::string compiledFor_;
    mutable bool compiled_ = false;
    mutable std::shared_ptr<const platform::regex::Regex> regex_;
};

class TMessageFilter {
  public:
    TMessageFilter();
    virtual ~TMessageFilter();
    TMessageFilter(const TMessageFilter&) = delete;
    TMessageFilter& operator=(const TMessageFilter&) = delete;

    // Every rule is evaluated, in order; a slot without a rule is skipped.
    bool Matches(const TPOPMsg& message) const;

    // --- virtual operations ---
    virtual std::string GetRTFDescription() const;
    virtual std::string SaveToString() const;
    // The filter changes only when the whole text is valid.
    virtual void LoadFromString(std::string_view text);
    virtual void Assign(const TMessageFilter& source);

    bool HasAction(uint8_t action) const { return (Actions & action) != 0; }
    TFilterRule& AddRule(uint8_t field, uint8_t op, const std::string& value);

    bool Enabled = true;
    std::string Name = "New filter";
    std::string StatusText = "Filtered";
    int32_t Colour = 0xFF0000;  // $00BBGGRR
    bool MatchAll = true;
    uint8_t Actions = 0;
    // Owned; a null slot stands for an item that is not a rule.
    std::vector<std::unique_ptr<TFilterRule>> Rules;
};

// The rich-text description that the filter editor shows.
std::string FilterRTFDescription(const TMessageFilter& filter);

class TMessageFilterList {
  public:
    TMessageFilterList() = default;
    virtual ~TMessageFilterList();
    TMessageFilterList(const TMessageFilterList&) = delete;
    TMessageFilterList& operator=(const TMessageFilterList&) = delete;

    // Clears, then appends a copy of each filter of the source.
    virtual void Assign(const TMessageFilterList& source);

    int Count() const { return static_cast<int>(items_.size()); }
    // The filter at index; an empty slot gives none after the internal
    // error "F239". An index outside the list raises EListError.
    TMessageFilter* GetFilter(int index) const;
    int Add(std::unique_ptr<TMessageFilter> filter);
    void Insert(int index, std::unique_ptr<TMessageFilter> filter);
    void Delete(int index);
    void Exchange(int index1, int index2);
    void Move(int curIndex, int newIndex);
    void Clear();

    // Our own: the file's text (one SaveToString line per filter, each ended
    // by CR LF) and its reading (invalid lines dropped silently).
    std::string SaveToText() const;
    void LoadFromText(std::string_view text);
    // Throw EListFileError when the file cannot be read or written; saving
    // goes through a temporary file and a rename, mode 0600.
    void SaveToFile(const std::filesystem::path& fileName) const;
    void LoadFromFile(const std::filesystem::path& fileName);

  private:
    void checkIndex(int index) const;
    std::vector<std::unique_ptr<TMessageFilter>> items_;
};

}  // namespace quorvane
