// "Process mail": the user's marks carried out (lists, bounces, deletions),
// the SMTP identity of an account, and the outgoing group's events.
#include "quorvane/core/heuristics.h"
#include "quorvane/core/list_files.h"
#include "quorvane/core/log.h"
#include "quorvane/core/pref_keys.h"
#include "quorvane/core/utils.h"
#include "quorvane/core/wildcards.h"
#include "quorvane/sessions/mxlookup.h"
#include "quorvane/ui/controller/main_form.h"

namespace quorvane {

namespace {

// Asks the message for its action bits at the moment of the call and masks out one of them, so the
// answer can differ before and after a mark is cleared. UpdateSuggestedActions is the reason the
// reference is not const.
bool HasMark(THeuristicEmail& message, TMessageAction action) {
    return (message.UpdateSuggestedActions() & ActionBit(action)) != 0;
}

}  // namespace

// Gives the subject in quotes, the sender and the ID in brackets. The callers put their own text
// in front, so that text has to end with a blank.
std::string MessageLogTail(const THeuristicEmail& m) {
    return "\"" + LogExcerpt(m.Subject) + "\" from " + LogExcerpt(m.From) + "   (" +
           LogExcerpt(m.ID) + ")";
}

// --- the command -------------------------------------------------------------------------

void TMainForm::ProcessMail() {
    // Queues the work and returns; the end comes later through BounceSideEnded and
    // DeleteSideEnded, which clear their bit in pendingSides_ and call FinishProcessing once
    // neither bit is left. When there is nothing to bounce or delete, the method finishes by
    // itself.
    if (IHeuristicRBL* rbl = GetHeuristicRBL()) rbl->CancelAll();
    // The reason text "processing" has to match the one in FinishProcessing, which enables these
    // three actions again. A path that does not reach FinishProcessing would leave them disabled.
    for (TControllerAction* action :
         {&ProcessMailAction, &CheckDefaultAccountsAction, &CheckDefaultAccountsNoDialupAction})
        controlEnable_->Disable(*action, "processing");
    // Comes before QueueDeletes, which puts its deletions into this same group; aborting later
    // would hit them too.
    incoming_->AbortSessions();

    // The shared pointers keep the messages alive for the CheckBlacklist loop further down, even
    // if one leaves the list in between.
    std::vector<std::shared_ptr<THeuristicEmail>> messages;
    std::vector<std::string> accounts;
    for (int i = 0; i < messageList_->Count(); ++i) {
        auto m = messageList_->GetEmail(i);
        if (!m) continue;
        messages.push_back(m);
        // Account names are gathered once, in order of first appearance: messages from a, b, a
        // give a, b. The queue methods then build one identity per account.
        if (std::find(accounts.begin(), accounts.end(), m->AccountFolder) == accounts.end())
            accounts.push_back(m->AccountFolder);
    }

    // The blacklist and friends-list marks change the list: an exact entry
    // of an unmarked sender is disabled, a marked sender is added.
    struct Marked {
        std::string Address;
        bool Black, Friend;
    };
    // The marks are all read before the list is changed, so both passes below work from the same
    // answers. GetAddress(0) can be empty; such senders are skipped in the loops.
    std::vector<Marked> marks;
    for (auto& m : messages)
        marks.push_back(
            {m->FromUser.GetAddress(0), HasMark(*m, maBlacklist), HasMark(*m, maFriendsList)});
    // The first pass handles the blacklist, the second the friends list. Within a pass, disabling
    // comes before adding, so a sender with one marked and one unmarked message is looked at last
    // as a marked one.
    for (const bool friends : {false, true}) {
        for (const auto& mark : marks) {
            if (mark.Address.empty() || (friends ? mark.Friend : mark.Black)) continue;
            const int index = blacklist_->IndexOfAddress(mark.Address);
            if (index < 0) continue;
            const TBlacklistInfo* info = blacklist_->GetBlacklistInfo(index);
            // The kind has to fit the pass. A friend without a blacklist mark is found in the
            // first pass too, but Whitelisted is true while friends is false, so the entry stays
            // enabled.
            if (info && info->Whitelisted == friends) blacklist_->SetEnabled(index, false);
        }
        for (const auto& mark : marks) {
            if (mark.Address.empty() || !(friends ? mark.Friend : mark.Black)) continue;
            // A sender for whom Match already gives the wanted kind gets no further entry.
            if (blacklist_->Match(mark.Address, true) != (friends ? bmFriendsList : bmBlacklist))
                blacklist_->AddEntry(mark.Address, true, friends);
        }
    }
    if (window_) window_->NotifyChange(change::Blacklist, false);

    // Has to be empty before QueueDeletes fills it: an ID left from an earlier run would keep
    // DeleteSideEnded from ending the side.
    deletesAfterReport_.clear();
    const int bounces = QueueBounces(accounts);
    // Runs before QueueReports because ReportAnswered looks the ID up in deletesAfterReport_. An
    // answer for an ID not yet entered there would be ignored, and its deletion would go on
    // waiting.
    const int deletes = QueueDeletes(accounts);
    (void)QueueReports();  // the submitter's answers end that side on their own
    // A side whose group runs nothing and waits for nothing (every folder
    // missing, no session made, every bounce failed at once) hears no end
    // from its group: it ends here, once both sides are queued.
    if ((pendingSides_ & psBounces) && !outgoingRemote_->IsBusy() &&
        outgoingRemote_->WaitingBounceCount() == 0)
        BounceSideEnded();
    // The group is also idle when all deletions wait for their reports. DeleteSideEnded then
    // returns at its test of deletesAfterReport_ and the side stays pending until ReportAnswered
    // empties the set.
    if ((pendingSides_ & psDeletes) && !incoming_->IsBusy()) DeleteSideEnded();
    // Judges the messages against the changed list, after the queue methods have read the marks.
    for (auto& m : messages) m->CheckBlacklist(*blacklist_);
    // With both counts at zero neither side was made pending in this run, so no side's end would
    // call FinishProcessing. Reports are left out of the test: a run with report marks alone gives
    // the commands back at once.
    if (bounces == 0 && deletes == 0) {
        RefreshMessageList();
        FinishProcessing();
        statusBar_->Reset();
    }
    // Does not wait for the queued work; the sessions may still be running.
    if (ReadBoolPref(*prefs_, pref::MinimizeOnProcess)) host_.MinimizeApplication();
}

// Returns the number of messages marked for bouncing, including those whose account folder is
// missing. The side therefore becomes pending even if nothing could be queued, and ProcessMail
// ends it when the group is idle.
int TMainForm::QueueBounces(const std::vector<std::string>& accounts) {
    int count = 0;
    for (const auto& name : accounts) {
        std::unique_ptr<TMailSessionSMTPAccountInfo> identity;
        std::string returnPath;
        for (int i = 0; i < messageList_->Count(); ++i) {
            auto m = messageList_->GetEmail(i);
            if (!m || m->AccountFolder != name || !HasMark(*m, maBounce)) continue;
            // Built at the first marked message of the account, so an account without bounces
            // reads no preferences.
            if (!identity) {
                if (const TPrefs* folder = FindAccountFolder(name)) {
                    identity = CreateSMTPAccountInfo(*folder);
                    returnPath = ReadStringPref(*folder, InFolder(pref::EmailAddress));
                    // An address that does not pass the check is handed on as an empty return
                    // path; the bounce is queued all the same.
                    if (!IsValidEmailAddress(returnPath)) returnPath.clear();
                } else {
                    ShowInternalError("G678");
                }
            }
            ++count;
            if (identity) {
                // The serial goes along as the number of the bounce. MarkBounced later compares it
                // with the MessageNumber the session hands back to find this message again.
                outgoingRemote_->QueueBounce(*identity, *m, m->Serial, returnPath);
                ProgramLog.Add("[ Process mail] queued for bounce " + MessageLogTail(*m));
            }
        }
    }
    if (count > 0) {
        // Set before the sessions start: BounceSideEnded ignores an end that arrives while the bit
        // is missing.
        pendingSides_ |= psBounces;
        outgoingRemote_->StartSessions();
    }
    return count;
}

// Counts the marked messages, not the queued ones. With two marked messages of which one waits for
// its report, the result is 2 although DeleteMessage was called once.
int TMainForm::QueueDeletes(const std::vector<std::string>& accounts) {
    int count = 0;
    const bool reporting = ReportsCanBeQueued();
    for (const auto& name : accounts) {
        std::unique_ptr<TMailSessionAccountInfo> identity;
        for (int i = 0; i < messageList_->Count(); ++i) {
            auto m = messageList_->GetEmail(i);
            if (!m || m->AccountFolder != name || !HasMark(*m, maDelete)) continue;
            // A message with another ground for deletion does not wait and is queued below at
            // once.
            if (reporting && HasMark(*m, maReport) && !m->DeleteSuggestedBesidesReport()) {
                // Deleted once its report went through: a failed report
                // leaves it on the server to be reported again.
                deletesAfterReport_.insert(m->ID);
                ProgramLog.Add("[ Process mail] to be deleted once reported " + MessageLogTail(*m));
                // Counted so that the side becomes pending and the commands stay disabled until
                // the report is answered.
                ++count;
                continue;
            }
            if (!identity) {
                if (const TPrefs* folder = FindAccountFolder(name))
                    identity = CreateAccountInfo(*folder);
                else
                    ShowInternalError("G675");
            }
            ++count;
            if (!identity) continue;
            // One of the two is enough to identify the message on the server. The message is
            // already counted, so the side still has to be ended if nothing else was queued.
            if (m->UIDL.empty() && m->HeaderDigest.empty()) {
                // A number alone could name another message by now.
                ProgramLog.Add("[ Process mail] not deleted (no UIDL and no digest) " +
                               MessageLogTail(*m));
                continue;
            }
            incoming_->DeleteMessage(*identity, *m);
            ProgramLog.Add("[ Process mail] queued for delete " + MessageLogTail(*m));
        }
    }
    if (count > 0) {
        pendingSides_ |= psDeletes;
        incoming_->StartSessions();
    }
    return count;
}

// QueueDeletes and QueueReports share this test, so a deletion is held back for a report only
// under the condition on which reports are submitted. If the two differed, the deletion could wait
// for an answer that does not come. The client is tested for null first, since the later terms use
// it.
bool TMainForm::ReportsCanBeQueued() const {
    IKivoClient* kivo = services_.KivoClient;
    return kivo && ReadBoolPref(*prefs_, pref::UseKivo) &&
           kivo->AccountNumberValid(kivo->AccountNumber()) && !kivo->Password().empty();
}

int TMainForm::QueueReports() {
    IKivoClient* kivo = services_.KivoClient;
    if (!ReportsCanBeQueued()) return 0;  // the marks stay for a later run
    int count = 0;
    for (int i = 0; i < messageList_->Count(); ++i) {
        auto m = messageList_->GetEmail(i);
        if (!m || !HasMark(*m, maReport)) continue;
        // The ID goes with the lines and comes back to ReportAnswered, where it finds the waiting
        // deletion.
        kivo->QueueSubmit(m->ID, SplitListLines(m->GetRawText()));
        ProgramLog.Add("[ Process mail] queued for report " + MessageLogTail(*m));
        ++count;
    }
    // This bit is masked out when the other sides decide whether to finish, so reports alone do
    // not hold the commands.
    if (count > 0) pendingSides_ |= psReports;
    return count;
}

// Reads one account folder into a new object owned by the caller. The bounce method is settled
// last because it depends on the server and e-mail address read before.
std::unique_ptr<TMailSessionSMTPAccountInfo> TMainForm::CreateSMTPAccountInfo(
    const TPrefs& accountFolder) {
    const TPrefs& f = accountFolder;
    auto info = std::make_unique<TMailSessionSMTPAccountInfo>();
    info->Server = ReadStringPref(f, InFolder(pref::SmtpServer));
    info->Port = ReadIntPref(f, InFolder(pref::SmtpPort));
    // With this option the SMTP logon uses the user name and password of the account's incoming
    // mail.
    if (ReadBoolPref(f, InFolder(pref::SmtpAuthPopUser))) {
        info->UserName = ReadStringPref(f, InFolder(pref::UserName));
        info->Password = ReadStringPref(f, InFolder(pref::Password));
    } else {
        info->UserName = ReadStringPref(f, InFolder(pref::SmtpUserName));
        info->Password = ReadStringPref(f, InFolder(pref::SmtpPassword));
    }
    info->DisplayName = ReadStringPref(f, InFolder(pref::AccountName));
    // The folder name is the key that MarkBounced compares with a message's AccountFolder; the
    // display name would not match there.
    info->AccountKey = f.Name();
    info->UsesSSL = ReadBoolPref(f, InFolder(pref::SmtpUsesSSL));
    // The secure option counts only without SSL. Authentication on, SSL on and secure on gives
    // AuthAny; the same with SSL off gives AuthSecure.
    if (!ReadBoolPref(f, InFolder(pref::SmtpAuthentication)))
        info->AuthKind = TMailSessionSMTPAccountInfo::AuthNone;
    else if (!info->UsesSSL && ReadBoolPref(f, InFolder(pref::SmtpSecureAuthentication)))
        info->AuthKind = TMailSessionSMTPAccountInfo::AuthSecure;
    else
        info->AuthKind = TMailSessionSMTPAccountInfo::AuthAny;
    info->EmailAddress = ReadStringPref(f, InFolder(pref::EmailAddress));

    // Two corrections follow, and their order matters. Without a server the method becomes
    // "remote", then the provider test can turn whatever is not "local" into "local". A stored
    // "both" thus ends as "local" when ISPAllowsRemoteMX says no.
    std::string method = TrimBlanks(ReadStringPref(f, InFolder(pref::BounceSendMethod)));
    if (info->Server.empty()) method = "remote";
    if (!SameTextAscii(method, "local") &&
        !ISPAllowsRemoteMX(info->Server, ReadStringPref(f, InFolder(pref::PopServer)),
                           info->EmailAddress))
        method = "local";
    // A text that is neither "local" nor "both", an empty one included, falls through to
    // BounceRemote.
    if (SameTextAscii(method, "local"))
        info->BounceSendMethod = TMailSessionSMTPAccountInfo::BounceLocal;
    else if (SameTextAscii(method, "both"))
        info->BounceSendMethod = TMailSessionSMTPAccountInfo::BounceBoth;
    else
        info->BounceSendMethod = TMailSessionSMTPAccountInfo::BounceRemote;
    return info;
}

// --- the sides ---------------------------------------------------------------------------

void TMainForm::BounceSideEnded() {
    // Can be reached from ProcessMail and from the group's end event; the bit makes a second call
    // do nothing, so FinishProcessing is not repeated. If deletes and reports are still pending,
    // masking out the reports leaves psDeletes and processing goes on; with reports alone left it
    // finishes.
    if (!(pendingSides_ & psBounces)) return;
    pendingSides_ &= ~psBounces;
    if ((pendingSides_ & ~psReports) == 0) FinishProcessing();
}

void TMainForm::DeleteSideEnded() {
    if (!(pendingSides_ & psDeletes)) return;
    // The bit stays set here, and ReportAnswered calls again once the last waiting ID is gone.
    if (!deletesAfterReport_.empty()) return;  // deletions still wait for their reports
    pendingSides_ &= ~psDeletes;
    if ((pendingSides_ & ~psReports) == 0) FinishProcessing();
}

void TMainForm::ReportAnswered(const std::string& id, bool reported) {
    // Erasing is also the test: an ID that was not waiting, or was answered before, gives 0 and
    // nothing more happens.
    if (!deletesAfterReport_.erase(id)) return;
    // The message may have left the list since its report was queued. Its ID is then simply no
    // longer waited for.
    const int index = messageList_->IndexOfID(id);
    const auto m = index >= 0 ? messageList_->GetEmail(index) : nullptr;
    if (m && reported) {
        std::unique_ptr<TMailSessionAccountInfo> identity;
        if (const TPrefs* folder = FindAccountFolder(m->AccountFolder))
            identity = CreateAccountInfo(*folder);
        else
            ShowInternalError("G675");
        if (identity) {
            incoming_->DeleteMessage(*identity, *m);
            ProgramLog.Add("[ Process mail] queued for delete " + MessageLogTail(*m));
            // The group may have become idle while the report was out, so the sessions are started
            // again for this deletion.
            incoming_->StartSessions();
        }
    } else if (m) {
        ProgramLog.Add("[ Process mail] not deleted (its report failed) " + MessageLogTail(*m));
    }
    // Ends the side here when the last answer brought no work, as after a failed report. If the
    // group is busy, the side is left pending.
    if (deletesAfterReport_.empty() && (pendingSides_ & psDeletes) && !incoming_->IsBusy())
        DeleteSideEnded();
}

void TMainForm::ReportSideEnded() {
    if (pendingSides_ & psReports) {
        RefreshMessageList();
        if (services_.Digest) services_.Digest->ShowIfAny();
    } else {
        ShowInternalError("A776");
    }
    // No FinishProcessing here: the other two sides do not count this bit when they decide to
    // finish.
    pendingSides_ &= ~psReports;
}

void TMainForm::FinishProcessing() {
    // Runs when neither bounces nor deletions are pending. The mail program is started first, and
    // not for an empty list; then the actions get back what ProcessMail took under the same reason
    // text.
    if (ReadBoolPref(*prefs_, pref::LaunchMailReaderAfterProcessing) && messageList_->Count() > 0 &&
        LanchEmailClientAction.Enabled())
        LanchEmailClientActionExecute(true);
    for (TControllerAction* action :
         {&CheckDefaultAccountsAction, &CheckDefaultAccountsNoDialupAction, &ProcessMailAction})
        controlEnable_->EnableComponent(*action, "processing");
    RefreshMessageList();
}

// --- the outgoing group's events ----------------------------------------------------------

void TMainForm::SMTPMessageSent(TMailSession*, TMailSessionAccountInfo& account,
                                TMailSessionMessage&) {
    statusBar_->CountSent(account.AccountKey);
}

// Writes the outcome of a bounce into the message with that serial. A message still marked must
// belong to the session's account, otherwise the error code is shown and its flags stay as they
// are.
static void MarkBounced(TMainForm& form, THeuristicEmailList& list, const std::string& key,
                        int number, uint16_t state, const char* otherAccountCode) {
    bool refresh = false;
    for (int i = 0; i < list.Count(); ++i) {
        auto m = list.GetEmail(i);
        if (!m || m->Serial != number) continue;
        if (HasMark(*m, maBounce)) {
            if (m->AccountFolder == key) {
                // The new flag is added to those already set, and the mark is cleared because its
                // bounce has been answered.
                m->SetStateFlags(m->StateFlags | state);
                m->ClearUserMark(maBounce);
                refresh = true;
            } else {
                ShowInternalError(otherAccountCode);
            }
        } else {
            m->SetStateFlags(m->StateFlags | state);
        }
    }
    // Done after the loop and once, however many messages matched; a message whose mark was
    // already gone causes no rebuild.
    if (refresh) form.RefreshMessageList();
}

void TMainForm::SMTPBounceSent(TMailSession*, TMailSessionAccountInfo& account,
                               TMailSessionMessage& bounce) {
    statusBar_->CountBounced(account.AccountKey);
    MarkBounced(*this, *messageList_, account.AccountKey, bounce.MessageNumber, msBounced, "U302");
}

void TMainForm::SMTPBounceNotSent(TMailSession*, TMailSessionAccountInfo& account, bool,
                                  const TMailSessionErrorInfo&, TMailSessionMessage& bounce) {
    // Takes the same path as a sent bounce, including clearing the user's mark. The flag and the
    // error code differ, and the status bar counts nothing.
    MarkBounced(*this, *messageList_, account.AccountKey, bounce.MessageNumber, msBounceFailed,
                "U302.1");
}

void TMainForm::SMTPProgress(TMailSession&) {
    // With several sessions running, their progress does not update the status from here.
    if (outgoingRemote_->SessionCount() == 1) statusBar_->UpdateStatus();
}

void TMainForm::SMTPSessionStart(TMailSessionGroup&, TMailSession& session) {
    const TMailSessionAccountInfo& account = session.Account();
    statusBar_->RegisterSession(account.DisplayName, account.AccountKey, outgoingRemote_.get());
    if (auto* bouncing = QueryInterface<IBouncingMailSession>(session)) {
        // The reason "bouncing" is separate from "processing" and is taken back in SMTPSessionEnd
        // under the same text.
        if (bouncing->GetQueuedBounceCount() > 0)
            controlEnable_->Disable(ProcessMailAction, "bouncing");
    } else {
        ShowInternalError("B933");
        // A session that cannot bounce is of no use in this group. It has been registered by then,
        // and SMTPSessionEnd removes it by its account key.
        session.Abort();
    }
}

void TMainForm::SMTPSessionEnd(TMailSessionGroup&, TMailSession& session) {
    statusBar_->UnregisterSession(session.Account().AccountKey);
    controlEnable_->EnableComponent(ProcessMailAction, "bouncing");
}

void TMainForm::SMTPAllSessionsEnded(TMailSessionGroup&) {
    // Exceptions stop here and become a message, so they do not travel back into the session group
    // that raised the event.
    try {
        BounceSideEnded();
        DigestErrorReports(*outgoingRemote_, false);
        // Comes last, after the side has been ended and the errors have gone to the digest.
        if (closing_) Close();
    } catch (const std::exception& e) {
        ShowInfoMessage("TMainForm.SMTPAllSessionsEnded(): " + std::string(e.what()) + " (" +
                        ExceptionClassName(e) + ")");
    }
}

void TMainForm::SMTPSessionAbort(TMailSessionGroup&, TMailSession&) {}
void TMainForm::SessionStateChange(TMailSession&, TMailSessionAccountInfo&, int, int) {}

}  // namespace quorvane
