/*
 * Keeps a set of DNS zones, each with a description and an on/off switch, and turns the set into
 * one comma text and back. To read, a list builds a fresh entry per item, lets it parse and check
 * itself, and adds those that did not throw. An entry in a list points back to the list it was
 * last added to, so switching it refreshes that list's cached count of enabled entries. An owning
 * list deletes its entries; a non-owning one only stores pointers and detaches them.
 */
#include "quorvane/core/dns_lists.h"

#include "platform/regex/regex.h"
#include "platform/text/ascii.h"
#include "quorvane/core/comma_text.h"

namespace quorvane {

// --- TDNSBlacklist -------------------------------------------------------------

void TDNSBlacklist::Assign(const TDNSBlacklist& source) {
    Description_ = source.Description_;
    Domain_ = source.Domain_;
    // Written directly rather than through SetEnabled, so the target's owner is not told to
    // recount.
    Enabled_ = source.Enabled_;
    Valid_ = source.Valid_;
}

std::unique_ptr<TDNSBlacklist> TDNSBlacklist::Copy() const {
    auto c = std::make_unique<TDNSBlacklist>();
    c->Assign(*this);
    return c;
}

void TDNSBlacklist::SetDescription(std::string_view text) {
    Description_.clear();
    for (char c : text) {
        if (c != '(' && c != ')') Description_ += c;
    }
}

void TDNSBlacklist::SetDomain(std::string_view zone) {
    // "\z": a zone never ends in a line feed (it becomes part of a DNS name).
    static const platform::regex::Regex valid(R"(^[_a-zA-Z\d\-]+(\.[_a-zA-Z\d\-]+)+\z)");
    // At least one dot is required: "bl.example.org" passes, while "localhost" throws and leaves
    // the old Domain_ and Valid_ in place.
    if (!valid.contains(zone)) throw EDNSBlacklistError("Invalid domain: " + std::string(zone));
    Domain_ = std::string(zone);
    Valid_ = true;
}

void TDNSBlacklist::SetEnabled(bool value) {
    if (value == Enabled_) return;
    Enabled_ = value;
    if (Owner_) Owner_->Recount();
}

std::string TDNSBlacklist::GetString() const {
    return (Enabled_ ? "" : "!") + Domain_ + " (" + Description_ + ")";
}

void TDNSBlacklist::SetString(std::string_view text) {
    auto invalid = [&] {
        return EDNSBlacklistError("Invalid TDNSBlacklist string: " + std::string(text));
    };
    if (text.empty() || text.back() != ')') throw invalid();
    std::string_view rest = text;
    if (text.front() == '!') {
        SetEnabled(false);
        rest = text.substr(1);
        if (rest.empty()) throw invalid();
    } else {
        SetEnabled(true);
    }
    size_t open = rest.find('(');
    if (open == std::string_view::npos) throw invalid();
    // The text ends in ")" and a "(" was found before it, so the length cannot underflow. In
    // "bl.example.org (My list)" open is 15 and the size 24, which gives 24 - 1 - 16 = 7
    // characters, "My list".
    SetDescription(platform::text::TrimBlanks(rest.substr(open + 1, rest.size() - 1 - (open + 1))));
    SetDomain(platform::text::TrimBlanks(rest.substr(0, open)));
}

// --- TDNSList ---------------------------------------------------------------------

TDNSList::~TDNSList() {
    Clear();
}

TDNSBlacklist* TDNSList::GetItem(int index) const {
    if (index < 0 || index >= Count()) {
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    }
    return Items_[static_cast<size_t>(index)];
}

int TDNSList::Add(TDNSBlacklist* entry) {
    Items_.push_back(entry);
    entry->Owner_ = this;
    Recount();
    return Count() - 1;
}

void TDNSList::Delete(int index) {
    TDNSBlacklist* e = GetItem(index);
    // The pointer must leave Items_ before Recount walks them, or Recount would read a freed
    // entry.
    Items_.erase(Items_.begin() + index);
    if (OwnsObjects_) {
        delete e;
    } else if (e->Owner_ == this) {
        e->Owner_ = nullptr;
    }
    Recount();
}

void TDNSList::Clear() {
    // Entries of a non-owning list must still be alive here, and so when the list is destroyed,
    // because their Owner_ is read.
    for (TDNSBlacklist* e : Items_) {
        if (OwnsObjects_) {
            delete e;
        } else if (e->Owner_ == this) {
            e->Owner_ = nullptr;
        }
    }
    Items_.clear();
    EnabledCount_ = 0;
}

void TDNSList::Assign(const TDNSList& source) {
    if (&source == this) return;
    Clear();
    for (TDNSBlacklist* e : source.Items_) {
        if (OwnsObjects_) {
            Add(e->Copy());
        } else {
            Add(e);
        }
    }
}

std::string TDNSList::GetCommaText() const {
    std::vector<std::string> items;
    for (const TDNSBlacklist* e : Items_) items.push_back(e->GetString());
    return ListToCommaText(items);
}

void TDNSList::SetCommaText(std::string_view text) {
    // The new entries need an owner that frees them.
    if (!OwnsObjects_) throw std::logic_error("TDNSList.SetCommaText on a list that does not own");
    Clear();
    for (const std::string& item : CommaTextToList(text)) {
        // The unique_ptr holds the entry until Add, so a rejected item is freed together with
        // whatever SetString had already stored in it.
        auto entry = std::make_unique<TDNSBlacklist>();
        try {
            entry->SetString(item);
        } catch (const EDNSBlacklistError&) {
            continue;  // an invalid zone in the preference is skipped
        }
        Add(std::move(entry));
    }
}

void TDNSList::Recount() {
    int n = 0;
    for (const TDNSBlacklist* e : Items_) n += e->Enabled_ ? 1 : 0;
    EnabledCount_ = n;
}

}  // namespace quorvane
