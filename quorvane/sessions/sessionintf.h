#pragma once
// The four ways work reaches a running session, and the events through
// which its results come back. A caller asks a session (or, once the session
// has gone, its kind) which of them it offers and talks through that one.
//
// An interface obtained from a session is valid while the caller holds the
// session (Lock/Unlock) or a reference to it. Handlers are set on the
// user-interface thread before the session starts and are called there;
// the lines and message objects they get are valid only during the call.
#include <functional>
#include <string>
#include <vector>

#include "quorvane/core/account_info.h"

namespace quorvane {

class TMailSession;
class TMailSessionMessage;
class THeuristicEmail;

// One message as the server lists it.
struct TMailSessionMessageInfo {
    int MsgNum = 0;    // the server's number in this connection
    int Size = 0;      // octets, as listed
    std::string UIDL;  // empty when the server gives none

    bool operator==(const TMailSessionMessageInfo&) const = default;
};
// In the order the server listed the messages.
using TMailSessionMessageInfoArray = std::vector<TMailSessionMessageInfo>;

using TMessageListEvent = std::function<void(TMailSession& sender, TMailSessionAccountInfo& account,
                                             const TMailSessionMessageInfoArray& messages)>;
using TMessageLineEvent =
    std::function<void(TMailSession& sender, TMailSessionAccountInfo& account,
                       const std::string& line, const TMailSessionMessageInfo& message)>;
using TMessageDownloadedEvent = std::function<void(
    TMailSession& sender, TMailSessionAccountInfo& account, const std::vector<std::string>& lines,
    const TMailSessionMessageInfo& message)>;
using TMessageDeletedEvent =
    std::function<void(TMailSession& sender, TMailSessionAccountInfo& account,
                       const std::string& uidl, const std::string& messageId, int msgNum)>;
using TMessageSentEvent = std::function<void(TMailSession& sender, TMailSessionAccountInfo& account,
                                             TMailSessionMessage& message)>;
// `flag`: the server refused or failed this very message (false: it was
// never tried because the session ended first, and `error` ended it).
using TMessageNotSentEvent =
    std::function<void(TMailSession& sender, TMailSessionAccountInfo& account, bool flag,
                       const TMailSessionErrorInfo& error, TMailSessionMessage& message)>;

// Every queueing operation answers whether the request was queued.
class IDownloadingMailSession {
  public:
    virtual ~IDownloadingMailSession() = default;
    virtual TMessageDownloadedEvent GetOnMessageDownloaded() const = 0;
    virtual void SetOnMessageDownloaded(TMessageDownloadedEvent handler) = 0;
    virtual TMessageListEvent GetOnMessageList() const = 0;
    virtual void SetOnMessageList(TMessageListEvent handler) = 0;
    virtual TMessageLineEvent GetOnMessageLine() const = 0;
    virtual void SetOnMessageLine(TMessageLineEvent handler) = 0;
    virtual int GetQueuedDownloadCount() = 0;
    virtual bool GetCheckPending() = 0;
    virtual int GetDownloadedCount() = 0;
    virtual bool GetCheckDone() = 0;
    // List the mailbox and fetch the top of every message: `linesToDownload`
    // body lines (-1: all), or the whole message when its listed size is not
    // above `wholeMessageSizeLimit`.
    virtual bool CheckMail(int linesToDownload, int wholeMessageSizeLimit) = 0;
    // The same, skipping the messages whose UIDL is in `knownUIDLs`.
    virtual bool CheckMailExcept(int linesToDownload, int wholeMessageSizeLimit,
                                 const std::vector<std::string>& knownUIDLs) = 0;
    virtual bool QueueDownload(int msgNum, int linesToDownload) = 0;
    virtual bool QueueDownloadByUIDL(const std::string& uidl, int linesToDownload) = 0;
};

class IDeletingMailSession {
  public:
    virtual ~IDeletingMailSession() = default;
    virtual TMessageDeletedEvent GetOnMessageDeleted() const = 0;
    virtual void SetOnMessageDeleted(TMessageDeletedEvent handler) = 0;
    virtual int GetQueuedDeleteCount() = 0;
    virtual int GetDeletedCount() = 0;
    // Deletes message `msgNum` once the header digest of the header the
    // server now holds under that number equals `messageId`.
    virtual bool QueueDelete(int msgNum, const std::string& messageId) = 0;
    virtual bool QueueDeleteByUIDL(const std::string& uidl) = 0;
};

class ISendingMailSession {
  public:
    virtual ~ISendingMailSession() = default;
    virtual TMessageSentEvent GetOnMessageSent() const = 0;
    virtual void SetOnMessageSent(TMessageSentEvent handler) = 0;
    virtual TMessageNotSentEvent GetOnMessageNotSent() const = 0;
    virtual void SetOnMessageNotSent(TMessageNotSentEvent handler) = 0;
    virtual int GetQueuedMessageCount() = 0;
    virtual int GetSentCount() = 0;
    // Sends a copy; the caller keeps its own.
    virtual bool QueueMessage(const TMailSessionMessage& message) = 0;
};

class IBouncingMailSession {
  public:
    virtual ~IBouncingMailSession() = default;
    virtual TMessageSentEvent GetOnBounceMessageSent() const = 0;
    virtual void SetOnBounceMessageSent(TMessageSentEvent handler) = 0;
    virtual TMessageNotSentEvent GetOnBounceMessageNotSent() const = 0;
    virtual void SetOnBounceMessageNotSent(TMessageNotSentEvent handler) = 0;
    virtual int GetQueuedBounceCount() = 0;
    virtual int GetBouncedCount() = 0;
    // A delivery-failure report answering `email` that declares `address`
    // unknown; `number` comes back as the report's MessageNumber.
    virtual bool QueueBounce(const THeuristicEmail& email, const std::string& address,
                             int number) = 0;
};

// The interface of a session object, or null when it does not offer it.
template <class Interface>
Interface* QueryInterface(TMailSession& session) {
    return dynamic_cast<Interface*>(&session);
}
bool SessionSupports(TMailSession& session, TMailSessionInterface which);
// The same for a session kind, without an object (false for none).
bool SessionClassSupports(const TMailSessionClass* sessionClass, TMailSessionInterface which);

}  // namespace quorvane
