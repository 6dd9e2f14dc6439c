#pragma once
// The controller's group for bounce reports. A bounce goes through the
// account's own SMTP server, straight to the mail exchangers of the domain
// that receives the report, or both (the exchangers first), as the account's
// bounce send method says.
//
// TMailSessionOutgoingRemoteAccountInfo: the SMTP account kind as the group
//   hands it to the sessions that work for a remote bounce; only its class
//   differs, which is how the group tells their events apart.
// TRemoteBounceInfo: one bounce while it waits for its lookup or tries its
//   servers.
// TRemoteMailSessionErrorReport: the per-account report of failed bounces;
//   the only kind of report the group keeps once its sessions have ended.
// IMXLookupQueue: the lookups the group waits for (the MX lookup worker in
//   the program, a fake in tests).
// TOutgoingRemoteMailSessionGroup: the group.
//
// Creating the group (the controller, at start):
//   TOutgoingRemoteMailSessionGroup group(&statusBarManager);
// The sessions' environment (MailSessionEnvironment) must be set first: its
// invoker runs the lookup reports and the session events on the
// user-interface thread. The group registers the SMTP session kind itself.
// Set the events of TOutgoingMailSessionGroup and TMailSessionGroup, then for
// each marked message QueueBounce and finally StartSessions. OnAllSessionsEnded
// comes once, after the last session or the last failed lookup; the error
// reports then hold one TRemoteMailSessionErrorReport per account that had
// trouble.
//
// Threads: everything runs on the user-interface thread; the group is made
// and destroyed there.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quorvane/sessions/mxlists.h"
#include "quorvane/sessions/sessiongroups.h"
#include "quorvane/sessions/smtp.h"

namespace quorvane {

class IRemoteServerLocating;
class TMXLookup;

// The port of the mail exchangers.
inline constexpr int kExchangerSmtpPort = 25;
// The session number of a report that has not been stamped yet.
inline constexpr int kUnstampedSessionNumber = 2147483647;

class TMailSessionOutgoingRemoteAccountInfo : public TMailSessionSMTPAccountInfo {
  public:
    TMailSessionOutgoingRemoteAccountInfo() = default;
    // The same account as the remote kind.
    explicit TMailSessionOutgoingRemoteAccountInfo(const TMailSessionSMTPAccountInfo& source) {
        Assign(source);
    }
    std::unique_ptr<TAccountInfo> Create() const override;
};

// Whether an account is of the remote kind.
bool IsRemoteBounceAccount(const TAccountInfo& account);

class TRemoteBounceInfo {
  public:
    // Takes the next bounce number and copies of the account and message;
    // the recipient is the message's reply address.
    TRemoteBounceInfo(const TMailSessionSMTPAccountInfo& account, const THeuristicEmail& email,
                      int number, const std::string& address);
    TRemoteBounceInfo(const TRemoteBounceInfo&) = delete;
    TRemoteBounceInfo& operator=(const TRemoteBounceInfo&) = delete;

    int BounceNumber = 0;  // process-wide, the first bounce is 1
    std::unique_ptr<TMailSessionSMTPAccountInfo> Account;
    std::unique_ptr<TMailSessionOutgoingRemoteAccountInfo> RemoteAccount;
    std::shared_ptr<THeuristicEmail> Email;
    std::string Address;         // the address the report declares unknown
    int Number = 0;              // the caller's number for the message
    int LastSessionNumber = -1;  // the session that last failed with it
    TMXResultsList MXResults;    // hosts not yet tried
    int MXCount = -1;            // -1 while the lookup is pending
    std::string RecipientAddress;
};

class TRemoteMailSessionErrorReport : public TMailSessionErrorReport {
  public:
    // Unstamped: starts 30 December 9999, finishes 1 January 0001, session
    // number kUnstampedSessionNumber.
    TRemoteMailSessionErrorReport();
    std::unique_ptr<TMailSessionErrorReport> Create() const override;

    static TReportTime UnstampedStartTime();
    static TReportTime UnstampedFinishTime();
};

class IMXLookupQueue {
  public:
    // On the user-interface thread, once per lookup; the receiver copies the
    // results during the call.
    using TCompleteEvent =
        std::function<void(const std::string& domain, bool cancelled, TMXResultsList& results)>;
    virtual ~IMXLookupQueue() = default;
    virtual void SetOnLookupComplete(TCompleteEvent handler) = 0;
    // Queues a domain (or an address).
    virtual void Lookup(const std::string& domain) = 0;
    // Lookups waiting, the one being reported not counted.
    virtual int QueueCount() const = 0;
    // A lookup is under way (or being reported).
    virtual bool IsBusy() const = 0;
};

// The MX lookup worker behind IMXLookupQueue, on the sessions' invoker.
class TMXLookupQueue : public IMXLookupQueue {
  public:
    // Raises EMailSessionError when the sessions' environment has no invoker.
    TMXLookupQueue();
    // Stops the worker and waits for it (see TMXLookup).
    ~TMXLookupQueue() override;
    void SetOnLookupComplete(TCompleteEvent handler) override;
    void Lookup(const std::string& domain) override;
    int QueueCount() const override;
    bool IsBusy() const override;

  private:
    std::shared_ptr<platform::threads::UiInvoker> invoker_;
    std::unique_ptr<TMXLookup> lookup_;
};

class TOutgoingRemoteMailSessionGroup : public TOutgoingMailSessionGroup {
  public:
    // `statusBar` is told when lookups start and end; not owned, may be null.
    explicit TOutgoingRemoteMailSessionGroup(IRemoteServerLocating* statusBar = nullptr);
    // The same with the lookups given (tests).
    TOutgoingRemoteMailSessionGroup(std::unique_ptr<IMXLookupQueue> lookup,
                                    IRemoteServerLocating* statusBar);
    // Ends the sessions and the lookups; no event reaches a receiver after.
    ~TOutgoingRemoteMailSessionGroup() override;

    // "remote" and "both" accounts look the recipient's exchangers up first;
    // "local" ones (and accounts of other kinds) go through the account's
    // own server. A message without a reply address only leaves a report
    // entry.
    void QueueBounce(const TMailSessionAccountInfo& account, const THeuristicEmail& email,
                     int number, const std::string& address) override;
    // Starts the sessions; with lookups outstanding, each later session
    // starts as soon as its lookup has answered.
    void StartSessions() override;

    // Bounces waiting for a lookup or for the result of an attempt.
    int WaitingBounceCount() const { return int(remoteBounces_.size()); }
    const TRemoteBounceInfo* WaitingBounce(int index) const;
    bool StartPending() const { return startPending_; }

    void SetStatusBarManager(IRemoteServerLocating* statusBar) { statusBar_ = statusBar; }
    // The SMTP port of the mail exchangers (a setting that tests change).
    int ExchangerPort = kExchangerSmtpPort;

  protected:
    void MXLookupComplete(const std::string& domain, bool cancelled, TMXResultsList& results);
    // Queues the bounce on its next server: True when an attempt was queued.
    // Without one it adds the failure to the report when `reportFailure`.
    // A queued attempt starts at once when a start is pending, unless
    // `startAtOnce` is false (the caller starts the sessions itself).
    bool TryNextServer(TRemoteBounceInfo& bounce, bool reportFailure, bool startAtOnce = true);
    void AddBounceFailure(const TMailSessionAccountInfo& account, const THeuristicEmail& email,
                          const std::string& text);
    // Stamps the account's report with the present time once.
    void StampReport(const TMailSessionAccountInfo& account);

    void SessionTerminated(TMailSession& sender) override;
    void AllSessionsEnded() override;
    void SessionBounceMessageSent(TMailSession& sender, TMailSessionAccountInfo& account,
                                  TMailSessionMessage& message) override;
    void SessionBounceMessageNotSent(TMailSession& sender, TMailSessionAccountInfo& account,
                                     bool flag, const TMailSessionErrorInfo& error,
                                     TMailSessionMessage& message) override;

  private:
    using BounceList = std::vector<std::unique_ptr<TRemoteBounceInfo>>;
    BounceList::iterator FindBounce(int bounceNumber);
    // The account's remote report, made when missing; call under the lock.
    TRemoteMailSessionErrorReport& RemoteReport(
        std::vector<std::unique_ptr<TMailSessionErrorReport>>& reports,
        const TMailSessionAccountInfo& account);
    // A listed session has started and not yet ended.
    bool AnySessionRunning() const;
    bool LookupsOutstanding() const;
    // The end of a run that no session will announce.
    void AnnounceEndAfterLookup();

    std::unique_ptr<IMXLookupQueue> lookup_;
    bool startPending_ = false;
    BounceList remoteBounces_;
    IRemoteServerLocating* statusBar_ = nullptr;
};

}  // namespace quorvane
