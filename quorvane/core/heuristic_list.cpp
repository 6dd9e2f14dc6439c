/*
 * Keeps an ordered list of shared messages and, when it owns them, ties each to itself so that a
 * mark made on one message spreads to others from the same sender. Adding and removing single
 * messages ends in NotifyChange, which reduces the changes to one pending record and calls the
 * listeners once no batch is open. Lookup by ID goes through a map that is dropped when positions
 * shift and rebuilt on the next search. The memory of seen messages is loaded by the constructor,
 * used up by Add and written only by SaveSeenEmails, which the destructor does not call.
 */
#include "quorvane/core/heuristic_list.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <set>

#include "quorvane/core/list_files.h"
#include "quorvane/core/log.h"
#include "quorvane/core/utils.h"

namespace fs = std::filesystem;

namespace quorvane {

namespace {

// The first sender address, trimmed and lower-cased, as marks compare it.
std::string senderOf(const THeuristicEmail& message) {
    return LowerAscii(TrimBlanks(message.FromUser.GetAddress(0)));
}

// UIDL "a1" in account folder "Main" gives "a1;Main", the form of a line in the seen-message file;
// accountPart takes "Main" back out of it.
std::string seenKey(const THeuristicEmail& message) {
    return message.UIDL + ";" + message.AccountFolder;
}

// The account part of a remembered line: the text after its first ";", or
// the whole line when it has none.
std::string_view accountPart(std::string_view line) {
    const size_t semi = line.find(';');
    return semi == std::string_view::npos ? line : line.substr(semi + 1);
}

const char* pendingWord(THeuristicEmailList::TPendingChange change) {
    switch (change) {
        case THeuristicEmailList::pcNone:
            return "none";
        case THeuristicEmailList::pcSingleAdd:
            return "single add";
        case THeuristicEmailList::pcSingleRemove:
            return "single remove";
        case THeuristicEmailList::pcSingleUpdate:
            return "single update";
        case THeuristicEmailList::pcMany:
            return "many";
    }
    return "many";
}

const char* kindWord(THeuristicEmailList::TChangeKind kind) {
    switch (kind) {
        case THeuristicEmailList::ckAdd:
            return "Adding";
        case THeuristicEmailList::ckRemove:
            return "Removing";
        case THeuristicEmailList::ckUpdate:
            return "Updating";
        case THeuristicEmailList::ckOther:
            return "<Other>";
    }
    return "<Other>";
}

// Atomic, so lists made on different threads still get different numbers; LogName shows the number
// for a list without a name.
uint32_t nextListIdentity() {
    static std::atomic<uint32_t> next{1};
    return next++;
}

// Restores a value when the scope ends, also by an exception.
template <class T>
class Restore {
  public:
    // The old value is copied in the initialiser list, before the body overwrites the target.
    // Scopes may nest, since each puts back what it found.
    Restore(T& target, T value) : target_(target), old_(target) { target_ = value; }
    ~Restore() { target_ = old_; }
    Restore(const Restore&) = delete;
    Restore& operator=(const Restore&) = delete;

  private:
    T& target_;
    T old_;
};

}  // namespace

fs::path SeenEmailFile() {
    return GetDataFolder() / "seenEmail.txt";
}

// The callback placed in an owned message. It reaches the list through a weak pointer to a cell
// holding the list's address, so a message that outlives the list calls nothing. Being a named
// type, it can also be recognised by BindMessage inside the std::function.
struct THeuristicEmailList::MarkHandler {
    std::weak_ptr<THeuristicEmailList*> list;
    void operator()(THeuristicEmail& message, bool on, bool byUser, bool friendsList) const {
        if (auto self = list.lock(); self && *self)
            (*self)->MarkChanged(message, on, byUser, friendsList);
    }
};

THeuristicEmailList::THeuristicEmailList(bool ownsObjects, std::string listName)
    : OwnsObjects_(ownsObjects),
      ListName_(std::move(listName)),
      identity_(nextListIdentity()),
      self_(std::make_shared<THeuristicEmailList*>(this)) {
    LoadSeenEmails();
}

THeuristicEmailList::~THeuristicEmailList() {
    // Listeners go first and the cell is nulled next, so that nothing called while the messages
    // are let go can reach a half-destroyed list.
    Listeners_.clear();
    *self_ = nullptr;
    Clear();
}

// --- adding and taking out ------------------------------------------------------------

void THeuristicEmailList::CheckIndex(int index, int limit) const {
    // The limit itself is allowed: Insert passes Count() so that it can append, Delete passes
    // Count() - 1, which is -1 for an empty list and so rejects every index.
    if (index < 0 || index > limit)
        throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
}

// Both checks come before the first assignment, and callers bind before they touch Items_, so a
// refused message leaves itself and the list unchanged.
void THeuristicEmailList::BindMessage(THeuristicEmail& message) {
    if (!OwnsObjects_) return;
    // A MarkHandler already present is no obstacle by itself: LetGo clears the owner but leaves
    // the handler, and such a message must be able to join a list again. Only another kind of
    // handler or a different current owner is refused.
    const bool foreignHandler = message.OnMarkChange && !message.OnMarkChange.target<MarkHandler>();
    const bool otherOwner = message.owningList_ && message.owningList_ != this;
    if (foreignHandler || otherOwner)
        throw EHeuristicEmailListError("THeuristic email added to two THeuristicEmailList's");
    message.OnMarkChange = MarkHandler{self_};
    message.owningList_ = this;
}

void THeuristicEmailList::LetGo(THeuristicEmail& message) {
    if (message.owningList_ == this) message.owningList_ = nullptr;
    ForgetInHeuristicRBL(message);
}

int THeuristicEmailList::Add(TEmailPtr message) {
    BindMessage(*message);
    Items_.push_back(message);
    const int index = Count() - 1;
    // emplace keeps an existing entry, so with duplicate IDs the map goes on pointing at the first
    // one, as after a rebuild. Appending moves no other message, so the map stays valid.
    if (IdIndexValid_) IdIndex_.emplace(message->ID, static_cast<size_t>(index));
    // Runs before the notice, so listeners already see the message with its msSeen flag.
    ApplySeenMemory(*message);
    NotifyChange(ckAdd, index, message);
    return index;
}

void THeuristicEmailList::Insert(int index, TEmailPtr message) {
    CheckIndex(index, Count());
    BindMessage(*message);
    Items_.insert(Items_.begin() + index, message);
    // Every message behind the insertion point has moved by one, so the stored positions no longer
    // hold.
    IdIndexValid_ = false;
    NotifyChange(ckAdd, index, message);
}

// Returns the position the message had, or -1 if it is not listed. Unlike Delete, it leaves the
// remembered seen lines alone.
int THeuristicEmailList::Remove(const THeuristicEmail* message) {
    const int index = IndexOf(message);
    if (index < 0) return -1;
    // This reference keeps the message alive through the notice and LetGo, even if the list held
    // the last one.
    TEmailPtr taken = std::move(Items_[static_cast<size_t>(index)]);
    Items_.erase(Items_.begin() + index);
    IdIndexValid_ = false;
    NotifyChange(ckRemove, index, taken);
    if (OwnsObjects_) LetGo(*taken);
    return index;
}

void THeuristicEmailList::Delete(int index) {
    CheckIndex(index, Count() - 1);
    if (OwnsObjects_) ForgetSeen(*Items_[static_cast<size_t>(index)]);
    TEmailPtr taken = std::move(Items_[static_cast<size_t>(index)]);
    Items_.erase(Items_.begin() + index);
    IdIndexValid_ = false;
    NotifyChange(ckRemove, index, taken);
    if (OwnsObjects_) LetGo(*taken);
}

void THeuristicEmailList::Clear() {
    std::vector<TEmailPtr> taken;
    // The list is already empty while its former messages are let go; they are released when the
    // local vector ends. No listener is called from here.
    taken.swap(Items_);
    IdIndexValid_ = false;
    if (OwnsObjects_)
        for (const TEmailPtr& message : taken) LetGo(*message);
}

// An unknown ID is appended. For a known ID, replace copies the new content into the listed object
// and points the caller's reference at that object; otherwise the new object takes the old one's
// place. If the very same object is already listed, only the closing notice is sent.
int THeuristicEmailList::AddOrMerge(TEmailPtr& message, bool replace) {
    int index = IndexOfID(message->ID);
    if (index < 0) {
        index = Add(message);
    } else if (Items_[static_cast<size_t>(index)] != message) {
        if (replace) {
            TEmailPtr listed = Items_[static_cast<size_t>(index)];
            listed->Assign(*message);
            ForgetInHeuristicRBL(*message);
            message = listed;
        } else {
            // With the old message at 3, the new one is inserted at 3, the old one moves to 4, and
            // Delete(4) removes it, so the position is kept.
            Insert(index, message);
            Delete(index + 1);
        }
    }
    NotifyChange(ckOther, -1, nullptr);
    return index;
}

void THeuristicEmailList::RebuildIdIndex() const {
    IdIndex_.clear();
    IdIndex_.reserve(Items_.size());
    for (size_t i = 0; i < Items_.size(); ++i) IdIndex_.emplace(Items_[i]->ID, i);
    IdIndexValid_ = true;
}

int THeuristicEmailList::IndexOfID(std::string_view id) const {
    // A hit is checked against the message's present ID. If they differ, the map is rebuilt and
    // searched once more, which is why two attempts are enough.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!IdIndexValid_) RebuildIdIndex();
        const auto found = IdIndex_.find(std::string(id));
        if (found == IdIndex_.end()) return -1;
        const size_t i = found->second;
        if (i < Items_.size() && Items_[i]->ID == id) return static_cast<int>(i);
        // A message's ID changed under the index: make it again.
        IdIndexValid_ = false;
    }
    return -1;
}

int THeuristicEmailList::IndexOf(const THeuristicEmail* message) const {
    for (size_t i = 0; i < Items_.size(); ++i)
        if (Items_[i].get() == message) return static_cast<int>(i);
    return -1;
}

// Unlike CheckIndex, a bad index does not throw here: it is reported and logged, and the caller
// gets a null pointer to deal with.
THeuristicEmailList::TEmailPtr THeuristicEmailList::GetEmail(int index) const {
    if (index >= 0 && index < Count()) return Items_[static_cast<size_t>(index)];
    ShowInternalError("H239");
    ProgramLog.Add("Index: " + std::to_string(index) + "  Count: " + std::to_string(Count()) +
                   "  @Object: nil");
    return nullptr;
}

void THeuristicEmailList::AssignFrom(const THeuristicEmailList& source, bool shareObjects) {
    ChangeBatch batch(*this);
    const std::vector<TEmailPtr> items = source.Items_;  // the source may be this list
    Clear();
    for (const TEmailPtr& message : items) {
        // A list that does not own its messages takes the same objects. An owning list makes
        // copies unless told to share, because BindMessage throws for an object that another list
        // still owns.
        if (!OwnsObjects_ || shareObjects) {
            Add(message);
        } else {
            auto copy = std::make_shared<THeuristicEmail>();
            copy->Assign(*message);
            Add(copy);
        }
    }
}

// --- change notification ------------------------------------------------------------

void THeuristicEmailList::BeginChange() {
    ++ChangeDepth_;
}

// A call without a matching BeginChange is ignored. The outermost end sends ckOther, so listeners
// see pcMany after a batch, even if it held one change or none.
void THeuristicEmailList::EndChange() {
    if (ChangeDepth_ <= 0) return;
    if (--ChangeDepth_ == 0) NotifyChange(ckOther, -1, nullptr);
}

void THeuristicEmailList::AddChangeListener(ChangeListener listener) {
    Listeners_.push_back(std::move(listener));
}

// Identity 26 without a name gives "0000001A"; "Inbox" is padded on the left to eight characters,
// and longer names are cut after nine.
std::string THeuristicEmailList::LogName() const {
    if (ListName_.empty()) {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", identity_);
        return hex;
    }
    std::string name = ListName_.substr(0, 9);
    if (name.size() < 8) name.insert(0, 8 - name.size(), ' ');
    return name;
}

void THeuristicEmailList::LogChange(TChangeKind kind, int index, const TEmailPtr& message) const {
    std::string line = "[List " + LogName() + "] ";
    // The bare notice sent by EndChange and AddOrMerge has no index or message to describe, so its
    // line holds only the list name.
    if (!(kind == ckOther && index == -1 && !message)) {
        line += std::string(kindWord(kind)) + " email in index " + std::to_string(index) +
                ", changes made: " + pendingWord(PendingChange_) + " (change depth " +
                std::to_string(ChangeDepth_) + ")";
        if (message) {
            line += ", email: " + message->UIDL + " - \"" + message->Subject + "\" from \"" +
                    message->From + "\"";
        } else {
            line += ", email is nil.";
        }
    }
    ProgramLog.Add(line);
}

void THeuristicEmailList::NotifyChange(TChangeKind kind, int index, const TEmailPtr& message) {
    if (DebugMode) LogChange(kind, index, message);
    // A record still pending means an earlier change has not been delivered, so the two merge: an
    // add followed by a remove inside a batch becomes pcMany, not pcSingleRemove.
    if (PendingChange_ != pcNone) {
        PendingChange_ = pcMany;
    } else {
        switch (kind) {
            case ckAdd:
                PendingChange_ = pcSingleAdd;
                break;
            case ckRemove:
                PendingChange_ = pcSingleRemove;
                break;
            case ckUpdate:
                PendingChange_ = pcSingleUpdate;
                break;
            case ckOther:
                PendingChange_ = pcMany;
                break;
        }
    }
    // Several changes have no single index or message, so listeners must not rely on either when
    // the record says pcMany.
    if (PendingChange_ == pcMany) {
        PendingIndex_ = -1;
        PendingEmail_ = nullptr;
    } else {
        PendingIndex_ = index;
        PendingEmail_ = message;
    }
    // Inside a batch the record stays pending for EndChange to deliver.
    if (ChangeDepth_ > 0) return;

    // Listeners read the pending fields during their call, so these are cleared only afterwards,
    // and also when a listener throws; otherwise the next single change would count as pcMany.
    struct ResetPending {
        THeuristicEmailList& list;
        ~ResetPending() {
            list.PendingChange_ = pcNone;
            list.PendingIndex_ = -1;
            list.PendingEmail_ = nullptr;
        }
    } reset{*this};
    for (size_t i = 0; i < Listeners_.size(); ++i) {
        Restore<bool> notifying(Notifying_, true);
        Listeners_[i](*this);
    }
}

// --- marks --------------------------------------------------------------------------

void THeuristicEmailList::MarkChanged(THeuristicEmail& message, bool on, bool byUser,
                                      bool friendsList) {
    if (friendsList && !byUser)
        throw EHeuristicEmailListError("Whitelist cannot be added to heuristically");
    // Marking another message below can fire its own handler and come back here; this stops the
    // mark from spreading again from there.
    if (&message == PropagatingEmail_) return;
    const std::string sender = senderOf(message);
    // Without this, all messages lacking a sender address would count as coming from one sender.
    if (sender.empty()) return;
    // Holds only when a blacklist suggestion is withdrawn. Another message from the sender may
    // still be suggested, so the flags are worked out anew instead of simply cleared.
    if (!(on || byUser || friendsList)) {
        UpdateSenderMarks();
        return;
    }
    const TMessageAction action = friendsList ? maFriendsList : maBlacklist;
    // A copy, so that the loop stays valid and the messages stay alive if a mark's handler changes
    // the list.
    const std::vector<TEmailPtr> items = Items_;
    for (const TEmailPtr& other : items) {
        if (other.get() == &message || senderOf(*other) != sender) continue;
        // A suggestion only flags the sender's other messages; real user marks are spread only
        // when the user acted.
        if (!byUser) {
            other->SameSenderSuggested = true;
            continue;
        }
        Restore<THeuristicEmail*> propagating(PropagatingEmail_, other.get());
        if (on) {
            other->SetUserMark(action);
        } else {
            other->ClearUserMark(action);
        }
    }
}

// Two passes are needed, because a suggested message may stand behind others from its sender. If
// one of three messages from a sender is suggested, all three end up flagged, itself included.
void THeuristicEmailList::UpdateSenderMarks() {
    std::set<std::string> senders;
    for (const TEmailPtr& message : Items_) {
        message->SameSenderSuggested = false;
        if (!message->BlacklistSuggested) continue;
        std::string sender = senderOf(*message);
        if (!sender.empty()) senders.insert(std::move(sender));
    }
    for (const TEmailPtr& message : Items_)
        if (senders.count(senderOf(*message))) message->SameSenderSuggested = true;
}

// --- seen-message memory ---------------------------------------------------------------

void THeuristicEmailList::LoadSeenEmails() {
    // An empty but present vector means nothing is remembered, as when the file does not exist. A
    // reset one means the file could not be read, and then ApplySeenMemory and ForgetSeen do
    // nothing.
    SeenLines_.emplace();
    try {
        const fs::path file = SeenEmailFile();
        std::error_code ec;
        if (!fs::exists(file, ec)) {
            if (ec) SeenLines_.reset();
            return;
        }
        std::string bytes;
        if (!ReadWholeFile(file, bytes)) {
            SeenLines_.reset();
            return;
        }
        *SeenLines_ = SplitListLines(bytes);
    } catch (const std::exception&) {
        SeenLines_.reset();
    }
}

void THeuristicEmailList::ApplySeenMemory(THeuristicEmail& message) {
    if (!SeenLines_) return;
    const std::string key = seenKey(message);
    auto& lines = *SeenLines_;
    auto it = std::find_if(lines.begin(), lines.end(),
                           [&](const std::string& line) { return SameTextAscii(line, key); });
    if (it == lines.end()) return;
    message.SetStateFlags(static_cast<uint16_t>(message.StateFlags | msSeen));
    // From here on the message's msSeen flag carries the memory, and SaveSeenEmails writes the
    // line again from it.
    lines.erase(it);
}

void THeuristicEmailList::ForgetSeen(const THeuristicEmail& message) {
    if (!SeenLines_) return;
    const std::string key = seenKey(message);
    std::erase_if(*SeenLines_, [&](const std::string& line) { return SameTextAscii(line, key); });
}

// Writes the listed messages that are seen, then remembered lines of accounts with no message in
// the list.
void THeuristicEmailList::SaveSeenEmails() {
    std::string text;
    for (const TEmailPtr& message : Items_)
        if (message->StateFlags & msSeen) text += seenKey(*message) + "\r\n";
    if (SeenLines_) {
        std::vector<std::string> folders;
        for (const TEmailPtr& message : Items_) {
            const bool known = std::any_of(folders.begin(), folders.end(), [&](const auto& f) {
                return SameTextAscii(f, message->AccountFolder);
            });
            if (!known) folders.push_back(message->AccountFolder);
        }
        // With only "Work" messages listed, a leftover "7;Work" is dropped, while "9;Home" is kept
        // because that account's messages may just not be loaded. An empty list drops nothing.
        std::erase_if(*SeenLines_, [&](const std::string& line) {
            const std::string_view account = accountPart(line);
            return std::any_of(folders.begin(), folders.end(),
                               [&](const auto& f) { return SameTextAscii(f, account); });
        });
        for (const std::string& line : *SeenLines_) text += line + "\r\n";
    }
    // Declared outside the try block so that the error line can name the file; the name is empty
    // if finding the path threw.
    fs::path file;
    bool saved = false;
    try {
        file = SeenEmailFile();
        saved = WriteFileAtomically(file, text);
    } catch (const std::exception&) {
        saved = false;
    }
    if (!saved)
        ProgramLog.Add("[    Error    ] Could not save the seen-message file " + file.string());
}

}  // namespace quorvane
