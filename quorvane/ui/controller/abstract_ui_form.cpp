/*
 * Holds the data side of the main window and turns changes to it into redraws. The column, account
 * and message lists call back into the form when they change. Column and message changes go
 * through NotifyChange, which collects flags and hands them to the window's UpdateView, at once or
 * in one posted call, while account changes rebuild the account menu directly. Marks travel the
 * other way, from the window through the Fire methods to the handlers the controller installs. The
 * column order is also read from and written to the preferences here, and a stored order that
 * fails its checks is replaced by the default.
 */
#include "quorvane/ui/controller/abstract_ui_form.h"

#include <charconv>
#include <typeinfo>
#include <vector>

#include "quorvane/core/comma_text.h"
#include "quorvane/core/list_files.h"
#include "quorvane/core/log.h"
#include "quorvane/core/pref_keys.h"
#include "quorvane/core/prefs.h"
#include "quorvane/core/utils.h"
#include "quorvane/ui/controller/host_ports.h"

namespace quorvane {

namespace {

struct ColumnKindEntry {
    const char* Name;
    const char* Hint;
};
// Indexed by kind.
constexpr ColumnKindEntry kColumnKinds[kColumnOther] = {
    {"Delete", "Mark as email to be deleted"},
    {"Bounce", "Mark as email to be bounced"},
    {"Blacklist", "Mark as email to be added to the blacklist"},
    {"Friends list", "Mark as email to be added to the whitelist"},
    {"Status", "The currently evaluated status of the email"},
    {"To", "Who the email claims to be for"},
    {"From", "Who the email claims to be from"},
    {"Subject", "Subject of the email"},
    {"Size", "Size of the email on mail server"},
    {"Sent", "Date the email was sent (according to the sender)"},
    {"Priority", "Message priority"},
    {"Attachments", "If an email has files attached"},
    {"Account", "Name of account the email was retrieved from"},
    {"Report", "Mark as a spam email to report to internet spam database"},
};
// Must stay the position of "Sent" in kColumnKinds, since MakeColumnDetails uses it as both index
// and kind.
constexpr uint8_t kColumnSent = 9;
constexpr int kDefaultColumnWidth = 64;

const TColumnDetails& column(const void* p) {
    return *static_cast<const TColumnDetails*>(p);
}

// A whole decimal number, else `fallback`.
int32_t IntOrDefault(const std::string& text, int32_t fallback) {
    // The whole text has to be consumed, so "64px" gives the fallback, as do an empty text and a
    // number too large for 32 bits. A negative number is accepted.
    int32_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end && !text.empty() ? value : fallback;
}

}  // namespace

// "received" comes back with the name "Sent" and kind 9, so the next save stores the new name. Any
// other name keeps its stored spelling, even when it matches a kind in a different case; an
// unknown one keeps kColumnOther and an empty hint.
TColumnDetails MakeColumnDetails(const std::string& name, int32_t width) {
    TColumnDetails d;
    d.Name = name;
    d.Width = width;
    d.Kind = kColumnOther;
    if (SameTextAscii(name, "Received")) {
        d.Name = kColumnKinds[kColumnSent].Name;
        d.Kind = kColumnSent;
    } else {
        for (uint8_t k = 0; k < kColumnOther; ++k)
            if (SameTextAscii(name, kColumnKinds[k].Name)) d.Kind = k;
    }
    if (d.Kind != kColumnOther) d.Hint = kColumnKinds[d.Kind].Hint;
    return d;
}

// --- TColumnList --------------------------------------------------------------------

bool TColumnList::RecordsEqual(const void* a, const void* b) const {
    // Hint follows from the name, and Resizable, Alignment and Compare are set by the window, so
    // none of them counts as a difference.
    const TColumnDetails& x = column(a);
    const TColumnDetails& y = column(b);
    return x.Name == y.Name && x.Width == y.Width && x.Kind == y.Kind;
}

bool TColumnList::Equals(const TRecordList& other) const {
    const auto* list = dynamic_cast<const TColumnList*>(&other);
    return list && TRecordList::Equals(other) && SortColumn_ == list->SortColumn_ &&
           SortAscending_ == list->SortAscending_;
}

void TColumnList::SetSortColumn(int value) {
    // With 5 columns and a current sort column of 6, a request for 7 is not reported and ends at
    // 4. On an empty list the current value stays as it is, because there is no last column to
    // lower it to.
    if (value < 0 || value >= Count()) {
        if (Count() == 0 || value < 0)
            ShowInternalError("X523 (non-fatal): " + std::to_string(value) +
                              ", count: " + std::to_string(Count()));
        value = SortColumn_;
        if (value >= Count() && Count() > 0) value = Count() - 1;
    }
    if (value == SortColumn_) return;
    SortColumn_ = value;
    Changed();
}

void TColumnList::SetSortAscending(bool value) {
    if (value == SortAscending_) return;
    SortAscending_ = value;
    Changed();
}

void TColumnList::SetColumn(int index, const TColumnDetails& details) {
    CopyRecord(&details, Item(index));
    Changed();
}

void TColumnList::CopyFrom(const TColumnList& source) {
    if (&source == this) return;
    // The records go first because SetSortColumn checks against this list's own count; a sort
    // column of 9 would be refused while the list is still empty.
    Assign(source);
    SetSortColumn(source.SortColumn_);
    SetSortAscending(source.SortAscending_);
}

// --- TAbstractQuorvaneUIForm --------------------------------------------------------

TAbstractQuorvaneUIForm::TAbstractQuorvaneUIForm(TMainFormHost& host) : Host_(host) {
    // The array has no initial value of its own, so it is filled before any list can call back.
    ColumnIndexByKind.fill(-1);
    ColumnOrder_ = std::make_unique<TColumnList>();
    ColumnOrder_->OnChange = [this](TRecordList&) { ColumnOrderChanged(); };
    Accounts_ = std::make_unique<TAccountMonikerList>();
    Accounts_->OnChange = [this](TRecordList&) {
        if (!Destroying_) UpdateAccountMenu();
    };
    MessageList_ = std::make_unique<THeuristicEmailList>(false, "Abstr UI");
    MessageList_->AddChangeListener([this](THeuristicEmailList&) { MessageListChanged(); });
    Selection_ = std::make_unique<THeuristicEmailList>(false, "Abst sel");
    Created = true;
}

TAbstractQuorvaneUIForm::~TAbstractQuorvaneUIForm() {
    // The window's part of the object is already gone here, so the flag must be set before the
    // lists are freed, or a late change could reach an abstract operation. Dropping Alive_ disarms
    // a redraw that is still posted.
    Destroying_ = true;
    Alive_.reset();
    Selection_.reset();
    MessageList_.reset();
    Accounts_.reset();
    ColumnOrder_.reset();
}

void TAbstractQuorvaneUIForm::MessageListChanged() {
    NotifyChange(change::MessageList, true);
}

void TAbstractQuorvaneUIForm::SetFilterList(TMessageFilterList* list) {
    FilterList_ = list;
    NotifyChange(change::Filters, false);
}

void TAbstractQuorvaneUIForm::SetBlacklist(TSharedBlacklist* list) {
    Blacklist_ = list;
    NotifyChange(change::Blacklist, false);
}

void TAbstractQuorvaneUIForm::SetPrefs(TPrefs* prefs) {
    Prefs_ = prefs;
}

void TAbstractQuorvaneUIForm::SetMessageList(const THeuristicEmailList& list) {
    MessageList_->AssignFrom(list, false);
}

void TAbstractQuorvaneUIForm::SetColumnOrder(const TColumnList& list) {
    ColumnOrder_->CopyFrom(list);
}

void TAbstractQuorvaneUIForm::SetAccounts(const TAccountMonikerList& list) {
    Accounts_->CopyFrom(list);
}

void TAbstractQuorvaneUIForm::SetPlacement(const std::optional<TWindowBounds>& bounds,
                                           TWindowState state) {
    // Missing bounds leave the earlier ones in place, while the state is always replaced.
    if (bounds) PlacementBounds_ = bounds;
    PlacementState_ = state;
}

void TAbstractQuorvaneUIForm::SetProgressPercent(float percent) {
    ProgressPercent_ = percent;
}

void TAbstractQuorvaneUIForm::SetProgressDescription(const std::string& text) {
    ProgressDescription_ = text;
}

void TAbstractQuorvaneUIForm::NotifyChange(uint8_t flags, bool immediately) {
    // Setting the filter list and then the blacklist posts once, and UpdateView receives 0x03. An
    // immediate change in between takes the pending flags with it, and the posted call then finds
    // none and returns.
    const bool wasEmpty = PendingChanges == 0;
    PendingChanges |= flags;
    if (immediately) {
        DeferredUpdate();
    } else if (wasEmpty) {
        // The callback can outlive the window, so it holds only a weak reference and touches
        // `this` after that reference proves alive.
        Host_.Post([alive = std::weak_ptr<bool>(Alive_), this] {
            if (alive.lock()) DeferredUpdate();
        });
    }
}

void TAbstractQuorvaneUIForm::DeferredUpdate() {
    if (PendingChanges == 0 || Destroying_) return;
    // Cleared before the redraw, so that a change the redraw itself makes
    // posts a redraw of its own instead of being dropped.
    const uint8_t flags = PendingChanges;
    PendingChanges = 0;
    UpdateView(flags);
}

void TAbstractQuorvaneUIForm::ColumnOrderChanged() {
    ColumnIndexByKind.fill(-1);
    // Unknown columns write to the last slot, which is reset below. If a kind occurs twice, the
    // later column wins. The map is complete before the notification because the redraw runs
    // inside it.
    for (int i = 0; i < ColumnOrder_->Count(); ++i)
        ColumnIndexByKind[ColumnOrder_->GetColumn(i).Kind] = i;
    ColumnIndexByKind[kColumnOther] = -1;
    NotifyChange(change::ColumnOrder, true);
}

void TAbstractQuorvaneUIForm::FireColumnOrderChange() {
    if (OnColumnOrderChange) OnColumnOrderChange(*this);
}

void TAbstractQuorvaneUIForm::FireCheckIndividualAccount(const std::string& moniker) {
    if (OnCheckIndividualAccount) OnCheckIndividualAccount(moniker);
}

void TAbstractQuorvaneUIForm::FireUserMarkedEmail(THeuristicEmail& email, TMessageAction action,
                                                  void* control, bool verbose, bool state) {
    // The event takes state before verbose, the reverse of this method's parameters; both are
    // bool, so a mix-up would compile.
    if (OnUserMarkedEmail) OnUserMarkedEmail(this, email, action, state, verbose, control);
}

std::vector<THeuristicEmailList::TEmailPtr> MessagesOf(const THeuristicEmailList& list) {
    std::vector<THeuristicEmailList::TEmailPtr> out;
    for (int i = 0; i < list.Count(); ++i)
        if (auto m = list.GetEmail(i)) out.push_back(std::move(m));
    return out;
}

void TAbstractQuorvaneUIForm::MarkMessageActionExecute(TMessageAction action) {
    // Works on a held copy, so a handler that changes the selection or the list neither disturbs
    // the loop nor frees a message in use.
    const auto selected = MessagesOf(GetSelectedEmails());
    const bool verbose = selected.size() == 1;
    for (const auto& message : selected)
        FireUserMarkedEmail(*message, action, nullptr, verbose, true);
}

void TAbstractQuorvaneUIForm::MarkAllActionExecute(TMarkAll which) {
    // The choice splits into an action and a state: UnmarkDeletion becomes maDelete with false,
    // MarkAllForBouncing becomes maBounce with true.
    const TMessageAction action =
        which == TMarkAll::MarkAllForDeletion || which == TMarkAll::UnmarkDeletion ? maDelete
                                                                                   : maBounce;
    const bool state =
        which == TMarkAll::MarkAllForDeletion || which == TMarkAll::MarkAllForBouncing;
    for (const auto& message : MessagesOf(*MessageList_))
        FireUserMarkedEmail(*message, action, nullptr, false, state);
}

// --- the stored column order --------------------------------------------------------

std::unique_ptr<TColumnList> ReadColumnOrder(const TPrefs& prefs) {
    std::vector<std::string> widths = CommaTextToList(ReadStringPref(prefs, pref::ColumnWidths));
    std::vector<std::string> names;
    for (auto& name : CommaTextToList(ReadStringPref(prefs, pref::ColumnOrder)))
        if (!TrimBlanks(name).empty()) names.push_back(name);
    // The size test comes first so that both names exist. The comparison is case-sensitive, and
    // blank names were dropped without their widths, so four widths with one blank name among four
    // also lead to the defaults.
    const bool valid = names.size() > 1 && names[0] == "Delete" && names[1] == "Bounce" &&
                       names.size() == widths.size();
    if (!valid) {
        ShowWarningMessage(
            "An error occurred while trying to read the column order from the registry, the "
            "column order will resort to default settings.");
        names = CommaTextToList(kDefaultColumnOrder);
        widths = CommaTextToList(kDefaultColumnWidths);
    }
    auto list = std::make_unique<TColumnList>();
    for (size_t i = 0; i < names.size(); ++i) {
        const int32_t width =
            i < widths.size() ? IntOrDefault(widths[i], kDefaultColumnWidth) : kDefaultColumnWidth;
        list->AddColumn(MakeColumnDetails(names[i], width));
    }
    // Set after the columns are added, since the value is checked against their count; one past
    // the end leaves the initial sort column 0.
    list->SetSortColumn(ReadIntPref(prefs, pref::SortColumn));
    list->SetSortAscending(ReadBoolPref(prefs, pref::SortAscending));
    return list;
}

void WriteColumnOrder(TPrefs& prefs, const TColumnList& columns) {
    std::string names, widths;
    for (int i = 0; i < columns.Count(); ++i) {
        const TColumnDetails& c = columns.GetColumn(i);
        // Quotes keep a name with a space, such as "Friends list", together as one item. Names and
        // widths are written in step, because ReadColumnOrder rejects lists of different length.
        names += "\"" + c.Name + "\",";
        widths += "\"" + std::to_string(c.Width) + "\",";
    }
    // An empty column list leaves both texts empty, and pop_back on an empty string is undefined.
    if (!names.empty()) names.pop_back();
    if (!widths.empty()) widths.pop_back();
    prefs.SetOrAddPref("sort ascending", columns.SortAscending());
    prefs.SetOrAddPref("sort column", int32_t(columns.SortColumn()));
    prefs.SetOrAddPref("column order", names);
    prefs.SetOrAddPref("column widths", widths);
}

}  // namespace quorvane
