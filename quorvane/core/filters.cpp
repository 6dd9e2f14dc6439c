/*
 * Tests mail messages against the user's rules, and saves, loads and describes the filters that
 * group those rules. A filter asks each of its rules whether it holds and joins the answers by AND
 * or OR; a rule picks one text of the message and compares it with its value. Saving writes a
 * filter as one comma text line, and loading parses such a line into a temporary filter that is
 * copied over only at the end, so a bad line changes nothing. The list owns its filters and maps
 * them to the lines of a file.
 */
#include "quorvane/core/filters.h"

#include <array>
#include <utility>

#include "platform/regex/regex.h"
#include "platform/text/replace.h"
#include "quorvane/core/comma_text.h"
#include "quorvane/core/list_files.h"
#include "quorvane/core/log.h"
#include "quorvane/core/pop_msg.h"
#include "quorvane/core/record_lists.h"
#include "quorvane/core/utils.h"

namespace quorvane {

namespace {

// The index of a word is its TFilterField value, so the order must follow that enum: SaveToString
// indexes the table by the field and LoadFromString turns the index it finds back into one.
constexpr std::array<const char*, 7> kFieldWords = {"To",      "From",       "CC",          "Body",
                                                    "Subject", "ReturnPath", "EntireHeader"};
// Indexed by TFilterOperator in the same way. The words are part of the saved format, so a line
// that holds a word no longer in the table is refused on loading.
constexpr std::array<const char*, 5> kOperatorWords = {"is", "contains", "doesn'tContain",
                                                       "containsRE", "doesn'tContainRE"};

// The action words of the file, in the order they are written.
struct ActionWord {
    uint8_t bit;
    const char* word;
};
// None of these words equals a field word, which lets the loader see where the actions end and the
// rules begin without a stored count. The order matters only for writing; loading accepts the
// words in any order.
constexpr std::array<ActionWord, 6> kActionWords = {{{faLegitimate, "Legitimate"},
                                                     {faHidden, "Hidden"},
                                                     {faBlacklist, "Blacklist"},
                                                     {faDelete, "Delete"},
                                                     {faBounce, "Bounce"},
                                                     {faTakesPrecedence, "TakesPrecedence"}}};

// The flag tells a field outside the enum from one that is merely empty in this message. The
// result refers into the message, or to the static empty string, so it must not be kept longer
// than the message.
const std::string& fieldText(const TPOPMsg& m, uint8_t field, bool& known) {
    static const std::string empty;
    known = true;
    switch (field) {
        case ffTo:
            return m.To;
        case ffFrom:
            return m.From;
        case ffCC:
            return m.CarbonCopy;
        case ffBody:
            return m.BodyText;
        case ffSubject:
            return m.Subject;
        case ffReturnPath:
            return m.ReturnPath;
        case ffEntireHeader:
            return m.HeaderText;
        default:
            known = false;
            return empty;
    }
}

// A decimal integer with an optional sign; false when unreadable or out of
// the 32-bit range.
bool readDecimal(std::string_view s, int64_t& value) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    if (i >= s.size()) return false;
    int64_t v = 0;
    for (; i < s.size(); ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
        // Tested after each digit, so v stays small enough that the next multiplication cannot
        // overflow 64 bits. The limit admits 2147483648 because "-2147483648" is in range; the
        // check after the sign is applied refuses the positive one.
        if (v > 2147483648LL) return false;
    }
    v = negative ? -v : v;
    if (v > 2147483647LL) return false;
    value = v;
    return true;
}

}  // namespace

// --- TFilterRule --------------------------------------------------------------

TFilterRule::~TFilterRule() = default;

void TFilterRule::Assign(const TFilterRule& source) {
    // The compiled expression is not copied. Holds compares Value with compiledFor_ and compiles
    // again when they differ.
    Field = source.Field;
    Operator = source.Operator;
    Value = source.Value;
}

bool TFilterRule::Holds(const TPOPMsg& message) const {
    bool known = false;
    const std::string& text = fieldText(message, Field, known);
    if (!known) return false;
    switch (Operator) {
        case foIs:
            return LowerAscii(Value) == LowerAscii(text);
        case foContains:
        case foDoesntContain: {
            const std::string value = LowerAscii(Value);
            // An empty value counts as not contained, although find would report a match at
            // position 0. So with an empty Value foContains is false and foDoesntContain is true
            // for any message.
            const bool contains =
                !value.empty() && LowerAscii(text).find(value) != std::string::npos;
            return Operator == foContains ? contains : !contains;
        }
        case foContainsRE:
        case foDoesntContainRE: {
            // Value is a public field that may change at any time, so it is compared on each call.
            // The flag covers the first call with an empty Value, when both strings are equal but
            // nothing was compiled yet.
            if (!compiled_ || compiledFor_ != Value) {
                // Set before compiling, so a failed expression is remembered as an empty regex_
                // and is not compiled again for each message.
                compiled_ = true;
                compiledFor_ = Value;
                regex_.reset();
                try {
                    // Lines of the message texts end in CR LF: "^" and "$"
                    // know either as a line end.
                    regex_ =
                        std::make_shared<const platform::regex::Regex>("(*ANYCRLF)(?im)" + Value);
                } catch (const std::exception&) {
                    // An invalid expression: the rule is false at every evaluation.
                }
            }
            // Returns before the negation below; otherwise an invalid expression under
            // foDoesntContainRE would hold for every message.
            if (!regex_) return false;
            const bool contains = regex_->contains(text);
            return Operator == foContainsRE ? contains : !contains;
        }
        default:
            return false;
    }
}

// --- TMessageFilter -----------------------------------------------------------

TMessageFilter::TMessageFilter() = default;
TMessageFilter::~TMessageFilter() = default;

TFilterRule& TMessageFilter::AddRule(uint8_t field, uint8_t op, const std::string& value) {
    Rules.push_back(std::make_unique<TFilterRule>(field, op, value));
    return *Rules.back();
}

bool TMessageFilter::Matches(const TPOPMsg& message) const {
    // The start value is the neutral one for the join: true for AND, false for OR. A filter
    // without rules therefore matches every message under AND and none under OR. Enabled is not
    // looked at here.
    bool result = MatchAll;
    for (const auto& rule : Rules) {
        if (!rule) continue;
        const bool holds = rule->Holds(message);
        result = MatchAll ? (result && holds) : (result || holds);
    }
    return result;
}

void TMessageFilter::Assign(const TMessageFilter& source) {
    if (&source == this) return;
    Enabled = source.Enabled;
    Name = source.Name;
    StatusText = source.StatusText;
    Colour = source.Colour;
    MatchAll = source.MatchAll;
    Actions = source.Actions;
    // Null slots are left out, so the copy may have fewer rules than the source and its indexes
    // may differ.
    std::vector<std::unique_ptr<TFilterRule>> rules;
    rules.reserve(source.Rules.size());
    for (const auto& r : source.Rules) {
        if (!r) continue;
        auto copy = std::make_unique<TFilterRule>();
        copy->Assign(*r);
        rules.push_back(std::move(copy));
    }
    Rules = std::move(rules);
}

std::string TMessageFilter::SaveToString() const {
    // The layout is five fixed items (state, name, status text, colour, AND or OR), then the words
    // of the set actions, then three items per rule: field, operator, value. LoadFromString relies
    // on this order.
    std::vector<std::string> items;
    items.push_back(Enabled ? "[enabled]" : "[disabled]");
    items.push_back(Name);
    items.push_back(StatusText);
    items.push_back(std::to_string(Colour));
    items.push_back(MatchAll ? "AND" : "OR");
    for (const ActionWord& a : kActionWords)
        if (Actions & a.bit) items.push_back(a.word);
    for (const auto& rule : Rules) {
        if (!rule) {
            ShowInternalError("R443");
            continue;
        }
        // A code outside the table becomes an empty word. That keeps the group of three whole, but
        // LoadFromString finds no match for it and refuses the line.
        items.push_back(rule->Field < kFieldWords.size() ? kFieldWords[rule->Field] : "");
        items.push_back(rule->Operator < kOperatorWords.size() ? kOperatorWords[rule->Operator]
                                                               : "");
        items.push_back(rule->Value);
    }
    return ListToCommaText(items);
}

void TMessageFilter::LoadFromString(std::string_view text) {
    if (text.empty()) return;
    std::vector<std::string> items = CommaTextToList(text);
    // A line that ends in "," has an empty last item, such as the value in "Subject,is,". A last
    // item that is not empty shows that the split dropped it, so it is put back; without it the
    // rule would have two items instead of three.
    if (text.back() == ',' && !items.empty() && !items.back().empty()) items.emplace_back();
    if (items.size() < 5) return;

    TMessageFilter temp;
    if (items[0] == "[enabled]")
        temp.Enabled = true;
    else if (items[0] == "[disabled]")
        temp.Enabled = false;
    else
        return;
    temp.Name = items[1];
    temp.StatusText = items[2];
    int64_t colour = 0;
    // The substitute lies above the upper bound tested next, so an unreadable colour rejects the
    // line just as one out of range does.
    if (!readDecimal(items[3], colour)) colour = 0x3FFFFFF;
    if (colour < -29 || colour > 0x2FFFFFF) return;
    temp.Colour = static_cast<int32_t>(colour);
    if (items[4] == "AND")
        temp.MatchAll = true;
    else if (items[4] == "OR")
        temp.MatchAll = false;
    else
        return;

    size_t i = 5;
    for (; i < items.size(); ++i) {
        // Action words are taken until the first item that is none; that item starts the rules.
        // The comparison is case-sensitive, unlike the one for field and operator words below.
        uint8_t bit = 0;
        for (const ActionWord& a : kActionWords)
            if (items[i] == a.word) bit = a.bit;
        if (bit == 0) break;
        temp.Actions |= bit;
    }
    const size_t left = items.size() - i;
    // A single leftover item is ignored, as in a line that ends "AND," and so carries one empty
    // item. Two or more must form whole groups of three, so 2, 4 or 5 leftover items reject the
    // line.
    if (left >= 2) {
        if (left % 3 != 0) return;
        for (; i + 2 < items.size(); i += 3) {
            const std::string field = LowerAscii(items[i]);
            const std::string op = LowerAscii(items[i + 1]);
            int f = -1, o = -1;
            for (size_t k = 0; k < kFieldWords.size(); ++k)
                if (field == LowerAscii(kFieldWords[k])) f = static_cast<int>(k);
            for (size_t k = 0; k < kOperatorWords.size(); ++k)
                if (op == LowerAscii(kOperatorWords[k])) o = static_cast<int>(k);
            if (f < 0 || o < 0) return;
            temp.AddRule(static_cast<uint8_t>(f), static_cast<uint8_t>(o), items[i + 2]);
        }
    }
    Assign(temp);
}

std::string TMessageFilter::GetRTFDescription() const {
    return FilterRTFDescription(*this);
}

std::string FilterRTFDescription(const TMessageFilter& filter) {
    std::string body;
    if (!filter.Enabled) body += "(Currently disabled) ";
    body += "If ";
    std::string previousPhrase;
    bool first = true;
    for (const auto& rule : filter.Rules) {
        if (!rule) continue;
        // Until a rule has been written the body holds only its opening words, so this puts the
        // joiner between rules and never before the first.
        if (body != "If " && body != "(Currently disabled) If ")
            body += filter.MatchAll ? " and " : " or ";
        std::string name, tail;
        switch (rule->Field) {
            case ffTo:
                name = "To";
                tail = " field ";
                break;
            case ffFrom:
                name = "From";
                tail = " field ";
                break;
            case ffCC:
                name = "CC\\cf0  (Carbon Copy)\\cf1 ";
                tail = " field ";
                break;
            case ffSubject:
                name = "Subject";
                tail = " field ";
                break;
            case ffBody:
                name = "Body";
                tail = " ";
                break;
            case ffReturnPath:
                name = "return path";
                tail = " ";
                break;
            case ffEntireHeader:
                name = "entire header ";
                tail = " ";
                break;
            default:
                tail = " ";
                break;
        }
        // The phrase is also the key for shortening: a rule on the same field as the one before it
        // leaves the phrase out. Two foContains rules on the subject under AND read: the Subject
        // field contains "a" and "b".
        const std::string phrase = "the \\cf1 " + name + "\\cf0 " + tail;
        if (first || phrase != previousPhrase) {
            static constexpr std::array<const char*, 5> kOperatorTexts = {
                "is ", "contains ", "doesn't contain ", "contains the RegExpr ",
                "doesn't contain the RegExpr "};
            body += phrase;
            if (rule->Operator < kOperatorTexts.size()) body += kOperatorTexts[rule->Operator];
        } else if (rule->Operator == foDoesntContain) {
            body += "not ";
        } else if (rule->Operator == foDoesntContainRE) {
            body += "not the RegExpr ";
        }
        first = false;
        previousPhrase = phrase;
        // Backslash and braces are RTF syntax and must be escaped in user text. The backslash goes
        // first, or the ones added for the braces would be doubled: "{a}" has to become "\{a\}".
        std::string value = platform::text::ReplaceAll(rule->Value, "\\", "\\\\");
        value = platform::text::ReplaceAll(value, "{", "\\{");
        value = platform::text::ReplaceAll(value, "}", "\\}");
        body += "\"\\cf2 " + value + "\\cf0 \"";
    }

    body += " then ";
    const uint8_t a = filter.Actions;
    int n = 0;
    for (uint8_t bit : {faBlacklist, faHidden, faLegitimate, faDelete, faBounce})
        if (a & bit) ++n;
    struct ActionText {
        uint8_t bit;
        const char* text;
        bool counts;  // the first four are followed by a joiner
    };
    static constexpr std::array<ActionText, 5> kTexts = {
        {{faBlacklist, "add the sender to the blacklist", true},
         {faHidden, "don't display the email in the messages list", true},
         {faLegitimate, "mark the message as from a legitimate source", true},
         {faDelete, "mark the message as mail to be deleted", true},
         {faBounce, "mark the message as mail to be bounced", false}}};
    // After each text but the last kind, n is the number of action texts still to come and picks
    // the joiner. With blacklist, delete and bounce n starts at 3: the first leaves 2 and gets ",
    // ", the second leaves 1 and gets " and ", and bounce ends the list. Bounce has to stay last,
    // since no joiner is written after it.
    for (const ActionText& t : kTexts) {
        if (!(a & t.bit)) continue;
        body += t.text;
        if (!t.counts) continue;
        --n;
        if (n == 1)
            body += " and ";
        else if (n > 1)
            body += ", ";
    }
    // Not counted in n, because it forms a sentence of its own after the list of actions.
    if (a & faTakesPrecedence) {
        body += (a & faLegitimate) ? ". This filter takes priority over the blacklist"
                                   : ". This filter takes priority over the friends list";
    }
    body += ".";

    // The colour table starts with an empty entry, the default colour, so "\cf1" in the body is
    // the red used for field names, "\cf2" the blue used for values, and "\cf0" returns to the
    // default.
    return "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang5129{\\fonttbl{\\f0\\fswiss MS Sans "
           "Serif;}}\r\n"
           "{\\colortbl ;\\red190\\green0\\blue0;\\red0\\green0\\blue180;\\red0\\green60\\blue0;}"
           "\r\n"
           "\\f0\\fs8" +
           body + "\r\n}";
}

// --- TMessageFilterList ---------------------------------------------------------

TMessageFilterList::~TMessageFilterList() = default;

void TMessageFilterList::checkIndex(int index) const {
    if (index < 0 || index >= Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TMessageFilterList::Assign(const TMessageFilterList& source) {
    if (&source == this) return;
    // The copies are completed before the old filters are replaced, so an exception on the way
    // leaves this list as it was. A null slot in the source becomes a default filter here, which
    // keeps the indexes of both lists equal.
    std::vector<std::unique_ptr<TMessageFilter>> copies;
    copies.reserve(source.items_.size());
    for (const auto& f : source.items_) {
        auto copy = std::make_unique<TMessageFilter>();
        if (f) copy->Assign(*f);
        copies.push_back(std::move(copy));
    }
    items_ = std::move(copies);
}

TMessageFilter* TMessageFilterList::GetFilter(int index) const {
    checkIndex(index);
    TMessageFilter* f = items_[index].get();
    if (!f) ShowInternalError("F239");
    return f;
}

int TMessageFilterList::Add(std::unique_ptr<TMessageFilter> filter) {
    items_.push_back(std::move(filter));
    return Count() - 1;
}

void TMessageFilterList::Insert(int index, std::unique_ptr<TMessageFilter> filter) {
    // Unlike checkIndex this allows index == Count(), which appends.
    if (index < 0 || index > Count())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    items_.insert(items_.begin() + index, std::move(filter));
}

void TMessageFilterList::Delete(int index) {
    checkIndex(index);
    items_.erase(items_.begin() + index);
}

void TMessageFilterList::Exchange(int index1, int index2) {
    checkIndex(index1);
    checkIndex(index2);
    std::swap(items_[index1], items_[index2]);
}

void TMessageFilterList::Move(int curIndex, int newIndex) {
    checkIndex(curIndex);
    checkIndex(newIndex);
    if (curIndex == newIndex) return;
    // newIndex is the position in the finished list, since the item is taken out before it is
    // inserted. Move(0, 2) on A B C D leaves B C D, then gives B C A D.
    auto item = std::move(items_[curIndex]);
    items_.erase(items_.begin() + curIndex);
    items_.insert(items_.begin() + newIndex, std::move(item));
}

void TMessageFilterList::Clear() {
    items_.clear();
}

std::string TMessageFilterList::SaveToText() const {
    std::string out;
    for (const auto& f : items_) {
        if (!f) {
            ShowInternalError("F239");
            continue;
        }
        out += f->SaveToString();
        out += "\r\n";
    }
    return out;
}

void TMessageFilterList::LoadFromText(std::string_view text) {
    Clear();
    for (const std::string& line : SplitListLines(text)) {
        auto filter = std::make_unique<TMessageFilter>();
        // A new filter is called "New filter". With the name emptied, a line that LoadFromString
        // refuses leaves it empty, and that is how the refusal is noticed below. A valid line
        // whose name is empty is dropped as well.
        filter->Name.clear();
        filter->LoadFromString(line);
        if (!filter->Name.empty()) items_.push_back(std::move(filter));
    }
}

void TMessageFilterList::SaveToFile(const std::filesystem::path& fileName) const {
    WriteListFileText(fileName, SaveToText());
}

void TMessageFilterList::LoadFromFile(const std::filesystem::path& fileName) {
    // The file is read before LoadFromText clears the list, so a read error leaves the present
    // filters in place.
    LoadFromText(ReadListFileText(fileName));
}

}  // namespace quorvane
