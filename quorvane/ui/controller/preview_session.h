#pragma once
// The message preview's own mail session: it fetches up to 800 body lines
// of one judged message, hands the lines to the window while they arrive,
// takes the downloaded text over into the judged message and writes the
// status texts. Plain C++: the window implements IPreviewView.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "quorvane/sessions/mailsession.h"
#include "quorvane/sessions/sessionintf.h"

namespace quorvane {

class THeuristicEmail;
class TPrefs;

// What the preview window does for its session.
class IPreviewView {
  public:
    virtual ~IPreviewView() = default;
    virtual void SetStatusText(const std::string& text) = 0;
    virtual std::string StatusText() const = 0;
    // The body shown again from the line lists.
    virtual void RenderBody() = 0;
    // The header fields shown again (and the body with them).
    virtual void ShowHeaderFields() = 0;
    // A retrieval starts (busy cursor) or has ended (focus to the body,
    // normal cursor).
    virtual void RetrievalChanged(bool retrieving) = 0;
};

class TPreviewSession {
  public:
    static constexpr int kPreviewLineLimit = 800;
    // The download is aborted once more than this many body lines arrived.
    static constexpr int kAbortLineCount = kPreviewLineLimit + 6;
    static constexpr std::chrono::milliseconds kRenderInterval{400};
    // How long closing waits for the session to report its end.
    static constexpr std::chrono::milliseconds kCloseBound{2000};

    // `tickMs` gives the millisecond tick count (injected for tests).
    TPreviewSession(IPreviewView& view, std::function<uint64_t()> tickMs);
    ~TPreviewSession();
    TPreviewSession(const TPreviewSession&) = delete;
    TPreviewSession& operator=(const TPreviewSession&) = delete;

    // Keeps the message and account (neither owned) and fills KnownLines
    // with the message's raw text.
    void Init(THeuristicEmail* email, const TMailSessionAccountInfo* account, bool showRaw);
    // The first show: throws std::runtime_error without Init, or when the
    // account names no session class or one without downloading.
    void CreateSession();
    // Retrieves when the message is not complete, has fewer than 800 body
    // lines, and no retrieval runs. True when one was started.
    bool Activate();
    void RetrieveCompleteEmail();
    // Aborts a started session and runs the user-interface thread's work
    // while Retrieving is set and until the session reported its end
    // (within `bound`); then lets the session go. A session still running
    // keeps its own reference and frees itself when it ends.
    void Close(std::chrono::milliseconds bound = kCloseBound);

    // msComplete, or at least 800 body lines known.
    bool IsCompleteEmail() const;
    // Lines after BodyStart in ReceivedLines (0 before the body).
    int ReceivedBodyLines() const;
    // The longer of the two line lists (ReceivedLines when longer).
    const std::vector<std::string>& ShownLines() const;

    // The status text at the session's end, from what arrived and the
    // errors the session recorded. Sizes round half to even.
    static std::string EndText(int bodyLinesReceived, uint64_t receivedBytes, uint64_t messageSize,
                               const std::vector<TMailSessionErrorInfo>& errors);

    THeuristicEmail* Email = nullptr;
    const TMailSessionAccountInfo* Account = nullptr;
    bool ShowRaw = false;
    std::shared_ptr<TMailSession> Session;
    IDownloadingMailSession* DownloadIntf = nullptr;
    uint64_t MessageSize = 0;
    bool Retrieving = false;
    bool Started = false;
    std::vector<std::string> ReceivedLines;
    std::vector<std::string> KnownLines;
    int BodyStart = -1;
    uint64_t LastRender = 0;

  private:
    void MessageLine(const std::string& line, const TMailSessionMessageInfo& info);
    void MessageDownloaded(const std::vector<std::string>& lines, const TMailSessionMessageInfo& info);
    void SessionError(const TMailSessionErrorInfo& error);
    void SessionProgress(TMailSession& sender);
    void SessionTerminate(TMailSession& sender);
    // False (logged, error status) when lines fetched by number hold
    // another message's header.
    bool TakeDownloadedLines(int msgNum, const std::string& uidl, bool complete,
                             const std::vector<std::string>& lines);

    IPreviewView& view_;
    std::function<uint64_t()> tickMs_;
    bool terminated_ = false;
};

}  // namespace quorvane
