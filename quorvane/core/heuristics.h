#pragma once
// The judged message: a parsed message plus everything the program
// concludes about it. The rule tests, the user's filters, the blacklist and
// friends list, the DNS blacklists and the content-check service are folded
// into one flag word, the status text and colour of the message grid, the
// suggested actions, the user's own marks, and whether the message is shown.
// Everything here runs on the user-interface thread.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "quorvane/core/dns_lists.h"
#include "quorvane/core/filters.h"
#include "quorvane/core/heuristic_flags.h"
#include "quorvane/core/heuristic_ports.h"
#include "quorvane/core/pop_msg.h"

namespace quorvane {

class TPrefs;
class TSharedBlacklist;
class THeuristicEmailList;

enum THeuristicStrength { hsStrong = 0, hsCareful = 1, hsNone = 2 };

// RBLState bits.
enum : uint8_t { rblRequested = 1, rblAnswered = 2, rblQueued = 4 };

// The results of a DNS blacklist lookup.
enum TRBLResult : uint8_t {
    rblPass = 0,
    rblFail = 1,
    rblNotFound = 2,
    rblError = 3,
    rblCancelled = 4
};

// Lists hold judged messages by shared pointer, so that a list that does
// not own its messages never reaches a freed one; the owning list decides
// when a message counts as freed (see THeuristicEmailList).
class THeuristicEmail : public TPOPMsg, public std::enable_shared_from_this<THeuristicEmail> {
  public:
    using ChangeEvent = std::function<void(THeuristicEmail& sender)>;
    using MarkChangeEvent =
        std::function<void(THeuristicEmail& message, bool on, bool byUser, bool friendsList)>;

    THeuristicEmail();
    ~THeuristicEmail() override;

    std::unique_ptr<TPOPMsg> Create() const override;
    // From another judged message also its judgement (not BounceProblem);
    // from a plain message only Computed := false.
    void Assign(const TPOPMsg& source) override;
    using TPOPMsg::Parse;

    // Clears the body, stores the number and a clone of the account, parses
    // the lines; stores the size when it is 0 or more.
    void SetMessage(const TMailSessionAccountInfo& account, int msgNum, int size,
                    const std::vector<std::string>& lines);
    // The account's preference folder, or nullptr. Bouncing is allowed only
    // when the installed bounce check says so (never without one).
    void SetAccountPrefs(const TPrefs* folder);
    // The first enabled filter that matches gives its status text, colour
    // and actions.
    void ApplyFilters(const TMessageFilterList& list);
    // Looks the sender's first address up in the lists (updating the day
    // the entry last matched), then updates the suggestions.
    void CheckBlacklist(TSharedBlacklist& list);

    // Marks the lookup requested and queued and hands the message to the
    // shared DNS-blacklist object (when a port creates one).
    void RequestRBLLookup();
    bool RBLLookupStarted() const;
    void SetRBLResult(int result);
    void SetKivoResult(bool found);

    // The rule tests and their weights; run by every getter that finds
    // Computed false.
    void ComputeHeuristicFlags();
    uint32_t GetHeuristicFlags();
    int SpamProbability();
    int ChainLetterProbability();
    int VirusProbability();
    std::string GetStatusText();
    uint32_t GetStatusColor();
    static uint8_t StatusSortOrder(const std::string& statusText);

    // Computes first when needed, so a virus is never legitimate unseen.
    bool IsLegitimate();
    bool IsBlacklisted() const;
    bool IsVisible();
    uint8_t UpdateSuggestedActions();
    // Whether deletion is suggested for a reason other than the report mark
    // (which suggests deletion too); brought up to date as
    // UpdateSuggestedActions does.
    bool DeleteSuggestedBesidesReport();
    void SetUserMark(TMessageAction action);
    void ClearUserMark(TMessageAction action);
    void SetStateFlags(uint16_t flags);
    std::string GetBounceProblem() const;

    std::string AccountName;
    std::string AccountFolder;
    bool Computed = false;
    uint8_t RBLState = 0;
    std::unique_ptr<TDNSBlacklist> RBLMatchedBySite;
    uint32_t StatusColour = kColourNone;
    ChangeEvent OnChange;
    uint32_t HeuristicFlags = 0;
    uint16_t StateFlags = 0;
    uint8_t SuggestedActions = 0;
    std::string FilterStatusText;
    uint32_t FilterColour = kColourNone;
    uint8_t FilterActions = 0;
    int SpamPercent = -1;
    int ChainLetterPercent = -1;
    int VirusPercent = -1;
    std::array<uint8_t, 5> UserMarks{};  // 0 untouched, 1 set by the user, 2 cleared by the user
    MarkChangeEvent OnMarkChange;
    bool SameSenderSuggested = false;
    bool BlacklistSuggested = false;
    std::string BounceProblem;
    int Size = -1;
    int Serial = 0;

  private:
    friend class THeuristicEmailList;
    bool deleteBesidesReport_ = false;
    void Announce(bool on, bool byUser, bool friendsList);
    void ComputeIfNeeded();
    void ComputeIfNoPercentages();

    // The owning list that holds the message (not copied by Assign).
    const THeuristicEmailList* owningList_ = nullptr;
};

// The module-wide screening options.
struct THeuristicOptions {
    THeuristicStrength HeuristicStrength = hsCareful;
    bool BounceBlacklisted = true;
    bool DeleteBlacklisted = false;
    bool DisplayFriends = true;
    bool DisplayKnownSpam = false;
    bool ShowAllEmails = false;
    int NextSerial = 1;
};
const THeuristicOptions& HeuristicOptions();
void SetHeuristicOptions(THeuristicStrength strength, bool bounceBlacklisted,
                         bool deleteBlacklisted, bool displayKnownSpam, bool displayFriends);
void ToggleShowAllEmails();
// Our own: the start-up values of every option (NextSerial included).
void ResetHeuristicOptions();

// The shared DNS-blacklist object, created on first use through the port.
// Null when no port creates one.
IHeuristicRBL* GetHeuristicRBL();
void FreeHeuristicRBL();
// What freeing a message does to the shared DNS-blacklist object: the
// message leaves its waiting list (when the object exists; never creates it).
void ForgetInHeuristicRBL(THeuristicEmail& message);

}  // namespace quorvane
