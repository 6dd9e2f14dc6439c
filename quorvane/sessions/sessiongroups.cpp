/*
 * Runs sets of mail sessions on behalf of a controller: sessions are made from account identities,
 * wired to the group's events, listed, started, aborted and taken off the list when they
 * terminate. Requests come down through FindSessionPtr, which finds or makes a session and locks
 * it, and are retried on a new session if that one refuses. Events come back through Bound
 * wrappers into virtual hooks, which forward them to the On... receivers. The session list and the
 * error reports share one non-recursive mutex, so code that calls a receiver or AddSession first
 * leaves the locked scope. Derived destructors must call Shutdown before their own members go.
 */
#include "quorvane/sessions/sessiongroups.h"

#include <algorithm>
#include <typeinfo>

#include "platform/ports/ports.h"
#include "platform/threads/ui_invoker.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/core/list_files.h"
#include "quorvane/core/log.h"

namespace quorvane {

namespace {

std::string ClassNameOf(const TMailSession& session) {
    const TMailSessionClass* kind = session.Account().GetSessionClass();
    // Without a registered kind the name comes from typeid, which gives the dynamic class of the
    // session because it is applied to a reference to a polymorphic type.
    return kind ? kind->Name : typeid(session).name();
}

// The program's error box for an exception that reached the group.
void ShowErrorBox(const std::string& text) {
    // With no port in use nothing is shown. SessionTerminated writes the same text to the program
    // log before it comes here, so the message is still recorded.
    if (auto* port = MessageBoxPortInUse())
        port->show(
            {text, "Error", platform::ports::MsgButtons::Ok, platform::ports::MsgIcon::Error, 0});
}

}  // namespace

// --- TMailSessionErrorReport ------------------------------------------------------

std::unique_ptr<TMailSessionErrorReport> TMailSessionErrorReport::Create() const {
    return std::make_unique<TMailSessionErrorReport>();
}

void TMailSessionErrorReport::Assign(const TMailSessionErrorReport& source) {
    if (&source == this) return;
    // The report owns its account through a unique_ptr, so the account is cloned and the two
    // reports can be changed or destroyed independently. A source without an account clears this
    // one.
    Account = source.Account ? source.Account->CloneAs<TMailSessionAccountInfo>() : nullptr;
    StartTime = source.StartTime;
    FinishTime = source.FinishTime;
    SessionClass = source.SessionClass;
    SessionInterfaces = source.SessionInterfaces;
    SessionTypeName = source.SessionTypeName;
    SessionNumber = source.SessionNumber;
}

std::unique_ptr<TMailSessionErrorReport> TMailSessionErrorReport::Clone() const {
    // Create and Assign are virtual and Clone is not: a derived report with fields of its own has
    // to override both, or its clone comes out as a plain base report or without those fields.
    auto clone = Create();
    clone->Assign(*this);
    return clone;
}

void TMailSessionErrorReport::FillFromSession(const TMailSession& session) {
    Account = session.Account().CloneAs<TMailSessionAccountInfo>();
    if (Account) {
        // The report outlives the session; the digest asks for a new
        // password by the account's folder.
        Account->Password.clear();
        // The errors are set on the copied account from the session itself. SessionTerminated
        // files a report only when this list is not empty, so the reports it stores carry at least
        // one error.
        Account->Errors = session.Errors();
    }
    // Anything finer than a microsecond is cut off, not rounded: 10.1234567 s would be kept as
    // 10.123456 s.
    StartTime = std::chrono::time_point_cast<std::chrono::microseconds>(session.StartTime());
    FinishTime = std::chrono::time_point_cast<std::chrono::microseconds>(session.FinishTime());
    const TMailSessionClass* kind = session.Account().GetSessionClass();
    // An account without a registered kind leaves an empty class name and no interface bits, so
    // SessionSupports then answers false whatever it is asked.
    SessionClass = kind ? kind->Name : std::string();
    SessionInterfaces = kind ? kind->Interfaces : 0;
    SessionTypeName = session.GetSessionTypeName();
    SessionNumber = session.SessionNumber();
}

bool TMailSessionErrorReport::SessionSupports(TMailSessionInterface which) const {
    // A bit test: with SessionInterfaces at binary 101, asking for 100 gives true and asking for
    // 010 gives false.
    return (SessionInterfaces & unsigned(which)) != 0;
}

// --- TMailSessionGroup --------------------------------------------------------------

TMailSessionGroup::TMailSessionGroup() = default;

TMailSessionGroup::~TMailSessionGroup() {
    Shutdown();
}

void TMailSessionGroup::Shutdown() {
    // The exchange lets only the first call through. A derived destructor calls Shutdown and the
    // base destructor calls it again, and that second call returns here. Clearing the flag first
    // also silences the Bound receivers before any session is told to finish.
    if (!alive_->exchange(false)) return;
    std::vector<std::shared_ptr<TMailSession>> sessions;
    {
        std::lock_guard lock(section_);
        // The list is emptied in one step and worked on outside the lock. Work run by pumpUntil
        // below may call back into the group, which would deadlock if the mutex were still held;
        // it finds an empty list instead.
        sessions.swap(sessions_);
        errorReports_.clear();
    }
    const auto invoker = MailSessionEnvironment().Invoker;
    for (auto& session : sessions) {
        // The limit applies to one session at a time, so the total wait grows with the number of
        // sessions.
        session->FinishOrSuspend(FinishTimeoutMs);
        // Let a finished session deliver its termination notice, so that it
        // frees itself now rather than whenever the next work is run.
        if (session->Finished() && invoker && invoker->onUiThread()) {
            // The notice needs the user-interface thread to run its queued work, and this thread
            // is that one, so it pumps instead of blocking. The deadline is taken afresh for each
            // session: at the default 2000 it lies two seconds after this call, however long
            // earlier sessions took. Off that thread, or without an invoker, this step is skipped.
            invoker->pumpUntil([&] { return session->TerminateDelivered(); },
                               platform::threads::UiInvoker::Clock::now() +
                                   std::chrono::milliseconds(FinishTimeoutMs));
        }
    }
}

std::shared_ptr<TMailSession> TMailSessionGroup::AddSession(
    const TMailSessionAccountInfo& account) {
    // Runs without the group's lock, as derived classes supply it. If it throws, or returns none,
    // nothing has been listed yet and the group is unchanged.
    auto session = CreateNewSession(account);
    if (!session) return nullptr;
    // The receivers are bound before the session is listed, because once it is in the list
    // StartSessions can start it, and its events would find nobody. The lambdas hold a bare
    // pointer to the group; the shared flag inside Bound is what keeps them from using it after
    // Shutdown.
    session->OnTerminate = Bound([this](TMailSession& s) { SessionTerminated(s); });
    session->OnError = Bound([this](TMailSession& s, TMailSessionAccountInfo& a,
                                    const TMailSessionErrorInfo& e) { SessionError(s, a, e); });
    session->OnProgressChange = Bound([this](TMailSession& s) { SessionProgress(s); });
    // State changes exist only on state machine sessions; other kinds are listed without this
    // event.
    if (auto* machine = dynamic_cast<TStateMachineMailSession*>(session.get())) {
        machine->OnStateChange =
            Bound([this](TMailSession& s, TMailSessionAccountInfo& a, int oldState, int newState) {
                SessionStateChange(s, a, oldState, newState);
            });
    }
    std::lock_guard lock(section_);
    sessions_.push_back(session);
    return session;
}

// Unlike FindSession, this does not look for an existing session, so adding an equal account twice
// lists two sessions. The index holds only until the list changes: when session 0 of three
// terminates, the one at index 2 moves to index 1.
int TMailSessionGroup::AddAccount(const TMailSessionAccountInfo& account) {
    auto session = AddSession(account);
    if (!session) return -1;
    std::lock_guard lock(section_);
    // AddSession has released the lock, so the position is looked up by pointer and not assumed to
    // be the last.
    const auto it = std::find(sessions_.begin(), sessions_.end(), session);
    return it == sessions_.end() ? -1 : int(it - sessions_.begin());
}

// With lockIt, a returned session carries one lock that the caller must give back with Unlock; a
// null result leaves the caller nothing to unlock. Without lockIt the caller must not unlock it.
std::shared_ptr<TMailSession> TMailSessionGroup::FindSessionPtr(
    const TMailSessionAccountInfo& account, bool createIfMissing, bool lockIt) {
    {
        std::lock_guard lock(section_);
        for (auto& session : sessions_) {
            if (!session->Account().Equals(account)) continue;
            if (lockIt && !session->Lock()) {
                // Ending: later sessions are not looked at.
                break;
            }
            return session;
        }
    }
    if (!createIfMissing) return nullptr;
    // This has to come after the scope above has closed: AddSession takes the same mutex, and
    // locking it twice on one thread would hang or worse.
    auto session = AddSession(account);
    if (session && lockIt && !session->Lock()) return nullptr;
    return session;
}

int TMailSessionGroup::FindSession(const TMailSessionAccountInfo& account, bool createIfMissing,
                                   bool lockIt) {
    // A lock asked for here stays on the session although only an index is returned. The caller
    // can reach the session through GetSession and give the lock back through ReleaseSession.
    auto session = FindSessionPtr(account, createIfMissing, lockIt);
    if (!session) return -1;
    std::lock_guard lock(section_);
    const auto it = std::find(sessions_.begin(), sessions_.end(), session);
    return it == sessions_.end() ? -1 : int(it - sessions_.begin());
}

std::shared_ptr<TMailSession> TMailSessionGroup::GetSession(int index) const {
    std::lock_guard lock(section_);
    // The -1 that AddAccount and FindSession give for failure may be passed straight in and yields
    // none. A valid result is a shared reference, so the object lives on even if the group drops
    // it from the list.
    if (index < 0 || size_t(index) >= sessions_.size()) return nullptr;
    return sessions_[size_t(index)];
}

int TMailSessionGroup::SessionCount() const {
    std::lock_guard lock(section_);
    return int(sessions_.size());
}

bool TMailSessionGroup::IsBusy() const {
    std::lock_guard lock(section_);
    // An empty list is not busy, and neither is one whose sessions are all still waiting to be
    // started.
    return std::any_of(sessions_.begin(), sessions_.end(),
                       [](const auto& s) { return s->IsActive(); });
}

void TMailSessionGroup::ClearErrorReports() {
    std::lock_guard lock(section_);
    errorReports_.clear();
}

int TMailSessionGroup::ErrorReportCount() const {
    std::lock_guard lock(section_);
    return int(errorReports_.size());
}

std::unique_ptr<TMailSessionErrorReport> TMailSessionGroup::GetErrorReport(int index) const {
    std::lock_guard lock(section_);
    if (index < 0 || size_t(index) >= errorReports_.size()) return nullptr;
    // Cloned while the lock is held, so the caller's copy stays valid after ClearErrorReports
    // destroys the stored one.
    return errorReports_[size_t(index)]->Clone();
}

std::shared_ptr<TMailSession> TMailSessionGroup::LockSessionByAccountName(
    const std::string& accountKey) {
    std::lock_guard lock(section_);
    // Compares the account key only, where FindSessionPtr compares with Equals. A matching session
    // that refuses the lock is passed over and the search goes on, so a newer session for the same
    // key can still be found. The key is tested first so that other accounts' sessions are not
    // locked.
    for (auto& session : sessions_)
        if (session->Account().AccountKey == accountKey && session->Lock()) return session;
    return nullptr;
}

void TMailSessionGroup::ReleaseSession(TMailSession& session) {
    // Gives back one lock, taken by LockSessionByAccountName or by FindSession with lockIt.
    session.Unlock();
}

void TMailSessionGroup::StartSessions() {
    // Works in two passes. The first picks and locks sessions under the group's lock; the second
    // runs without it, since SessionStart calls a receiver that may use the group. The copied list
    // also means that sessions added by such a receiver do not disturb the loop, and they wait for
    // the next call.
    std::vector<std::shared_ptr<TMailSession>> collected;
    {
        std::lock_guard lock(section_);
        for (auto& session : sessions_) {
            // Neither active nor finished means not started yet. Running sessions fail the first
            // half and ended ones the second, so calling StartSessions again does not start a
            // session twice.
            const bool suspended = !session->IsActive() && !session->Finished();
            if (suspended && session->Lock()) collected.push_back(session);
        }
    }
    for (auto& session : collected) {
        SessionStart(*session);
        session->Start();
        session->Unlock();
    }
}

void TMailSessionGroup::AbortSessions() {
    // The same two passes as in StartSessions, for the same reason. Aborted sessions stay listed
    // here; SessionTerminated removes them when their termination notice arrives.
    std::vector<std::shared_ptr<TMailSession>> collected;
    {
        std::lock_guard lock(section_);
        for (auto& session : sessions_)
            if (!session->Terminated() && session->Lock()) collected.push_back(session);
    }
    for (auto& session : collected) {
        SessionAbort(*session);
        session->Abort();
        session->Unlock();
    }
}

void TMailSessionGroup::SessionTerminated(TMailSession& sender) {
    // Records how far the work got and is appended to the error text: an exception thrown by an
    // OnSessionEnd receiver is reported with 4, one from OnAllSessionsEnded with 6.
    int step = 1;
    try {
        // Declared inside the try block, so unwinding releases the mutex before the handler runs
        // and the error box is shown without it.
        std::unique_lock lock(section_);
        auto find = [&] {
            return std::find_if(sessions_.begin(), sessions_.end(),
                                [&](const auto& s) { return s.get() == &sender; });
        };
        // A sender that is not listed gets no report and no end events, only a log line, plus an
        // internal error message in debug mode.
        if (find() == sessions_.end()) {
            step = 2;
            lock.unlock();
            ProgramLog.Add("[    Error    ] SessionTerminated called by sender not in list: " +
                           ClassNameOf(sender));
            if (DebugMode.load()) ShowInternalError("W332");
            lock.lock();
        } else {
            step = 3;
            // The report is stored before SessionEnd is called, so an OnSessionEnd receiver can
            // already read it through GetErrorReport.
            if (!sender.Errors().empty()) {
                auto report = std::make_unique<TMailSessionErrorReport>();
                report->FillFromSession(sender);
                errorReports_.push_back(std::move(report));
            }
            step = 4;
            lock.unlock();
            SessionEnd(sender);
            lock.lock();
            step = 5;
            // Our reference goes; the session's thread still holds its own.
            std::shared_ptr<TMailSession> keep;
            // Searched again because the lock was released during SessionEnd: a receiver may have
            // added or removed sessions, which would invalidate an earlier iterator.
            const auto it = find();
            if (it == sessions_.end()) {
                lock.unlock();
                ShowInternalError("W336");
                lock.lock();
            } else {
                keep = std::move(*it);
                sessions_.erase(it);
            }
            step = 6;
            // Tested after the removal and after the receivers of SessionEnd have run. If the last
            // session ends and its receiver adds a new one, the list holds one entry and the group
            // does not announce that all have ended.
            if (sessions_.empty()) {
                lock.unlock();
                AllSessionsEnded();
                lock.lock();
            }
            step = 7;
            lock.unlock();
            // Dropped only after unlocking, so that if this was the last reference the session's
            // destructor does not run under the group's mutex.
            keep.reset();
        }
    } catch (const std::exception& e) {
        const std::string text = "TMailSessionGroup.SessionTerminated(): " + std::string(e.what()) +
                                 " (" + ExceptionClassName(e) + ") - " + std::to_string(step);
        ProgramLog.Add("[    Error    ] " + text);
        ShowErrorBox(text);
    }
}

void TMailSessionGroup::SessionError(TMailSession&, TMailSessionAccountInfo&,
                                     const TMailSessionErrorInfo&) {
    // The error is in the session's account and reaches its report.
}

void TMailSessionGroup::SessionStateChange(TMailSession& sender, TMailSessionAccountInfo& account,
                                           int oldState, int newState) {
    // Receivers are optional. Calling an empty std::function throws bad_function_call, hence the
    // test here and in the other forwarding hooks.
    if (OnSessionStateChange) OnSessionStateChange(sender, account, oldState, newState);
}

void TMailSessionGroup::SessionProgress(TMailSession& sender) {
    if (OnSessionProgress) OnSessionProgress(sender);
}

void TMailSessionGroup::SessionStart(TMailSession& session) {
    if (OnSessionStart) OnSessionStart(*this, session);
}

void TMailSessionGroup::SessionEnd(TMailSession& session) {
    if (OnSessionEnd) OnSessionEnd(*this, session);
}

void TMailSessionGroup::SessionAbort(TMailSession& session) {
    if (OnSessionAbort) OnSessionAbort(*this, session);
}

void TMailSessionGroup::AllSessionsEnded() {
    if (OnAllSessionsEnded) OnAllSessionsEnded(*this);
}

// --- TIncomingMailSessionGroup --------------------------------------------------------

TIncomingMailSessionGroup::~TIncomingMailSessionGroup() {
    // Done here while this class's event members still exist; they are already destroyed when the
    // base destructor runs.
    Shutdown();
}

std::shared_ptr<TMailSession> TIncomingMailSessionGroup::CreateNewSession(
    const TMailSessionAccountInfo& account) {
    const TMailSessionClass* kind = account.GetSessionClass();
    // Two kinds of failure are kept apart: an account whose kind is unknown or has no factory
    // throws, and the exception passes through AddSession to the caller, while a factory that
    // returns none simply leads to a null session.
    if (!kind || !kind->Create)
        throw EMailSessionError(
            "TIncomingMailSessionGroup.CreateNewSession could not create a session from the "
            "account passed to it");
    auto session = kind->Create(account);
    if (!session) return nullptr;
    // Receivers are set only for the interfaces the session offers. A kind that cannot delete, for
    // instance, is still made and can still check mail.
    if (auto* downloading = QueryInterface<IDownloadingMailSession>(*session)) {
        downloading->SetOnMessageList(
            Bound([this](TMailSession& s, TMailSessionAccountInfo& a,
                         const TMailSessionMessageInfoArray& list) { MessageList(s, a, list); }));
        downloading->SetOnMessageDownloaded(Bound(
            [this](TMailSession& s, TMailSessionAccountInfo& a,
                   const std::vector<std::string>& lines,
                   const TMailSessionMessageInfo& info) { MessageDownloaded(s, a, lines, info); }));
    }
    if (auto* deleting = QueryInterface<IDeletingMailSession>(*session)) {
        deleting->SetOnMessageDeleted(Bound(
            [this](TMailSession& s, TMailSessionAccountInfo& a, const std::string& uidl,
                   const std::string& id, int number) { MessageDeleted(s, a, uidl, id, number); }));
    }
    return session;
}

void TIncomingMailSessionGroup::MessageList(TMailSession& sender, TMailSessionAccountInfo& account,
                                            const TMailSessionMessageInfoArray& messages) {
    if (OnMessageList) OnMessageList(sender, account, messages);
}

void TIncomingMailSessionGroup::MessageDownloaded(TMailSession& sender,
                                                  TMailSessionAccountInfo& account,
                                                  const std::vector<std::string>& lines,
                                                  const TMailSessionMessageInfo& message) {
    if (OnMessageDownloaded) OnMessageDownloaded(sender, account, lines, message);
}

void TIncomingMailSessionGroup::MessageDeleted(TMailSession& sender,
                                               TMailSessionAccountInfo& account,
                                               const std::string& uidl,
                                               const std::string& messageId, int msgNum) {
    if (OnMessageDeleted) OnMessageDeleted(sender, account, uidl, messageId, msgNum);
}

bool TIncomingMailSessionGroup::Request(const TMailSessionAccountInfo& account,
                                        const std::function<bool(TMailSession&)>& request) {
    auto session = FindSessionPtr(account, true, true);
    if (!session) return false;
    // The session is locked from the lookup above until the Unlock at the end, so the request is
    // made on a session that has agreed to stay available.
    bool accepted = request(*session);
    if (!accepted) {
        // The session is logging out: a fresh one takes the request.
        auto fresh = AddSession(account);
        // The new session is locked before the old one is released, and then takes its place in
        // the variable. If no new one can be locked, the old one stays there still locked. Either
        // way exactly one lock is left for the final Unlock.
        if (fresh && fresh->Lock()) {
            session->Unlock();
            session = std::move(fresh);
            accepted = request(*session);
        }
    }
    session->Unlock();
    return accepted;
}

void TIncomingMailSessionGroup::CheckAccount(const TMailSessionAccountInfo& account,
                                             int linesToDownload, int wholeMessageSizeLimit,
                                             const std::vector<std::string>* knownUIDLs) {
    // The lambda captures by reference, which holds because Request calls it before returning and
    // does not store it.
    Request(account, [&](TMailSession& session) {
        auto* downloading = QueryInterface<IDownloadingMailSession>(session);
        if (!downloading) return false;
        // A null pointer means check everything; a list that is present but empty still goes
        // through CheckMailExcept.
        return knownUIDLs ? downloading->CheckMailExcept(linesToDownload, wholeMessageSizeLimit,
                                                         *knownUIDLs)
                          : downloading->CheckMail(linesToDownload, wholeMessageSizeLimit);
    });
}

void TIncomingMailSessionGroup::DeleteMessage(const TMailSessionAccountInfo& account,
                                              const TPOPMsg& email) {
    Request(account, [&](TMailSession& session) {
        auto* deleting = QueryInterface<IDeletingMailSession>(session);
        if (!deleting) return false;
        // POP3 numbers messages anew in each session, so a number alone can come to mean another
        // message: after message 1 is deleted, the old number 3 becomes 2 in the next session. The
        // header digest therefore goes along with the number when there is no UIDL.
        return email.UIDL.empty() ? deleting->QueueDelete(email.MsgNum, email.HeaderDigest)
                                  : deleting->QueueDeleteByUIDL(email.UIDL);
    });
}

// --- TOutgoingMailSessionGroup --------------------------------------------------------

TOutgoingMailSessionGroup::~TOutgoingMailSessionGroup() {
    Shutdown();
}

std::shared_ptr<TMailSession> TOutgoingMailSessionGroup::CreateNewSession(
    const TMailSessionAccountInfo& account) {
    const TMailSessionClass* kind = account.GetSessionClass();
    if (!kind || !kind->Create)
        throw EMailSessionError(
            "TOutgoingMailSessionGroup.CreateNewSession could not create a session from the "
            "account passed to it - " +
            std::string(kind ? kind->Name : typeid(account).name()));
    auto session = kind->Create(account);
    if (!session) return nullptr;
    // Sending and bouncing are wired separately, so a session may offer either, both or neither.
    if (auto* sending = QueryInterface<ISendingMailSession>(*session)) {
        sending->SetOnMessageSent(
            Bound([this](TMailSession& s, TMailSessionAccountInfo& a, TMailSessionMessage& m) {
                SessionMessageSent(s, a, m);
            }));
        sending->SetOnMessageNotSent(
            Bound([this](TMailSession& s, TMailSessionAccountInfo& a, bool flag,
                         const TMailSessionErrorInfo& e,
                         TMailSessionMessage& m) { SessionMessageNotSent(s, a, flag, e, m); }));
    }
    if (auto* bouncing = QueryInterface<IBouncingMailSession>(*session)) {
        bouncing->SetOnBounceMessageSent(
            Bound([this](TMailSession& s, TMailSessionAccountInfo& a, TMailSessionMessage& m) {
                SessionBounceMessageSent(s, a, m);
            }));
        bouncing->SetOnBounceMessageNotSent(
            Bound([this](TMailSession& s, TMailSessionAccountInfo& a, bool flag,
                         const TMailSessionErrorInfo& e, TMailSessionMessage& m) {
                SessionBounceMessageNotSent(s, a, flag, e, m);
            }));
    }
    return session;
}

void TOutgoingMailSessionGroup::SessionMessageSent(TMailSession& sender,
                                                   TMailSessionAccountInfo& account,
                                                   TMailSessionMessage& message) {
    // Session hooks take a reference, since a real session is calling; the Do... methods take a
    // pointer because QueueMessage and QueueBounce also call them with none. Behaviour meant for
    // both paths belongs in a Do... override.
    DoMessageSent(&sender, account, message);
}

void TOutgoingMailSessionGroup::SessionMessageNotSent(TMailSession& sender,
                                                      TMailSessionAccountInfo& account, bool flag,
                                                      const TMailSessionErrorInfo& error,
                                                      TMailSessionMessage& message) {
    DoMessageNotSent(&sender, account, flag, error, message);
}

void TOutgoingMailSessionGroup::SessionBounceMessageSent(TMailSession& sender,
                                                         TMailSessionAccountInfo& account,
                                                         TMailSessionMessage& message) {
    DoBounceMessageSent(&sender, account, message);
}

void TOutgoingMailSessionGroup::SessionBounceMessageNotSent(TMailSession& sender,
                                                            TMailSessionAccountInfo& account,
                                                            bool flag,
                                                            const TMailSessionErrorInfo& error,
                                                            TMailSessionMessage& message) {
    DoBounceMessageNotSent(&sender, account, flag, error, message);
}

void TOutgoingMailSessionGroup::DoMessageSent(TMailSession* sender,
                                              TMailSessionAccountInfo& account,
                                              TMailSessionMessage& message) {
    if (OnMessageSent) OnMessageSent(sender, account, message);
}

// This class has no receiver member for the event, so a derived group that wants to act on an
// unsent message overrides this method.
void TOutgoingMailSessionGroup::DoMessageNotSent(TMailSession*, TMailSessionAccountInfo&, bool,
                                                 const TMailSessionErrorInfo&,
                                                 TMailSessionMessage&) {
    // Nothing further: the error is in the session's report.
}

void TOutgoingMailSessionGroup::DoBounceMessageSent(TMailSession* sender,
                                                    TMailSessionAccountInfo& account,
                                                    TMailSessionMessage& message) {
    if (OnBounceMessageSent) OnBounceMessageSent(sender, account, message);
}

void TOutgoingMailSessionGroup::DoBounceMessageNotSent(TMailSession* sender,
                                                       TMailSessionAccountInfo& account, bool flag,
                                                       const TMailSessionErrorInfo& error,
                                                       TMailSessionMessage& message) {
    // The sender is null when QueueBounce raises the event itself, so receivers must test it
    // before use.
    if (OnBounceMessageNotSent) OnBounceMessageNotSent(sender, account, flag, error, message);
}

void TOutgoingMailSessionGroup::QueueMessage(const TMailSessionAccountInfo& account,
                                             const TMailSessionMessage& message) {
    auto session = FindSessionPtr(account, true, true);
    bool accepted = false;
    if (session) {
        auto queue = [&](TMailSession& s) {
            auto* sending = QueryInterface<ISendingMailSession>(s);
            // A session without the sending interface counts as a refusal, the same as one that
            // turns the message down.
            return sending && sending->QueueMessage(message);
        };
        accepted = queue(*session);
        if (!accepted) {
            auto fresh = AddSession(account);
            // The locks change hands as in Request: new one first, then the old one released,
            // leaving a single lock for the Unlock below.
            if (fresh && fresh->Lock()) {
                session->Unlock();
                session = std::move(fresh);
                accepted = queue(*session);
            }
        }
        session->Unlock();
    }
    if (accepted) return;
    ProgramLog.Add("[    Error    ] Could not queue message " +
                   std::to_string(message.MessageNumber) + " for " + account.Server);
    // The handler takes the account and message by non-const reference while the caller's are
    // const, so it is given copies. They live only until this method returns, and a handler that
    // needs them longer has to copy them.
    auto copy = account.CloneAs<TMailSessionAccountInfo>();
    auto placeholder = message.CloneMessage();
    DoMessageNotSent(
        nullptr, *copy, true,
        MakeMailSessionErrorInfo(mse::ConnectionFailed, 0, "Could not queue message", 1, 0, ""),
        *placeholder);
}

void TOutgoingMailSessionGroup::QueueBounce(const TMailSessionAccountInfo& account,
                                            const THeuristicEmail& email, int number,
                                            const std::string& address) {
    bool accepted = false;
    auto session = FindSessionPtr(account, true, true);
    if (session) {
        auto queue = [&](TMailSession& s) {
            auto* bouncing = QueryInterface<IBouncingMailSession>(s);
            return bouncing && bouncing->QueueBounce(email, address, number);
        };
        // Same sequence as QueueMessage: try the locked session, then once more on a new one.
        accepted = queue(*session);
        if (!accepted) {
            auto fresh = AddSession(account);
            if (fresh && fresh->Lock()) {
                session->Unlock();
                session = std::move(fresh);
                accepted = queue(*session);
            } else if (DebugMode.load()) {
                ProgramLog.Add("could not lock new session2");
            }
        }
        session->Unlock();
    }
    if (accepted) return;
    TMailSessionMessage placeholder;
    placeholder.MessageNumber = number;
    placeholder.Recipient = email.GetReplyAddress();
    placeholder.Lines = {"dummy message"};
    auto copy = account.CloneAs<TMailSessionAccountInfo>();
    // Raised directly, before QueueBounce returns and after the session has been unlocked, so the
    // caller must be ready for its receiver to run during the call.
    DoBounceMessageNotSent(
        nullptr, *copy, true,
        MakeMailSessionErrorInfo(mse::ConnectionFailed, 0, "Could not queue bounce", 1, 0, ""),
        placeholder);
    if (DebugMode.load()) ProgramLog.Add("could not queueMessage");
}

}  // namespace quorvane
