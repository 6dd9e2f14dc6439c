#pragma once
// The observable list of judged messages. The controller keeps the
// program's messages in one (owning them), the windows and the DNS-blacklist
// object keep views in others (not owning). Listeners are told what changed;
// an owning list copies the user's blacklist and friends-list marks to every
// other message of the same sender; and every list remembers, through the
// seen-message file "seenEmail.txt" in the data folder, which messages the
// user has already previewed. Everything here runs on the user-interface
// thread.
//
// Ownership: lists hold messages by shared pointer, so a list that does not
// own its messages keeps them alive and never reaches freed memory. What
// freeing a message means for the program happens when the owning list
// lets it go (Remove, Delete, Clear, a merge, its own end): the message
// leaves the DNS-blacklist waiting list, and Delete forgets its seen line.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "quorvane/core/heuristics.h"

namespace quorvane {

// The exceptions of mark propagation ("THeuristic email added to two
// THeuristicEmailList's", "Whitelist cannot be added to heuristically").
class EHeuristicEmailListError : public std::logic_error {
  public:
    using std::logic_error::logic_error;
};

class THeuristicEmailList {
  public:
    using TEmailPtr = std::shared_ptr<THeuristicEmail>;
    using ChangeListener = std::function<void(THeuristicEmailList& sender)>;

    // What NotifyChange is told.
    enum TChangeKind : uint8_t { ckAdd = 0, ckRemove = 1, ckUpdate = 2, ckOther = 3 };
    // What listeners read from LastChangeKind.
    enum TPendingChange : uint8_t {
        pcNone = 0,
        pcSingleAdd = 1,
        pcSingleRemove = 2,
        pcSingleUpdate = 3,
        pcMany = 4
    };

    // An empty list; reads the seen-message file at once.
    explicit THeuristicEmailList(bool ownsObjects, std::string listName = {});
    // Drops the listeners, then the messages (an owning list lets each go).
    ~THeuristicEmailList();
    THeuristicEmailList(const THeuristicEmailList&) = delete;
    THeuristicEmailList& operator=(const THeuristicEmailList&) = delete;

    int Count() const { return static_cast<int>(Items_.size()); }
    bool OwnsObjects() const { return OwnsObjects_; }
    const std::string& ListName() const { return ListName_; }
    void SetListName(std::string name) { ListName_ = std::move(name); }

    // Appends; binds the message (owning list); claims its seen line; notifies.
    int Add(TEmailPtr message);
    // Inserts at index (0..Count); binds; notifies. No seen line is claimed.
    // Throws std::out_of_range outside the list.
    void Insert(int index, TEmailPtr message);
    // Takes the first occurrence out and notifies; the owning list then lets
    // it go. The former index, or -1 (nothing notified) when not listed.
    int Remove(const THeuristicEmail* message);
    // Owning: forgets the message's seen line first. Takes the message at
    // index out, notifies, and the owning list lets it go. Throws
    // std::out_of_range outside the list.
    void Delete(int index);
    // The controller's way of adding a fetched message: a message whose ID is
    // not listed is added; a listed one is merged (replace: the listed one is
    // assigned from the given one, which is let go, and `message` becomes the
    // listed one) or replaced (the given one takes its place). Always ends
    // with a bulk notification. The index of the message.
    int AddOrMerge(TEmailPtr& message, bool replace);
    // The first message whose ID equals the text exactly, or -1. Looked up
    // in an index of the IDs (a listed message keeps its ID while listed).
    int IndexOfID(std::string_view id) const;
    int IndexOf(const THeuristicEmail* message) const;
    // The message at index; outside the list none, after reporting
    // internal error "H239" and logging the index.
    TEmailPtr GetEmail(int index) const;
    // Clears and takes the source's messages in order: the same messages
    // when this list does not own its items or shareObjects is true, else a
    // new copy of each. One bulk notification.
    void AssignFrom(const THeuristicEmailList& source, bool shareObjects);
    // Takes every message out (an owning list lets each go) without
    // notifying, as the platform list's clear does.
    void Clear();

    // Notifications wait while a batch is open; the batch's end notifies
    // once, as a bulk change.
    void BeginChange();
    void EndChange();
    // Pairs BeginChange with EndChange.
    class ChangeBatch {
      public:
        explicit ChangeBatch(THeuristicEmailList& list) : list_(list) { list_.BeginChange(); }
        ~ChangeBatch() { list_.EndChange(); }
        ChangeBatch(const ChangeBatch&) = delete;
        ChangeBatch& operator=(const ChangeBatch&) = delete;

      private:
        THeuristicEmailList& list_;
    };

    // Listeners are called in registration order; there is no removal.
    void AddChangeListener(ChangeListener listener);
    // Logs the change in debug mode, folds it into the pending change and,
    // outside a batch, calls every listener, then resets the pending change.
    void NotifyChange(TChangeKind kind, int index, const TEmailPtr& message);
    // Read by listeners while they are called.
    TPendingChange LastChangeKind() const { return PendingChange_; }
    int LastChangeIndex() const { return PendingIndex_; }
    const TEmailPtr& LastChangeEmail() const { return PendingEmail_; }
    bool Notifying() const { return Notifying_; }
    int ChangeDepth() const { return ChangeDepth_; }

    // Recomputes SameSenderSuggested of every message from the senders of
    // the messages whose blacklist suggestion is on.
    void UpdateSenderMarks();

    // The seen-message memory. Load reads the file afresh (no memory when it
    // cannot be read); Save writes the seen listed messages and the
    // remembered lines of accounts with no listed message (a failure is
    // logged, never shown).
    void LoadSeenEmails();
    void SaveSeenEmails();
    // Gives the message msSeen when a remembered line equals its key
    // (UIDL + ";" + AccountFolder, any case) and drops that line.
    void ApplySeenMemory(THeuristicEmail& message);
    // Drops every remembered line equal to the message's key (any case).
    void ForgetSeen(const THeuristicEmail& message);
    // Lines no listed message has claimed yet; none when the file could not
    // be read.
    const std::optional<std::vector<std::string>>& SeenLines() const { return SeenLines_; }

  private:
    // Binds the mark handler of every list of this kind to its list; holds
    // the list weakly, so a copy of a message that outlives the list calls
    // nothing.
    struct MarkHandler;
    void BindMessage(THeuristicEmail& message);
    void MarkChanged(THeuristicEmail& message, bool on, bool byUser, bool friendsList);
    // What freeing the message means, for an owning list.
    void LetGo(THeuristicEmail& message);
    void LogChange(TChangeKind kind, int index, const TEmailPtr& message) const;
    std::string LogName() const;
    void CheckIndex(int index, int limit) const;

    std::vector<TEmailPtr> Items_;
    // The IDs to their first position: extended by Add, made again after
    // any other change of the order.
    mutable std::unordered_map<std::string, size_t> IdIndex_;
    mutable bool IdIndexValid_ = false;
    void RebuildIdIndex() const;
    bool OwnsObjects_;
    THeuristicEmail* PropagatingEmail_ = nullptr;
    std::vector<ChangeListener> Listeners_;
    int ChangeDepth_ = 0;
    TPendingChange PendingChange_ = pcNone;
    int PendingIndex_ = -1;
    TEmailPtr PendingEmail_;
    bool Notifying_ = false;
    std::string ListName_;
    std::optional<std::vector<std::string>> SeenLines_;
    uint32_t identity_;
    std::shared_ptr<THeuristicEmailList*> self_;
};

// The seen-message file in the data folder.
std::filesystem::path SeenEmailFile();

}  // namespace quorvane
