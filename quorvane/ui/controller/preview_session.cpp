/*
 * Downloads the rest of a previewed email in the background and merges it into the email object
 * while the view follows along. The calls go in order: Init, CreateSession, then Activate or
 * RetrieveCompleteEmail, and finally Close. Arriving lines collect in ReceivedLines and are shown
 * once they outnumber KnownLines; TakeDownloadedLines then replaces the email's content. The
 * session's callbacks capture this object, so Close must end the session or cut its events before
 * the object goes away.
 */
#include "quorvane/ui/controller/preview_session.h"

#include <cxxabi.h>

#include <cmath>
#include <cstdlib>
#include <typeinfo>
#include <stdexcept>

#include "platform/text/ascii.h"
#include "platform/threads/ui_invoker.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/core/log.h"

namespace quorvane {

namespace {

// Must keep starting with "Error": MessageDownloaded looks for that word and then leaves the text
// in place instead of writing "Done".
const char kDownloadErrorText[] = "Error: could not download complete email.";

// The message text as lines (CR LF, or a lone LF, ends a line).
std::vector<std::string> textLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    // The bound includes the end of the text, so a final line break yields one more empty line:
    // "a\r\nb\n" gives "a", "b" and "". Empty text gives one empty line, not an empty list.
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// Rounds half to even, as the sizes of the end texts do.
long long kilobytes(uint64_t bytes) {
    // Relies on the default rounding mode: 2560 bytes are 2.5 and give 2, while 3584 bytes are 3.5
    // and give 4.
    return static_cast<long long>(std::nearbyint(static_cast<double>(bytes) / 1024.0));
}

// The account's class name as the program spells it ("TMailSessionPOP3AccountInfo").
std::string accountClassName(const TMailSessionAccountInfo& account) {
    const char* mangled = typeid(account).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : mangled;
    // The demangled name is allocated with malloc and belongs to the caller, so it is freed once
    // copied; freeing null after a failure does nothing.
    std::free(demangled);
    if (const size_t colons = name.rfind("::"); colons != std::string::npos) name.erase(0, colons + 2);
    return name;
}

bool startsWithError(const std::string& text) {
    return platform::text::LowerAscii(text.substr(0, 5)) == "error";
}

}  // namespace

TPreviewSession::TPreviewSession(IPreviewView& view, std::function<uint64_t()> tickMs)
    : view_(view), tickMs_(std::move(tickMs)) {}

TPreviewSession::~TPreviewSession() { Close(); }

// Keeps plain pointers to the email and the account, so both must outlive their use here. A null
// email leaves no known lines.
void TPreviewSession::Init(THeuristicEmail* email, const TMailSessionAccountInfo* account,
                           bool showRaw) {
    Email = email;
    Account = account;
    ShowRaw = showRaw;
    KnownLines = email ? textLines(email->GetRawText()) : std::vector<std::string>{};
}

void TPreviewSession::CreateSession() {
    if (!Email || !Account)
        throw std::runtime_error("TPreviewForm.show called before TPreviewForm.init");
    // A second call keeps the existing session and its handlers.
    if (Session) return;
    const TMailSessionClass* sessionClass = Account->GetSessionClass();
    std::shared_ptr<TMailSession> session;
    if (sessionClass && sessionClass->Create) session = sessionClass->Create(*Account);
    IDownloadingMailSession* downloading =
        session ? QueryInterface<IDownloadingMailSession>(*session) : nullptr;
    if (!downloading)
        throw std::runtime_error(
            "TPreviewForm.FormShow could not create a session from the account passed to it - " +
            accountClassName(*Account));
    // The members are set only after the download interface was found, so a throw above leaves the
    // object without a half-made session. DownloadIntf is a plain pointer obtained from the
    // session, which is why both are kept and dropped together.
    Session = std::move(session);
    DownloadIntf = downloading;
    Session->OnTerminate = [this](TMailSession& sender) { SessionTerminate(sender); };
    Session->OnError = [this](TMailSession&, TMailSessionAccountInfo&,
                              const TMailSessionErrorInfo& error) { SessionError(error); };
    Session->OnProgressChange = [this](TMailSession& sender) { SessionProgress(sender); };
    DownloadIntf->SetOnMessageLine([this](TMailSession&, TMailSessionAccountInfo&,
                                          const std::string& line,
                                          const TMailSessionMessageInfo& info) { MessageLine(line, info); });
    DownloadIntf->SetOnMessageDownloaded(
        [this](TMailSession&, TMailSessionAccountInfo&, const std::vector<std::string>& lines,
               const TMailSessionMessageInfo& info) { MessageDownloaded(lines, info); });
}

// An email holding as many body lines as the preview ever asks for counts as complete here, even
// without the msComplete flag.
bool TPreviewSession::IsCompleteEmail() const {
    if (!Email) return false;
    return (Email->StateFlags & msComplete) != 0 || Email->BodyLineCount >= kPreviewLineLimit;
}

bool TPreviewSession::Activate() {
    if (!Email || (Email->StateFlags & msComplete) || Email->BodyLineCount >= kPreviewLineLimit ||
        Retrieving)
        return false;
    RetrieveCompleteEmail();
    return true;
}

void TPreviewSession::RetrieveCompleteEmail() {
    if (!Session || Started) return;  // a session runs once
    Retrieving = true;
    view_.RetrievalChanged(true);
    view_.SetStatusText("Retrieving complete email");
    // Cleared before the session starts, so that its first line meets an empty list and no known
    // body start.
    ReceivedLines.clear();
    BodyStart = -1;
    // The UIDL is preferred because it names the message itself; a message number can shift
    // between connections, which TakeDownloadedLines checks for.
    const bool queued = Email->UIDL.empty()
                            ? DownloadIntf->QueueDownload(Email->MsgNum, kPreviewLineLimit)
                            : DownloadIntf->QueueDownloadByUIDL(Email->UIDL, kPreviewLineLimit);
    if (!queued) ProgramLog.Add("[    Error    ] The preview could not queue the download of the email");
    Started = true;
    Session->Start();
}

int TPreviewSession::ReceivedBodyLines() const {
    if (BodyStart < 0) return 0;
    // BodyStart is the index after the first empty line: with five header lines and the separator
    // it is 6, so nine received lines hold 3 body lines.
    return static_cast<int>(ReceivedLines.size()) - BodyStart;
}

const std::vector<std::string>& TPreviewSession::ShownLines() const {
    // On a tie the known lines win, so a download that has just begun doesn't replace a longer
    // text already on view.
    return ReceivedLines.size() > KnownLines.size() ? ReceivedLines : KnownLines;
}

void TPreviewSession::MessageLine(const std::string& line, const TMailSessionMessageInfo& info) {
    ReceivedLines.push_back(line);
    // Taken after the push, so the size is already the index of the first body line; later empty
    // lines belong to the body and leave it alone.
    if (line.empty() && BodyStart < 0) BodyStart = static_cast<int>(ReceivedLines.size());
    bool rendered = false;
    const uint64_t now = tickMs_();
    // Redraws are spaced by kRenderInterval, as each one converts the whole text again. A clock
    // reading below LastRender also redraws, since the unsigned difference would be meaningless.
    if (ReceivedLines.size() > KnownLines.size() &&
        (now < LastRender || now - LastRender > uint64_t(kRenderInterval.count()))) {
        view_.RenderBody();
        LastRender = now;
        rendered = true;
    }
    if (BodyStart >= 0 && ReceivedBodyLines() > kAbortLineCount) {
        view_.SetStatusText("Retrieved first " + std::to_string(kPreviewLineLimit) + " lines.");
        Session->Abort();
        // The lines are stored as incomplete, and only when they exceed what the email already
        // had, so a stopped download can't shorten it.
        if (ReceivedLines.size() > KnownLines.size())
            (void)TakeDownloadedLines(info.MsgNum, Email->UIDL, false, ReceivedLines);
        // Skips a second redraw when this same line has just caused one.
        if (!rendered) {
            view_.RenderBody();
            LastRender = tickMs_();
        }
    }
}

void TPreviewSession::MessageDownloaded(const std::vector<std::string>& lines,
                                        const TMailSessionMessageInfo& info) {
    int bodyLines = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].empty()) {
            // Counts the separating empty line too: with ten lines and the first empty one at
            // index 4 the result is 6, for five body lines. Without an empty line it stays 0.
            bodyLines = static_cast<int>(lines.size() - i);
            break;
        }
    }
    const bool complete = bodyLines < kPreviewLineLimit;
    if (TakeDownloadedLines(info.MsgNum, info.UIDL, complete, lines)) view_.ShowHeaderFields();
    // A size that is zero or negative becomes 0, which makes EndText leave out the "KB out of"
    // part.
    MessageSize = static_cast<uint64_t>(info.Size > 0 ? info.Size : 0);
    if (!startsWithError(view_.StatusText())) view_.SetStatusText("Done");
}

bool TPreviewSession::TakeDownloadedLines(int msgNum, const std::string& uidl, bool complete,
                                          const std::vector<std::string>& lines) {
    TPOPMsg fresh;
    fresh.SetAccount(*Account);
    fresh.MsgNum = msgNum;
    if (!uidl.empty()) fresh.SetUIDL(uidl);
    // Parsed into a separate message first, so a header mismatch below leaves the previewed email
    // untouched.
    fresh.Parse(lines);
    // A message fetched by number may be another one when the mailbox was
    // renumbered since the check: its header must be the one judged.
    if (uidl.empty() && fresh.HeaderDigest != Email->HeaderDigest) {
        ProgramLog.Add("[    Error    ] The email downloaded as message " + std::to_string(msgNum) +
                 " is not the one previewed: its header differs");
        view_.SetStatusText(kDownloadErrorText);
        return false;
    }
    Email->Assign(fresh);
    // Read back after Assign, so KnownLines matches the email's new content when ShownLines next
    // compares the lists.
    KnownLines = textLines(Email->GetRawText());
    Email->SetStateFlags(Email->StateFlags | msOnServer | (complete ? msComplete : 0));
    return true;
}

void TPreviewSession::SessionError(const TMailSessionErrorInfo& error) {
    // An abort is how MessageLine and Close stop a download, so it is neither logged nor shown as
    // an error.
    if (error.Code == mse::Aborted) return;
    ProgramLog.Add("[    Error    ] Error " + std::to_string(error.Code) +
             " occured trying to download email: " + error.Message);
    view_.SetStatusText(kDownloadErrorText);
}

void TPreviewSession::SessionProgress(TMailSession& sender) {
    const std::string status = sender.StatusText();
    // "Done" is held back in any letter case; the closing text comes from MessageDownloaded and
    // SessionTerminate.
    if (platform::text::LowerAscii(status) != "done") view_.SetStatusText(status);
}

// The cases are tried in order, so reaching the line limit counts as success even when errors were
// recorded, such as the abort that follows it. An abort as the sole error reports the lines
// received; any other error means failure. For 1536 of 4096 bytes the suffix reads "(2KB out of
// 4KB)".
std::string TPreviewSession::EndText(int bodyLinesReceived, uint64_t receivedBytes,
                                     uint64_t messageSize,
                                     const std::vector<TMailSessionErrorInfo>& errors) {
    std::string suffix = ".";
    if (messageSize > 0)
        suffix = "  (" + std::to_string(kilobytes(receivedBytes)) + "KB out of " +
                 std::to_string(kilobytes(messageSize)) + "KB)";
    // The body counted with the empty line before it, as the downloaded
    // event counts it: all that was asked for arrived.
    if (bodyLinesReceived + 1 == kPreviewLineLimit + 1)
        return "Retrieved first " + std::to_string(kPreviewLineLimit) + " lines" + suffix;
    if (errors.empty())
        return "Retrieved full email  (" + std::to_string(kilobytes(receivedBytes)) + "KB)";
    if (errors.size() == 1 && errors[0].Code == mse::Aborted)
        return "Retrieved first " + std::to_string(bodyLinesReceived) + " lines" + suffix;
    return "Could not retrieve complete email" + suffix;
}

void TPreviewSession::SessionTerminate(TMailSession& sender) {
    uint64_t received = 0;
    // Adds two bytes a line for the CR LF that the stored lines lack, so "abc" and an empty line
    // count as 7.
    for (const std::string& line : ReceivedLines) received += line.size() + 2;
    view_.SetStatusText(EndText(ReceivedBodyLines(), received, MessageSize, sender.Errors()));
    // Both flags change before the view is told, and they are what the wait in Close looks for.
    Retrieving = false;
    terminated_ = true;
    view_.RetrievalChanged(false);
}

// Aborts a started session and pumps the invoker until SessionTerminate has run or the bound is
// over. Once the session is gone a further call has nothing to stop, so the destructor may follow
// an explicit Close.
void TPreviewSession::Close(std::chrono::milliseconds bound) {
    if (Session && Started) {
        Session->Abort();
        if (auto invoker = MailSessionEnvironment().Invoker) {
            (void)invoker->pumpUntil([this] { return !Retrieving && terminated_; },
                                     platform::threads::UiInvoker::Clock::now() + bound);
        }
    }
    // A session that has not reported its end within the bound loses its
    // events (they would reach this object) and keeps its own reference
    // until its thread ends.
    if (Session && Started && !terminated_) Session->FinishOrSuspend(0);
    // Cleared before the session is released, because it may point into that object.
    DownloadIntf = nullptr;
    Session.reset();
    Retrieving = false;
}

}  // namespace quorvane
