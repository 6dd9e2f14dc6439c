/*
 * Runs one Hotmail session over an HTTP mail client: log on, list the inbox if a check was asked
 * for, download, then delete by moving messages to the deleted folder. Requests may come in while
 * it runs, until the run closes the accepting flag of their stage. The client's threads deliver
 * messages through HandleRetrieved, which takes IDs out of pending_ and wakes the run waiting for
 * them. queueLock_ guards the queues, flags and counters, and clientLock_ guards the client
 * pointer.
 */
#include "quorvane/sessions/hotmail.h"

#include <algorithm>

#include "platform/text/ascii.h"
#include "quorvane/core/list_files.h"
#include "quorvane/core/log.h"

namespace quorvane {

namespace {

// Passed to the client's constructor; GetHotMail then sets kPoolThreads before the client is
// handed out.
constexpr int kCreatedThreads = 15;
constexpr int kPoolThreads = 5;
constexpr int kLineTimeoutMs = 60000;
// The line count a check asks for when a message is within the size limit and is wanted whole.
constexpr int kWholeMessageLines = 9999;
constexpr int kDestroyWaitMs = 600;
// The weights of the progress shares: logon, listing, each download or
// check download, each deletion.
constexpr float kLogonShare = 0.2f, kRestShare = 0.8f;
// kCheckGuess stands for the number of messages a check will find, because the shares are fixed
// before the listing is known.
constexpr int kListWeight = 40, kDownloadWeight = 7, kDeleteWeight = 2, kCheckGuess = 40;

// Known and pending IDs compare without case.
std::string idKey(const std::string& id) {
    // Goes around every insertion, lookup and removal in knownUIDLs_ and pending_; a raw ID used
    // there could miss its entry.
    return platform::text::LowerAscii(id);
}

bool endsWithLower(const std::string& text, std::string_view suffix) {
    return platform::text::LowerAscii(text).ends_with(suffix);
}

}  // namespace

// --- the account ------------------------------------------------------------------------

std::unique_ptr<TAccountInfo> TMailSessionHotmailAccountInfo::Create() const {
    return std::make_unique<TMailSessionHotmailAccountInfo>();
}

void TMailSessionHotmailAccountInfo::Assign(const TAccountInfo& source) {
    TMailSessionAccountInfo::Assign(source);
    // The proxy fields are copied from another Hotmail account only; any other source leaves them
    // as they are.
    if (auto* s = dynamic_cast<const TMailSessionHotmailAccountInfo*>(&source); s && s != this) {
        UseProxy = s->UseProxy;
        ProxyHost = s->ProxyHost;
        ProxyPort = s->ProxyPort;
        MSNHotmail = s->MSNHotmail;
    }
}

// An account of another type is unequal. The proxy host compares without case, as host names do.
bool TMailSessionHotmailAccountInfo::Equals(const TAccountInfo& other) const {
    auto* o = dynamic_cast<const TMailSessionHotmailAccountInfo*>(&other);
    return o && TMailSessionAccountInfo::Equals(other) && UseProxy == o->UseProxy &&
           platform::text::EqualsIgnoringAsciiCase(ProxyHost, o->ProxyHost) &&
           ProxyPort == o->ProxyPort && MSNHotmail == o->MSNHotmail;
}

const TMailSessionClass* TMailSessionHotmailAccountInfo::GetSessionClass() const {
    return FindMailSessionClass(kHotmailSessionClassName);
}

// GetSessionClass looks the class up by the same name, so this has to run before the lookup can
// find it.
void RegisterHotmailSessionClass() {
    RegisterMailSessionClass(
        {kHotmailSessionClassName,
         [](const TMailSessionAccountInfo& account) -> std::shared_ptr<TMailSession> {
             return TMailSession::New<TMailSessionHotmail>(&account);
         },
         unsigned(TMailSessionInterface::Downloading) | unsigned(TMailSessionInterface::Deleting)});
}

// --- the session --------------------------------------------------------------------------

TMailSessionHotmail::TMailSessionHotmail(const TAccountInfo* account) : TMailSession(account) {}

TMailSessionHotmail::~TMailSessionHotmail() = default;

// Accepts the base class's codes and the contiguous range from LogonFailed to TimedOut; a new
// Hotmail code has to lie inside that range.
bool TMailSessionHotmail::IsValidError(TMailSessionError code) const {
    return TMailSession::IsValidError(code) ||
           (code >= hotmail::LogonFailed && code <= hotmail::TimedOut);
}

// The run gets a limited time to end before the client is taken away from it.
void TMailSessionHotmail::SynchronizedDestroy() {
    FinishOrSuspend(kDestroyWaitMs);
    std::unique_ptr<THotMail> client;
    {
        std::lock_guard lock(clientLock_);
        // Moved out under the lock but destroyed after it is released: the destruction waits for
        // the pool, and holding the lock meanwhile would block Abort and GetHotMail.
        client = std::move(hotMail_);
    }
    client.reset();  // stops and waits for the pool, here on the user-interface thread
}

// Stops the client first, then the session, and at last wakes a run that waits for downloads.
void TMailSessionHotmail::Abort() {
    {
        std::lock_guard lock(clientLock_);
        if (hotMail_) {
            // An exception from the client must not keep the base class from aborting or the
            // waiting run from being woken.
            try {
                hotMail_->Abort();  // also unbinds its retrieved event
            } catch (const std::exception&) {
            }
        }
    }
    TMailSession::Abort();
    {
        std::lock_guard lock(queueLock_);
        // Set although pending_ may still hold IDs: with the retrieved event unbound their
        // deliveries would not come, and the wait would not end.
        downloadsSignalled_ = true;
    }
    downloadsDone_.notify_all();
}

// Creates the client on first use. The lock is held throughout, so two callers cannot create one
// each; the reference is good until SynchronizedDestroy takes the client away.
THotMail& TMailSessionHotmail::GetHotMail() {
    std::lock_guard lock(clientLock_);
    if (hotMail_) return *hotMail_;
    const auto& account = static_cast<const TMailSessionHotmailAccountInfo&>(Account());
    const THTTPMailSettings settings = HTTPMailSettings();
    auto client = std::make_unique<THotMail>(
        account.MSNHotmail ? settings.MSNHotmailEndpoint : settings.HotmailEndpoint,
        kCreatedThreads, Environment().Invoker, Environment().Connection);
    client->LineTimeoutMs = kLineTimeoutMs;
    // Both events end in HandleRetrieved and differ in the failed flag. They capture this session,
    // so the client has to be gone before the session is.
    client->SetOnMessageRetrieved([this](const std::string& id, const std::string&,
                                         const std::string& text) { HandleRetrieved(id, false, text); });
    client->SetOnRetrieveError([this](const std::string& id, const std::string&,
                                      const std::string& text) { HandleRetrieved(id, true, text); });
    client->SetThreadCount(kPoolThreads);
    client->UseProxy = account.UseProxy;
    client->ProxyHost = account.ProxyHost;
    // The low 16 bits are kept: 65616 becomes 80.
    client->ProxyPort = uint16_t(account.ProxyPort & 0xFFFF);
    // An abort that came before the client existed holds for it too.
    if (AbortRequested()) client->Abort();
    hotMail_ = std::move(client);
    return *hotMail_;
}

// Puts an unexpected condition in front of the user in debug mode and into the program log
// otherwise; the caller carries on in both cases.
void TMailSessionHotmail::Anomaly(const std::string& text) {
    if (DebugMode.load())
        ShowWarningMessage(text);
    else
        ProgramLog.Add("[    Error    ] " + text);
}

// --- the interfaces -------------------------------------------------------------------------

int TMailSessionHotmail::GetQueuedDownloadCount() {
    std::lock_guard lock(queueLock_);
    return int(downloadQueue_.size());
}

bool TMailSessionHotmail::GetCheckPending() {
    std::lock_guard lock(queueLock_);
    return checkRequested_ && !checkDone_;
}

int TMailSessionHotmail::GetDownloadedCount() {
    std::lock_guard lock(queueLock_);
    return downloadedCount_;
}

bool TMailSessionHotmail::GetCheckDone() {
    std::lock_guard lock(queueLock_);
    return checkDone_;
}

bool TMailSessionHotmail::CheckMail(int linesToDownload, int wholeMessageSizeLimit) {
    return CheckMailExcept(linesToDownload, wholeMessageSizeLimit, {});
}

// Answers false once the run has closed the check stage. An accepted call replaces the limits and
// the known IDs of an earlier one instead of adding to them.
bool TMailSessionHotmail::CheckMailExcept(int linesToDownload, int wholeMessageSizeLimit,
                                          const std::vector<std::string>& knownUIDLs) {
    std::lock_guard lock(queueLock_);
    if (!acceptingCheck_) return false;
    checkRequested_ = true;
    linesToDownload_ = linesToDownload;
    wholeMessageSizeLimit_ = wholeMessageSizeLimit;
    knownUIDLs_.clear();
    for (const auto& uidl : knownUIDLs) knownUIDLs_.insert(idKey(uidl));
    checkDone_ = false;
    return true;
}

bool TMailSessionHotmail::QueueDownload(int msgNum, int linesToDownload) {
    std::lock_guard lock(queueLock_);
    if (acceptingDownloads_) downloadQueue_.push_back({msgNum, "", "", linesToDownload});
    return acceptingDownloads_;
}

bool TMailSessionHotmail::QueueDownloadByUIDL(const std::string& uidl, int linesToDownload) {
    // The flag is tested under the lock that Run closes it with, so an accepted entry is in the
    // queue before QueueRequestedDownloads copies it.
    std::lock_guard lock(queueLock_);
    if (acceptingDownloads_) downloadQueue_.push_back({0, uidl, "", linesToDownload});
    return acceptingDownloads_;
}

int TMailSessionHotmail::GetQueuedDeleteCount() {
    std::lock_guard lock(queueLock_);
    return int(deleteQueue_.size());
}

int TMailSessionHotmail::GetDeletedCount() {
    return deletedCount_.load();
}

bool TMailSessionHotmail::QueueDelete(int msgNum, const std::string& messageId) {
    std::lock_guard lock(queueLock_);
    if (acceptingDeletes_) deleteQueue_.push_back({msgNum, "", messageId, 0});
    return acceptingDeletes_;
}

bool TMailSessionHotmail::QueueDeleteByUIDL(const std::string& uidl) {
    // Deletions stay open longest: Run closes them after the downloads, so a handler told of a
    // downloaded message can still ask for its deletion.
    std::lock_guard lock(queueLock_);
    if (acceptingDeletes_) deleteQueue_.push_back({0, uidl, "", 0});
    return acceptingDeletes_;
}

// --- the run ----------------------------------------------------------------------------------

TMailSessionHotmail::Shares TMailSessionHotmail::ComputeShares(int queuedDownloads,
                                                               int queuedDeletes,
                                                               bool checkRequested) {
    // With 5 downloads, 10 deletions and a check, l is 35 and w is 35 + 40 + 245 + 20 = 340. The
    // 0.8 left after logon is then split into about 0.094 for listing, 0.082 for downloads, 0.576
    // for check downloads and 0.047 for deletions.
    const int q = queuedDownloads, d = queuedDeletes;
    // Requested messages count towards the guess, so 50 of them leave no weight for the check.
    const int l = checkRequested ? std::max(0, kCheckGuess - q) : 0;
    // With nothing queued and no check w is 40, and the listing share takes the whole 0.8.
    const int w =
        std::max(kListWeight, kDownloadWeight * q + kListWeight + kDownloadWeight * l + kDeleteWeight * d);
    const float k = kRestShare / float(w);
    return {kLogonShare, kListWeight * k, kDownloadWeight * q * k, kDownloadWeight * l * k,
            kDeleteWeight * d * k};
}

// Goes through the stages in order. Each stage closes its accepting flag under the lock before it
// reads its requests, so a request is either refused or seen.
void TMailSessionHotmail::Run() {
    bool checkRequested;
    {
        std::lock_guard lock(queueLock_);
        // Computed once; requests that arrive during logon are served but do not change the
        // shares.
        shares_ = ComputeShares(int(downloadQueue_.size()), int(deleteQueue_.size()),
                                checkRequested_);
        checkRequested = checkRequested_;
    }
    std::string inbox, deleted;
    if (LogOn(inbox, deleted) && !Stopping()) {
        {
            std::lock_guard lock(queueLock_);
            // A check may have been asked for during logon. Reading the request and closing the
            // stage under one lock leaves no gap in which a check is accepted and then missed.
            if (!checkRequested_) acceptingCheck_ = false;
            checkRequested = checkRequested_;
        }
        std::optional<std::vector<httpmail::THMMessage>> listing;
        // Without a check there is nothing to list, and the run goes on to the requested
        // downloads.
        bool listed = !checkRequested;
        if (checkRequested) {
            listing = List(inbox);
            if (!listing) {
                std::lock_guard lock(queueLock_);
                acceptingCheck_ = false;  // a check asked now would never be served
            }
            // A listing answered 304 gives none and no error; the requested
            // downloads and deletions still run.
            listed = listing.has_value() || (!Stopping() && !HasError(hotmail::LogonFailed));
        }
        if (listed) {
            if (listing) {
                messages_.clear();
                for (const auto& m : *listing)
                    messages_.push_back({1, m.Size, THotMail::MessageID(m)});
                // The handler gets a copy, and an exception it throws is dropped so that it does
                // not end the run.
                const TMailSessionMessageInfoArray copy = messages_;
                SynchronizeEvent([&] {
                    try {
                        if (onMessageList_) onMessageList_(*this, Account(), copy);
                    } catch (const std::exception&) {
                    }
                });
                listDelivered_.store(true);
            }
            if (!Stopping()) {
                {
                    std::lock_guard lock(queueLock_);
                    acceptingDownloads_ = false;
                }
                // Comes before the check's downloads because it adds the requested IDs to the
                // known ones; in the other order the check would fetch the same messages again.
                QueueRequestedDownloads(inbox);
            }
            if (!Stopping() && checkRequested && listing) {
                {
                    std::lock_guard lock(queueLock_);
                    acceptingCheck_ = false;
                }
                QueueCheckDownloads(inbox, *listing);
            }
            // Deletion moves messages out of the inbox, so the downloads from it are waited for
            // first. When the session is stopping this returns at once.
            WaitForDownloads();
            if (!Stopping()) {
                {
                    std::lock_guard lock(queueLock_);
                    acceptingDeletes_ = false;
                }
                ProcessDeletions(inbox, deleted);
            }
        }
    }
    // Reached on every normal way through, so a failed logon also ends with full progress.
    SetStatusAndProgress("done", 1);
}

// Answers true when both folders were found. An abort is silent, and the other failures are
// reported here or in the two report methods.
bool TMailSessionHotmail::LogOn(std::string& inbox, std::string& deleted) {
    const TMailSessionAccountInfo& account = Account();
    try {
        THotMail& client = GetHotMail();
        SetStatusAndProgress("logging into Hotmail", shares_.Logon * 0.2f);
        LogSocket("login " + account.UserName + ", <password not logged>", false);
        std::unique_ptr<httpmail::THTTPMailTag> root = client.Login(account.UserName, account.Password);
        if (!root) root = std::make_unique<httpmail::THTTPMailTag>();  // unreadable: no folders
        LogSocket("(" + root->Name + ") " + root->Text, true);
        SetStatusAndProgress("obtaining folder list", shares_.Logon * 0.9f);
        const httpmail::PairList folders = client.GetFolderList(*root);
        for (int i = 0; i < folders.Count(); ++i) {
            const httpmail::Pair& p = folders.Items(i);
            // The emptiness test keeps the first folder of each kind if the list names one twice.
            if (platform::text::EqualsIgnoringAsciiCase(p.Name, "inbox") && inbox.empty())
                inbox = p.Value;
            else if (platform::text::EqualsIgnoringAsciiCase(p.Name, "deleteditems") &&
                     deleted.empty())
                deleted = p.Value;
        }
        // The deleted folder is required even when no deletion is queued, since deletions may
        // still be asked for during the run.
        if (inbox.empty() || deleted.empty()) {
            ReportError(hotmail::NoFolders, "X341", "", 0, 1);
            return false;
        }
        return true;
    } catch (const httpmail::THotmailAbortedException&) {
        return false;
    } catch (const httpmail::TAuthorisationException&) {
        ReportError(hotmail::BadLogon, "Bad username or password.", "", 0, 0);
    } catch (const httpmail::THTTPException& e) {
        // The server answered, so there is a status code to choose the text by. Exceptions that
        // reach the last handler are treated as connection failures.
        ReportLogonFailure(e);
    } catch (const std::exception& e) {
        ReportConnectFailure(e);
    }
    return false;
}

void TMailSessionHotmail::ReportLogonFailure(const std::exception& error) {
    // The cast relies on the caller: LogOn passes an exception here from its THTTPException
    // handler.
    const auto& e = static_cast<const httpmail::THTTPException&>(error);
    const auto& account = static_cast<const TMailSessionHotmailAccountInfo&>(Account());
    switch (e.StatusCode) {
        case 403:
            ReportError(hotmail::LogonFailed,
                        "Could not log into hotmail, access was forbidden: " + std::string(e.what()),
                        "", 403, 1);
            return;
        case 500:
            ReportError(hotmail::LogonFailed,
                        "Could not log into hotmail due to an unexpected internal server error, "
                        "check that the proxy settings for this account are correct.",
                        "", 500, 0);
            return;
        // The advice appears when the user name's domain does not fit the chosen server: a Hotmail
        // name on the MSN Hotmail server, or an MSN name on the Hotmail one. Other names get the
        // plain text.
        case 503: {
            std::string text = "Could not log into hotmail (server replied 'service unavailable')";
            if (account.MSNHotmail && endsWithLower(account.UserName, hotmail::kHotmailDomain))
                text = "Could not log into Hotmail (service unavailable), try changing the account "
                       "server from 'MSN Hotmail' to 'Hotmail'.";
            else if (!account.MSNHotmail && endsWithLower(account.UserName, hotmail::kMSNDomain))
                text = "Could not log into Hotmail (service unavailable), try changing the account "
                       "server from 'Hotmail' to 'MSN Hotmail'.";
            ReportError(hotmail::LogonFailed, text, "", 503, 0);
            return;
        }
        default:
            ReportError(hotmail::LogonFailed, "Could not log into Hotmail: " + std::string(e.what()),
                        "", e.StatusCode, 1);
    }
}

// Recognises the failure by looking for a socket error number in the exception's text, reports it
// in words that fit a proxy or a direct connection, and aborts the session.
void TMailSessionHotmail::ReportConnectFailure(const std::exception& e) {
    const auto& account = static_cast<const TMailSessionHotmailAccountInfo&>(Account());
    const std::string message = e.what(), kind = httpmail::HTTPMailErrorKind(e);
    ProgramLog.Add("[    Error    ] Exception during hotmail connect: " + message + " (" + kind + ")");
    // One recognised failure: the number to look for, its two texts, the session error code and
    // the reply number reported with it.
    struct Row {
        const char* number;
        const char* proxyText;
        const char* directText;  // none: the row holds only with a proxy
        int code;
        int reply;
    };
    static constexpr Row kRows[] = {
        {"10060", "Could not connect to proxy, the connection timed out",
         "Could not connect to Hotmail, the connection timed out (possibly caused by a firewall, or "
         "Hotmail being overloaded at this time)",
         hotmail::TimedOut, 10060},
        {"10050", "Could not connect to proxy, the internet connection is missing, or DNS failed",
         "Could not connect to Hotmail, the internet connection is missing (or blocked by a "
         "firewall), or DNS failed",
         hotmail::LogonFailed, 10050},
        {"10061", "Could not connect to proxy, the connection was refused",
         "Could not connect to Hotmail, the connection was refused (possibly due to a firewall)",
         hotmail::LogonFailed, 10061},
        {"11001", "No such host. Ensure that the proxy server address is correct.", nullptr,
         hotmail::LogonFailed, 11001},
        {"10049", "Bad Internet connection or invalid proxy", nullptr, hotmail::LogonFailed, 10049},
        {"10065", "No route to host - The proxy is unreachable", nullptr, hotmail::LogonFailed,
         10065},
    };
    const bool proxy = account.UseProxy;
    // The first row that fits decides, and the others are not looked at.
    for (const Row& row : kRows) {
        if (message.find(row.number) == std::string::npos) continue;
        // Without a proxy such a row is passed over: 11001 then ends in the general "Could not
        // connect to Hotmail" report below.
        if (!proxy && !row.directText) continue;
        ReportError(row.code, proxy ? row.proxyText : row.directText, "", row.reply, 0);
        Abort();
        return;
    }
    ProgramLog.Add("                Exception was unexpected");
    ReportError(hotmail::LogonFailed,
                (proxy ? "Could not connect to proxy: " : "Could not connect to Hotmail: ") +
                    message + " (" + kind + ")",
                "", 0, 1);
    Abort();
}

// Answers nothing after an abort, a 304 or an error. Run tells these apart by asking whether the
// session is stopping or has a logon error.
std::optional<std::vector<httpmail::THMMessage>> TMailSessionHotmail::List(const std::string& inbox) {
    THotMail& client = GetHotMail();
    try {
        SetStatusAndProgress("downloading message information", shares_.Logon);
        LogSocket("getBriefMessageList for " + inbox, false);
        std::unique_ptr<httpmail::THTTPMailTag> tag = client.getBriefMessageList(inbox);
        // Thrown so that an unreadable reply is reported and aborts the session like the other
        // failures of the listing.
        if (!tag) throw httpmail::EHTTPMailProtocol("Parsing error.");
        LogSocket("(" + tag->Name + ") " + tag->Text, true);
        SetStatusAndProgress("Downloaded message information", shares_.List * 0.9f + shares_.Logon);
        return client.MakeMessageList(*tag);
    } catch (const httpmail::THotmailAbortedException&) {
    } catch (const httpmail::THTTPException& e) {
        // Not modified is an answer and no failure, so nothing is reported and the session is not
        // aborted.
        if (e.StatusCode == 304) return std::nullopt;
        ReportError(hotmail::LogonFailed,
                    "Error while obtaining message list from hotmail: " + std::string(e.what()) +
                        " (" + httpmail::HTTPMailErrorKind(e) + ")",
                    "", 0, 1);
        Abort();
    } catch (const std::exception& e) {
        ReportError(hotmail::LogonFailed,
                    "Error while obtaining message list from hotmail: " + std::string(e.what()) +
                        " (" + httpmail::HTTPMailErrorKind(e) + ")",
                    "", 0, 1);
        Abort();
    }
    return std::nullopt;
}

void TMailSessionHotmail::QueueRequestedDownloads(const std::string& inbox) {
    THotMail& client = GetHotMail();
    // The entries stay queued until fetched, and fetched ones leave the
    // queue meanwhile: the walk goes over the queue as it stands now (no
    // request is accepted any more).
    std::vector<TMSHQueuedMessageInfo> requested;
    {
        std::lock_guard lock(queueLock_);
        requested = downloadQueue_;
    }
    for (const TMSHQueuedMessageInfo& entry : requested) {
        if (Stopping()) return;
        {
            std::lock_guard lock(queueLock_);
            // Marks the message as known so that the check skips it. Without a check the set is
            // left alone.
            if (checkRequested_) knownUIDLs_.insert(idKey(entry.UIDL));
        }
        // Pending before it is queued: the pool may deliver it at once.
        bool added;
        {
            std::lock_guard lock(queueLock_);
            // False when the ID is already pending. The handler below then leaves the mark in
            // place, because it belongs to the earlier request.
            added = pending_.insert(idKey(entry.UIDL)).second;
            // An earlier message may have finished and signalled in the meantime; a flag left set
            // would end the wait before this message arrives.
            downloadsSignalled_ = false;
        }
        try {
            Log("queueing message (" + std::to_string(entry.LinesToDownload) + ") " + inbox +
                entry.UIDL);
            (void)client.QueueMessage(entry.UIDL, inbox, entry.LinesToDownload);
        } catch (const httpmail::THotmailAbortedException&) {
            // The marks may stay behind here, as Abort ends the wait by its own signal.
            return;
        } catch (const std::exception& e) {
            if (added) forgetPending(entry.UIDL);
            Anomaly("Y117b :" + std::string(e.what()) + " (" + httpmail::HTTPMailErrorKind(e) + ")");
        }
    }
}

// Queues each listed message that is not already known, with the line count the check asked for or
// as a whole message.
void TMailSessionHotmail::QueueCheckDownloads(const std::string& inbox,
                                              const std::vector<httpmail::THMMessage>& listing) {
    THotMail& client = GetHotMail();
    for (const auto& m : listing) {
        if (Stopping()) break;
        const std::string id = THotMail::MessageID(m);
        int lines, limit;
        {
            std::lock_guard lock(queueLock_);
            // Holds the IDs the caller named and the ones QueueRequestedDownloads added.
            if (knownUIDLs_.contains(idKey(id))) continue;
            lines = linesToDownload_;
            limit = wholeMessageSizeLimit_;
        }
        bool added;
        {
            std::lock_guard lock(queueLock_);
            added = pending_.insert(idKey(id)).second;
            downloadsSignalled_ = false;
        }
        // The ID is already waiting to be delivered; this is recorded, and the message is queued
        // all the same.
        if (!added) {
            ProgramLog.Add("[    Error    ] Y117");
            if (DebugMode.load()) ShowWarningMessage("Y117");
        }
        try {
            Log("queueing message (" + std::to_string(lines) + ") " + m.Href);
            // With a limit of 10000 a message of size 8000 is fetched whole and one of 12000 with
            // the given line count. A size equal to the limit still counts as whole, and a
            // negative limit turns whole messages off.
            const int n = limit < 0 || limit < m.Size ? lines : kWholeMessageLines;
            (void)client.QueueMessage(id, inbox, n);
        } catch (const httpmail::THotmailAbortedException&) {
            break;
        } catch (const std::exception& e) {
            if (added) forgetPending(id);
            Anomaly("Y116 :" + std::string(e.what()) + " (" + httpmail::HTTPMailErrorKind(e) + ")");
        }
        std::lock_guard lock(queueLock_);
        // Tells HandleRetrieved that check downloads are under way, so that it can mark the check
        // as done when nothing is pending any more.
        checkFetching_ = true;
        ++checkQueuedCount_;
    }
    std::lock_guard lock(queueLock_);
    // Set here as well as in HandleRetrieved, because a listing without new messages brings no
    // delivery that could set it. Downloads may still be running at this point.
    checkDone_ = true;
}

// Takes back the mark of a message that could not be queued. No delivery will come for it, and the
// run would otherwise wait for it in vain.
void TMailSessionHotmail::forgetPending(const std::string& id) {
    {
        std::lock_guard lock(queueLock_);
        pending_.erase(idKey(id));
        if (pending_.empty()) downloadsSignalled_ = true;
    }
    downloadsDone_.notify_all();
}

void TMailSessionHotmail::WaitForDownloads() {
    std::unique_lock lock(queueLock_);
    if (pending_.empty() || Stopping()) return;
    SetStatus(pending_.size() == 1 ? "downloading message" : "downloading messages");
    // The wait gives up queueLock_ while it sleeps, which lets HandleRetrieved take it. The
    // condition is tested before sleeping too, so a signal that came earlier is not lost.
    downloadsDone_.wait(lock, [this] { return downloadsSignalled_ || pending_.empty(); });
}

// Empties the delete queue from the front. Run has closed the queue by now, so the total taken at
// the start holds for the whole loop.
void TMailSessionHotmail::ProcessDeletions(const std::string& inbox, const std::string& deleted) {
    THotMail& client = GetHotMail();
    int total;
    {
        std::lock_guard lock(queueLock_);
        total = int(deleteQueue_.size());
    }
    for (;;) {
        if (Stopping()) return;
        TMSHQueuedMessageInfo entry;
        int remaining;
        {
            std::lock_guard lock(queueLock_);
            if (deleteQueue_.empty()) return;
            // Taken out under the lock and moved after its release, so the queue can be read by
            // others during the slow request.
            entry = deleteQueue_.front();
            deleteQueue_.erase(deleteQueue_.begin());
            remaining = int(deleteQueue_.size());
        }
        // Includes the entry in hand: with 4 queued the first leaves 3, which shows "deleting 1 of
        // 4" and adds a quarter of the delete share.
        const int done = total - remaining;
        SetStatusAndProgress("deleting " + std::to_string(done) + " of " + std::to_string(total),
                             shares_.Delete * float(done) / float(std::max(total, 1)) +
                                 shares_.Logon + shares_.List + shares_.Download +
                                 shares_.CheckDownload);
        if (!entry.UIDL.empty()) {
            try {
                // The deletion event is sent for an accepted move only; a refusal is logged
                // instead.
                if (client.MoveMessage(entry.UIDL, inbox, deleted)) {
                    SynchronizeEvent([&] {
                        try {
                            if (onMessageDeleted_)
                                onMessageDeleted_(*this, Account(), entry.UIDL, "", entry.MsgNum);
                        } catch (const std::exception&) {
                        }
                    });
                } else {
                    // Counted like the others, but not silently.
                    const std::string line = "MOVE of " + entry.UIDL + " refused with status " +
                                             std::to_string(client.LastMoveStatus());
                    Log(line);
                    ProgramLog.Add("[    Error    ] Hotmail: " + line);
                }
            } catch (const httpmail::THotmailAbortedException&) {
            } catch (const std::exception& e) {
                Anomaly("Y115 :" + std::string(e.what()) + " (" + httpmail::HTTPMailErrorKind(e) + ")");
            }
        }
        // Counts entries dealt with, so a refused or failed move is included.
        ++deletedCount_;
    }
}

// Receives one finished download, good or failed, from the client: updates the bookkeeping, then
// the progress, then calls the session's events and at last signals the waiting run.
void TMailSessionHotmail::HandleRetrieved(const std::string& id, bool failed,
                                          const std::string& text) {
    if (!Lock()) return;
    // Gives the session lock back on every way out, including an exception.
    struct Release {
        TMailSessionHotmail& s;
        ~Release() { (void)s.Unlock(); }
    } release{*this};
    {
        std::lock_guard lock(queueLock_);
        // Removed first, so that an empty set further down means that this was the last delivery
        // outstanding.
        pending_.erase(idKey(id));
    }
    const std::vector<std::string> lines = SplitListLines(text);
    if (failed) {
        Log("Failure retrieving message " + id + ": " + text);
        ReportError(hotmail::FetchFailed, "Error occurred while obtaining message " + id + ": " + text,
                    "", 0, 1);
    } else {
        Log("Recieved message " + id);
        // The lines were split without their ends, so the log gets them back.
        for (const auto& line : lines) LogSocket(line + "\r\n", true);
        Log("End of message " + id);
    }
    float progress;
    std::string status;
    {
        std::lock_guard lock(queueLock_);
        // An entry in the queue means the message was requested by a caller; otherwise it is
        // counted for the check. Failed downloads are counted the same way, so the progress still
        // reaches its end.
        auto at = std::find_if(downloadQueue_.begin(), downloadQueue_.end(),
                               [&](const TMSHQueuedMessageInfo& e) { return e.UIDL == id; });
        if (at != downloadQueue_.end()) {
            downloadQueue_.erase(at);
            ++downloadedCount_;
        } else {
            ++checkDownloadedCount_;
        }
        if (checkFetching_ && pending_.empty()) {
            checkFetching_ = false;
            checkDone_ = true;
        }
        // Entries move from the queue to the count, so the sum stays at the number requested: 1 of
        // 4 done gives 3 + 1 = 4 and b = 0.25. With none requested b is 1 and the share counts as
        // used up.
        const int r = int(downloadQueue_.size()) + downloadedCount_;
        const float b = r == 0 ? 1.0f : float(downloadedCount_) / float(r);
        const int k = int(knownUIDLs_.size());
        const float c = checkQueuedCount_ - k > 0 && checkQueuedCount_ > 0
                            ? float(checkDownloadedCount_) / float(checkQueuedCount_)
                            : 1.0f;
        // During a check k includes the requested messages, so r is subtracted to avoid counting
        // them twice. With 5 known, 2 requested of which 1 is done, and 3 of 10 check downloads
        // done, k is 7 and the text is "downloaded 9 of 17".
        status = "downloaded " + std::to_string(k + downloadedCount_ + checkDownloadedCount_ - r) +
                 " of " + std::to_string(k + checkQueuedCount_);
        progress = shares_.Logon + shares_.List + shares_.Download * b + shares_.CheckDownload * c;
    }
    // Worked out under the lock but shown after its release, so the queue is not held while the
    // status is passed on.
    SetStatusAndProgress(status, progress);
    if (!failed) {
        // The size stays -1 when the listing does not contain the ID.
        TMailSessionMessageInfo info{1, -1, id};
        for (const auto& m : messages_)
            if (platform::text::EqualsIgnoringAsciiCase(m.UIDL, id)) {
                info.Size = m.Size;
                break;
            }
        // The line events come before the event for the whole message, and the session may be
        // stopped in between, hence the second test. A handler's exception is dropped so that the
        // signal below is still given.
        try {
            if (onMessageLine_)
                for (const auto& line : lines) onMessageLine_(*this, Account(), line, info);
            if (!Stopping() && onMessageDownloaded_)
                onMessageDownloaded_(*this, Account(), lines, info);
        } catch (const std::exception&) {
        }
    }
    {
        std::lock_guard lock(queueLock_);
        // Asked anew rather than remembered from above: more messages may have been queued while
        // the events ran, and the run then has to go on waiting.
        if (pending_.empty()) downloadsSignalled_ = true;
    }
    downloadsDone_.notify_all();
}

}  // namespace quorvane
