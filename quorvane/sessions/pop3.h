#pragma once
// The POP3 session: logs on (USER/PASS, APOP or MSN SPA), lists the mailbox
// (STAT, LIST, UIDL), fetches the tops of the messages the caller does not
// know yet (TOP, falling back to RETR), fetches single messages on request
// and deletes messages on request, after making sure that a message number
// still names the message the caller judged.
//
// Requests come from the user-interface thread under the queue lock; the
// session thread never holds that lock while it talks to the server or
// delivers an event, so a receiver may queue more work on the same session.
// Once the session has chosen to log out, or has ended, every request is
// refused (answers false) and the caller makes a fresh session.
//
// A fetched message reaches OnMessageDownloaded while the session waits, so
// work its receiver queues (an auto-delete) is served before the session
// decides to log out. A UIDL that the
// server gives to more than one message names none of them: those messages
// are listed without UIDL and deleted by number after the check of their
// header. What one message, a listing and the trace may hold is capped by
// the environment (TMailSessionEnvironment); past a cap the session ends
// with "message too large" and closes the connection without another
// command.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quorvane/core/record_lists.h"
#include "quorvane/sessions/mailsession.h"
#include "quorvane/sessions/sessionintf.h"

namespace quorvane {

namespace pop3 {
// The states of the session.
inline constexpr int Greeting = 1003, LogonResult = 1004, Dispatch = 1005, UserReply = 1006,
                     AuthReply = 1007, SpaChallenge = 1008, SendStat = 1009, ListingComplete = 1010,
                     StatReply = 1011, ListReply = 1012, ListLines = 1013, UidlReply = 1014,
                     UidlLines = 1015, NextCheck = 1016, NextDownload = 1017, NextDelete = 1018,
                     SendFetch = 1019, Fetched = 1020, FetchReply = 1021, MessageLines = 1022,
                     SendDele = 1023, DeleReply = 1024, ConfirmDelete = 1025, LogOut = 1116,
                     RsetReply = 1117, QuitReply = 1118;
// Its errors.
inline constexpr int AuthUnsupported = 2200, BadLogon = 2201, Locked = 2202, ProtocolError = 2203,
                     NoInbox = 2204, MessageMissing = 2205, NotDeleted = 2206,
                     MessageChanged = 2207;

// The reply parsers, for outside input.
// The message count of a STAT reply, or -1.
int ParseStatCount(std::string_view reply);
// A scan listing line "n size": false when it cannot be used.
bool ParseScanLine(std::string_view line, int& number, int& size);
// A unique-id listing line "n uidl": false when it cannot be used.
bool ParseUidlLine(std::string_view line, int& number, std::string& uidl);
// The APOP time stamp of a greeting ("<...>", brackets included), or "".
std::string FindApopStamp(std::string_view greeting);
}  // namespace pop3

inline constexpr const char* kPOP3SessionClassName = "TMailSessionPOP3";

class TMailSessionPOP3AccountInfo : public TMailSessionAccountInfo {
  public:
    enum : uint8_t { AuthPlain = 0, AuthAPOP = 1, AuthMSNSPA = 2 };

    TMailSessionPOP3AccountInfo() = default;
    TMailSessionPOP3AccountInfo(const TMailSessionPOP3AccountInfo& source)
        : TMailSessionAccountInfo() {
        Assign(source);
    }
    TMailSessionPOP3AccountInfo& operator=(const TMailSessionPOP3AccountInfo& source) {
        Assign(source);
        return *this;
    }

    std::unique_ptr<TAccountInfo> Create() const override;
    void Assign(const TAccountInfo& source) override;
    bool Equals(const TAccountInfo& other) const override;
    const TMailSessionClass* GetSessionClass() const override;

    // Message numbers deleted through this account's session; the
    // controller's, not the session's.
    TIntegerList DeletedMessageNumbers;
    uint8_t AuthMode = AuthPlain;
};

// Registers the POP3 session kind; the program and the tests call it at start.
void RegisterPOP3SessionClass();

// One queued request.
struct TMSPQueuedMessageInfo {
    int MsgNum = 0;         // 0 when the request names a UIDL
    std::string UIDL;       // or empty
    std::string MessageID;  // expected header digest of a deletion by number
    int Lines = 0;          // body lines of a download; -1 the whole message
};
using TMSPQueuedMessageInfoArray = std::vector<TMSPQueuedMessageInfo>;

class TMailSessionPOP3 : public TStateMachineMailSession,
                         public IDownloadingMailSession,
                         public IDeletingMailSession {
  public:
    explicit TMailSessionPOP3(const TAccountInfo* account);
    ~TMailSessionPOP3() override;

    std::string GetSessionTypeName() const override { return "POP3"; }
    bool IsValidState(TMailSessionState state) const override;
    bool IsValidError(TMailSessionError code) const override;

    // IDownloadingMailSession
    TMessageDownloadedEvent GetOnMessageDownloaded() const override { return onMessageDownloaded_; }
    void SetOnMessageDownloaded(TMessageDownloadedEvent handler) override;
    TMessageListEvent GetOnMessageList() const override { return onMessageList_; }
    void SetOnMessageList(TMessageListEvent handler) override;
    TMessageLineEvent GetOnMessageLine() const override { return onMessageLine_; }
    void SetOnMessageLine(TMessageLineEvent handler) override;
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
    void SetOnMessageDeleted(TMessageDeletedEvent handler) override;
    int GetQueuedDeleteCount() override;
    int GetDeletedCount() override;
    bool QueueDelete(int msgNum, const std::string& messageId) override;
    bool QueueDeleteByUIDL(const std::string& uidl) override;

    // The shares of the progress bar (readable once the session has begun).
    struct Weights {
        float Login = 0, List = 0, Download = 0, Delete = 0;
    };
    Weights ProgressWeights() const;

    // The most bytes (with CR LF line ends) that one message held while it
    // arrived, and the most lines it kept; read once the session has ended.
    size_t MessageBytesPeak() const { return messageBytesPeak_.load(); }
    size_t MessageLinesPeak() const { return messageLinesPeak_.load(); }

  protected:
    void BeginSession() override;
    void Run() override;
    void ReportReadFailure(const platform::net::Outcome& failure) override;

  private:
    enum Activity : uint8_t {
        Idle = 0,
        Listing = 1,
        CheckFetching = 2,
        Downloading = 3,
        Deleting = 4
    };

    void Greeting(int previous, const std::string& line);
    void LogonResult(int previous, const std::string& line);
    void Dispatch(int previous);
    void UserReply(int previous, const std::string& line);
    void AuthReply(int previous, const std::string& line);
    void SpaChallenge(int previous, const std::string& line);
    void SendStat(int previous);
    void ListingComplete(int previous);
    void StatReply(int previous, const std::string& line);
    void ListReply(int previous, const std::string& line);
    void ListLines(int previous, const std::string& line);
    void UidlReply(int previous, const std::string& line);
    void UidlLines(int previous, const std::string& line);
    void NextCheck(int previous);
    void NextDownload(int previous);
    void NextDelete(int previous);
    void SendFetch(int previous);
    void Fetched(int previous);
    void FetchReply(int previous, const std::string& line);
    void MessageLines(int previous, const std::string& line);
    void SendDele(int previous);
    void DeleReply(int previous, const std::string& line);
    void ConfirmDelete(int previous);
    void LogOut(int previous);
    void RsetReply(int previous, const std::string& line);
    void QuitReply(int previous, const std::string& line);

    bool AcceptsCutLines(TMailSessionState state) const override;
    // Hands the fetched message to OnMessageDownloaded.
    void HandOverDownloaded();

    void ProtocolFailure(const std::string& message);
    // A listing line that cannot be used: reported at once; the rest of the
    // listing is read up to its "." before the session logs out.
    void RefuseListing(const std::string& message);
    // While a refused listing is read to its end: true when the line was
    // taken (the session may have ended on a listing without bounds).
    bool DrainRefusedListing(const std::string& line);
    // Counts a listing line against the listing's cap; false (and the
    // session ended) past it.
    bool CountListingLine(const std::string& line);
    // Ends the session at once on a peer that sends more than it may.
    void EndOverlong(const std::string& message);
    void InternalAnomaly(const std::string& code);
    void ShowProgress();
    // The position of the message with that UIDL, or -1; a UIDL that the
    // server gives to more than one message names none.
    int FindInListing(const std::string& uidl) const;
    // Under queueLock_. An aborted session takes nothing more: its work
    // would never be done.
    bool Accepting() const { return !closed_ && !AbortRequested(); }

    // Set before the start, read on the user-interface thread.
    TMessageListEvent onMessageList_;
    TMessageLineEvent onMessageLine_;
    TMessageDownloadedEvent onMessageDownloaded_;
    TMessageDeletedEvent onMessageDeleted_;

    // The session thread's own.
    bool uidlSupported_ = true;
    bool topSupported_ = true;
    uint8_t authMode_ = 0;
    TMailSessionMessageInfoArray listing_;
    std::unordered_map<int, size_t> listingByNumber_;
    std::unordered_map<std::string, size_t> listingByUidl_;
    // UIDLs the server gave to more than one message (taken out of the
    // listing), and the numbers of those messages.
    std::unordered_set<std::string> sharedUidls_;
    std::unordered_set<int> sharedUidlNumbers_;
    bool refusingListing_ = false;
    size_t listingBytes_ = 0;
    bool listed_ = false;
    float listFraction_ = 0, downloadFraction_ = 0, deleteFraction_ = 0;
    bool loggedIn_ = false;
    Activity activity_ = Idle;
    int returnState_ = pop3::LogOut;
    bool useTop_ = false;
    TMailSessionMessageInfo current_;
    int topLines_ = 0;
    int checkIndex_ = -1;
    std::vector<std::string> messageLines_;
    size_t messageBytes_ = 0;
    std::atomic<size_t> messageBytesPeak_{0}, messageLinesPeak_{0};
    int deleteMsgNum_ = 0;
    std::string deleteMessageId_;
    std::string deleteUidl_;
    std::string fetchedMessageId_;

    // Guarded by queueLock_.
    mutable std::mutex queueLock_;
    bool checkRequested_ = false;
    bool checkDone_ = false;
    bool checkFetching_ = false;
    std::unordered_set<std::string> knownUidls_;  // lower case
    int linesToDownload_ = 0;
    int wholeMessageSizeLimit_ = 0;
    TMSPQueuedMessageInfoArray downloadQueue_;
    TMSPQueuedMessageInfoArray deleteQueue_;
    int deletedCount_ = 0;
    int downloadedCount_ = 0;
    bool closed_ = false;
    Weights weights_;
};

}  // namespace quorvane
