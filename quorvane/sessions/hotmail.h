#pragma once
// The HTTPMail session: a web-mail account checked through the HTTPMail
// client, through the same two interfaces as a POP3 session. It logs on,
// finds the inbox and the deleted-items folder, lists the inbox, has the
// client's pool fetch the requested messages and the tops of the new ones
// while it waits, and deletes by moving messages into the deleted items.
//
// Requests come from the user-interface thread under the queue lock; each
// kind is refused once the session has begun that kind of work (the caller
// then makes a fresh session). Fetched messages reach the session on the
// user-interface thread (HandleRetrieved), which holds the session with
// Lock while it works.
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "quorvane/sessions/httpmail.h"
#include "quorvane/sessions/mailsession.h"
#include "quorvane/sessions/sessionintf.h"

namespace quorvane {

inline constexpr const char* kHotmailSessionClassName = "TMailSessionHotmail";

namespace hotmail {
// The session's errors.
inline constexpr int LogonFailed = 2300, BadLogon = 2301, NoFolders = 2302, FetchFailed = 2304,
                     TimedOut = 2305;
// The address domains of the two services, for the advice after a 503.
inline constexpr const char* kHotmailDomain = "@hotmail.com";
inline constexpr const char* kMSNDomain = "@msn.com";
}  // namespace hotmail

class TMailSessionHotmailAccountInfo : public TMailSessionAccountInfo {
  public:
    TMailSessionHotmailAccountInfo() = default;
    TMailSessionHotmailAccountInfo(const TMailSessionHotmailAccountInfo& source)
        : TMailSessionAccountInfo() {
        Assign(source);
    }
    TMailSessionHotmailAccountInfo& operator=(const TMailSessionHotmailAccountInfo& source) {
        Assign(source);
        return *this;
    }

    std::unique_ptr<TAccountInfo> Create() const override;
    void Assign(const TAccountInfo& source) override;
    // The proxy host compares without case.
    bool Equals(const TAccountInfo& other) const override;
    const TMailSessionClass* GetSessionClass() const override;

    bool UseProxy = false;
    std::string ProxyHost;
    int ProxyPort = 0;  // its low 16 bits are used
    bool MSNHotmail = false;
};

// Registers the HTTPMail session kind; the program and the tests call it at start.
void RegisterHotmailSessionClass();

// One queued request.
struct TMSHQueuedMessageInfo {
    int MsgNum = 0;
    std::string UIDL;
    std::string MessageID;
    int LinesToDownload = 0;
};

class TMailSessionHotmail : public TMailSession,
                            public IDownloadingMailSession,
                            public IDeletingMailSession {
  public:
    explicit TMailSessionHotmail(const TAccountInfo* account);
    ~TMailSessionHotmail() override;

    std::string GetSessionTypeName() const override { return "Hotmail"; }
    bool IsValidError(TMailSessionError code) const override;
    void Abort() override;

    // IDownloadingMailSession
    TMessageDownloadedEvent GetOnMessageDownloaded() const override { return onMessageDownloaded_; }
    void SetOnMessageDownloaded(TMessageDownloadedEvent handler) override {
        onMessageDownloaded_ = std::move(handler);
    }
    TMessageListEvent GetOnMessageList() const override { return onMessageList_; }
    void SetOnMessageList(TMessageListEvent handler) override { onMessageList_ = std::move(handler); }
    TMessageLineEvent GetOnMessageLine() const override { return onMessageLine_; }
    void SetOnMessageLine(TMessageLineEvent handler) override { onMessageLine_ = std::move(handler); }
    int GetQueuedDownloadCount() override;
    bool GetCheckPending() override;
    int GetDownloadedCount() override;
    bool GetCheckDone() override;
    bool CheckMail(int linesToDownload, int wholeMessageSizeLimit) override;
    bool CheckMailExcept(int linesToDownload, int wholeMessageSizeLimit,
                         const std::vector<std::string>& knownUIDLs) override;
    bool QueueDownload(int msgNum, int linesToDownload) override;
    bool QueueDownloadByUIDL(const std::string& uidl, int linesToDownload) override;

    // IDeletingMailSession
    TMessageDeletedEvent GetOnMessageDeleted() const override { return onMessageDeleted_; }
    void SetOnMessageDeleted(TMessageDeletedEvent handler) override {
        onMessageDeleted_ = std::move(handler);
    }
    int GetQueuedDeleteCount() override;
    int GetDeletedCount() override;
    bool QueueDelete(int msgNum, const std::string& messageId) override;
    bool QueueDeleteByUIDL(const std::string& uidl) override;

    // The fractions of the progress bar, from the queues as Run finds them.
    struct Shares {
        float Logon = 0, List = 0, Download = 0, CheckDownload = 0, Delete = 0;
    };
    static Shares ComputeShares(int queuedDownloads, int queuedDeletes, bool checkRequested);

  protected:
    void Run() override;
    void SynchronizedDestroy() override;

  private:
    THotMail& GetHotMail();
    // Logs on and finds the two folders; false when that failed (reported).
    bool LogOn(std::string& inbox, std::string& deleted);
    void ReportLogonFailure(const std::exception& e);
    void ReportConnectFailure(const std::exception& e);
    // The listing; none when it failed or the server answered 304.
    std::optional<std::vector<httpmail::THMMessage>> List(const std::string& inbox);
    void QueueRequestedDownloads(const std::string& inbox);
    void QueueCheckDownloads(const std::string& inbox,
                             const std::vector<httpmail::THMMessage>& listing);
    void WaitForDownloads();
    void forgetPending(const std::string& id);
    void ProcessDeletions(const std::string& inbox, const std::string& deleted);
    void HandleRetrieved(const std::string& id, bool failed, const std::string& text);
    bool Stopping() const { return Terminated() || AbortRequested(); }
    // In debug mode also shown; else only logged.
    static void Anomaly(const std::string& text);

    std::mutex clientLock_;  // the pointer, for Abort from other threads
    std::unique_ptr<THotMail> hotMail_;
    TMailSessionMessageInfoArray messages_;  // the session thread's, then read-only
    std::atomic<bool> listDelivered_{false};
    std::atomic<int> deletedCount_{0};

    std::mutex queueLock_;  // QueueLock: everything below
    std::condition_variable downloadsDone_;
    bool downloadsSignalled_ = false;
    int downloadedCount_ = 0;
    bool checkRequested_ = false, checkDone_ = false, checkFetching_ = false;
    int checkQueuedCount_ = 0, checkDownloadedCount_ = 0;
    std::set<std::string, std::less<>> pending_;  // ids without case (see idKey)
    std::set<std::string, std::less<>> knownUIDLs_;
    int linesToDownload_ = 0, wholeMessageSizeLimit_ = 0;
    std::vector<TMSHQueuedMessageInfo> downloadQueue_, deleteQueue_;
    bool acceptingCheck_ = true, acceptingDownloads_ = true, acceptingDeletes_ = true;
    Shares shares_;

    TMessageListEvent onMessageList_;
    TMessageLineEvent onMessageLine_;
    TMessageDownloadedEvent onMessageDownloaded_;
    TMessageDeletedEvent onMessageDeleted_;
};

}  // namespace quorvane
