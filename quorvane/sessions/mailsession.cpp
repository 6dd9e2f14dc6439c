/*
 * Runs a mail session on its own thread: the base class looks after the thread's life, abort,
 * errors, progress and trace, and the derived one connects and drives a table of states. Start
 * launches Execute, which opens the trace, calls Run, then waits until holders of the session let
 * go. Run serves the current state's handler, with a line read for it where wanted, until Done or
 * termination. Progress and state changes travel as queued notices; errors and the end are
 * synchronous events that flush those notices first, so receivers see things in order. Sessions
 * share an environment, a number counter and a live count.
 */
#include "quorvane/sessions/mailsession.h"

#include <algorithm>
#include <ctime>
#include <iomanip>
#include <locale>
#include <sstream>
#include <thread>
#include <typeinfo>

#include "platform/net/line_framing.h"
#include "platform/threads/ui_invoker.h"
#include "quorvane/core/list_files.h"
#include "quorvane/core/utils.h"

namespace quorvane {

namespace fs = std::filesystem;
using platform::net::FailureKind;
using platform::net::Outcome;
namespace winsock = platform::net::winsock;

namespace {

std::mutex g_environmentLock;
TMailSessionEnvironment g_environment;
// Raised before use, so the first session is number 1. The number names the session's log file.
std::atomic<int> g_lastSessionNumber{0};
std::atomic<int> g_liveSessions{0};

// The failures of the network layer carry no exception class; the logs name
// this one in its place.
constexpr const char* kSocketErrorClass = "ESocketError";

// The current local date and time in the system's short format.
std::string ShortDateTime() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    ::localtime_r(&now, &tm);
    // The user's locale is made once: every session thread making and
    // freeing its own races inside the C library's locale tables.
    static const std::locale userLocale = [] {
        // std::locale("") throws when the system's settings name a locale that is not installed;
        // the classic one then serves, so a bad setting costs the format and not the session.
        try {
            return std::locale("");
        } catch (const std::exception&) {
            return std::locale::classic();
        }
    }();
    std::ostringstream out;
    out.imbue(userLocale);
    out << std::put_time(&tm, "%x %X");
    return out.str();
}

}  // namespace

// Sessions copy the environment when they are constructed, so a change made here reaches later
// sessions and leaves existing ones as they are.
void SetMailSessionEnvironment(TMailSessionEnvironment env) {
    std::lock_guard lock(g_environmentLock);
    g_environment = std::move(env);
}

TMailSessionEnvironment MailSessionEnvironment() {
    std::lock_guard lock(g_environmentLock);
    return g_environment;
}

// Shows line ends as single visible bytes: "a\r\nb\rc\n" becomes a, B6, b, B9, c, B2. The result
// is never longer than the input, so the reserve is enough.
std::string MarkLineBreaks(std::string_view line) {
    std::string out;
    out.reserve(line.size());
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        // The bounds test comes before the look at the next byte: a CR that ends the text has no
        // successor and is marked as a lone CR.
        if (c == '\r' && i + 1 < line.size() && line[i + 1] == '\n') {
            out += '\xB6';
            ++i;
        } else if (c == '\r') {
            out += '\xB9';
        } else if (c == '\n') {
            out += '\xB2';
        } else {
            out += c;
        }
    }
    return out;
}

// --- TMailSession -----------------------------------------------------------------

TMailSession::TMailSession(const TAccountInfo* account)
    : environment_(MailSessionEnvironment()),
      socketLog_(std::make_unique<TLog>()),
      sessionNumber_(++g_lastSessionNumber),
      socketTracing_(ExtendedLogging.load()),
      debugTracing_(DebugMode.load()) {
    if (!account) throw EMailSessionError("Account paramater must not be nil");
    // The session works on an account object of its own: errors are added to it from the session
    // thread, which the caller's object does not see.
    account_ = account->CloneAs<TMailSessionAccountInfo>();
    if (!account_) throw EMailSessionError("Account is not a mail session account");
    ++g_liveSessions;  // last: a constructor that throws makes no session
}

// Runs after the destructors of derived classes, so a session stops counting as live only once its
// derived parts are gone.
TMailSession::~TMailSession() { --g_liveSessions; }

int LiveMailSessions() { return g_liveSessions.load(); }

// Polls every 5 ms. With no live session it returns true even for a zero limit; with one it checks
// the limit before pumping, so a zero limit returns false at once. On the user-interface thread
// the caller needs a pump that serves its queue, because ending sessions wait for events delivered
// there.
bool WaitForMailSessionsToEnd(std::chrono::milliseconds limit, const std::function<void()>& pump) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (g_liveSessions.load() > 0) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        if (pump) pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// Takes over the pointer and deletes it. The destroy hook runs first, through the user-interface
// thread, while the object is still whole.
void TMailSession::Free(TMailSession* session) {
    session->Synchronize([session] { session->SynchronizedDestroy(); });
    // Destroying a std::thread that is still joinable ends the program, so the thread is detached
    // or joined before the delete. A session that was never started has nothing to join.
    if (session->thread_.joinable()) {
        // The last reference may be the thread's own.
        if (session->thread_.get_id() == std::this_thread::get_id())
            session->thread_.detach();
        else
            session->thread_.join();
    }
    delete session;
}

// The test is for the exact type, so a derived class that gives no name of its own is called
// unnamed. The name ends up in the trace title and in error texts shown to users.
std::string TMailSession::GetSessionTypeName() const {
    if (typeid(*this) == typeid(TMailSession)) return "Abstract mail session";
    return "Session type unnamed";
}

bool TMailSession::IsValidError(TMailSessionError code) const {
    return code == mse::None || code == mse::Aborted;
}

// Turns false as soon as finished_ is set, while the thread may still be waiting for locks or
// delivering OnTerminate.
bool TMailSession::IsActive() const {
    return started_.load() && !finished_.load();
}

namespace {
// The status and progress a progress notice carries, for the thread that
// delivers it.
struct ProgressView {
    // Stays null outside a delivery, which tells the getters to read the live values.
    const TMailSession* session = nullptr;
    std::string text;
    float fraction = 0;
};
// One per thread, so a delivery on one thread does not change what StatusText and Progress return
// on another.
thread_local ProgressView deliveredProgress;
}  // namespace

// Without an invoker the function runs on the calling thread. Otherwise the result is the
// invoker's answer.
bool TMailSession::Synchronize(const std::function<void()>& fn) {
    if (!environment_.Invoker) {
        fn();
        return true;
    }
    return environment_.Invoker->invoke(fn);
}

// Waiting notices go first, so a progress change posted before an error is also seen before it.
// The unbound flag is read at delivery, after those notices, since it may have been set in the
// meantime.
bool TMailSession::SynchronizeEvent(const std::function<void()>& fn) {
    return Synchronize([this, &fn] {
        DeliverNotices();
        if (!eventsUnbound_.load()) fn();
    });
}

// Hands over a notice without making the session thread wait. Of three notices posted in a row
// from that thread, the first posts a delivery and the other two just join the list. On the
// user-interface thread, or without an invoker, the list is delivered before returning.
void TMailSession::PostNotice(std::function<void()> fn) {
    auto* ui = environment_.Invoker.get();
    bool queued;
    {
        std::lock_guard lock(noticeLock_);
        // A delivery is on its way whenever notices wait: it takes this one too.
        queued = !notices_.empty();
        notices_.push_back(std::move(fn));
    }
    // One queued delivery carries every notice posted until it runs. The
    // session outlives it: its thread's last event, delivered after it,
    // waits for the user-interface thread.
    if (queued && ui && !ui->onUiThread()) return;
    if (!ui || ui->onUiThread()) {
        DeliverNotices();
    } else if (!ui->post(&notices_, [this] { DeliverNotices(); })) {
        std::lock_guard lock(noticeLock_);  // shut down: nothing is delivered any more
        notices_.clear();
    }
}

void TMailSession::DeliverNotices() {
    // A receiver may run the user-interface queue (a window's pending
    // events), in which the session can end and its thread let go of it:
    // the session lives until every notice taken here is delivered.
    const std::shared_ptr<TMailSession> keep = weak_from_this().lock();
    // The list is swapped out under the lock and run outside it, so a receiver may cause new
    // notices, which take the same lock, and each notice is delivered once.
    std::vector<std::function<void()>> due;
    {
        std::lock_guard lock(noticeLock_);
        due.swap(notices_);
    }
    // The flag is read again for each notice, because a receiver may itself lead to the session
    // being unbound halfway through the list.
    for (auto& fn : due)
        if (!eventsUnbound_.load()) fn();
}

void TMailSession::ReportError(TMailSessionError code, const std::string& message,
                               const std::string& detail, int extendedCode, uint8_t secondary) {
    // Logged before the code is checked, so a call with an invalid code still leaves its message
    // in the program log.
    ProgramLog.Add("[    Error    ] MailSession error " + std::to_string(code) + ": " + message +
                   " (ext error no " + std::to_string(extendedCode) + "-" +
                   std::to_string(secondary) + ")");
    if (!IsValidError(code)) throw EMailSessionError("Invalid TMailSessionError");
    RecordError(MakeMailSessionErrorInfo(code, extendedCode, message, secondary, 0, detail));
}

// The error is stored before the event, so a receiver that calls LastError or Errors finds it
// there. The lock is released first, because those getters take it too.
void TMailSession::RecordError(const TMailSessionErrorInfo& info) {
    {
        std::lock_guard lock(lock_);
        account_->AddErrorInfo(info);
        lastError_ = info;
    }
    SynchronizeEvent([this, &info] {
        if (!OnError) return;
        // An exception from the receiver is logged and dropped here, so that a faulty window does
        // not break off the session's work.
        try {
            OnError(*this, *account_, info);
        } catch (const std::exception& e) {
            ProgramLog.Add(std::string("[    Error    ] TMailSession.SynchronizedError: ") +
                           e.what() + " (" + ExceptionClassName(e) + ")");
        }
    });
}

// FindError gives an index, and a negative one means that no such error was recorded.
bool TMailSession::HasError(TMailSessionError code) const {
    std::lock_guard lock(lock_);
    return account_->FindError(code, false) >= 0;
}

void TMailSession::Abort() {
    abortRequested_.store(true);
    ReportError(mse::Aborted, "Session was aborted", "", 0, 0);
    Terminate();
}

// The exchange lets just one caller through, so a second Start does nothing. The session must be
// owned by a shared_ptr, since the thread takes a reference that keeps it alive until the body has
// ended.
void TMailSession::Start() {
    if (started_.exchange(true)) return;
    auto self = shared_from_this();
    thread_ = std::thread([self]() mutable {
        self->Execute();
        self->SynchronizeEvent([&self] {
            if (self->OnTerminate) self->OnTerminate(*self);
        });
        // Set before the reference is dropped: after the reset the session may already be freed,
        // possibly by this very thread.
        self->terminateDelivered_.store(true);
        self.reset();
    });
}

// The order of the ending matters: the held-back trace lines are written, pending notices
// delivered, the finish time stored, finished_ set, and then lock holders waited for. Whoever sees
// finished_ can therefore rely on the finish time and on a complete trace.
void TMailSession::Execute() {
    OpenSocketLog();
    {
        std::lock_guard lock(lock_);
        startTime_ = std::chrono::system_clock::now();
    }
    // An exception that leaves a thread's function ends the whole program, so those derived from
    // std::exception stop here and are logged.
    try {
        Run();
    } catch (const std::exception& e) {
        ProgramLog.Add(std::string("[    Error    ] TMailSession.Execute: ") + e.what() + " (" +
                       ExceptionClassName(e) + ")");
    }
    NoteTraceOmissions();
    // The notices still on their way reach the user-interface thread before
    // the session counts as finished, as every event of the body does.
    SynchronizeEvent([] {});
    {
        std::lock_guard lock(lock_);
        finishTime_ = std::chrono::system_clock::now();
    }
    finished_.store(true);
    std::unique_lock lock(lock_);
    // Set under the same lock as the count, so no new holder can slip in between this line and the
    // wait.
    ending_ = true;
    lockReleased_.wait(lock, [this] { return lockCount_ == 0; });
}

// Keeps the thread from getting past the end of Execute while the caller uses the session. A true
// result must be matched by one Unlock, or the thread waits forever; after false there is nothing
// to unlock.
bool TMailSession::Lock() {
    std::lock_guard lock(lock_);
    if (!ending_) ++lockCount_;
    return !ending_;
}

// Returns false for an unlock without a lock, and the count never goes below zero. With two
// holders the first call only lowers it from 2 to 1; the second wakes the ending thread.
bool TMailSession::Unlock() {
    std::lock_guard lock(lock_);
    if (lockCount_ <= 0) return false;
    if (--lockCount_ == 0) lockReleased_.notify_all();
    return true;
}

int TMailSession::LockCount() const {
    std::lock_guard lock(lock_);
    return lockCount_;
}

// Aborts the session and waits up to the timeout for it to finish. Called on the session's own
// thread it returns at once, as it would be waiting for itself; a session not started or already
// finished needs nothing.
void TMailSession::FinishOrSuspend(int timeoutMs) {
    if (thread_.get_id() == std::this_thread::get_id()) return;
    if (!started_.load() || finished_.load()) return;
    Abort();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto* ui = environment_.Invoker.get();
    if (ui && ui->onUiThread()) {
        // The queue is served during the wait, because the session needs this thread to deliver
        // its last events. Plain sleeping would hold it up until the deadline.
        ui->pumpUntil([this] { return finished_.load(); }, deadline);
    } else {
        while (!finished_.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (finished_.load()) return;
    // The thread keeps its own reference and frees the session when its
    // blocked call returns; it reaches no receiver from now on.
    eventsUnbound_.store(true);
    const std::string line = "[    Error    ] FinishOrSuspend() had to suspend " +
                             GetSessionTypeName() + " session for " + account_->Server +
                             " as it did not terminate after " + std::to_string(timeoutMs) + "ms";
    if (DebugMode.load())
        ShowWarningMessage(line);
    else
        ProgramLog.Add(line);
}

// The log is filled before it is swapped in under the lock, so readers never see half a header.
// Session 12 writes to SocketLog12.txt when extended logging is on. The header is added directly
// and does not count towards the trace cap.
void TMailSession::OpenSocketLog() {
    std::unique_ptr<TLog> log;
    if (ExtendedLogging.load())
        log = std::make_unique<TLog>(GetDataFolder() /
                                     ("SocketLog" + std::to_string(sessionNumber_) + ".txt"));
    else
        log = std::make_unique<TLog>();
    const std::string title = GetSessionTypeName() + " socket log for " + account_->Server + ":" +
                              std::to_string(account_->Port);
    log->Add(title);
    log->Add(std::string(title.size(), '='));
    log->Add(ShortDateTime());
    log->Add(std::string("Version ") + kProgramVersion + " ");
    log->Add("");
    // The literals are split because a hex escape takes in every hex digit after it: "\xB9CR"
    // would be read with the C as part of the number.
    log->Add(
        "Key: \xB9"
        "CR(0x0D) \xB2"
        "LF(0x0A)  \xB6"
        " CR+LF(0x0D0A)");
    log->Add("");
    std::lock_guard lock(traceLock_);
    socketLog_ = std::move(log);
}

// With a cap of 100, each half is 50. Lines of 30, 30 and 10 bytes: the first goes to the log, the
// second would make 60 and starts the tail, and the third joins the tail although it would fit,
// which keeps the order. Another 30 brings the tail to 70, so its oldest line is dropped and
// counted, leaving 40.
void TMailSession::AddTraceLine(const std::string& line) {
    std::lock_guard lock(traceLock_);
    // The first half of the cap keeps the session's start; past it the lines
    // wait in a window of the other half that keeps the latest, so the trace
    // ends as the session did (its last commands and QUIT), with one line in
    // between that says what was left out.
    const size_t half = environment_.MaxTraceBytes / 2;
    if (traceTail_.empty() && traceBytes_ + line.size() <= half) {
        traceBytes_ += line.size();
        socketLog_->Add(line);
        return;
    }
    traceTail_.push_back(line);
    traceTailBytes_ += line.size();
    // Taking the cap minus the half gives the odd byte to the tail: a cap of 101 splits into 50
    // and 51. A line longer than the whole window is dropped itself, and the loop stops at the
    // empty list.
    while (traceTailBytes_ > environment_.MaxTraceBytes - half && !traceTail_.empty()) {
        ++omittedTraceLines_;
        omittedTraceBytes_ += traceTail_.front().size();
        traceTailBytes_ -= traceTail_.front().size();
        traceTail_.pop_front();
    }
}

// Writes the tail behind the first lines once Run has ended; until then SocketLogLines does not
// show it. A tail from which nothing was dropped follows without the note.
void TMailSession::NoteTraceOmissions() {
    std::lock_guard lock(traceLock_);
    if (!socketLog_) return;
    if (omittedTraceLines_ > 0)
        socketLog_->Add("[  Log  ] " + std::to_string(omittedTraceLines_) + " lines (" +
                        std::to_string(omittedTraceBytes_) +
                        " bytes) were left out of this trace here, which keeps at most " +
                        std::to_string(environment_.MaxTraceBytes) +
                        " bytes: the first and the last lines");
    for (const std::string& line : traceTail_) socketLog_->Add(line);
    traceTail_.clear();
    traceTailBytes_ = 0;
}

void TMailSession::Log(std::string_view text) {
    if (debugTracing_) AddTraceLine("[  Log  ] " + std::string(text));
}

void TMailSession::LogSocket(std::string_view line, bool isRead) {
    if (!socketTracing_) return;
    if (isRead) {
        // Line ends become marks, so one line on the wire stays one line in the trace.
        AddTraceLine("[ Read  ] " + MarkLineBreaks(line));
    } else if (SameTextAscii(line.substr(0, 5), "PASS ")) {
        AddTraceLine("[ Wrote ] " + std::string(line.substr(0, 5)) + "<password not logged>");
    } else {
        AddTraceLine("[ Wrote ] " + MarkLineBreaks(line));
    }
}

// For secrets that do not follow PASS. With "AUTH PLAIN abc" and a prefix of 11 the trace shows
// "AUTH PLAIN <password not logged>". The caller must count only characters that may be shown: a
// prefix as long as the line logs all of it.
void TMailSession::LogSecretSocket(std::string_view line, size_t keptPrefix) {
    if (!socketTracing_) return;
    AddTraceLine("[ Wrote ] " + std::string(line.substr(0, std::min(keptPrefix, line.size()))) +
                 "<password not logged>");
}

std::vector<std::string> TMailSession::SocketLogLines() const {
    std::lock_guard lock(traceLock_);
    return socketLog_->Lines();
}

fs::path TMailSession::SocketLogFile() const {
    std::lock_guard lock(traceLock_);
    return socketLog_->FileName();
}

// Setting the same text again sends no notice. ProgressChanged takes lock_ itself, so it is called
// after the block has released it.
void TMailSession::SetStatus(const std::string& text) {
    bool changed;
    {
        std::lock_guard lock(lock_);
        changed = statusText_ != text;
        statusText_ = text;
    }
    if (changed) ProgressChanged();
}

void TMailSession::SetProgress(float fraction) {
    if (progress_.exchange(fraction) != fraction) ProgressChanged();
}

// Changes both values with a single notice, where SetStatus followed by SetProgress could send two
// and show a new text with an old fraction.
void TMailSession::SetStatusAndProgress(const std::string& text, float fraction) {
    bool changed;
    {
        std::lock_guard lock(lock_);
        changed = statusText_ != text;
        statusText_ = text;
    }
    if (progress_.exchange(fraction) != fraction) changed = true;
    if (changed) ProgressChanged();
}

void TMailSession::ProgressChanged() {
    // Bound before the start; without a receiver there is nothing to hand over.
    if (!OnProgressChange) return;
    std::string text;
    {
        std::lock_guard lock(lock_);
        text = statusText_;
    }
    // The notice carries the values of this change to its receiver.
    PostNotice([this, text = std::move(text), fraction = progress_.load()] {
        // Deliveries can nest when a receiver runs the message queue. If the notice for 0.5
        // arrives inside the receiver of 0.4, that receiver must read 0.4 again afterwards; the
        // destructor restores it, after an exception too.
        struct Showing {
            ProgressView outer = deliveredProgress;
            ~Showing() { deliveredProgress = outer; }
        } showing;
        deliveredProgress = {this, text, fraction};
        try {
            OnProgressChange(*this);
        } catch (const std::exception& e) {
            ProgramLog.Add(
                std::string("[    Error    ] TMailSession.SynchronizedProgressChange: ") +
                e.what() + " (" + ExceptionClassName(e) + ")");
        }
    });
}

// Inside a progress receiver this returns the text of the notice being delivered, even if the
// session has moved on since; elsewhere it returns the latest text.
std::string TMailSession::StatusText() const {
    if (deliveredProgress.session == this) return deliveredProgress.text;
    std::lock_guard lock(lock_);
    return statusText_;
}

float TMailSession::Progress() const {
    if (deliveredProgress.session == this) return deliveredProgress.fraction;
    return progress_.load();
}

TMailSessionErrorInfo TMailSession::LastError() const {
    std::lock_guard lock(lock_);
    return lastError_;
}

// Returns a copy, so the caller can go through the list without the lock while the session adds to
// it.
std::vector<TMailSessionErrorInfo> TMailSession::Errors() const {
    std::lock_guard lock(lock_);
    return account_->Errors;
}

std::chrono::system_clock::time_point TMailSession::StartTime() const {
    std::lock_guard lock(lock_);
    return startTime_;
}

std::chrono::system_clock::time_point TMailSession::FinishTime() const {
    std::lock_guard lock(lock_);
    return finishTime_;
}

// --- TStateMachineMailSession -------------------------------------------------------

TStateMachineMailSession::TStateMachineMailSession(const TAccountInfo* account)
    : TMailSession(account) {
    host_ = Account().Server;
    // Clamped before the cast, which would otherwise wrap: 70000 becomes 65535 and not 4464, and a
    // negative port becomes 0.
    port_ = static_cast<uint16_t>(std::clamp(Account().Port, 0, 65535));
    auto settings = Environment().Connection;
    settings.tls = Account().UsesSSL;
    client_ = std::make_unique<platform::net::LineConnection>(settings);
    // Registered here, ahead of anything a derived constructor adds. FindStateHandler takes the
    // first match, so a later entry for the same state is not reached.
    AddPlainState(mss::Connect, [this](int previous) { Connect(previous); });
    AddPlainState(mss::Connected, [this](int) { BeginSession(); });
}

TStateMachineMailSession::~TStateMachineMailSession() = default;

bool TStateMachineMailSession::IsValidState(TMailSessionState state) const {
    return state == mss::None || state == mss::Connect || state == mss::Connected ||
           state == mss::Done;
}

// The range test relies on the network error codes being numbered without foreign codes between
// NoSuchHost and ConnectionClosed.
bool TStateMachineMailSession::IsValidError(TMailSessionError code) const {
    return TMailSession::IsValidError(code) ||
           (code >= mse::NoSuchHost && code <= mse::ConnectionClosed);
}

// Stores the state at the time of the call with the error, so callers report first and set Done
// afterwards; the other way round each error would seem to come from Done. It writes nothing to
// the program log, which Connect and ReadLine do themselves.
void TStateMachineMailSession::ReportError(TMailSessionError code, const std::string& message,
                                           const std::string& detail, int extendedCode,
                                           uint8_t secondary) {
    if (!IsValidError(code)) throw EMailSessionError("Invalid TMailSessionError");
    RecordError(MakeMailSessionErrorInfo(code, extendedCode, message, secondary, State(), detail));
}

// The flag is set before the connection is aborted, so that when the blocked call fails, Connect
// already sees the abort as requested and does not report a second error.
void TStateMachineMailSession::Abort() {
    abortRequested_.store(true);
    client_->abort();
    TMailSession::Abort();
}

// The None state and states that IsValidState refuses are ignored without an error, so a derived
// class must widen that check for its own states.
void TStateMachineMailSession::AddPlainState(TMailSessionState state, TPlainHandler handler) {
    if (state == mss::None || !IsValidState(state)) return;
    stateTable_.push_back({state, std::move(handler), {}});
}

void TStateMachineMailSession::AddGNLState(TMailSessionState state, TNextLineHandler handler) {
    if (state == mss::None || !IsValidState(state)) return;
    stateTable_.push_back({state, {}, std::move(handler)});
}

// The pointer leads into the table, and Run keeps it between passes, so handlers must not add
// states while the session runs.
const TStateMachineMailSession::StateEntry* TStateMachineMailSession::FindStateHandler(
    TMailSessionState state) const {
    for (const auto& entry : stateTable_)
        if (entry.State == state) return &entry;
    return nullptr;
}

// The notice is handed over before state_ changes, and may also be delivered much later. Receivers
// should go by the two states passed to them and not by State().
void TStateMachineMailSession::SetState(TMailSessionState newState) {
    const TMailSessionState old = state_.load();
    if (newState == old) return;
    if (!IsValidState(newState))
        throw EMailSessionError("Invalid state " + std::to_string(newState) +
                                " passed to SetState");
    previousState_.store(old);
    // Bound before the start; without a receiver there is nothing to hand over.
    if (OnStateChange)
        PostNotice([this, old, newState] {
            try {
                OnStateChange(*this, Account(), old, newState);
            } catch (...) {
                // The receivers of state changes are not allowed to stop a session.
            }
        });
    state_.store(newState);
}

// The previous value is the state of the last pass, not the last different state: Connect gets
// None, Connected gets Connect, and a state that stays for a second line gets itself. The handler
// is looked up again only when the state changes.
void TStateMachineMailSession::Run() {
    SetState(mss::Connect);
    int previous = mss::None;
    const StateEntry* entry = nullptr;
    TMailSessionState entryState = -1;
    while (State() != mss::Done && !Terminated()) {
        const TMailSessionState current = State();
        if (current != entryState) {
            entry = FindStateHandler(current);
            entryState = current;
        }
        const bool nextLine = entry && entry->NextLine;
        try {
            if (nextLine) {
                std::string line;
                // On failure ReadLine has already reported the error and set Done, so the handler
                // is skipped and the loop ends.
                if (ReadLine(line)) entry->NextLine(previous, line);
            } else if (entry && entry->Plain) {
                entry->Plain(previous);
            } else {
                // A valid state that nothing serves would be called forever.
                ShowInternalError("S715");
                SetState(mss::Done);
            }
        } catch (const std::exception& e) {
            // An exception ends the session. The log names entryState, because State() is Done by
            // now.
            SetState(mss::Done);
            Log(std::string(nextLine ? "Exception in GNL state " : "Exception in plain state ") +
                std::to_string(entryState) + ": " + e.what() + " (" + ExceptionClassName(e) + ")");
        }
        previous = current;
    }
    // Reached after failures and aborts as well: a progress of 1 says that the run is over, not
    // that it succeeded.
    SetStatusAndProgress("done", 1);
}

// Turns the network result into an error the user can act on. Both "host not found" and "no data"
// are reported as NoSuchHost with the same extended code. Each failure, including an abort, leaves
// the state at Done.
void TStateMachineMailSession::Connect(int) {
    SetStatus("connecting to " + host_);
    const Outcome result = client_->connect(host_, port_);
    if (result.ok()) {
        SetStatus("connected to " + host_);
        SetState(mss::Connected);
        return;
    }
    ProgramLog.Add("[    Error    ] Exception during connect: " + result.text + " (" +
                   kSocketErrorClass + ")");
    const std::string type = GetSessionTypeName();
    if (result.kind == FailureKind::Aborted && AbortRequested()) {
        // Abort has reported the end already.
    } else if (result.code == winsock::HostNotFound || result.code == winsock::NoData) {
        ReportError(mse::NoSuchHost,
                    "No such host. Ensure that the " + type + " server is correct.", "",
                    winsock::HostNotFound, 0);
    } else if (result.code == winsock::TimedOut) {
        ReportError(mse::TimedOut, "Connection timed out (possibly caused by a firewall)", "",
                    winsock::TimedOut, 0);
    } else if (result.code == winsock::NetworkDown) {
        ReportError(mse::CannotConnect, "Could not connect to the internet, or DNS failed", "",
                    winsock::NetworkDown, 0);
    } else if (result.code == winsock::AddressNotAvailable) {
        ReportError(mse::CannotConnect, "Bad Internet connection or invalid host", "",
                    winsock::AddressNotAvailable, 0);
    } else if (result.code == winsock::ConnectionRefused) {
        ReportError(mse::CannotConnect,
                    "Connection was refused. Ensure that the " + type +
                        " server is correct.\r\n"
                        "(Note that connections can also be refused by personal firewall software)",
                    "", winsock::ConnectionRefused, 0);
    } else if (result.code == winsock::HostUnreachable) {
        ReportError(mse::CannotConnect, "No Route to Host - The destination host is unreachable",
                    "", winsock::HostUnreachable, 0);
    } else {
        // No known code fits, so the network layer's own text is passed on, with secondary code 2
        // to tell this case apart.
        ProgramLog.Add("                Exception was unexpected");
        ReportError(mse::CannotConnect, result.text, "", 0, 2);
    }
    SetState(mss::Done);
}

// Returns true only with a line for the handler. A cut line is refused only if AcceptsCutLines
// says so for the current state; otherwise it is passed on like a complete one. Each failure is
// reported before the state becomes Done.
bool TStateMachineMailSession::ReadLine(std::string& line) {
    auto result = client_->readLine(Environment().ReadTimeout);
    if (result.ok() && client_->lastLineCut() && !AcceptsCutLines(State())) {
        LogSocket(result.value, true);
        const std::string text = "The server sent a line longer than " +
                                 std::to_string(platform::net::kMaxLineLength) + " bytes";
        ProgramLog.Add("[    Error    ] Exception during ReadLine: " + text);
        Log("Exception during ReadLine: " + text);
        ReportError(mse::ConnectionFailed, text, "", 0, 0);
        CloseConnection();
        SetState(mss::Done);
        return false;
    }
    if (result.ok()) {
        line = std::move(result.value);
        // The line end is added for the trace alone; the handler gets the line without it. The
        // test avoids building the longer string when nothing is traced.
        if (SocketTracing()) LogSocket(line + "\r\n", true);
        return true;
    }
    const Outcome& failure = result.outcome;
    ProgramLog.Add("[    Error    ] Exception during ReadLine: " + failure.text + " (" +
                   kSocketErrorClass + ")");
    Log("Exception during ReadLine: " + failure.text + " (" + kSocketErrorClass + ")");
    ReportReadFailure(failure);
    SetState(mss::Done);
    return false;
}

void TStateMachineMailSession::ReportReadFailure(const Outcome& failure) {
    // The texts name POP3 sessions as they always did; other kinds say
    // their own type.
    const std::string type = GetSessionTypeName();
    const bool pop3 = type == "POP3";
    // Looks at the recorded errors as well as the flag. A "not a socket" failure after an abort is
    // just its consequence and is not reported.
    const bool aborted = AbortRequested() || HasError(mse::Aborted);
    if (failure.kind == FailureKind::ClosedGracefully) {
        ReportError(mse::ConnectionClosed,
                    "The connection was intentionally closed by the server before the session was "
                    "completed.",
                    "", 0, 0);
    } else if (failure.code == winsock::ConnectionAborted) {
        ReportError(mse::ConnectionClosed,
                    "The connection was aborted by the remote host (or firewall), make sure " +
                        host_ + " is a " + (pop3 ? std::string("POP3") : type) + " server.",
                    "", winsock::ConnectionAborted, 0);
    } else if (failure.code == winsock::ConnectionReset) {
        ReportError(mse::ConnectionClosed,
                    "The connection to the " + (pop3 ? std::string("POP") : type) +
                        " server was reset, check your internet connection.",
                    "", winsock::ConnectionReset, 0);
    } else if (failure.code == winsock::NotSocket) {
        if (!aborted)
            ReportError(mse::ConnectionClosed, "Socket Operation on Non-Socket.", "",
                        winsock::NotSocket, 1);
    } else {
        ReportError(mse::ConnectionFailed, failure.text, "", 0, 2);
    }
}

// Cut lines are accepted in every state unless a derived class says otherwise, so the refusal in
// ReadLine takes effect only with such a class.
bool TStateMachineMailSession::AcceptsCutLines(TMailSessionState) const {
    return true;
}

void TStateMachineMailSession::CloseConnection() {
    client_->close();
}

// Traced before it is sent, so a line whose sending fails still shows in the trace.
void TStateMachineMailSession::WriteLine(const std::string& line) {
    if (SocketTracing()) LogSocket(line + "\r\n", false);
    SendLine(line);
}

void TStateMachineMailSession::WriteSecretLine(const std::string& line, size_t keptPrefix) {
    LogSecretSocket(line, keptPrefix);
    SendLine(line);
}

// Gives an empty text when the connection has no address to offer.
std::string TStateMachineMailSession::LocalAddressText() const {
    auto address = client_->localAddress();
    return address.ok() ? address.value.text() : std::string();
}

// A failed write throws, which breaks off the handler in the middle of its work; a failed read is
// instead reported by ReadLine itself, which returns false.
void TStateMachineMailSession::SendLine(const std::string& line) {
    const Outcome result = client_->writeLine(line);
    if (result.ok()) return;
    Log("Exception during WriteLine: " + result.text + " (" + kSocketErrorClass + ")");
    throw ESocketError(result.text);
}

// --- TMailSessionMessage --------------------------------------------------------------

std::unique_ptr<TMailSessionMessage> TMailSessionMessage::Create() const {
    return std::make_unique<TMailSessionMessage>();
}

void TMailSessionMessage::Assign(const TMailSessionMessage& source) {
    MessageNumber = source.MessageNumber;
    ReturnPath = source.ReturnPath;
    Recipient = source.Recipient;
    Lines = source.Lines;
}

// Create decides the type of the copy and Assign its content, so a field that Assign does not copy
// keeps its default value in the clone.
std::unique_ptr<TMailSessionMessage> TMailSessionMessage::CloneMessage() const {
    auto clone = Create();
    clone->Assign(*this);
    return clone;
}

}  // namespace quorvane
