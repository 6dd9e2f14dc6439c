// The user's commands on the messages and the lists: marking, adding
// senders to the black or friends list, clearing the list, the window's
// list and filter events, importing a message from a file, and the small
// commands (extended logging, hidden emails, stop, restore, exit, the
// cancel of the DNS blacklist lookups).
#include <fstream>
#include <iterator>

#include "platform/ports/ports.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/core/log.h"
#include "quorvane/core/pref_keys.h"
#include "quorvane/core/string_lists.h"
#include "quorvane/core/utils.h"
#include "quorvane/ui/controller/controller_boxes.h"
#include "quorvane/ui/controller/main_form.h"

namespace quorvane {

namespace {

using platform::ports::MsgIcon;

// The number an imported message gets: kImportMsgNumFirst up to
// kImportMsgNumFirst + kImportMsgNumCount - 1.
constexpr uint32_t kImportMsgNumFirst = 1000;
constexpr uint32_t kImportMsgNumCount = 10000;
constexpr const char* kImportSessionName = "File import";

// Why the mark is refused, or "" when it may be set.
std::string RefusalText(const THeuristicEmail& message, TMessageAction action) {
    // Both list actions need a From address, since the sender is what goes on the list. The other
    // actions skip this test, so a message without a sender can still be marked for deletion or
    // reporting.
    if ((action == maBlacklist || action == maFriendsList) && !message.FromUser.HasAddress()) {
        const char* what = action == maBlacklist
                               ? "add the sender of this email to your blacklist"
                               : "add the sender of this email to your friends list";
        return std::string("You cannot ") + what +
               " as it does not contain a valid From: address. If you would still like to mark "
               "further messages from this source, you should be able to accomplish this with a "
               "filter.";
    }
    // GetBounceProblem answers with a text that is empty when nothing stands in the way. Whatever
    // it gives is shown on a line of its own under the heading.
    if (action == maBounce) {
        const std::string problem = message.GetBounceProblem();
        if (!problem.empty()) return "You cannot bounce this email:\r\n" + problem;
    }
    return "";
}

// The warning questions of a mark: Yes and No, the error icon, No first.
bool AskMarkWarning(const std::string& text, const std::string& caption) {
    return AskYesNo(text, caption, MsgIcon::Error);
}

}  // namespace

// Leaves one log line when a command finds its service null, so the command can simply return this
// call.
void TMainForm::NotInstalled(const char* what) {
    ProgramLog.Add(std::string("[    Note     ] No ") + what + " is installed");
}

// --- the action list -----------------------------------------------------------------------

void TMainForm::BindOtherCommands() {
    // Each handler passes through Guarded before it is stored in OnExecute, so add a new command
    // with bind rather than by assigning OnExecute directly. The three check actions and
    // ProcessMailAction get no handler here; Execute returns false for an action as long as it has
    // none.
    const auto bind = [this](TControllerAction& action, auto handler) {
        action.OnExecute = Guarded(std::move(handler));
    };
    bind(LanchEmailClientAction, [this] { LanchEmailClientActionExecute(); });
    bind(TellAFriend, [this] { TellAFriendExecute(true); });
    bind(PreviewMessageAction, [this] { PreviewMessageActionExecute(false); });
    bind(ViewCompleteHeaderAction, [this] { PreviewMessageActionExecute(true); });
    bind(MarkForDeleteAction, [this] { MarkActionExecute(maDelete); });
    bind(MarkForBounceAction, [this] { MarkActionExecute(maBounce); });
    bind(MarkForBlacklistAction, [this] { MarkActionExecute(maBlacklist); });
    bind(MarkForWhitelistAction, [this] { MarkActionExecute(maFriendsList); });
    bind(MarkForReportAction, [this] { MarkActionExecute(maReport); });
    bind(MarkAllForDeleteAction, [this] { MarkAllActionExecute(maDelete, true); });
    bind(MarkAllForBounceAction, [this] { MarkAllActionExecute(maBounce, true); });
    bind(UnMarkAllForDeleteAction, [this] { MarkAllActionExecute(maDelete, false); });
    bind(UnMarkAllForBounceAction, [this] { MarkAllActionExecute(maBounce, false); });
    // The two flags are friends and wholeDomain, in that order: (true, true) puts the sender's
    // domain on the friends list.
    bind(AddToBlacklistAction, [this] { AddToBlackOrWhitelistActionExecute(false, false); });
    bind(AddToWhitelistAction, [this] { AddToBlackOrWhitelistActionExecute(true, false); });
    bind(AddDomainToBlacklistAction, [this] { AddToBlackOrWhitelistActionExecute(false, true); });
    bind(AddDomainToWhitelistAction, [this] { AddToBlackOrWhitelistActionExecute(true, true); });
    bind(ClearMessagesAction, [this] { ClearMessagesActionExecute(); });
    bind(ToggleAllVisibleAction, [this] { ToggleAllVisibleActionExecute(); });
    bind(OptionsAction, [this] { OptionsActionExecute(TOptionsPage::General); });
    bind(OptionsBlacklistAction,
         [this] { OptionsActionExecute(TOptionsPage::BlacklistAndFriends); });
    bind(OptionsFiltersAction, [this] { OptionsActionExecute(TOptionsPage::Filters); });
    bind(AccountsEditAction, [this] { AccountsEditActionExecute(); });
    bind(ErrorsDigestOptionsAction, [this] { ErrorsDigestOptionsActionExecute(); });
    bind(ExtendedLoggingAction, [this] { ExtendedLoggingActionExecute(); });
    bind(ShowErrorDigestAction, [this] { ShowErrorDigestActionExecute(); });
    bind(CancelAllRBLLookupsAction, [this] { CancelAllRBLLookupsActionExecute(); });
    bind(StopAction, [this] { StopActionExecute(); });
    // Exit and Close run the same Close call. Its result is dropped because a handler returns
    // nothing.
    bind(ExitAction, [this] { (void)Close(); });
    bind(CloseAction, [this] { (void)Close(); });
    bind(ProgramHelpAction, [this] { ProgramHelpActionExecute(); });
    bind(AboutAction, [this] { AboutActionExecute(); });
    // The debug menu's parent entry.
    bind(DebugAction, [] {});
    bind(ShowDebugInfoAction, [this] { ShowDebugInfoActionExecute(); });
    bind(ImportMessageAction, [this] { ImportMessageActionExecute(); });
    bind(RestoreAction, [this] { BringToFront(); });
    // The window comes back first, so the dialog does not open over a minimized one. Both steps go
    // through Execute and so respect the enabling: with OptionsAction disabled, the window is
    // restored and no dialog opens.
    bind(OptionsMinimizedAction, [this] {
        RestoreAction.Execute();
        OptionsAction.Execute();
    });
    bind(ShowHintAction, [this] { ShowHintActionExecute(); });
}

// Looks the name up by exact, case-sensitive comparison and gives nullptr for an unknown one. A
// new action needs an entry in this array as well as a row in kControllerActions.
TControllerAction* TMainForm::FindAction(std::string_view name) {
    TControllerAction* const all[] = {
        &CheckDefaultAccountsAction, &CheckDefaultAccountsNoDialupAction, &CheckAllAccountsAction,
        &ProcessMailAction, &LanchEmailClientAction, &TellAFriend, &PreviewMessageAction,
        &ViewCompleteHeaderAction, &MarkForDeleteAction, &MarkForBounceAction,
        &MarkForBlacklistAction, &MarkForWhitelistAction, &MarkForReportAction,
        &MarkAllForDeleteAction, &MarkAllForBounceAction, &UnMarkAllForDeleteAction,
        &UnMarkAllForBounceAction, &AddToBlacklistAction, &AddToWhitelistAction,
        &AddDomainToBlacklistAction, &AddDomainToWhitelistAction, &ClearMessagesAction,
        &ToggleAllVisibleAction, &OptionsAction, &OptionsBlacklistAction, &OptionsFiltersAction,
        &AccountsEditAction, &ErrorsDigestOptionsAction, &ExtendedLoggingAction,
        &ShowErrorDigestAction, &CancelAllRBLLookupsAction, &StopAction, &ExitAction,
        &ProgramHelpAction, &AboutAction, &DebugAction, &ShowDebugInfoAction,
        &ImportMessageAction, &RestoreAction, &CloseAction, &OptionsMinimizedAction,
        &ShowHintAction};
    for (TControllerAction* action : all)
        if (action->Name() == name) return action;
    return nullptr;
}

// Follows the row order of kControllerActions, not that of the array in FindAction. A row whose
// name FindAction does not know is left out silently.
std::vector<TControllerAction*> TMainForm::Actions() {
    std::vector<TControllerAction*> out;
    for (const TActionInfo& info : kControllerActions)
        if (TControllerAction* action = FindAction(info.Name)) out.push_back(action);
    return out;
}

// --- marking ---------------------------------------------------------------------------------

void TMainForm::UserMarkedEmail(TAbstractQuorvaneUIForm*, THeuristicEmail& message,
                                TMessageAction action, bool state, bool verbose, void*) {
    // A box opened during a click leaves no pressed button behind here, so
    // the control needs no button release afterwards.
    if (!state) {
        // Clearing a mark needs neither the refusal test nor the questions below.
        message.ClearUserMark(action);
        return;
    }
    // A refused mark is dropped in either case; verbose only decides whether the user is told why.
    if (const std::string refusal = RefusalText(message, action); !refusal.empty()) {
        if (verbose) ShowPlainMessage(refusal);
        return;
    }
    switch (action) {
        case maBounce:
            // The order of these tests matters: a message that was bounced once and also failed
            // once gets the multiple-bounce question. With verbose off this branch is passed over,
            // and the tests after it decide. Answering No leaves the marks as they were.
            if ((message.StateFlags & msBounced) && verbose) {
                if (AskMarkWarning("You have already sent a bounce message for this email, are "
                                   "you sure you want to send more than one?",
                                   "Multiple bounce warning"))
                    message.SetUserMark(maBounce);
            } else if (message.StateFlags & msBounceFailed) {
                if (AskMarkWarning("Quorvane has already tried to bounce this email and could not "
                                   "(probably a forged return address), are you sure you want to "
                                   "try bouncing again?",
                                   "Failed bounce warning"))
                    message.SetUserMark(maBounce);
            } else if (!(message.StateFlags & msCanBounce) && verbose) {
                ShowWarningMessage("You cannot bounce messages from this account (" +
                                   message.AccountName +
                                   ") as you have not specified a SMTP server.");
            } else {
                message.SetUserMark(maBounce);
            }
            break;
        case maReport:
            // With verbose off, a message that was already reported is marked again without a
            // question.
            if ((message.StateFlags & msReported) && verbose) {
                if (AskMarkWarning("You have already reported this email as spam, do you want to "
                                   "submit it again?",
                                   "Multiple submit warning"))
                    message.SetUserMark(maReport);
            } else {
                message.SetUserMark(maReport);
            }
            break;
        default:
            // Deletion and the two list marks arrive here and need no question; a list mark
            // without a sender address has already been refused above.
            message.SetUserMark(action);
            break;
    }
}

// Marks the selected messages directly instead of through UserMarkedEmail, so only RefusalText can
// hold a mark back and the questions about repeated bounces or reports are not asked.
void TMainForm::MarkActionExecute(TMessageAction action) {
    if (!window_) return;
    const auto selected = MessagesOf(window_->GetSelectedEmails());
    // The reason for a refusal is shown only for a single selected message. With five selected and
    // two refused, three are marked and no box opens.
    const bool verbose = selected.size() == 1;
    for (const auto& message : selected) {
        if (const std::string refusal = RefusalText(*message, action); !refusal.empty()) {
            if (verbose) ShowPlainMessage(refusal);
            continue;
        }
        message->SetUserMark(action);
        RedrawMarks();
    }
}

// Works on the window's whole message list, not on the selection, and opens no boxes.
void TMainForm::MarkAllActionExecute(TMessageAction action, bool set) {
    if (!window_) return;
    bool any = false;
    for (const auto& message : MessagesOf(window_->MessageList())) {
        // Messages that cannot be bounced are passed over silently. The test applies only when
        // setting, so unmarking still reaches them.
        if (set && action == maBounce && !message->GetBounceProblem().empty()) continue;
        any = true;
        // Clearing is limited to messages whose suggested actions include this one; ActionBit
        // turns the action into its bit in that mask.
        if (set)
            message->SetUserMark(action);
        else if (message->UpdateSuggestedActions() & ActionBit(action))
            message->ClearUserMark(action);
    }
    if (any) RedrawMarks();
}

// --- the lists -------------------------------------------------------------------------------

void TMainForm::AddToBlackOrWhitelistActionExecute(bool friends, bool wholeDomain) {
    // Without a window the selection is empty, but the settings are still applied and the
    // blacklist is still saved below.
    const auto selected = window_ ? MessagesOf(window_->GetSelectedEmails())
                                  : std::vector<THeuristicEmailList::TEmailPtr>{};
    for (const auto& message : selected) {
        // GetAddress(0) below relies on this test. Messages without a sender are skipped without a
        // box, even when only one is selected.
        if (!message->FromUser.HasAddress()) continue;
        // Only the first From address is used, even if the message names several.
        std::string entry = message->FromUser.GetAddress(0);
        if (wholeDomain) {
            const size_t at = entry.find('@');
            if (at != std::string::npos)
                entry = "*@" + entry.substr(at + 1);
            else
                ProgramLog.Add("Cryptic error K835");
        }
        blacklist_->AddEntry(entry, true, friends);
        message->SetUserMark(friends ? maFriendsList : maBlacklist);
    }
    // Done once after the loop, so that a large selection does not reapply and save the lists for
    // each message.
    ApplySettings();
    (void)SaveBlacklist();  // a failure is warned about
}

void TMainForm::ClearMessagesActionExecute() {
    if (!AskYesNo("Are you sure you want to clear all messages from the message list?", "Quorvane",
                  MsgIcon::Question))
        return;
    // The seen emails are saved while the list still holds its messages and loaded again once it
    // is empty. Clearing first would leave nothing to save from.
    messageList_->SaveSeenEmails();
    messageList_->Clear();
    messageList_->LoadSeenEmails();
    // GetHeuristicRBL may give null. Lookups still running would be for messages no longer in the
    // list. Unlike CancelAllRBLLookupsActionExecute, this does not call SetLookupsCancelled.
    if (IHeuristicRBL* rbl = GetHeuristicRBL()) rbl->CancelAll();
    RefreshMessageList();
}

// Reads the heuristic preferences afresh and hands them on. The strength must match exactly:
// "Strong" gives hsStrong, "None" gives hsNone, and anything else, such as "strong" or an empty
// text, gives hsCareful. The four flags are passed by position, so swapping two of them would
// still compile.
void TMainForm::BlacklistOptionsChanged() {
    const std::string strength = ReadStringPref(*prefs_, pref::HeuristicStrength);
    SetHeuristicOptions(strength == "Strong" ? hsStrong
                        : strength == "None" ? hsNone
                                             : hsCareful,
                        ReadBoolPref(*prefs_, pref::BounceBlacklisted),
                        ReadBoolPref(*prefs_, pref::DeleteBlacklisted),
                        ReadBoolPref(*prefs_, pref::DisplayKnownSpam),
                        ReadBoolPref(*prefs_, pref::DisplayEmailsFromFriends));
    // Comes after SetHeuristicOptions, so that the visible list is built with the new options.
    RebuildVisibleList(false);
}

// Runs the current filters over the messages already in the list, so an edited filter takes effect
// on them without a new mail check.
void TMainForm::FiltersChanged() {
    for (const auto& message : MessagesOf(*messageList_)) message->ApplyFilters(*filterList_);
    (void)SaveFilters();  // a failure is warned about
    RedrawMarks();
    RefreshMessageList();
}

// --- the small commands ----------------------------------------------------------------------

void TMainForm::ExtendedLoggingActionExecute() {
    // The new state comes from the global flag, not from the check mark. The flag, the mark and
    // the preference are then all set from the same value, which brings them back in step if they
    // differed.
    const bool on = !ExtendedLogging.load();
    SetExtendedLogging(on);
    ExtendedLoggingAction.SetChecked(on);
    prefs_->SetOrAddPref(pref::ExtendedLoggingPref.Name, on);
}

// The check mark is flipped on its own, not read back from the setting. The two must start out in
// agreement, and code that calls ToggleShowAllEmails elsewhere must flip the mark too, or it will
// show the opposite.
void TMainForm::ToggleAllVisibleActionExecute() {
    ToggleShowAllEmails();
    ToggleAllVisibleAction.SetChecked(!ToggleAllVisibleAction.Checked());
    RefreshMessageList();
}

// Aborts the incoming and the outgoing sessions. DNS blacklist lookups are not touched; they have
// their own cancel command.
void TMainForm::StopActionExecute() {
    incoming_->AbortSessions();
    outgoingRemote_->AbortSessions();
}

void TMainForm::CancelAllRBLLookupsActionExecute() {
    // The cancelled state is set even when there is no lookup object to cancel.
    if (IHeuristicRBL* rbl = GetHeuristicRBL()) rbl->CancelAll();
    SetLookupsCancelled(true);
}

// --- importing a message ---------------------------------------------------------------------

void TMainForm::ImportMessageActionExecute() {
    if (!services_.MessageFile) return NotInstalled("message file choice");
    // The last two values are PathMustExist and FileMustExist.
    const auto path =
        services_.MessageFile->ChooseFile({"Text files (*.txt)|*.TXT", "Import Email", true, true});
    // A cancelled dialog, or a program with no accounts, ends the import without a message.
    // Otherwise the mail is filed under the first account.
    if (!path || accountNames_.empty()) return;
    std::unique_ptr<TMailSessionAccountInfo> account = CreateAccountInfoByName(accountNames_[0]);
    if (!account) return;
    // Binary mode keeps the line ends as they are in the file, so text.size() below is the true
    // byte count.
    std::ifstream in(*path, std::ios::binary);
    std::string text;
    if (in) text.assign(std::istreambuf_iterator<char>(in), {});
    // A failure is only logged, with no box. An empty file is not a failure: it goes on as a
    // message of size 0.
    if (!in.is_open() || in.bad()) {
        ProgramLog.Add("[    Error    ] Could not read the message file " + path->string());
        return;
    }
    TFastStringList list;
    list.SetTextStr(text);
    std::vector<std::string> lines;
    lines.reserve(list.Count());
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Get(i));
    platform::ports::RandomSource& random =
        services_.Random ? *services_.Random : platform::ports::SystemRandom::instance();
    // Only Size and MsgNum are filled in. The search after POP3ReceivedMessage relies on the UIDL
    // staying empty to tell the imported message from a fetched one with the same number.
    TMailSessionMessageInfo info;
    info.Size = static_cast<int>(text.size());
    // If below gives 42, the message gets number 1042.
    info.MsgNum = static_cast<int>(kImportMsgNumFirst + random.below(kImportMsgNumCount));

    const std::string key = account->AccountKey;
    // The early returns all lie above this line, so none of them can leave the import session
    // registered in the status bar.
    statusBar_->RegisterSession(kImportSessionName, key, nullptr);
    statusBar_->AddDownloadTotal(key, 1);
    // Feeds the lines to the handler for received mail, with null in place of a session because no
    // server connection is involved.
    POP3ReceivedMessage(nullptr, *account, lines, info);
    // The file is the whole message: a short one must not look partly
    // fetched, or the preview would fetch message MsgNum from the server.
    for (const auto& message : MessagesOf(*messageList_))
        if (message->MsgNum == info.MsgNum && message->AccountFolder == key &&
            message->UIDL.empty())
            message->SetStateFlags(message->StateFlags | msComplete);
    statusBar_->UnregisterSession(key);
    // Runs once the imported message is in the list and flagged complete, and before the new mail
    // is announced.
    messageList_->UpdateSenderMarks();
    NewMailNotify();
}

}  // namespace quorvane
