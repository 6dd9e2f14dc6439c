/*
 * Wraps each remote bounce in a waiting entry with its own process-wide number and hands that
 * number to the sessions in place of the caller's. A lookup answer fills the entry's list of
 * hosts, and each failed attempt moves it to the next host, then to the account's own server if
 * the account allows it. Session events find the entry by number, and the caller's number and
 * account are put back before the base class sees them. The waiting list, the pending-start flag
 * and the outstanding lookups together decide when a run is over. Failures collect in one report
 * per account, changed through LockedReports.
 */
#include "quorvane/sessions/remotegroup.h"

#include <algorithm>
#include <atomic>

#include "platform/threads/ui_invoker.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/core/log.h"
#include "quorvane/core/utils.h"
#include "quorvane/sessions/mxlookup.h"
#include "quorvane/sessions/remotelocating.h"

namespace quorvane {

namespace {

// Raised before it is read, so the first bounce gets 1. QueueBounce builds an entry before it
// picks a route, so bounces that go out locally use up numbers too, and the waiting ones may have
// gaps.
std::atomic<int> g_lastBounceNumber{0};

// A reply code of the 4xx class: the server may take the report later.
constexpr int kFirstTemporaryReply = 400;
// Both bounds are inclusive: 400 and 499 count as temporary, 500 and kForgedReply do not.
constexpr int kLastTemporaryReply = 499;
// The reply of a server that says the return address is forged.
constexpr int kForgedReply = 553;

const char* const kLogPrefix = "[Remote Bounce] ";

// The part of an address after its first "@", or all of it.
std::string DomainOf(const std::string& address) {
    const size_t at = address.find('@');
    return at == std::string::npos ? address : address.substr(at + 1);
}

// A failure that another exchanger of the domain may not share.
bool LooksTemporary(const TMailSessionErrorInfo& error) {
    // True keeps the remaining exchangers for another attempt; false makes
    // SessionBounceMessageNotSent drop them. A failed connection, a timeout or a protocol error
    // counts whatever the reply code, since each may be the fault of that one host.
    return (error.ExtendedCode >= kFirstTemporaryReply &&
            error.ExtendedCode <= kLastTemporaryReply) ||
           error.State == mss::Connect || error.Code == mse::TimedOut ||
           error.Code == smtp::ProtocolError;
}

// The tick of system_clock differs between platforms, so the time is cut to the microseconds that
// reports use.
TReportTime ReportNow() {
    return std::chrono::time_point_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now());
}

}  // namespace

// --- the account kind, the bounce and the report ------------------------------------

std::unique_ptr<TAccountInfo> TMailSessionOutgoingRemoteAccountInfo::Create() const {
    // The new object must be of this class: a plain SMTP account would fail the test in
    // IsRemoteBounceAccount, and the group would take its events for those of a local bounce.
    return std::make_unique<TMailSessionOutgoingRemoteAccountInfo>();
}

// The cast works on a pointer, so an account of another kind gives null instead of an exception.
bool IsRemoteBounceAccount(const TAccountInfo& account) {
    return dynamic_cast<const TMailSessionOutgoingRemoteAccountInfo*>(&account) != nullptr;
}

// Account keeps the settings as the caller gave them and is what receivers and reports get.
// RemoteAccount holds the same settings in the remote class, for the attempts.
TRemoteBounceInfo::TRemoteBounceInfo(const TMailSessionSMTPAccountInfo& account,
                                     const THeuristicEmail& email, int number,
                                     const std::string& address)
    : BounceNumber(++g_lastBounceNumber),
      Account(std::make_unique<TMailSessionSMTPAccountInfo>(account)),
      RemoteAccount(std::make_unique<TMailSessionOutgoingRemoteAccountInfo>(account)),
      Address(address),
      Number(number),
      RecipientAddress(email.GetReplyAddress()) {
    // The message is copied because the attempts may run long after QueueBounce has returned.
    auto copy = std::make_shared<THeuristicEmail>();
    copy->Assign(email);
    Email = std::move(copy);
}

TRemoteMailSessionErrorReport::TRemoteMailSessionErrorReport() {
    // The extremes let the first real values win in the min and max calls of StampReport and
    // SessionTerminated, with no special case for a new report.
    StartTime = UnstampedStartTime();
    FinishTime = UnstampedFinishTime();
    SessionClass = kSMTPSessionClassName;
    SessionInterfaces =
        unsigned(TMailSessionInterface::Sending) | unsigned(TMailSessionInterface::Bouncing);
    SessionTypeName = "SMTP";
    SessionNumber = kUnstampedSessionNumber;
}

std::unique_ptr<TMailSessionErrorReport> TRemoteMailSessionErrorReport::Create() const {
    return std::make_unique<TRemoteMailSessionErrorReport>();
}

TReportTime TRemoteMailSessionErrorReport::UnstampedStartTime() {
    using namespace std::chrono;
    // A 64-bit count of nanoseconds reaches only about 292 years from 1970, so this date depends
    // on the coarser microsecond tick.
    return sys_days{year{9999} / December / 30};
}

TReportTime TRemoteMailSessionErrorReport::UnstampedFinishTime() {
    using namespace std::chrono;
    return sys_days{year{1} / January / 1};
}

// --- the lookups ------------------------------------------------------------------------

TMXLookupQueue::TMXLookupQueue() : invoker_(MailSessionEnvironment().Invoker) {
    // Must come before the next step, which dereferences the invoker.
    if (!invoker_)
        throw EMailSessionError("The MX lookup needs the sessions' user-interface invoker");
    lookup_ = std::make_unique<TMXLookup>(*invoker_);
}

TMXLookupQueue::~TMXLookupQueue() {
    // Ends the lookup while invoker_, which it was given, still exists.
    lookup_.reset();
}

void TMXLookupQueue::SetOnLookupComplete(TCompleteEvent handler) {
    // Drops the worker argument that IMXLookupQueue doesn't expose. Results pass by reference, so
    // the handler has to copy what it wants to keep. An empty handler is allowed and makes the
    // report a no-op.
    lookup_->OnLookupComplete = [handler = std::move(handler)](
                                    TMXLookup&, const std::string& domain, bool cancelled,
                                    TMXResultsList& results) {
        if (handler) handler(domain, cancelled, results);
    };
}

void TMXLookupQueue::Lookup(const std::string& domain) {
    lookup_->Lookup(domain);
}

int TMXLookupQueue::QueueCount() const {
    return lookup_->QueueCount();
}

bool TMXLookupQueue::IsBusy() const {
    return lookup_->IsBusy();
}

// --- the group ------------------------------------------------------------------------------

TOutgoingRemoteMailSessionGroup::TOutgoingRemoteMailSessionGroup(IRemoteServerLocating* statusBar)
    : TOutgoingRemoteMailSessionGroup(std::make_unique<TMXLookupQueue>(), statusBar) {}

TOutgoingRemoteMailSessionGroup::TOutgoingRemoteMailSessionGroup(
    std::unique_ptr<IMXLookupQueue> lookup, IRemoteServerLocating* statusBar)
    : lookup_(std::move(lookup)), statusBar_(statusBar) {
    RegisterSMTPSessionClass();
    // The handler captures this, which is why the destructor shuts the group down before its
    // members go.
    lookup_->SetOnLookupComplete(
        Bound([this](const std::string& domain, bool cancelled, TMXResultsList& results) {
            MXLookupComplete(domain, cancelled, results);
        }));
}

TOutgoingRemoteMailSessionGroup::~TOutgoingRemoteMailSessionGroup() {
    // Cuts every receiver off first, so that neither a session nor a lookup
    // report reaches the group while it goes.
    Shutdown();
    // The lookups go before the list, because their handler walks remoteBounces_.
    lookup_.reset();
    remoteBounces_.clear();
}

const TRemoteBounceInfo* TOutgoingRemoteMailSessionGroup::WaitingBounce(int index) const {
    // A negative or too large index gives null. The entry is held by pointer, so the result
    // survives growth of the list, but not the removal of its bounce.
    if (index < 0 || size_t(index) >= remoteBounces_.size()) return nullptr;
    return remoteBounces_[size_t(index)].get();
}

TOutgoingRemoteMailSessionGroup::BounceList::iterator TOutgoingRemoteMailSessionGroup::FindBounce(
    int bounceNumber) {
    return std::find_if(remoteBounces_.begin(), remoteBounces_.end(),
                        [&](const auto& b) { return b->BounceNumber == bounceNumber; });
}

bool TOutgoingRemoteMailSessionGroup::AnySessionRunning() const {
    // A finished session stays listed until its end has been delivered.
    for (int i = 0; i < SessionCount(); ++i) {
        const auto session = GetSession(i);
        if (session && (session->IsActive() || session->Finished())) return true;
    }
    return false;
}

bool TOutgoingRemoteMailSessionGroup::LookupsOutstanding() const {
    // QueueCount leaves out the lookup being reported, while IsBusy includes it. Inside
    // MXLookupComplete this is therefore still true, even for the last answer.
    return lookup_->QueueCount() > 0 || lookup_->IsBusy();
}

void TOutgoingRemoteMailSessionGroup::QueueBounce(const TMailSessionAccountInfo& account,
                                                  const THeuristicEmail& email, int number,
                                                  const std::string& address) {
    // Null for an account of another kind. A default SMTP account then fills the entry, which
    // serves just to read the reply address; the caller's own account is what goes on to the base
    // class.
    const auto* smtpAccount = dynamic_cast<const TMailSessionSMTPAccountInfo*>(&account);
    auto bounce = std::make_unique<TRemoteBounceInfo>(
        smtpAccount ? *smtpAccount : TMailSessionSMTPAccountInfo(), email, number, address);
    if (bounce->RecipientAddress.empty()) {
        AddBounceFailure(account, email, "The email doesn't contain enough sender information");
        // No session will run for this bounce, so the report gets its times here.
        StampReport(account);
        return;
    }
    if (smtpAccount &&
        (smtpAccount->BounceSendMethod == TMailSessionSMTPAccountInfo::BounceRemote ||
         smtpAccount->BounceSendMethod == TMailSessionSMTPAccountInfo::BounceBoth)) {
        // Copied first, since the entry is moved away on the next step. It is listed before the
        // lookup starts so that the answer can find it. The whole address is looked up, and
        // MXLookupComplete matches the answer against that same text.
        const std::string recipient = bounce->RecipientAddress;
        remoteBounces_.push_back(std::move(bounce));
        lookup_->Lookup(recipient);
        if (statusBar_) statusBar_->BeginLocatingRemoteServers();
        return;
    }
    // The local route keeps no waiting entry, and the sessions get the caller's own number.
    TOutgoingMailSessionGroup::QueueBounce(account, email, number, address);
}

void TOutgoingRemoteMailSessionGroup::StartSessions() {
    // Remembers that the caller asked for a start, so bounces whose lookup answers later can start
    // without another call.
    if (LookupsOutstanding()) startPending_ = true;
    TOutgoingMailSessionGroup::StartSessions();
}

void TOutgoingRemoteMailSessionGroup::MXLookupComplete(const std::string& domain, bool,
                                                       TMXResultsList& results) {
    if (statusBar_) statusBar_->EndLocatingRemoteServers();
    // Every bounce this answer serves is queued before a session starts: a
    // session started with the first could log out before the second reached
    // it, and the second would open another connection to the same server.
    bool queued = false;
    for (size_t i = 0; i < remoteBounces_.size();) {
        TRemoteBounceInfo& bounce = *remoteBounces_[i];
        // A count other than -1 means that the bounce already has its answer. Two bounces to one
        // address cause two lookups: the first answer serves both, and the second finds nothing to
        // do.
        if (bounce.RecipientAddress != domain || bounce.MXCount != -1) {
            ++i;
            continue;
        }
        // Each bounce needs its own list, because TryNextServer deletes hosts from it as it goes.
        bounce.MXResults.CopyFrom(results);
        bounce.MXCount = results.Count();
        if (TryNextServer(bounce, true, false)) {
            queued = true;
            ++i;
            continue;
        }
        // Kept as a plain number because the receiver called below may change the list and leave
        // the reference dangling.
        const int bounceNumber = bounce.BounceNumber;
        TMailSessionMessage placeholder;
        placeholder.MessageNumber = bounce.Number;
        placeholder.Lines = {"dummy message"};
        // No session took part, so the sender is null. The placeholder carries the caller's
        // number, by which the receiver can tell which message failed.
        DoBounceMessageNotSent(nullptr, *bounce.Account, true,
                               MakeMailSessionErrorInfo(smtp::MessageRefused, kForgedReply,
                                                        "The email address was forged", 0, 0, ""),
                               placeholder);
        // The receiver may have queued or ended work: find the bounce again.
        const auto it = FindBounce(bounceNumber);
        if (it != remoteBounces_.end()) {
            // After the removal the next entry stands at this index. If entry 1 of three fails and
            // the receiver appends a fourth, i stays 1 and the former entry 2 is looked at next.
            i = size_t(it - remoteBounces_.begin());
            remoteBounces_.erase(it);
        }
    }
    // One start serves the whole batch, and only if StartSessions was called earlier.
    if (queued && startPending_) TOutgoingMailSessionGroup::StartSessions();
    AnnounceEndAfterLookup();
}

void TOutgoingRemoteMailSessionGroup::AnnounceEndAfterLookup() {
    // Also when this answer served no bounce: the sessions may all have
    // ended while it was outstanding, and none is left to announce the end.
    if (!startPending_ || lookup_->QueueCount() > 0 || AnySessionRunning()) return;
    // Cleared before the announcement, so that a later answer can't announce the same end again.
    startPending_ = false;
    if (!remoteBounces_.empty() || DebugMode.load()) {
        ProgramLog.Add(std::string(kLogPrefix) +
                       "Doing AllSessionsEnded - Lookup failed on last bounce, "
                       "fRemoteBounceInfoList.Count: " +
                       std::to_string(remoteBounces_.size()));
        for (const auto& b : remoteBounces_)
            ProgramLog.Add(std::string(kLogPrefix) +
                           "fRemoteBounceInfoList contains: " + std::to_string(b->BounceNumber));
    }
    // Calls the base class directly; this class's own override would return early while the
    // reported lookup still counts as busy.
    TOutgoingMailSessionGroup::AllSessionsEnded();
}

// Takes the found hosts in list order, then the domain itself if the lookup allowed it, then the
// account's own server. Hosts are deleted as they are used but MXCount stays: with three hosts the
// list shrinks from 3 to 0 while MXCount remains 3 for the branches and texts below.
bool TOutgoingRemoteMailSessionGroup::TryNextServer(TRemoteBounceInfo& bounce, bool reportFailure,
                                                    bool startAtOnce) {
    bool queued = false;
    if (bounce.MXResults.Count() > 0 || bounce.MXResults.FallBack) {
        TMXHost host;
        if (bounce.MXResults.Count() > 0) {
            host = bounce.MXResults.Host(0);
            bounce.MXResults.Delete(0);
        } else {
            // The domain itself, once.
            host.Domain = DomainOf(bounce.RecipientAddress);
            host.HostName = host.Domain;
            // Without this the same domain would be tried again after every failure.
            bounce.MXResults.FallBack = false;
        }
        // A fresh copy for each attempt, so the changes below don't reach RemoteAccount, which the
        // account's own server may still need with its logon.
        TMailSessionOutgoingRemoteAccountInfo server(*bounce.RemoteAccount);
        // An address from the lookup is preferred; the host name serves when there is none.
        server.Server = host.Address.empty() ? host.HostName : host.Address;
        server.Port = ExchangerPort;
        server.UsesSSL = false;
        server.AuthKind = TMailSessionSMTPAccountInfo::AuthNone;
        // A foreign server never gets the account's logon.
        server.Password.clear();
        // The bounce number takes the place of the caller's number, since the session events find
        // the entry by it.
        TOutgoingMailSessionGroup::QueueBounce(server, *bounce.Email, bounce.BounceNumber,
                                               bounce.Address);
        queued = true;
    } else if (bounce.MXCount > 0) {
        // Every exchanger has been tried.
        if (bounce.Account->BounceSendMethod != TMailSessionSMTPAccountInfo::BounceRemote &&
            !bounce.Account->Server.empty()) {
            // RemoteAccount rather than Account, so that the events still come back through this
            // group's handling. Its Server equals the one in Account, which is how
            // SessionBounceMessageNotSent recognises this last attempt.
            TOutgoingMailSessionGroup::QueueBounce(*bounce.RemoteAccount, *bounce.Email,
                                                   bounce.BounceNumber, bounce.Address);
            queued = true;
        } else if (reportFailure) {
            AddBounceFailure(*bounce.Account, *bounce.Email,
                             bounce.MXCount == 1
                                 ? "Our attempt to use the remote MX server for this bounce failed."
                                 : "Our attempts to use the " + std::to_string(bounce.MXCount) +
                                       " remote MX servers for this bounce failed.");
        }
    } else if (reportFailure) {
        // No exchanger was ever found.
        AddBounceFailure(
            *bounce.Account, *bounce.Email,
            bounce.MXResults.ErrorText.empty()
                ? "Forged return address - no MX servers to receive the bounce could "
                  "be resolved."
                : "failed to resolve remote MX servers: " + bounce.MXResults.ErrorText);
        // There may have been no session at all to give the report its times.
        StampReport(*bounce.Account);
    }
    // MXLookupComplete passes false for startAtOnce and starts its whole batch itself; after a
    // failed attempt the next one starts here.
    if (queued && startPending_ && startAtOnce) TOutgoingMailSessionGroup::StartSessions();
    return queued;
}

TRemoteMailSessionErrorReport& TOutgoingRemoteMailSessionGroup::RemoteReport(
    std::vector<std::unique_ptr<TMailSessionErrorReport>>& reports,
    const TMailSessionAccountInfo& account) {
    // The reference returned points into an object owned by the list, so it is good only while the
    // caller holds the lock.
    for (auto& report : reports) {
        auto* remote = dynamic_cast<TRemoteMailSessionErrorReport*>(report.get());
        if (remote && remote->Account &&
            SameTextAscii(remote->Account->AccountKey, account.AccountKey))
            return *remote;
    }
    auto report = std::make_unique<TRemoteMailSessionErrorReport>();
    report->Account = account.CloneAs<TMailSessionAccountInfo>();
    if (report->Account) {
        // The copy brings along errors the account already had; the report should hold just those
        // added to it.
        report->Account->Errors.clear();
        // The report outlives the run; it never carries the password.
        report->Account->Password.clear();
    }
    // Taken before the pointer is moved; the object itself stays where it is.
    auto& made = *report;
    reports.push_back(std::move(report));
    return made;
}

void TOutgoingRemoteMailSessionGroup::AddBounceFailure(const TMailSessionAccountInfo& account,
                                                       const THeuristicEmail& email,
                                                       const std::string& text) {
    // Matched by the message's ID, so the text can name the bounce, as in "(bounce 3): ". A
    // message refused in QueueBounce isn't listed yet and normally gets a plain colon.
    const auto waiting =
        std::find_if(remoteBounces_.begin(), remoteBounces_.end(),
                     [&](const auto& b) { return b->Email && b->Email->ID == email.ID; });
    const std::string message =
        "Failed to bounce message \"" + email.Subject + "\" from \"" + email.From + "\"" +
        (waiting != remoteBounces_.end()
             ? " (bounce " + std::to_string((*waiting)->BounceNumber) + "): "
             : std::string(": ")) +
        text;
    LockedReports([&](auto& reports) {
        auto& report = RemoteReport(reports, account);
        if (report.Account) report.Account->AddError(-1, 0, message, 0, 0, "");
    });
}

void TOutgoingRemoteMailSessionGroup::StampReport(const TMailSessionAccountInfo& account) {
    LockedReports([&](auto& reports) {
        auto& report = RemoteReport(reports, account);
        // A report with a session number already has real times, from a session or an earlier
        // stamp, and is left alone. Otherwise the number becomes 0 and both times become the
        // present.
        if (report.SessionNumber != kUnstampedSessionNumber) return;
        const TReportTime now = ReportNow();
        report.SessionNumber = 0;
        report.StartTime = std::min(report.StartTime, now);
        report.FinishTime = std::max(report.FinishTime, now);
    });
}

void TOutgoingRemoteMailSessionGroup::SessionTerminated(TMailSession& sender) {
    const auto errors = sender.Errors();
    if (!errors.empty()) {
        std::string numbers;
        // Names the bounces that failed in this session and still wait for another server. Those
        // that are finished have left the list by now.
        for (const auto& b : remoteBounces_)
            if (b->LastSessionNumber == sender.SessionNumber())
                numbers += " " + std::to_string(b->BounceNumber);
        const auto start =
            std::chrono::time_point_cast<std::chrono::microseconds>(sender.StartTime());
        const auto finish =
            std::chrono::time_point_cast<std::chrono::microseconds>(sender.FinishTime());
        LockedReports([&](auto& reports) {
            auto& report = RemoteReport(reports, sender.Account());
            // Widens the report to cover each failed session. Session 12 from 10:00 to 10:02 and
            // session 14 from 10:01 to 10:05 give 10:00 to 10:05 with number 12.
            report.StartTime = std::min(report.StartTime, start);
            report.FinishTime = std::max(report.FinishTime, finish);
            report.SessionNumber = std::min(report.SessionNumber, sender.SessionNumber());
            if (!report.Account) return;
            // Each error is a copy, so the mark and the added text stay in the report. With
            // bounces 3 and 5 the text ends in " (bounce 3 5)".
            for (auto error : errors) {
                error.Secondary = 1;
                if (!numbers.empty()) error.Message += " (bounce" + numbers + ")";
                report.Account->AddErrorInfo(error);
            }
        });
    }
    // Comes after the errors are recorded, so that whatever the base class sets off finds them in
    // the report.
    TOutgoingMailSessionGroup::SessionTerminated(sender);
}

void TOutgoingRemoteMailSessionGroup::AllSessionsEnded() {
    // Done before the check for lookups, so the ordinary reports go even when the end of the run
    // is put off.
    LockedReports([](auto& reports) {
        std::erase_if(reports, [](const auto& r) {
            return dynamic_cast<const TRemoteMailSessionErrorReport*>(r.get()) == nullptr;
        });
    });
    // With lookups outstanding, their answers or the next session announce the end.
    if (LookupsOutstanding()) return;
    // Cleared first, so that AnnounceEndAfterLookup won't announce this end a second time.
    startPending_ = false;
    TOutgoingMailSessionGroup::AllSessionsEnded();
}

void TOutgoingRemoteMailSessionGroup::SessionBounceMessageSent(TMailSession& sender,
                                                               TMailSessionAccountInfo& account,
                                                               TMailSessionMessage& message) {
    // Bounces sent the local way have no entry here and already carry the caller's number.
    if (!IsRemoteBounceAccount(account)) {
        TOutgoingMailSessionGroup::SessionBounceMessageSent(sender, account, message);
        return;
    }
    const auto it = FindBounce(message.MessageNumber);
    if (it == remoteBounces_.end()) return;
    // Ours until the receiver has seen it.
    std::unique_ptr<TRemoteBounceInfo> bounce = std::move(*it);
    // Removed before the receiver is told, so the waiting count no longer includes this bounce.
    remoteBounces_.erase(it);
    // Puts the caller's number back; the receiver knows nothing of the bounce number.
    message.MessageNumber = bounce->Number;
    TOutgoingMailSessionGroup::SessionBounceMessageSent(sender, *bounce->Account, message);
}

void TOutgoingRemoteMailSessionGroup::SessionBounceMessageNotSent(
    TMailSession& sender, TMailSessionAccountInfo& account, bool flag,
    const TMailSessionErrorInfo& error, TMailSessionMessage& message) {
    if (!IsRemoteBounceAccount(account)) {
        TOutgoingMailSessionGroup::SessionBounceMessageNotSent(sender, account, flag, error,
                                                               message);
        return;
    }
    auto it = FindBounce(message.MessageNumber);
    if (it == remoteBounces_.end()) {
        ShowInternalError("W146 - " + std::to_string(message.MessageNumber));
        return;
    }
    TRemoteBounceInfo& bounce = **it;
    const int bounceNumber = bounce.BounceNumber;
    // Set before the next attempt is queued, so that SessionTerminated can tie this session's
    // errors to the bounce.
    bounce.LastSessionNumber = sender.SessionNumber();
    bool finished = false;
    // The account's own server is the last resort, so a different server name means that an
    // exchanger was tried.
    if (account.Server != bounce.Account->Server) {
        // An exchanger failed.
        if (!LooksTemporary(error)) bounce.MXResults.Clear();
        // A forged return address ends the bounce outright, without a try through the account's
        // own server.
        if (error.ExtendedCode == kForgedReply) {
            AddBounceFailure(*bounce.Account, *bounce.Email, "The return email address was forged");
            finished = true;
        } else {
            // True from TryNextServer means another attempt is queued, so the bounce stays listed
            // and the receiver hears nothing yet. On false it has already written the failure to
            // the report.
            finished = !TryNextServer(bounce, true);
        }
    } else {
        finished = true;
        AddBounceFailure(*bounce.Account, *bounce.Email,
                         bounce.MXCount <= 0
                             ? "Failed trying to bounce via the local SMTP server"
                             : "Attempts via both the local SMTP server and " +
                                   std::to_string(bounce.MXCount) + " remote MX server(s) failed");
    }
    if (!finished) return;
    // TryNextServer may have started sessions and changed the list, so the old iterator can't be
    // trusted.
    it = FindBounce(bounceNumber);
    if (it == remoteBounces_.end()) return;
    // Holds the entry until the end of the call, because the receiver is given a reference to its
    // Account.
    std::unique_ptr<TRemoteBounceInfo> done = std::move(*it);
    remoteBounces_.erase(it);
    message.MessageNumber = done->Number;
    TOutgoingMailSessionGroup::SessionBounceMessageNotSent(sender, *done->Account, flag, error,
                                                           message);
}

}  // namespace quorvane
