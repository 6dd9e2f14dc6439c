#pragma once
// The contract between the hidden controller and the visible main window:
// the data the controller hands over (the window's own list of the shown
// messages, the filter list, the blacklist, the column order, the account
// monikers, the progress), the events the window raises back, and one
// deferred redraw for any number of changes.
//
// Everything here runs on the user-interface thread.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "quorvane/core/heuristic_flags.h"
#include "quorvane/core/heuristic_list.h"
#include "quorvane/core/record_lists.h"

namespace quorvane {

class TMainFormHost;
class TMessageFilterList;
class TSharedBlacklist;
class TPrefs;
class TMailSessionAccountInfo;

// --- columns ------------------------------------------------------------------------

// The column kinds of the message grid; kColumnOther for any unknown name.
inline constexpr int kColumnKindCount = 15;
inline constexpr uint8_t kColumnOther = 14;

// One column of the message grid.
struct TColumnDetails {
    std::string Name;  // as stored in "column order"
    int32_t Width = 0;
    uint8_t Kind = kColumnOther;
    std::string Hint;
    bool Resizable = false;  // set by the window
    uint8_t Alignment = 0;   // 0 left, 1 right, 2 centre; set by the window
    std::function<int(const std::string&, const std::string&)> Compare;  // set by the window
};

// A column of that stored name and width, with the kind and hint its name
// (any case) gives; "Received" becomes a "Sent" column.
TColumnDetails MakeColumnDetails(const std::string& name, int32_t width);

// The grid's columns in display order, with the sort column and direction.
class TColumnList : public TObjectRecordList<TColumnDetails> {
  public:
    // Equal Name, Width and Kind.
    bool RecordsEqual(const void* a, const void* b) const override;
    // The other is a column list with the same records, sort column and
    // direction.
    bool Equals(const TRecordList& other) const override;

    int SortColumn() const { return SortColumn_; }
    bool SortAscending() const { return SortAscending_; }
    // A value outside the list keeps the current sort column (lowered to the
    // last column when needed); on an empty list or for a negative value it
    // is reported as internal error "X523 (non-fatal)". A change notifies.
    void SetSortColumn(int value);
    void SetSortAscending(bool value);
    // Always notifies.
    void SetColumn(int index, const TColumnDetails& details);
    const TColumnDetails& GetColumn(int index) const { return Record(index); }
    int AddColumn(const TColumnDetails& details) { return Add(&details); }
    // The records, then the sort column and direction.
    void CopyFrom(const TColumnList& source);

  private:
    int SortColumn_ = 0;
    bool SortAscending_ = false;
};

// One account as the window's per-account check commands show it.
struct TNameAndMoniker {
    std::string Name;     // display name
    std::string Moniker;  // account key
};

class TAccountMonikerList : public TObjectRecordList<TNameAndMoniker> {
  public:
    const TNameAndMoniker& GetItem(int index) const { return Record(index); }
    int Add(const TNameAndMoniker& item) { return TRecordList::Add(&item); }
    void CopyFrom(const TAccountMonikerList& source) { Assign(source); }
};

// --- placement ----------------------------------------------------------------------

// The visible window's state and its bounds in the normal state.
enum class TWindowState : uint8_t { Normal, Minimized, Maximized };
struct TWindowBounds {
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    bool operator==(const TWindowBounds&) const = default;
};

// --- the window ---------------------------------------------------------------------

// The change flags of NotifyChange.
namespace change {
inline constexpr uint8_t Blacklist = 0x01;
inline constexpr uint8_t Filters = 0x02;
inline constexpr uint8_t MessageList = 0x04;
inline constexpr uint8_t Marks = 0x08;  // marks or status texts
inline constexpr uint8_t Settings = 0x10;
inline constexpr uint8_t ColumnOrder = 0x20;
}  // namespace change

// What the window's "mark all" actions do.
enum class TMarkAll { MarkAllForDeletion, MarkAllForBouncing, UnmarkDeletion, UnmarkBouncing };

// The captions of the mark actions, in the order of TMessageAction for the
// first four (delete, bounce, blacklist, friends list), then TMarkAll's.
inline constexpr const char* kMarkMessageCaptions[] = {
    "Mark for &Deletion", "Mark for &Bouncing", "Mark for Black&list", "Mark for &Friends List"};
inline constexpr const char* kMarkAllCaptions[] = {
    "Mark all emails for deletion", "Mark all emails for bouncing",
    "Unmark all emails marked for deletion", "Unmark all emails marked for bouncing"};

// The list's messages, held while handlers may change the list.
std::vector<THeuristicEmailList::TEmailPtr> MessagesOf(const THeuristicEmailList& list);

// The main window as the controller sees it. The Qt window derives from it,
// implements the abstract operations and calls BeginDestroy first thing in
// its destructor.
class TAbstractQuorvaneUIForm {
  public:
    using TNotifyEvent = std::function<void(TAbstractQuorvaneUIForm& sender)>;
    using TCheckIndividualAccountEvent = std::function<void(const std::string& accountMoniker)>;
    // `control`: the window's control whose mouse-down handling raised the
    // event, or none.
    using TUserMarkedEmailEvent =
        std::function<void(TAbstractQuorvaneUIForm* sender, THeuristicEmail& email,
                           TMessageAction action, bool state, bool verbose, void* control)>;
    using TGetAccountInfoEvent =
        std::function<std::unique_ptr<TMailSessionAccountInfo>(const std::string& accountMoniker)>;

    // FormCreate: the column list, the account list, the message list "Abstr
    // UI" and the selection "Abst sel", neither owning its messages.
    explicit TAbstractQuorvaneUIForm(TMainFormHost& host);
    // FormDestroy: no redraw from here on; frees the selection, the message
    // list, the accounts and the column order.
    virtual ~TAbstractQuorvaneUIForm();
    TAbstractQuorvaneUIForm(const TAbstractQuorvaneUIForm&) = delete;
    TAbstractQuorvaneUIForm& operator=(const TAbstractQuorvaneUIForm&) = delete;

    // --- data ---
    TMessageFilterList* FilterList() const { return FilterList_; }
    TSharedBlacklist* Blacklist() const { return Blacklist_; }
    TColumnList& ColumnOrder() { return *ColumnOrder_; }
    TAccountMonikerList& Accounts() { return *Accounts_; }
    THeuristicEmailList& MessageList() { return *MessageList_; }
    THeuristicEmailList& Selection() { return *Selection_; }
    TPrefs* Prefs() const { return Prefs_; }
    float ProgressPercent() const { return ProgressPercent_; }
    const std::string& ProgressDescription() const { return ProgressDescription_; }

    virtual void SetFilterList(TMessageFilterList* list);  // not owned; change 2, deferred
    virtual void SetBlacklist(TSharedBlacklist* list);     // not owned; change 1, deferred
    virtual void SetPrefs(TPrefs* prefs);
    // The same message objects (the window's list does not own them).
    virtual void SetMessageList(const THeuristicEmailList& list);
    virtual void SetColumnOrder(const TColumnList& list);  // copies
    void SetAccounts(const TAccountMonikerList& list);     // copies
    // Stored; the window overrides them to show the values.
    virtual void SetProgressPercent(float percent);
    virtual void SetProgressDescription(const std::string& text);

    // --- placement ---
    // Set by the controller from the saved settings (no bounds: the window
    // keeps its own); the Qt window overrides it to apply them.
    virtual void SetPlacement(const std::optional<TWindowBounds>& bounds, TWindowState state);
    const std::optional<TWindowBounds>& PlacementBounds() const { return PlacementBounds_; }
    TWindowState PlacementState() const { return PlacementState_; }
    // Reported by the window: its state now and its bounds in the normal
    // state. Here: the placement last set (0, 0, 640, 480 without bounds).
    virtual TWindowState CurrentState() const { return PlacementState_; }
    virtual TWindowBounds NormalBounds() const {
        return PlacementBounds_.value_or(TWindowBounds{0, 0, 640, 480});
    }

    // --- what the window implements ---
    // The message of the focused row, or none.
    virtual std::shared_ptr<THeuristicEmail> GetCurrentEmail() = 0;
    // Refills Selection with the selected messages and returns it.
    virtual THeuristicEmailList& GetSelectedEmails() = 0;
    // Rebuilds the per-account check commands from Accounts.
    virtual void UpdateAccountMenu() = 0;
    // Redraws what the change flags name.
    virtual void UpdateView(uint8_t flags) = 0;

    // Adds the flags to the pending ones. Immediately: the pending flags are
    // handled before this returns. Otherwise one redraw is posted, only when
    // none was pending, and later changes before it runs only add flags.
    void NotifyChange(uint8_t flags, bool immediately);
    // The posted redraw: the pending flags go to UpdateView, unless none are
    // pending or the window is being destroyed.
    void DeferredUpdate();

    // --- events ---
    void FireColumnOrderChange();
    void FireCheckIndividualAccount(const std::string& moniker);
    void FireUserMarkedEmail(THeuristicEmail& email, TMessageAction action, void* control,
                             bool verbose, bool state);
    // Marks each selected message with `action`; verbose only when exactly
    // one is selected.
    void MarkMessageActionExecute(TMessageAction action);
    // Marks or unmarks every message of MessageList, never verbose.
    void MarkAllActionExecute(TMarkAll which);

    TNotifyEvent OnColumnOrderChange;
    TNotifyEvent OnBlacklistOptionsChange;
    TCheckIndividualAccountEvent OnCheckIndividualAccount;
    TUserMarkedEmailEvent OnUserMarkedEmail;
    TNotifyEvent OnFiltersChanged;
    TGetAccountInfoEvent OnGetAccountInfo;

    // --- further fields ---
    uint8_t PendingChanges = 0;
    bool Minimising = false;
    // The index in ColumnOrder of the column of each kind, -1 when none
    // (always -1 for kColumnOther).
    std::array<int, kColumnKindCount> ColumnIndexByKind;
    int HiddenCount = 0;         // set by the controller
    int DeletePendingCount = 0;  // set by the controller
    bool Created = false;
    bool Destroying() const { return Destroying_; }

  protected:
    // The Qt window calls it first in its destructor: from then on nothing
    // is drawn and no event reaches the abstract operations.
    void BeginDestroy() { Destroying_ = true; }
    TMainFormHost& Host() { return Host_; }

  private:
    void MessageListChanged();
    void ColumnOrderChanged();

    TMainFormHost& Host_;
    std::shared_ptr<bool> Alive_ = std::make_shared<bool>(true);
    bool Destroying_ = false;
    TMessageFilterList* FilterList_ = nullptr;
    TSharedBlacklist* Blacklist_ = nullptr;
    TPrefs* Prefs_ = nullptr;
    float ProgressPercent_ = 0;
    std::string ProgressDescription_;
    std::unique_ptr<TColumnList> ColumnOrder_;
    std::unique_ptr<TAccountMonikerList> Accounts_;
    std::unique_ptr<THeuristicEmailList> MessageList_;
    std::unique_ptr<THeuristicEmailList> Selection_;
    std::optional<TWindowBounds> PlacementBounds_;
    TWindowState PlacementState_ = TWindowState::Normal;
};

// The column order stored in the preferences: "column order" (empty names
// dropped) with "column widths", "sort column" and "sort ascending". A
// stored order that does not begin with "Delete", "Bounce" or whose widths
// do not match is warned about, and the default order and widths are used.
std::unique_ptr<TColumnList> ReadColumnOrder(const TPrefs& prefs);
// Stores the list's names, widths, sort column and direction.
void WriteColumnOrder(TPrefs& prefs, const TColumnList& columns);

}  // namespace quorvane
