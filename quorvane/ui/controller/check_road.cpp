// The mail check: which accounts are checked, their identities, and what
// the controller does with every event of the incoming session group.
#include <algorithm>
#include <chrono>
#include <map>
#include <set>

#include "platform/ports/ports.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/core/list_files.h"
#include "quorvane/core/log.h"
#include "quorvane/core/pref_keys.h"
#include "quorvane/core/utils.h"
#include "quorvane/sessions/hotmail.h"
#include "quorvane/sessions/pop3.h"
#include "quorvane/ui/controller/main_form.h"

namespace quorvane {

namespace {

constexpr const char* kNoConnectionIdleText =
    "Skipped automatic mail check as there is no Internet connection";

// The number of lines a body text splits into (a final line break ends the
// last line, it does not start another).
int CountBodyLines(const std::string& text) {
    // Each pass of the loop takes one line and its break: "a\r\nb" gives 2, "a\r\n" gives 1, a
    // lone "\r\n" gives 1 and empty text 0.
    int lines = 0;
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        ++lines;
        while (i < n && text[i] != '\r' && text[i] != '\n') ++i;
        if (i == n) break;
        // Steps over the CR of a CRLF pair so that the two characters count as one break; a lone
        // CR or LF ends a line as well.
        if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
        ++i;
    }
    return lines;
}

// Splits by the same rule as CountBodyLines and keeps blank lines: "a\n\nb" gives "a", "" and "b",
// while the final break in "a\n" adds no empty line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t i = 0;
    while (i < text.size()) {
        const size_t end = text.find_first_of("\r\n", i);
        if (end == std::string::npos) {
            lines.push_back(text.substr(i));
            break;
        }
        lines.push_back(text.substr(i, end - i));
        i = end + 1;
        if (text[end] == '\r' && i < text.size() && text[i] == '\n') ++i;
    }
    return lines;
}

}  // namespace

// --- the connection and the clock ----------------------------------------------------

namespace {
// A connection object supplied by the services takes precedence; the system's own state is asked
// only when there is none.
bool InternetConnected(IConnectionState* connection) {
    return connection ? connection->Connected() : InterfaceInternetState().Connected;
}
}  // namespace

// Works on its own copy of the key, so the shared pref constants keep their flag.
TPrefKey TMainForm::InFolder(TPrefKey key) {
    key.AccountItem = false;
    return key;
}

// Returns null for an empty key, an unknown key, a missing account folder or a key with a
// backslash, so only a plain folder name reaches the lookup.
TPrefs* TMainForm::FindAccountFolder(const std::string& accountKey) const {
    TPrefs* accounts = prefs_->FindFolder(kAccountFolder);
    if (!accounts || accountKey.empty() || accountKey.find('\\') != std::string::npos)
        return nullptr;
    return accounts->FindFolder(accountKey);
}

// --- start-up -------------------------------------------------------------------------

void TMainForm::BindCommands() {
    // StartupCheck, the timer and the commands themselves run checks through these actions, so the
    // bindings have to be in place before any of them.
    CheckDefaultAccountsAction.OnExecute = Guarded([this] { CheckDefaultAccounts(); });
    CheckDefaultAccountsNoDialupAction.OnExecute =
        Guarded([this] { CheckDefaultAccountsNoDialup(); });
    CheckAllAccountsAction.OnExecute = Guarded([this] { CheckAllAccounts(); });
    ProcessMailAction.OnExecute = Guarded([this] { ProcessMail(); });
}

void TMainForm::StartupCheck() {
    const bool checkOnStart = ReadBoolPref(*prefs_, pref::CheckMailOnStartUp);
    // The connection is requested before the accounts are looked at, so it happens even when there
    // are none; the result is not used, because the state is asked again below.
    if (checkOnStart) ConnectToInternet(true);
    // Without accounts there is nothing to check, so the user is taken to the accounts dialog
    // whether or not the start-up check is on.
    if (accountNames_.empty()) {
        AccountsEditAction.Execute();
        return;
    }
    if (!checkOnStart || startupCheckDone_) return;
    if (InternetConnected(services_.Connection) || ReadBoolPref(*prefs_, pref::ForceConnection)) {
        CheckDefaultAccountsAction.Execute();
        // Set only after a check was really started. Without a connection it stays false, so a
        // later call can still do the start-up check.
        startupCheckDone_ = true;
        statusBar_->SetIdleText("");
    } else {
        statusBar_->SetIdleText(kNoConnectionIdleText);
    }
}

// --- the timed check --------------------------------------------------------------------

void TMainForm::CheckMailTimerFired() {
    TTimerPort& timer = host_.CheckMailTimer();
    // Tag 0 marks an ordinary tick, which is valid only while periodic checking is on. Any other
    // tag lets a single tick through without that option. The early return leaves the timer as it
    // is and does not set it again.
    if (!ReadBoolPref(*prefs_, pref::CheckOften) && timer.Tag == 0) {
        ProgramLog.Add("[    Error    ] D612");
        return;
    }
    // With the command disabled, for instance while AskPassword has its prompt open, this tick is
    // skipped, but the timer is still set for the next one.
    if (CheckDefaultAccountsAction.Enabled()) {
        bool excluded = false;
        if (ReadBoolPref(*prefs_, pref::ExcludeTime) && timer.Tag == 0) {
            const platform::ports::Clock& clock =
                services_.Clock ? *services_.Clock : platform::ports::SystemClock::instance();
            const auto when = clock.now();
            const TLocalDateTime local = LocalDateTimeOf(when, clock.utcOffsetMinutes(when));
            // Seconds since local midnight, the unit in which the two exclusion prefs are
            // compared: 22:00 is 79200.
            const int64_t now = local.Hour * 3600 + local.Minute * 60 + local.Second;
            const int64_t start = ReadIntPref(*prefs_, pref::ExclusionTimeStart);
            const int64_t end = ReadIntPref(*prefs_, pref::ExclusionTimeEnd);
            // A start after the end means a span over midnight. With 79200 (22:00) to 21600
            // (06:00), 23:00 is 82800 and excluded, while noon is 43200 and not. Both limits are
            // themselves outside the span, and equal limits exclude nothing.
            excluded = start > end ? (now < end || now > start) : (start < now && now < end);
        }
        // The forced connection overrules the excluded time as well as the missing connection.
        if (ReadBoolPref(*prefs_, pref::ForceConnection) ||
            (!excluded && InternetConnected(services_.Connection))) {
            CheckDefaultAccountsNoDialupAction.Execute();
            statusBar_->SetIdleText("");
        } else if (!excluded) {
            // Only a missing connection is reported; a check skipped because of the excluded time
            // leaves the idle text alone.
            statusBar_->SetIdleText(kNoConnectionIdleText);
        }
    }
    SetCheckTimer();
    // A special tag holds for one tick only, so the next tick obeys the options again.
    timer.Tag = 0;
}

// --- the check commands -------------------------------------------------------------------

void TMainForm::CheckDefaultAccounts() {
    // Two cases lead here: accounts exist but none is a default, which only gets a warning, or
    // there are none at all, which also opens the accounts dialog.
    if (defaultAccountNames_.empty()) {
        if (!accountNames_.empty()) {
            ShowWarningMessage("There are no accounts that are set to be checked by default");
            return;
        }
        ShowWarningMessage("No accounts have been set up");
        AccountsEditAction.Execute();
        return;
    }
    if (ConnectToInternet(true)) CheckDefaultAccountsNoDialupAction.Execute();
}

// Checks the default accounts and also every account that still has messages in the list, so those
// messages are compared with the server even when their account is not a default.
void TMainForm::CheckDefaultAccountsNoDialup() {
    // Sorted, each once (any case).
    std::map<std::string, std::string> names;
    auto add = [&](const std::string& name) {
        // The lower-case name is the map's key, which both sorts the accounts and drops repeats;
        // of "Work" and "work" the spelling met first is kept.
        if (!name.empty()) names.emplace(LowerAscii(name), name);
    };
    for (const auto& name : defaultAccountNames_) add(name);
    for (int i = 0; i < messageList_->Count(); ++i)
        if (auto m = messageList_->GetEmail(i)) add(m->AccountFolder);
    std::vector<std::string> sorted;
    for (const auto& [lower, name] : names) sorted.push_back(name);
    CheckAccounts(sorted, *prefs_->ForceFolder(kAccountFolder));
}

void TMainForm::CheckAllAccounts() {
    if (ConnectToInternet(true)) CheckAccounts(accountNames_, *prefs_->ForceFolder(kAccountFolder));
}

void TMainForm::CheckIndividualAccount(const std::string& accountKey) {
    if (TPrefs* folder = FindAccountFolder(accountKey)) {
        if (auto info = CreateAccountInfo(*folder)) {
            // The UIDLs already listed go along with the request, so the session knows which
            // messages the program has.
            const auto known = GetKnownUIDLs(accountKey);
            incoming_->CheckAccount(*info, linesToFetch_, wholeMessageLimit_, &known);
        }
    } else if (DebugMode.load()) {
        ShowInternalError("U178");
    }
    // Runs even when the account was not found, so the time and the status text are updated in
    // that case too.
    CheckRequested();
}

// Queues a session for each account found and starts them together at the end. A name without a
// folder is reported and passed over, so one stale entry does not stop the others.
void TMainForm::CheckAccounts(const std::vector<std::string>& names, const TPrefs& folder) {
    for (const auto& name : names) {
        TPrefs* account = nullptr;
        if (!name.empty() && name.find('\\') == std::string::npos)
            account = folder.FindFolder(name);
        if (account) {
            if (auto info = CreateAccountInfo(*account)) {
                const auto known = GetKnownUIDLs(info->AccountKey);
                incoming_->CheckAccount(*info, linesToFetch_, wholeMessageLimit_, &known);
            }
        } else if (DebugMode.load()) {
            ShowInternalError("U178");
        } else {
            ProgramLog.Add("U178");
        }
    }
    CheckRequested();
}

// The common end of every check request: the accounts must already be queued, because this starts
// the sessions.
void TMainForm::CheckRequested() {
    incoming_->StartSessions();
    lastCheckTime_ = TickCount();
    statusBar_->RemoveMessage(lastCheckText_);
}

// --- identities --------------------------------------------------------------------------

std::unique_ptr<TMailSessionAccountInfo> TMainForm::CreateAccountInfo(const TPrefs& accountFolder) {
    // Builds the session's identity from the prefs of one account folder. Only the kind "hotmail"
    // gets the web identity; every other kind, a missing one included, is read as POP3.
    const TPrefs& f = accountFolder;
    if (SameTextAscii(TrimBlanks(ReadStringPref(f, InFolder(pref::AccountKind))), "hotmail")) {
        auto web = std::make_unique<TMailSessionHotmailAccountInfo>();
        web->UserName = ReadStringPref(f, InFolder(pref::EmailAddress));
        web->Password = ReadStringPref(f, InFolder(pref::Password));
        web->DisplayName = ReadStringPref(f, InFolder(pref::AccountName));
        web->AccountKey = f.Name();
        web->MSNHotmail = ReadBoolPref(f, InFolder(pref::MSNHotmail));
        const TProxySettings proxy = GetProxySettings(&f);
        web->ProxyHost = proxy.Server;
        web->ProxyPort = proxy.Port;
        web->UseProxy = proxy.Use;
        return web;
    }
    auto info = std::make_unique<TMailSessionPOP3AccountInfo>();
    info->Server = ReadStringPref(f, InFolder(pref::PopServer));
    info->UsesSSL = ReadBoolPref(f, InFolder(pref::PopUsesSSL));
    TPrefKey port = InFolder(pref::PopPort);
    // The default port depends on the SSL flag, so that flag has to be read first. The default is
    // set on a local copy of the key: 995 with SSL, 110 without.
    port.IntDefault = info->UsesSSL ? 995 : 110;
    info->Port = ReadIntPref(f, port);
    info->UserName = ReadStringPref(f, InFolder(pref::UserName));
    info->Password = ReadStringPref(f, InFolder(pref::Password));
    info->DisplayName = ReadStringPref(f, InFolder(pref::AccountName));
    info->AccountKey = f.Name();
    // Secure authentication has to be on before the protocol counts at all; then "msn spa" selects
    // that mode and any other text selects APOP.
    if (!ReadBoolPref(f, InFolder(pref::SecureAuthentication)))
        info->AuthMode = TMailSessionPOP3AccountInfo::AuthPlain;
    else if (LowerAscii(ReadStringPref(f, InFolder(pref::SecureAuthProtocol))) == "msn spa")
        info->AuthMode = TMailSessionPOP3AccountInfo::AuthMSNSPA;
    else
        info->AuthMode = TMailSessionPOP3AccountInfo::AuthAPOP;
    return info;
}

std::unique_ptr<TMailSessionAccountInfo> TMainForm::CreateAccountInfoByName(
    const std::string& accountKey) {
    TPrefs* folder = GetAccountPrefs(accountKey);
    // An unknown account gives a null identity, so callers have to check the result.
    return folder ? CreateAccountInfo(*folder) : nullptr;
}

// Messages without a UIDL are left out, since they could not be recognised by it. The account key
// has to match exactly.
std::vector<std::string> TMainForm::GetKnownUIDLs(const std::string& accountKey) {
    std::vector<std::string> known;
    for (int i = 0; i < messageList_->Count(); ++i) {
        auto m = messageList_->GetEmail(i);
        if (m && m->AccountFolder == accountKey && !m->UIDL.empty()) known.push_back(m->UIDL);
    }
    return known;
}

// Keeps the check command disabled while the prompt is open, so a timer tick cannot start another
// check behind it. The reason text must be the same in all three calls, and the exception path has
// to release it too, or the command would stay disabled. Without a prompt service the answer is
// false, just as for a cancel.
bool TMainForm::AskPassword(int kind, TPrefs& accountFolder, const std::string& message) {
    const std::string reason = "getting auth details";
    controlEnable_->Disable(CheckDefaultAccountsNoDialupAction, reason);
    bool confirmed = false;
    try {
        confirmed = services_.LogonPrompt &&
                    services_.LogonPrompt->AskPassword(kind, accountFolder, message);
    } catch (...) {
        controlEnable_->EnableComponent(CheckDefaultAccountsNoDialupAction, reason);
        throw;
    }
    controlEnable_->EnableComponent(CheckDefaultAccountsNoDialupAction, reason);
    return confirmed;
}

// --- the incoming group's events -------------------------------------------------------

namespace {
template <class F>
void ForAccountMessages(THeuristicEmailList& list, const std::string& accountKey, F fn) {
    // Counts forward over the live list, so fn may change a message but must not delete one: the
    // next message would move into the freed place and be missed.
    for (int i = 0; i < list.Count(); ++i) {
        auto m = list.GetEmail(i);
        if (m && m->AccountFolder == accountKey) fn(*m);
    }
}
}  // namespace

// Prepares the list and the commands for one account's session. The steps here have their
// counterparts in POP3SessionEnd, POP3SessionAbort and POP3AllSessionsEnded, so a change on one
// side needs the matching change on the other.
void TMainForm::POP3SessionStart(TMailSessionGroup&, TMailSession& session) {
    TMailSessionAccountInfo& account = session.Account();
    const std::string key = account.AccountKey;
    statusBar_->RegisterSession(account.DisplayName, key, incoming_.get());
    // The hold lasts for the whole group and is lifted in POP3AllSessionsEnded, not at the end of
    // this session.
    if (IHeuristicRBL* rbl = GetHeuristicRBL()) rbl->SetHoldCompletion(true);
    auto* downloading = QueryInterface<IDownloadingMailSession>(session);
    if (!downloading) {
        ShowInternalError("B912");
        session.Abort();
        return;
    }
    auto* deleting = QueryInterface<IDeletingMailSession>(session);
    if (!deleting) {
        ShowInternalError("B913");
        session.Abort();
        return;
    }
    // The reason carries the session number, so several sessions can hold the command at once.
    // POP3SessionEnd has to build exactly the same text to release it.
    controlEnable_->Disable(ProcessMailAction,
                            "pop " + std::to_string(session.SessionNumber()) + " in progress");
    if (const int n = deleting->GetQueuedDeleteCount(); n > 0) statusBar_->AddDeleteTotal(key, n);
    const int downloads = downloading->GetQueuedDownloadCount();
    const bool checkPending = downloading->GetCheckPending();
    // A session that only deletes stops here. It receives no message list, so clearing msOnServer
    // for it would make POP3AllSessionsEnded remove the account's messages.
    if (downloads <= 0 && !checkPending) return;
    // The options stay locked while messages are coming in, because the filters and the blacklist
    // are applied to each one as it arrives. The reason is made from the account key and released
    // in POP3SessionEnd.
    const std::string reloading = "reloading " + key;
    controlEnable_->Disable(OptionsAction, reloading);
    controlEnable_->Disable(OptionsBlacklistAction, reloading);
    controlEnable_->Disable(OptionsFiltersAction, reloading);
    if (TrimBlanks(account.Password).empty()) {
        TPrefs* folder = GetAccountPrefs(key);
        if (!folder) {
            ShowInternalError("A220.2");
            session.Abort();
            return;
        }
        // A cancelled prompt ends the session before any msOnServer flag is cleared, so the
        // messages stay marked as present.
        if (!AskPassword(1, *folder, "")) {
            session.Abort();
            return;
        }
        // AskPassword only tells whether the user confirmed, so the password itself is read back
        // from the account's folder.
        account.Password = ReadStringPref(*folder, InFolder(pref::Password));
    }
    // First half of finding out what has left the server: the flag is cleared for the whole
    // account, POP3MessageList and POP3ReceivedMessage set it again for what the server still has,
    // and POP3AllSessionsEnded deletes the messages left without it.
    ForAccountMessages(*messageList_, key, [](THeuristicEmail& m) {
        m.SetStateFlags(m.StateFlags & static_cast<uint16_t>(~msOnServer));
    });
    if (downloads > 0) statusBar_->AddDownloadTotal(key, downloads);
    if (checkPending) statusBar_->SetMessageListRequested(key);
}

// Sets msOnServer again for listed messages whose UIDL the server reports, so messages that are
// already known need not be downloaded to stay in the list.
void TMainForm::POP3MessageList(TMailSession& sender, TMailSessionAccountInfo& account,
                                const TMailSessionMessageInfoArray& messages) {
    const std::string& key = account.AccountKey;
    if (auto* downloading = QueryInterface<IDownloadingMailSession>(sender))
        if (downloading->GetCheckPending())
            statusBar_->SetMessageListCount(
                key, downloading->GetQueuedDownloadCount() + int(messages.size()));
    // A multimap, because several listed messages can share a UIDL. Each server entry then
    // accounts for one of them: with two such messages and one entry, one stays unmarked.
    std::multimap<std::string, THeuristicEmail*> off;
    ForAccountMessages(*messageList_, key, [&](THeuristicEmail& m) {
        if (!(m.StateFlags & msOnServer)) off.emplace(m.UIDL, &m);
    });
    for (const auto& entry : messages) {
        if (off.empty()) break;
        // An entry without a UIDL cannot be matched here; its message gets the flag when it
        // arrives in POP3ReceivedMessage.
        if (entry.UIDL.empty()) continue;
        auto it = off.find(entry.UIDL);
        if (it == off.end()) continue;
        it->second->SetStateFlags(it->second->StateFlags | msOnServer);
        // Taken out once matched, so the next entry with the same UIDL marks another message, and
        // the loop can stop as soon as none are left.
        off.erase(it);
    }
}

// Takes one downloaded message through a fixed order: build it, merge it with the listed copy,
// filter it, delete it if blacklisted, queue the lookups and put it in the list. Later steps read
// flags that earlier ones set, so the order matters.
void TMainForm::POP3ReceivedMessage(TMailSession* sender, TMailSessionAccountInfo& account,
                                    const std::vector<std::string>& lines,
                                    const TMailSessionMessageInfo& info) {
    const std::string key = account.AccountKey;
    try {
        statusBar_->CountDownloaded(key);
        auto message = std::make_shared<THeuristicEmail>();
        message->SetUIDL(info.UIDL);
        message->SetMessage(account, info.MsgNum, info.Size, lines);
        // Redraws the marks when any message in the list is DNS blacklisted, not just the one that
        // changed; one redraw is enough, so the search stops at the first hit.
        message->OnChange = Guarded([this](THeuristicEmail&) {
            for (int i = 0; i < messageList_->Count(); ++i) {
                auto m = messageList_->GetEmail(i);
                if (m && (m->HeuristicFlags & hfDNSBlacklisted)) {
                    RedrawMarks();
                    return;
                }
            }
        });
        ProgramLog.Add("[  Received   ] Num:" + std::to_string(info.MsgNum) + " - \"" +
                       LogExcerpt(message->Subject) + "\" from " + LogExcerpt(message->From) +
                       " - " + message->HeaderDigest);
        const int bodyLines = CountBodyLines(message->BodyText);
        // A body within one line of the fetch limit may have been cut, so it is not marked
        // complete. With a limit of 20, bodies of 19 to 21 lines stay unmarked, while 5 or 40
        // lines count as whole. A whole message that happens to have 20 lines is left unmarked as
        // well.
        if (bodyLines < linesToFetch_ - 1 || bodyLines > linesToFetch_ + 1)
            message->SetStateFlags(message->StateFlags | msComplete);

        std::optional<std::string> keptBody;
        const int listed = messageList_->IndexOfID(message->ID);
        if (listed >= 0) {
            if (auto old = messageList_->GetEmail(listed)) {
                // If the listed copy is complete and the new one may be cut, the longer-known body
                // is saved before the new download can replace it.
                if ((old->StateFlags & msComplete) && !(message->StateFlags & msComplete))
                    keptBody = old->BodyText;
                // The order counts: the listed message's state is taken over first, the fresh
                // download is laid over it, and only then is the saved body put back, since
                // SetMessage fills the body from the fetched lines.
                message->Assign(*old);
                message->SetMessage(account, info.MsgNum, info.Size, lines);
                if (keptBody) message->BodyText = *keptBody;
            }
        }
        // Has to follow the merge, so that the filters see the restored body; the blacklist check
        // in turn has to come before the auto-delete below.
        message->ApplyFilters(*filterList_);
        message->CheckBlacklist(*blacklist_);
        // May be null when the account has no folder any more, which is why the bounce below tests
        // it before using it.
        TPrefs* folder = FindAccountFolder(key);
        if (dynamic_cast<TMailSessionPOP3AccountInfo*>(&account) ||
            dynamic_cast<TMailSessionHotmailAccountInfo*>(&account)) {
            message->SetAccountPrefs(folder);
        } else {
            ShowInternalError("J492.2");
            message->SetAccountPrefs(nullptr);
        }

        // Auto-delete: a blacklisted message goes at once when asked for.
        if (message->IsBlacklisted() && ReadBoolPref(*prefs_, pref::DeleteBlacklisted)) {
            bool queued = false;
            if (auto* deleting = sender ? QueryInterface<IDeletingMailSession>(*sender) : nullptr) {
                // The UIDL is preferred because it names the message by itself. Without one, the
                // number goes together with the header digest, as a number alone can mean another
                // message in a later session. With neither, nothing is queued.
                if (!message->UIDL.empty())
                    queued = deleting->QueueDeleteByUIDL(message->UIDL);
                else if (!message->HeaderDigest.empty())
                    queued = deleting->QueueDelete(message->MsgNum, message->HeaderDigest);
                const std::string what = MessageLogTail(*message);
                if (queued)
                    ProgramLog.Add("[ Auto Delete ] deleted " + what);
                else
                    ProgramLog.Add("[ Auto Delete ] could not queue the deletion of " + what);
            }
            if (queued) {
                // Set only when the deletion was really queued. POP3DeletedMessage uses the flag
                // to count it as an automatic deletion rather than one the user asked for.
                message->SetStateFlags(message->StateFlags | msDeletePending);
                statusBar_->AddAutoDeleteTotal(key, 1);
                if (ReadBoolPref(*prefs_, pref::BounceAutoDeleted) && folder &&
                    (message->StateFlags & msCanBounce)) {
                    auto smtp = CreateSMTPAccountInfo(*folder);
                    // The bounce is only queued here; the counter tells POP3AllSessionsEnded to
                    // start the outgoing sessions.
                    ++autoDeleteBounceCount_;
                    outgoingRemote_->QueueBounce(
                        *smtp, *message, message->Serial,
                        ReadStringPref(*folder, InFolder(pref::EmailAddress)));
                }
            }
        }
        // Has to come after the merge, because the listed copy's flag was cleared when the session
        // started; without it the message would be swept out at the end of the check.
        message->SetStateFlags(message->StateFlags | msOnServer);

        const uint32_t flags = message->GetHeuristicFlags();
        // A lookup is worthwhile only while the verdict is open, so friends and blacklisted
        // messages are left out, as are messages whose lookup has already started and all of them
        // once the user has cancelled lookups.
        if (!lookupsCancelled_ && !message->RBLLookupStarted() &&
            ReadBoolPref(*prefs_, pref::UseMapsRbl) && !(flags & (hfFriend | hfBlacklisted)))
            message->RequestRBLLookup();
        // The pending flag keeps a message from being queued twice. When the older body was kept,
        // the text is split anew from the message, because the fetched lines hold only the shorter
        // version.
        if (!(message->StateFlags & msKivoPending) && ReadBoolPref(*prefs_, pref::UseKivo) &&
            services_.KivoClient && !(flags & hfFriend)) {
            message->SetStateFlags(message->StateFlags | msKivoPending);
            services_.KivoClient->QueueCheck(message->ID,
                                             keptBody ? SplitLines(message->GetRawText()) : lines);
        }

        // Comparing the count before and after tells an added message from a merged one. Only an
        // added one gets a new row, and only a visible one sets the flag that leads to the new
        // mail notice.
        const int before = messageList_->Count();
        messageList_->AddOrMerge(message, true);
        if (messageList_->Count() > before) {
            if (message->IsVisible()) newVisibleMail_ = true;
            AddToVisibleList(*message);
        }
    } catch (const std::exception& e) {
        // An error in one message is logged and the session goes on with the next; in debug mode
        // it is thrown on instead.
        ProgramLog.Add("[    Error    ] Exception in POP3ReceivedMessage: " +
                       ExceptionClassName(e) + " - " + e.what());
        if (DebugMode.load()) throw std::runtime_error("POP3ReceivedMessage");
    }
    host_.ProcessPendingEvents();
}

// Finds the listed message that the server has deleted, counts it and removes it from the list.
// Finding none is reported but does no further harm.
void TMainForm::POP3DeletedMessage(TMailSession&, TMailSessionAccountInfo& account,
                                   const std::string& uidl, const std::string& messageId,
                                   int msgNum) {
    int found = -1;
    for (int i = 0; i < messageList_->Count() && found < 0; ++i) {
        auto m = messageList_->GetEmail(i);
        if (!m) continue;
        // Without a UIDL both the number and the header digest have to match.
        const bool same =
            uidl.empty() ? m->MsgNum == msgNum && m->HeaderDigest == messageId : m->UIDL == uidl;
        if (!same) continue;
        // UIDLs and message numbers are unique only within one mailbox, so the account has to
        // match too, or a message of another account could be removed.
        if (!account.AccountKey.empty() &&
            (!m->Account || m->Account->AccountKey != account.AccountKey))
            continue;
        found = i;
    }
    if (found < 0) {
        ShowInternalError("J877.2 - non fatal");
        return;
    }
    auto message = messageList_->GetEmail(found);
    // Read before the message is deleted, because it decides both the counter and whether the
    // visible row is removed here.
    const bool autoDeleted = (message->StateFlags & msDeletePending) != 0;
    if (autoDeleted)
        statusBar_->CountAutoDeleted(account.AccountKey);
    else
        statusBar_->CountDeleted(account.AccountKey);
    if (auto* pop = dynamic_cast<TMailSessionPOP3AccountInfo*>(&account))
        pop->DeletedMessageNumbers.Add(msgNum);
    if (!autoDeleted) RemoveFromVisibleList(*message);
    messageList_->Delete(found);
    ProgramLog.Add("[   Deleted   ] msgNum: " + std::to_string(msgNum) +
                   (uidl.empty() ? ", msgID: " + messageId : ", UIDL: " + LogExcerpt(uidl)));
}

void TMainForm::POP3Progress(TMailSession&) {
    if (incoming_->SessionCount() == 1) statusBar_->UpdateStatus();
}

// Undoes what POP3SessionStart locked, settles the flags and numbers of this account's messages
// and removes those that the server reported missing.
void TMainForm::POP3SessionEnd(TMailSessionGroup& group, TMailSession& session) {
    try {
        TMailSessionAccountInfo& account = session.Account();
        const std::string key = account.AccountKey;
        statusBar_->UnregisterSession(key);
        if (&group != incoming_.get()) ShowInternalError("B910.2");

        if (auto* downloading = QueryInterface<IDownloadingMailSession>(session)) {
            const bool checkPending = downloading->GetCheckPending();
            // By now the queues may have run empty, so the finished check and the download count
            // are tested as well; otherwise the options locked at the start would not be released.
            if (checkPending || downloading->GetQueuedDownloadCount() > 0 ||
                downloading->GetCheckDone() || downloading->GetDownloadedCount() > 0) {
                // The new mail flag is shared by all sessions. A session that ends with errors
                // leaves it set, so the next one that ends without errors gives the notice.
                if (session.Errors().empty()) {
                    messageList_->UpdateSenderMarks();
                    if (newVisibleMail_) {
                        NewMailNotify();
                        newVisibleMail_ = false;
                    }
                }
                const std::string reloading = "reloading " + key;
                controlEnable_->EnableComponent(OptionsAction, reloading);
                controlEnable_->EnableComponent(OptionsBlacklistAction, reloading);
                controlEnable_->EnableComponent(OptionsFiltersAction, reloading);
            }
            // A check that did not finish (refused, unreachable, cut) tells
            // nothing about what the server holds: nothing leaves the list.
            if (checkPending)
                ForAccountMessages(*messageList_, key, [](THeuristicEmail& m) {
                    m.SetStateFlags(m.StateFlags | msOnServer);
                });
        }

        if (auto* deleting = QueryInterface<IDeletingMailSession>(session)) {
            if (deleting->GetQueuedDeleteCount() > 0 || deleting->GetDeletedCount() > 0) {
                if (auto* pop = dynamic_cast<TMailSessionPOP3AccountInfo*>(&account)) {
                    std::vector<int> numbers;
                    for (int i = 0; i < pop->DeletedMessageNumbers.Count(); ++i)
                        numbers.push_back(pop->DeletedMessageNumbers.At<int32_t>(i));
                    // Highest number first, so that each comparison still uses the numbering from
                    // before the deletions. With 3 and 4 deleted, message 5 becomes 4 and then 3.
                    // In ascending order it would become 4 after the first step, no longer be
                    // above 4, and end one too high.
                    std::sort(numbers.rbegin(), numbers.rend());
                    for (const int n : numbers)
                        ForAccountMessages(*messageList_, key, [n](THeuristicEmail& m) {
                            if (m.MsgNum > n) --m.MsgNum;
                        });
                }
                ForAccountMessages(*messageList_, key, [](THeuristicEmail& m) {
                    // The session is over, so a deletion that did not happen is no longer pending
                    // and the message counts as an ordinary one again.
                    m.SetStateFlags(m.StateFlags & static_cast<uint16_t>(~msDeletePending));
                });
            }
        }

        // Messages the server no longer holds under a queued request.
        for (const auto& error : session.Errors()) {
            if ((error.Code != pop3::MessageMissing && error.Code != 2303) || error.Detail.empty())
                continue;
            // Runs backwards, because deleting an entry shifts those after it.
            for (int i = messageList_->Count() - 1; i >= 0; --i) {
                auto m = messageList_->GetEmail(i);
                if (!m || !SameTextAscii(m->AccountFolder, key)) continue;
                // A nonzero extended code is the message number, and the detail is then the header
                // digest; otherwise the detail is the UIDL. These are the same two ways in which
                // deletions are queued.
                const bool named = error.ExtendedCode != 0 ? m->MsgNum == error.ExtendedCode &&
                                                                 m->HeaderDigest == error.Detail
                                                           : m->UIDL == error.Detail;
                if (!named) continue;
                if (!(m->StateFlags & msDeletePending)) RemoveFromVisibleList(*m);
                messageList_->Delete(i);
            }
        }
        // Must repeat the text from POP3SessionStart exactly, session number included, to release
        // that session's hold.
        controlEnable_->EnableComponent(
            ProcessMailAction, "pop " + std::to_string(session.SessionNumber()) + " in progress");
    } catch (const std::exception& e) {
        ShowInfoMessage("TMainForm.POP3SessionEnd(): " + std::string(e.what()) + " (" +
                        ExceptionClassName(e) + ")");
    }
}

// An aborted check proves nothing about the server, so msOnServer is set again for the whole
// account and POP3AllSessionsEnded removes none of its messages.
void TMainForm::POP3SessionAbort(TMailSessionGroup&, TMailSession& session) {
    if (auto* downloading = QueryInterface<IDownloadingMailSession>(session)) {
        if (downloading->GetCheckPending() || downloading->GetQueuedDownloadCount() > 0 ||
            downloading->GetCheckDone() || downloading->GetDownloadedCount() > 0)
            ForAccountMessages(*messageList_, session.Account().AccountKey, [](THeuristicEmail& m) {
                m.SetStateFlags(m.StateFlags | msOnServer);
            });
    }
    // Remembers whether any pending mark was taken back, so the list is refreshed only when
    // something changed.
    bool any = false;
    for (int i = 0; i < messageList_->Count(); ++i) {
        auto m = messageList_->GetEmail(i);
        if (m && (m->StateFlags & msDeletePending)) {
            m->SetStateFlags(m->StateFlags & static_cast<uint16_t>(~msDeletePending));
            any = true;
        }
    }
    if (any) RefreshMessageList();
}

// Hands the group's error reports to the digest, or writes them to the log when there is no digest
// service. They are cleared afterwards, so the next check does not repeat them. With showAlways
// the digest is asked to show itself even if this group added nothing.
void TMainForm::DigestErrorReports(TMailSessionGroup& group, bool showAlways) {
    const int count = group.ErrorReportCount();
    if (count > 0) {
        if (services_.Digest) services_.Digest->BeginUpdate();
        for (int i = 0; i < count; ++i) {
            auto report = group.GetErrorReport(i);
            if (!report) continue;
            if (services_.Digest) {
                services_.Digest->AddSessionReport(*report);
            } else if (report->Account) {
                for (const auto& error : report->Account->Errors)
                    ProgramLog.Add("[    Error    ] " + report->Account->AccountKey + ": " +
                                   std::to_string(error.Code) + " " + error.Message);
            }
        }
        if (services_.Digest) services_.Digest->EndUpdate();
        group.ClearErrorReports();
    }
    if (services_.Digest && (count > 0 || showAlways)) services_.Digest->ShowIfAny();
}

void TMainForm::POP3AllSessionsEnded(TMailSessionGroup&) {
    // Moved on before each stage and added to the error text, so that a log entry tells which
    // stage failed. The stages after a failure are skipped.
    int step = 1;
    try {
        // Cancelling the lookups holds only until the check ends; the next check may start them
        // again.
        lookupsCancelled_ = false;
        controlEnable_->EnableComponent(CancelAllRBLLookupsAction, "lookups already cancelled");
        // Lifts the hold that POP3SessionStart placed, now that no further messages will arrive.
        if (IHeuristicRBL* rbl = GetHeuristicRBL()) rbl->SetHoldCompletion(false);
        DeleteSideEnded();
        step = 2;
        if (ReadBoolPref(*prefs_, pref::UseKivo) && services_.KivoClient)
            services_.KivoClient->FlushChecks();
        step = 3;
        if (autoDeleteBounceCount_ > 0) {
            // Cleared before the sessions start, so the bounces of this check are not counted
            // again after the next one.
            autoDeleteBounceCount_ = 0;
            outgoingRemote_->StartSessions();
        }
        step = 4;
        // Second half of the msOnServer marking: whatever the server did not confirm is dropped,
        // for all accounts at once. Accounts that were not checked still have the flag from
        // before. The loop runs backwards because deleting shifts the later entries.
        for (int i = messageList_->Count() - 1; i >= 0; --i) {
            auto m = messageList_->GetEmail(i);
            if (m && !(m->StateFlags & msOnServer)) messageList_->Delete(i);
        }
        step = 5;
        // Has to follow the removal above, which changes only the message list and not the rows on
        // show.
        RefreshMessageList();
        step = 6;
        DigestErrorReports(*incoming_, true);
        step = 7;
        // A close asked for during the check is carried out only here, after the sessions have
        // ended and the reports have been shown.
        if (closing_) Close();
    } catch (const std::exception& e) {
        const std::string text = "TMainForm.POP3AllSessionsEnded(): " + std::string(e.what()) +
                                 " (" + ExceptionClassName(e) + ") - " + std::to_string(step);
        if (DebugMode.load()) ShowInfoMessage(text);
        ProgramLog.Add(text);
    }
}

}  // namespace quorvane
