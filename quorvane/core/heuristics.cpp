/*
 * Collects separate verdicts on one message and turns them into a status, a visibility answer and
 * suggested actions. Filters, address lists, DNS results and the content check each write their
 * own bits of HeuristicFlags, while ComputeHeuristicFlags replaces the rule bits and percentages.
 * Getters run the rules on demand, then decide from the stored flags, filter actions, options and
 * user marks. SuggestedActions is a stored result, so it must be refreshed through
 * UpdateSuggestedActions after a verdict changes; CheckBlacklist does this itself, ApplyFilters
 * and SetRBLResult leave it to the caller. Options, ports and the DNS lookup object are unlocked
 * statics shared by all messages.
 */
#include "quorvane/core/heuristics.h"

#include "quorvane/core/log.h"
#include "quorvane/core/pref_keys.h"
#include "quorvane/core/prefs.h"
#include "quorvane/core/rule_tests.h"
#include "quorvane/core/shared_blacklist.h"
#include "quorvane/core/utils.h"

namespace quorvane {

namespace {

// Built on first use, so messages or options used during static initialization of another source
// file still find it ready.
THeuristicOptions& options() {
    static THeuristicOptions o;
    return o;
}

THeuristicPorts& ports() {
    static THeuristicPorts p;
    return p;
}

std::unique_ptr<IHeuristicRBL>& sharedRBL() {
    static std::unique_ptr<IHeuristicRBL> rbl;
    return rbl;
}

}  // namespace

// --- ports and module options ----------------------------------------------------

bool TPrefsJudgingPreferences::DisplayOldEmails() const {
    return ReadBoolPref(Prefs_, pref::DisplayOldEmails);
}

// Swaps the whole set of ports. A lookup object already created by the old port stays in use until
// FreeHeuristicRBL drops it.
void SetHeuristicPorts(THeuristicPorts p) {
    ports() = std::move(p);
}

const THeuristicPorts& HeuristicPorts() {
    return ports();
}

const THeuristicOptions& HeuristicOptions() {
    return options();
}

// ShowAllEmails and NextSerial are left as they are: the first has its own toggle, and resetting
// the second would hand out serials again.
void SetHeuristicOptions(THeuristicStrength strength, bool bounceBlacklisted,
                         bool deleteBlacklisted, bool displayKnownSpam, bool displayFriends) {
    THeuristicOptions& o = options();
    o.HeuristicStrength = strength;
    o.BounceBlacklisted = bounceBlacklisted;
    o.DeleteBlacklisted = deleteBlacklisted;
    o.DisplayKnownSpam = displayKnownSpam;
    o.DisplayFriends = displayFriends;
}

void ToggleShowAllEmails() {
    options().ShowAllEmails = !options().ShowAllEmails;
}

void ResetHeuristicOptions() {
    options() = THeuristicOptions{};
}

IHeuristicRBL* GetHeuristicRBL() {
    auto& rbl = sharedRBL();
    // Creation is tried again on each call while the result is null, so a port installed later
    // still takes effect. The pointer returned is borrowed and dies with FreeHeuristicRBL.
    if (!rbl && ports().CreateHeuristicRBL) rbl = ports().CreateHeuristicRBL();
    return rbl.get();
}

void FreeHeuristicRBL() {
    sharedRBL().reset();
}

void ForgetInHeuristicRBL(THeuristicEmail& message) {
    // Goes to the holder directly, because GetHeuristicRBL would build a lookup object merely to
    // forget a message in it, even from a destructor.
    if (auto& rbl = sharedRBL()) rbl->Forget(message);
}

// --- THeuristicEmail ------------------------------------------------------------------

THeuristicEmail::THeuristicEmail() {
    // Every construction uses up a number, also through Create. A following Assign overwrites it
    // with the source's, so a copy shares the serial of its original.
    Serial = options().NextSerial++;
}

THeuristicEmail::~THeuristicEmail() {
    // Queue was given a reference to this object, so the message has to leave the waiting list
    // before its memory goes.
    ForgetInHeuristicRBL(*this);
}

std::unique_ptr<TPOPMsg> THeuristicEmail::Create() const {
    return std::make_unique<THeuristicEmail>();
}

void THeuristicEmail::Assign(const TPOPMsg& source) {
    if (&source == this) return;
    TPOPMsg::Assign(source);
    const auto* s = dynamic_cast<const THeuristicEmail*>(&source);
    if (!s) {
        // A plain message brings no judgement, so the rules must run again on the new content at
        // the next getter that checks Computed.
        Computed = false;
        return;
    }
    StateFlags = s->StateFlags;
    Size = s->Size;
    Serial = s->Serial;
    AccountName = s->AccountName;
    AccountFolder = s->AccountFolder;
    // The waiting list knows the source, not this copy, so the queued bit must not travel. A
    // source at 5 (requested and queued) gives a copy at 1, which ComputeHeuristicFlags recognises
    // as a lookup still to be queued.
    RBLState = s->RBLState & ~rblQueued;
    // Each message owns its matched site, so the copy gets a separate object rather than a shared
    // pointer.
    RBLMatchedBySite = s->RBLMatchedBySite ? s->RBLMatchedBySite->Copy() : nullptr;
    Computed = s->Computed;
    FilterStatusText = s->FilterStatusText;
    FilterColour = s->FilterColour;
    FilterActions = s->FilterActions;
    UserMarks = s->UserMarks;
    OnMarkChange = s->OnMarkChange;
    SameSenderSuggested = s->SameSenderSuggested;
    BlacklistSuggested = s->BlacklistSuggested;
    SuggestedActions = s->SuggestedActions;
    StatusColour = s->StatusColour;
    OnChange = s->OnChange;
    HeuristicFlags = s->HeuristicFlags;
    SpamPercent = s->SpamPercent;
    ChainLetterPercent = s->ChainLetterPercent;
    VirusPercent = s->VirusPercent;
}

void THeuristicEmail::SetMessage(const TMailSessionAccountInfo& account, int msgNum, int size,
                                 const std::vector<std::string>& lines) {
    BodyText.clear();
    BodyLineCount = 0;
    MsgNum = msgNum;
    SetAccount(account);
    Parse(lines);
    if (size >= 0) Size = size;
    // Marks the rule results as outdated. Filter and address list verdicts are not touched here
    // and need ApplyFilters and CheckBlacklist to be run again.
    Computed = false;
}

void THeuristicEmail::SetAccountPrefs(const TPrefs* folder) {
    // Cleared first, so that permission to bounce has to be earned anew and a null folder or a
    // refusing check leaves it off.
    StateFlags &= static_cast<uint16_t>(~msCanBounce);
    if (!folder) {
        AccountFolder.clear();
        AccountName.clear();
        return;
    }
    AccountFolder = folder->Name();
    // A name that is not a string is reported and leaves the previous AccountName in place.
    TPrefValue name = folder->GetPref("name");
    if (name.IsString()) {
        AccountName = name.AsString();
    } else {
        ShowInternalError("W352");
    }
    std::string reason;
    IAccountBounceCheck* check = ports().BounceCheck;
    if (check && check->AccountCanBounce(*folder, reason)) {
        StateFlags |= msCanBounce;
        BounceProblem.clear();
    } else {
        BounceProblem = reason;
    }
}

void THeuristicEmail::ApplyFilters(const TMessageFilterList& list) {
    // The previous outcome is wiped before the search, so a message that no longer matches a
    // filter keeps no trace of the old one.
    HeuristicFlags &= ~hfFiltered;
    FilterStatusText.clear();
    FilterActions = 0;
    FilterColour = kColourNone;
    for (int i = 0; i < list.Count(); ++i) {
        const TMessageFilter* filter = list.GetFilter(i);
        // List order is priority: the search stops at the first match, so later filters add
        // neither text nor actions.
        if (!filter || !filter->Enabled || !filter->Matches(*this)) continue;
        HeuristicFlags |= hfFiltered;
        FilterStatusText = filter->StatusText;
        FilterColour = static_cast<uint32_t>(filter->Colour);
        FilterActions |= filter->Actions;
        break;
    }
}

void THeuristicEmail::CheckBlacklist(TSharedBlacklist& list) {
    const std::string address = FromUser.GetAddress(0);
    switch (list.Match(address, true)) {
        case bmBlacklist:
            // Setting one list bit clears the other, so the two are never both on after this
            // switch and later tests need not settle a conflict.
            HeuristicFlags = (HeuristicFlags | hfBlacklisted) & ~hfFriend;
            break;
        case bmFriendsList:
            HeuristicFlags = (HeuristicFlags | hfFriend) & ~hfBlacklisted;
            break;
        case bmBoth:
            HeuristicFlags &= ~(hfBlacklisted | hfFriend);
            // The notice is raised once per message. The marker sits in StateFlags, which Assign
            // copies, so a copy does not repeat it; it is set even when no digest is installed.
            if (!(StateFlags & msBothListsReported)) {
                const std::string notice =
                    "An email from " + address +
                    " has been matched by both a wildcard address in the blacklist, and a "
                    "wildcard address in the friends list. Consequently this email is being "
                    "treated as though it is in neither list. If you wish to give priority to "
                    "one of the wildcards then create a filter for it and tick the precedence "
                    "checkbox.\r\n\r\n(Note that regular expressions are not the same format "
                    "as wildcard email addresses).";
                if (IErrorsDigest* digest = ports().ErrorsDigest) {
                    if (digest->AddGeneralError(notice, Account ? Account->DisplayName : "", "", 3,
                                                false))
                        digest->ShowIfAny();
                }
                StateFlags |= msBothListsReported;
            }
            break;
        default:
            HeuristicFlags &= ~(hfBlacklisted | hfFriend);
            break;
    }
    // Has to come after the switch, since the suggestions are worked out from the list bits just
    // written.
    UpdateSuggestedActions();
}

void THeuristicEmail::RequestRBLLookup() {
    // The bits are set before Queue is called, so an answer delivered from within that call can
    // clear the queued bit without having it set again afterwards.
    RBLState |= rblRequested | rblQueued;
    if (IHeuristicRBL* rbl = GetHeuristicRBL()) rbl->Queue(*this);
}

bool THeuristicEmail::RBLLookupStarted() const {
    return (RBLState & (rblAnswered | rblQueued)) != 0;
}

// Takes the queued bit off and records the answer. The caller should have filled RBLMatchedBySite
// before reporting rblFail, because an OnChange handler may ask for the status text at once.
void THeuristicEmail::SetRBLResult(int result) {
    if (result == rblFail) HeuristicFlags |= hfDNSBlacklisted;
    RBLState = static_cast<uint8_t>((RBLState & ~rblQueued) | rblAnswered);
    // Flags and state are already final when the handler runs. The handler must leave the message
    // alive, since Subject may still be read for the log below.
    if (OnChange) OnChange(*this);
    if (ExtendedLogging) {
        static const char* const names[] = {"Pass", "Fail", "NotFound", "Error",
                                            "lookup cancelled"};
        // Codes 0 to 4 have names; anything else is logged as its number, so 7 appears as "7" and
        // never indexes past the table.
        std::string text = result >= 0 && result <= 4 ? names[result] : std::to_string(result);
        ProgramLog.Add("[DNS Blacklist] received RBL result for '" + Subject + "': " + text);
    }
}

void THeuristicEmail::SetKivoResult(bool found) {
    // Not finding the message does not clear an earlier hit. Unlike SetRBLResult, no OnChange is
    // raised here.
    if (found) HeuristicFlags |= hfKnownSpam;
    if (ExtendedLogging) {
        ProgramLog.Add("[Kivo database] received Kivo result for '" + Subject +
                       "': " + (found ? "Pass" : "Fail"));
    }
}

void THeuristicEmail::ComputeHeuristicFlags() {
    // Compares the whole state, not one bit: 1 means requested but not yet queued, while 5
    // (queued) and 3 (answered) must not start a second lookup.
    if (RBLState == rblRequested) RequestRBLLookup();
    THeuristicRuleResult r = RunHeuristicRuleTests(*this);
    // Swaps out only the bits in kRuleFlags, so verdicts stored under other bits survive a new run
    // of the rules.
    HeuristicFlags = (HeuristicFlags & ~kRuleFlags) | r.Flags;
    SpamPercent = r.SpamPercent;
    ChainLetterPercent = r.ChainLetterPercent;
    VirusPercent = r.VirusPercent;
    Computed = true;
}

void THeuristicEmail::ComputeIfNeeded() {
    if (!Computed) ComputeHeuristicFlags();
}

void THeuristicEmail::ComputeIfNoPercentages() {
    // -1 is the starting value for "not worked out yet". One run supplies all three percentages,
    // so a single missing one is reason enough for it.
    if (SpamPercent == -1 || ChainLetterPercent == -1 || VirusPercent == -1) {
        ComputeHeuristicFlags();
    }
}

uint32_t THeuristicEmail::GetHeuristicFlags() {
    ComputeIfNeeded();
    return HeuristicFlags;
}

int THeuristicEmail::SpamProbability() {
    ComputeIfNoPercentages();
    return SpamPercent;
}

int THeuristicEmail::ChainLetterProbability() {
    ComputeIfNoPercentages();
    return ChainLetterPercent;
}

int THeuristicEmail::VirusProbability() {
    ComputeIfNoPercentages();
    return VirusPercent;
}

// Works in two stages. The strongest verdicts return at once, in order: virus, friend, known spam,
// a filter with precedence. The others overwrite one another from weakest to strongest, so the
// last that applies wins. With spam at 80, chain letter at 60 and the sender blacklisted, the text
// goes from "Chain letter" through "Possible Spam" and "Probably Spam" to "Blacklisted".
std::string THeuristicEmail::GetStatusText() {
    ComputeIfNeeded();
    const uint32_t f = HeuristicFlags;
    // Each return goes through here so that StatusColour always belongs to the text returned;
    // GetStatusColor relies on this side effect.
    auto result = [&](std::string text, uint32_t colour) {
        StatusColour = colour;
        return text;
    };
    // The bands are 81 and up, 70 to 80, and 51 to 69; at 50 no virus status is given.
    if (VirusPercent > 80) return result("Virus", kColourRed);
    if (VirusPercent >= 70) return result("Probable Virus", kColourRed);
    if (VirusPercent > 50) return result("Possible Virus", kColourRed);
    if (f & hfFriend) return result("Friend", kColourDarkGreen);
    if (f & hfKnownSpam) return result("Known spam", kColourListed);
    if (!FilterStatusText.empty() && (FilterActions & faTakesPrecedence)) {
        return result(FilterStatusText, FilterColour);
    }
    std::string text = "Normal";
    uint32_t colour = kColourDarkGreen;
    if (ChainLetterPercent > 50) {
        text = "Chain letter";
        colour = kColourChainLetter;
    }
    if (SpamPercent > 33) {
        text = "Possible Spam";
        colour = kColourPossibleSpam;
    }
    if (SpamPercent > 73) {
        text = "Probably Spam";
        colour = kColourChainLetter;
    }
    if (f & hfDNSBlacklisted) {
        colour = kColourListed;
        if (RBLMatchedBySite) {
            text = "Origin blacklisted by " + RBLMatchedBySite->Description();
        } else {
            ProgramLog.Add("[    Error    ] email is blackholed, but has no RBLMatchedBySite set");
            text = "Origin blacklisted by DNS blacklist server";
        }
    }
    // A filter without precedence replaces the rule and DNS wording here but still yields to the
    // blacklist below.
    if (!FilterStatusText.empty()) {
        text = FilterStatusText;
        colour = FilterColour;
    }
    if (f & hfBlacklisted) {
        text = "Blacklisted";
        colour = kColourListed;
    }
    return result(text, colour);
}

uint32_t THeuristicEmail::GetStatusColor() {
    GetStatusText();
    return StatusColour;
}

// Ranks by the wording itself, so a text changed in GetStatusText must be changed here too. A
// filter's own wording gets 7, between a DNS listing (6) and "Blacklisted" (8), unless it equals
// one of the known texts.
uint8_t THeuristicEmail::StatusSortOrder(const std::string& statusText) {
    const std::string s = LowerAscii(TrimBlanks(statusText));
    if (s == "friend") return 1;
    if (s == "normal" || s.empty()) return 2;
    if (s == "possible spam") return 3;
    if (s == "chain letter") return 4;
    if (s == "probably spam") return 5;
    if (s == "blacklisted") return 8;
    if (s == "known spam") return 9;
    if (s == "possible virus") return 10;
    if (s == "probable virus") return 11;
    if (s == "virus") return 12;
    if (s == "maps rbl") return 6;
    // 21 is the length of the compared prefix; the site's description after it varies. Shorter
    // texts are fine, as substr stops at the end.
    if (s.substr(0, 21) == "origin blacklisted by") return 6;
    return 7;
}

bool THeuristicEmail::IsLegitimate() {
    ComputeIfNeeded();
    const uint8_t fa = FilterActions;
    // Two ways in: a legitimacy filter, which beats the blacklist only when it has precedence, or
    // a friend, unless a precedence filter deletes the message without bouncing or blacklisting. A
    // virus figure of 50 or more defeats both.
    const bool candidate =
        ((fa & faLegitimate) && ((fa & faTakesPrecedence) || !(HeuristicFlags & hfBlacklisted))) ||
        ((HeuristicFlags & hfFriend) &&
         (!(fa & faTakesPrecedence) || !(fa & faDelete) || (fa & faBounce) || (fa & faBlacklist)));
    return candidate && VirusPercent < 50;
}

bool THeuristicEmail::IsBlacklisted() const {
    return (HeuristicFlags & hfBlacklisted) &&
           !((FilterActions & faLegitimate) && (FilterActions & faTakesPrecedence));
}

bool THeuristicEmail::IsVisible() {
    ComputeIfNeeded();
    const THeuristicOptions& o = options();
    const uint32_t f = HeuristicFlags;
    bool visible = true;
    // From 50 percent upward no hiding rule applies, so a likely virus is shown even when a filter
    // or option would hide it.
    if (VirusPercent < 50) {
        if ((FilterActions & faHidden) || (!o.DisplayKnownSpam && (f & hfKnownSpam))) {
            // A friend the options allow to be shown overrides hiding by filter or known spam,
            // unless the filter has precedence.
            if (!(o.DisplayFriends && (f & hfFriend) && !(FilterActions & faTakesPrecedence))) {
                visible = false;
            }
        }
        if (!o.DisplayFriends && (f & hfFriend)) {
            // With friends switched off, a precedence filter that does not itself hide keeps the
            // message on view.
            if (!((FilterActions & faTakesPrecedence) && !(FilterActions & faHidden))) {
                visible = false;
            }
        }
        if (StateFlags & msSeen) {
            IJudgingPreferences* prefs = ports().Preferences;
            if (prefs && !prefs->DisplayOldEmails()) visible = false;
        }
    }
    // Comes last because the override has to beat every reason for hiding collected above.
    if (o.ShowAllEmails) visible = true;
    return visible;
}

void THeuristicEmail::Announce(bool on, bool byUser, bool friendsList) {
    // Recorded before the event, so a handler that calls back into UpdateSuggestedActions finds
    // the new state and does not trigger the same announcement again.
    if (!byUser) BlacklistSuggested = on;
    if (OnMarkChange) OnMarkChange(*this, on, byUser, friendsList);
}

// Builds the action bits from verdicts and marks; a mark of 1 asks for an action and 2 vetoes it.
// Order matters: report and bounce are settled first, because the blacklist and delete steps read
// their bits, and filter actions are added at the end.
uint8_t THeuristicEmail::UpdateSuggestedActions() {
    ComputeIfNeeded();
    const THeuristicOptions& o = options();
    const uint32_t f = HeuristicFlags;
    const auto& um = UserMarks;
    // With hsNone these stay false, so percentages suggest nothing. A spam figure of 60 counts
    // under hsStrong (over 50) but not under hsCareful (over 73).
    bool spamHigh = false, chainHigh = false, virusHigh = false;
    if (o.HeuristicStrength == hsStrong) {
        spamHigh = SpamPercent > 50;
        chainHigh = ChainLetterPercent > 50;
        virusHigh = VirusPercent > 50;
    } else if (o.HeuristicStrength == hsCareful) {
        spamHigh = SpamPercent > 73;
        chainHigh = ChainLetterPercent > 70;
        virusHigh = VirusPercent > 73;
    }
    const bool legit = IsLegitimate();
    const bool hasSender = FromUser.HasAddress();
    const bool blacklistedOrMarked = (f & hfBlacklisted) || um[maBlacklist] == 1;
    uint8_t s = 0;

    if (um[maReport] == 1) s |= ActionBit(maReport);

    if (um[maBounce] != 2 && (StateFlags & msCanBounce) && !GetReplyAddress().empty()) {
        // A bounce already made or failed stops this automatic suggestion, but not one the user
        // has marked.
        const bool heuristic =
            !(StateFlags & msBounced) && !(StateFlags & msBounceFailed) && !legit &&
            ((blacklistedOrMarked && o.BounceBlacklisted && um[maBlacklist] != 2) ||
             (f & hfDNSBlacklisted) || spamHigh);
        if (um[maBounce] == 1 || heuristic) s |= ActionBit(maBounce);
    }

    const bool cond = !legit && hasSender &&
                      ((f & hfBlacklisted) || (s & ActionBit(maBounce)) || (f & hfDNSBlacklisted));
    // Announces only when the program's own opinion changes, so repeated updates with the same
    // verdicts raise no further events.
    if (BlacklistSuggested && !cond) {
        Announce(false, false, false);
    } else if (!BlacklistSuggested && cond) {
        Announce(true, false, false);
    }

    if (um[maBlacklist] != 2 && um[maFriendsList] != 1 && hasSender &&
        (cond || um[maBlacklist] == 1 || (SameSenderSuggested && !legit)))
        s |= ActionBit(maBlacklist);

    // Keeps apart the deletion that merely follows from a report mark. With only that mark set,
    // both the report and delete bits come out, yet this stays false.
    bool deleteBesidesReport = false;
    if (um[maDelete] == 1) {
        s |= ActionBit(maDelete);
        deleteBesidesReport = true;
    } else if (um[maDelete] == 0 && !legit) {
        deleteBesidesReport = (blacklistedOrMarked && um[maBlacklist] != 2) ||
                              (f & hfDNSBlacklisted) || (f & hfKnownSpam) ||
                              (s & ActionBit(maBounce)) || spamHigh || chainHigh || virusHigh;
        if (deleteBesidesReport || (s & ActionBit(maReport))) s |= ActionBit(maDelete);
    }

    if (um[maFriendsList] != 2 && um[maBlacklist] != 1 && hasSender &&
        (um[maFriendsList] == 1 || (f & hfFriend)))
        s |= ActionBit(maFriendsList);

    // A filter adds actions but removes none, and leaves friends alone unless it has precedence.
    // Running after the announcement, its blacklist bit raises no event.
    if ((f & hfFiltered) && (!(f & hfFriend) || (FilterActions & faTakesPrecedence))) {
        if ((FilterActions & faBlacklist) && um[maBlacklist] != 2 && hasSender)
            s |= ActionBit(maBlacklist);
        if ((FilterActions & faDelete) && um[maDelete] != 2) {
            s |= ActionBit(maDelete);
            deleteBesidesReport = true;
        }
        if ((FilterActions & faBounce) && um[maBounce] != 2 && hasSender &&
            !(StateFlags & msBounced))
            s |= ActionBit(maBounce);
    }

    SuggestedActions = s;
    deleteBesidesReport_ = deleteBesidesReport;
    return s;
}

bool THeuristicEmail::DeleteSuggestedBesidesReport() {
    UpdateSuggestedActions();
    return deleteBesidesReport_;
}

void THeuristicEmail::SetUserMark(TMessageAction action) {
    // Tested before the mark is stored, so marking the same action twice announces it once.
    if (action == maBlacklist && UserMarks[maBlacklist] != 1) Announce(true, true, false);
    if (action == maFriendsList && UserMarks[maFriendsList] != 1) Announce(true, true, true);
    UserMarks[action] = 1;
    // The opposite mark goes back to 0, not 2: the two cannot both be set, but the user has not
    // vetoed the other list either.
    if (action == maBlacklist && UserMarks[maFriendsList] == 1) UserMarks[maFriendsList] = 0;
    if (action == maFriendsList && UserMarks[maBlacklist] == 1) UserMarks[maBlacklist] = 0;
    if (action != maBlacklist) UpdateSuggestedActions();
}

void THeuristicEmail::ClearUserMark(TMessageAction action) {
    // Also announced from 0, since the user may be rejecting a suggestion that was never marked.
    if ((action == maBlacklist || action == maFriendsList) && UserMarks[action] != 2) {
        Announce(false, true, action == maFriendsList);
    }
    UserMarks[action] = 2;
    if (action != maBlacklist) UpdateSuggestedActions();
}

// Replaces the whole word, so callers must pass along the bits they want kept, such as msCanBounce
// and msBothListsReported.
void THeuristicEmail::SetStateFlags(uint16_t flags) {
    // A bounce mark of 1 bypasses the already-bounced test in UpdateSuggestedActions, so it is
    // dropped once the bounce is recorded; otherwise the same bounce would be suggested again.
    if ((flags & msBounced) && !(StateFlags & msBounced)) UserMarks[maBounce] = 0;
    StateFlags = flags;
}

std::string THeuristicEmail::GetBounceProblem() const {
    if (!BounceProblem.empty()) return BounceProblem;
    if (GetReplyAddress().empty())
        return "The address this email has come from is forged or missing";
    return "";
}

}  // namespace quorvane
