#pragma once
// Session groups: the controller's handle on a set of sessions. A group
// keeps at most one working session per account, makes sessions on demand
// from account identities, passes their events on, starts and aborts them
// together, keeps one error report for every finished session that had
// errors, and tells when its last session has ended.
//
// Threads: every operation is called on the user-interface thread, and
// every session event arrives there. The group's lock guards its lists
// only; it is never held while the group calls out or waits, so a receiver
// may call back into the group.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "quorvane/core/pop_msg.h"
#include "quorvane/sessions/mailsession.h"
#include "quorvane/sessions/sessionintf.h"

namespace quorvane {

// The times of a report: wide enough for the far-off dates of a report that
// has not been stamped yet.
using TReportTime = std::chrono::sys_time<std::chrono::microseconds>;

// The lasting record of one finished session that had errors.
class TMailSessionErrorReport {
  public:
    virtual ~TMailSessionErrorReport() = default;
    // The virtual constructor: an empty report of this object's class.
    virtual std::unique_ptr<TMailSessionErrorReport> Create() const;
    virtual void Assign(const TMailSessionErrorReport& source);
    std::unique_ptr<TMailSessionErrorReport> Clone() const;

    // Takes a copy of the session's account (with its errors and without
    // its password), its times, kind, type name and number.
    void FillFromSession(const TMailSession& session);
    // Whether sessions of the reporting kind offer that interface.
    bool SessionSupports(TMailSessionInterface which) const;

    std::unique_ptr<TMailSessionAccountInfo> Account;
    TReportTime StartTime{}, FinishTime{};
    std::string SessionClass;        // the kind's registered name
    unsigned SessionInterfaces = 0;  // TMailSessionInterface bits of the kind
    std::string SessionTypeName;
    int SessionNumber = 0;
};

class TMailSessionGroup {
  public:
    using TSessionStateChangeEvent = TStateMachineMailSession::TStateChangeEvent;
    using TSessionProgressEvent = std::function<void(TMailSession& sender)>;
    using TGroupSessionEvent = std::function<void(TMailSessionGroup& group, TMailSession& session)>;
    using TGroupEvent = std::function<void(TMailSessionGroup& group)>;

    TMailSessionGroup();
    // Aborts the sessions still listed and waits a bounded time for each
    // (running the user-interface thread's work meanwhile); none reaches a
    // receiver of this group afterwards.
    virtual ~TMailSessionGroup();
    TMailSessionGroup(const TMailSessionGroup&) = delete;
    TMailSessionGroup& operator=(const TMailSessionGroup&) = delete;

    // Makes a session for the account and lists it: its index, or -1 when
    // none was made. Raises what CreateNewSession raises.
    int AddAccount(const TMailSessionAccountInfo& account);
    // The index of the first listed session whose account equals `account`;
    // with `lockIt` it is locked, and a session that refuses the lock gives
    // -1 (unless a fresh one is made). With `createIfMissing` a missing
    // session is made.
    int FindSession(const TMailSessionAccountInfo& account, bool createIfMissing, bool lockIt);
    std::shared_ptr<TMailSession> GetSession(int index) const;
    int SessionCount() const;
    bool IsBusy() const;
    void ClearErrorReports();
    int ErrorReportCount() const;
    // A copy of the report at `index` (none outside the list).
    std::unique_ptr<TMailSessionErrorReport> GetErrorReport(int index) const;
    // The first listed session of that account key that accepts a lock,
    // locked; none when there is none. Release it with ReleaseSession.
    std::shared_ptr<TMailSession> LockSessionByAccountName(const std::string& accountKey);
    void ReleaseSession(TMailSession& session);
    // Starts every listed session that has not been started.
    virtual void StartSessions();
    // Aborts every listed session that has not been asked to end.
    virtual void AbortSessions();

    // How long the destructor waits for each running session.
    int FinishTimeoutMs = 2000;

    TSessionStateChangeEvent OnSessionStateChange;
    TSessionProgressEvent OnSessionProgress;
    TGroupSessionEvent OnSessionStart;  // just before a session starts
    TGroupSessionEvent OnSessionEnd;    // a session has terminated
    TGroupSessionEvent OnSessionAbort;  // just before a session is aborted
    TGroupEvent OnAllSessionsEnded;     // the last session has terminated

  protected:
    virtual void SessionError(TMailSession& sender, TMailSessionAccountInfo& account,
                              const TMailSessionErrorInfo& error);
    virtual void SessionStateChange(TMailSession& sender, TMailSessionAccountInfo& account,
                                    int oldState, int newState);
    virtual void SessionTerminated(TMailSession& sender);
    virtual void SessionProgress(TMailSession& sender);
    virtual void SessionStart(TMailSession& session);
    virtual void SessionEnd(TMailSession& session);
    virtual void SessionAbort(TMailSession& session);
    virtual void AllSessionsEnded();
    // A new suspended session for the account with the kind's own events
    // bound; none or an exception when it cannot be made.
    virtual std::shared_ptr<TMailSession> CreateNewSession(
        const TMailSessionAccountInfo& account) = 0;

    // The session behind FindSession, or none.
    std::shared_ptr<TMailSession> FindSessionPtr(const TMailSessionAccountInfo& account,
                                                 bool createIfMissing, bool lockIt);
    // AddAccount's session, or none.
    std::shared_ptr<TMailSession> AddSession(const TMailSessionAccountInfo& account);
    // Wraps a receiver so that it does nothing once the group is shutting down.
    template <class F>
    auto Bound(F fn) {
        return [alive = alive_, fn = std::move(fn)](auto&&... args) {
            if (alive->load()) fn(std::forward<decltype(args)>(args)...);
        };
    }
    // Cuts the sessions off and ends them; the destructors of derived groups
    // call it first, so that no event reaches a half-destroyed group.
    void Shutdown();
    // Runs `fn` with the group's lock held.
    template <class F>
    auto Locked(F fn) const {
        std::lock_guard lock(section_);
        return fn();
    }
    // Runs `fn` on the report list with the group's lock held.
    template <class F>
    auto LockedReports(F fn) {
        std::lock_guard lock(section_);
        return fn(errorReports_);
    }

  private:
    std::shared_ptr<std::atomic<bool>> alive_ = std::make_shared<std::atomic<bool>>(true);
    mutable std::mutex section_;
    std::vector<std::shared_ptr<TMailSession>> sessions_;
    std::vector<std::unique_ptr<TMailSessionErrorReport>> errorReports_;
};

class TIncomingMailSessionGroup : public TMailSessionGroup {
  public:
    TMessageListEvent OnMessageList;
    TMessageDownloadedEvent OnMessageDownloaded;
    TMessageDeletedEvent OnMessageDeleted;

    // Asks the account's session to check the mailbox (skipping the known
    // UIDLs when given); a session that refuses is replaced by a fresh one.
    void CheckAccount(const TMailSessionAccountInfo& account, int linesToDownload,
                      int wholeMessageSizeLimit, const std::vector<std::string>* knownUIDLs);
    // Asks the account's session to delete the message: by its UIDL when it
    // has one, else by number and header digest.
    void DeleteMessage(const TMailSessionAccountInfo& account, const TPOPMsg& email);

    ~TIncomingMailSessionGroup() override;

  protected:
    std::shared_ptr<TMailSession> CreateNewSession(const TMailSessionAccountInfo& account) override;
    virtual void MessageList(TMailSession& sender, TMailSessionAccountInfo& account,
                             const TMailSessionMessageInfoArray& messages);
    virtual void MessageDownloaded(TMailSession& sender, TMailSessionAccountInfo& account,
                                   const std::vector<std::string>& lines,
                                   const TMailSessionMessageInfo& message);
    virtual void MessageDeleted(TMailSession& sender, TMailSessionAccountInfo& account,
                                const std::string& uidl, const std::string& messageId, int msgNum);

  private:
    // Runs `request` on the account's session, and once more on a fresh
    // session when the first refuses; false when neither took it.
    bool Request(const TMailSessionAccountInfo& account,
                 const std::function<bool(TMailSession&)>& request);
};

class TOutgoingMailSessionGroup : public TMailSessionGroup {
  public:
    // The sender is the session, or none for a placeholder event that the
    // group itself raises.
    using TGroupMessageSentEvent = std::function<void(
        TMailSession* sender, TMailSessionAccountInfo& account, TMailSessionMessage& message)>;
    using TGroupMessageNotSentEvent =
        std::function<void(TMailSession* sender, TMailSessionAccountInfo& account, bool flag,
                           const TMailSessionErrorInfo& error, TMailSessionMessage& message)>;

    TGroupMessageSentEvent OnMessageSent;
    TGroupMessageSentEvent OnBounceMessageSent;
    TGroupMessageNotSentEvent OnBounceMessageNotSent;

    ~TOutgoingMailSessionGroup() override;

    // Queues a copy of the message on the account's session (a fresh one
    // when that refuses); when none takes it, logs and calls DoMessageNotSent.
    virtual void QueueMessage(const TMailSessionAccountInfo& account,
                              const TMailSessionMessage& message);
    // Queues a report answering `email` that declares `address` unknown; when
    // no session takes it, raises the placeholder not-sent event (error
    // 2103 "Could not queue bounce", a "dummy message" numbered `number`).
    virtual void QueueBounce(const TMailSessionAccountInfo& account, const THeuristicEmail& email,
                             int number, const std::string& address);

  protected:
    std::shared_ptr<TMailSession> CreateNewSession(const TMailSessionAccountInfo& account) override;
    virtual void SessionMessageSent(TMailSession& sender, TMailSessionAccountInfo& account,
                                    TMailSessionMessage& message);
    virtual void SessionMessageNotSent(TMailSession& sender, TMailSessionAccountInfo& account,
                                       bool flag, const TMailSessionErrorInfo& error,
                                       TMailSessionMessage& message);
    virtual void SessionBounceMessageSent(TMailSession& sender, TMailSessionAccountInfo& account,
                                          TMailSessionMessage& message);
    virtual void SessionBounceMessageNotSent(TMailSession& sender, TMailSessionAccountInfo& account,
                                             bool flag, const TMailSessionErrorInfo& error,
                                             TMailSessionMessage& message);
    virtual void DoMessageSent(TMailSession* sender, TMailSessionAccountInfo& account,
                               TMailSessionMessage& message);
    virtual void DoMessageNotSent(TMailSession* sender, TMailSessionAccountInfo& account, bool flag,
                                  const TMailSessionErrorInfo& error, TMailSessionMessage& message);
    virtual void DoBounceMessageSent(TMailSession* sender, TMailSessionAccountInfo& account,
                                     TMailSessionMessage& message);
    virtual void DoBounceMessageNotSent(TMailSession* sender, TMailSessionAccountInfo& account,
                                        bool flag, const TMailSessionErrorInfo& error,
                                        TMailSessionMessage& message);
};

}  // namespace quorvane
