#pragma once
// The mail session: one conversation with a mail server on a thread of its
// own, handing every event to the user-interface thread through the
// invoker of the sessions' environment; and the state-machine session that
// the line protocols (POP3, SMTP) are built on.
//
// Lifetime: sessions are shared-owned and made only through
// TMailSession::New. A started session keeps a reference of its own until
// its termination notice has been delivered on the user-interface thread,
// so a group may drop its reference at any time. Freeing runs
// SynchronizedDestroy on the user-interface thread first.
//
// Threads: the creator binds the events and queues work before Start, on
// the user-interface thread. From then on only Abort, Lock, Unlock,
// IsActive, FinishOrSuspend, the status and progress readers and the
// interface operations are called from other threads. Every receiver runs
// on the user-interface thread, in the order the session raised its events.
// The session waits for the receivers of its events (errors, listings,
// lines, fetched messages, deletions), so it decides its next step knowing
// what they did; only progress and state changes (PostNotice), which
// receivers just look at, go over without it waiting, ahead of its next
// waited-for event, and all of them have arrived before the session counts
// as finished.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/net/line_connection.h"
#include "quorvane/core/account_info.h"
#include "quorvane/core/log.h"

namespace platform::threads {
class UiInvoker;
}  // namespace platform::threads

namespace quorvane {

// --- numbering ------------------------------------------------------------------

using TMailSessionState = int;
namespace mss {
inline constexpr TMailSessionState None = 0;
inline constexpr TMailSessionState Connect = 1000;
inline constexpr TMailSessionState Connected = 1001;
inline constexpr TMailSessionState Done = 1002;
}  // namespace mss

using TMailSessionError = int;
namespace mse {
inline constexpr TMailSessionError None = 0;
inline constexpr TMailSessionError Aborted = 2000;
inline constexpr TMailSessionError NoSuchHost = 2100;
inline constexpr TMailSessionError CannotConnect = 2101;
inline constexpr TMailSessionError TimedOut = 2102;
inline constexpr TMailSessionError ConnectionFailed = 2103;
inline constexpr TMailSessionError ConnectionClosed = 2104;
}  // namespace mse

// What a session needs besides its account. The program sets it at start,
// each test its own; a session copies it when it is made.
struct TMailSessionEnvironment {
    // Where every event is delivered; sessions keep it alive while they run.
    std::shared_ptr<platform::threads::UiInvoker> Invoker;
    // Resolver, connect and handshake time-outs, CA file. The TLS switch
    // comes from the account.
    platform::net::ConnectionSettings Connection;
    std::chrono::milliseconds ReadTimeout{60000};
    // What one message may bring, in bytes with CR LF line ends: its top
    // (header and the lines asked for), or the whole message. Past it the
    // session ends with "message too large". Listings take the larger cap.
    size_t MaxTopBytes = size_t(8) << 20;
    size_t MaxMessageBytes = size_t(64) << 20;
    // The socket trace of one session keeps at most this many bytes of
    // lines: the first and the last half, with one line between them that
    // says how much was left out.
    size_t MaxTraceBytes = size_t(16) << 20;
};
void SetMailSessionEnvironment(TMailSessionEnvironment env);

// Sessions alive in this process, their threads' last steps included. A
// session's thread may outlive its group (it frees its session through the
// user-interface thread), so whoever owns that thread's invoker waits for
// none to be left before the invoker goes.
int LiveMailSessions();
// Waits until no session is alive, running `pump` (when given) meanwhile so
// that sessions waiting for the user-interface thread can finish; at most
// `limit`. True when none is left.
bool WaitForMailSessionsToEnd(std::chrono::milliseconds limit, const std::function<void()>& pump = {});
TMailSessionEnvironment MailSessionEnvironment();

// Raised for faults in the use of a session: a missing account, an invalid
// state or error code.
class EMailSessionError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
// Raised by WriteLine when the connection fails; the state loop ends the
// session on it.
class ESocketError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

// "[ Read  ] "/"[ Wrote ] " marking: CR LF becomes 0xB6, then a lone CR
// 0xB9, then a lone LF 0xB2.
std::string MarkLineBreaks(std::string_view line);

// --- TMailSession -----------------------------------------------------------------

class TMailSession : public std::enable_shared_from_this<TMailSession> {
  public:
    using TErrorEvent = std::function<void(TMailSession& sender, TMailSessionAccountInfo& account,
                                           const TMailSessionErrorInfo& error)>;
    using TProgressEvent = std::function<void(TMailSession& sender)>;
    using TTerminateEvent = std::function<void(TMailSession& sender)>;

    // Makes a session of class T (suspended) from its constructor arguments.
    template <class T, class... Args>
    static std::shared_ptr<T> New(Args&&... args) {
        return std::shared_ptr<T>(new T(std::forward<Args>(args)...), &TMailSession::Free);
    }

    TMailSession(const TMailSession&) = delete;
    TMailSession& operator=(const TMailSession&) = delete;

    // "Abstract mail session" for this class itself, "Session type unnamed"
    // for a subclass that gives no name.
    virtual std::string GetSessionTypeName() const;
    virtual bool IsValidError(TMailSessionError code) const;
    // Started and not finished.
    bool IsActive() const;
    // Records the error for the account (program-log line first), keeps it
    // as LastError and hands it to OnError. Raises "Invalid
    // TMailSessionError" for a code this class does not take.
    virtual void ReportError(TMailSessionError code, const std::string& message,
                             const std::string& detail, int extendedCode, uint8_t secondary);
    // From any thread: records 2000 "Session was aborted" and asks the
    // thread to end.
    virtual void Abort();
    // Runs the thread; later calls do nothing.
    void Start();

    // The keep-alive: True (and one more holder) while the body has not
    // returned; the thread waits for every holder before it ends.
    bool Lock();
    // True when a holder was released.
    bool Unlock();

    // On the user-interface thread: aborts the session and runs that
    // thread's queued work until the session has finished or `timeoutMs`
    // has passed. A session that still runs then is logged, loses its
    // events, and frees itself when its blocked call returns.
    void FinishOrSuspend(int timeoutMs);

    // A "[  Log  ] " note in the socket trace when debug tracing is on.
    void Log(std::string_view text);
    // A "[ Read  ] " or "[ Wrote ] " line of the socket trace.
    void LogSocket(std::string_view line, bool isRead);
    // A written line that carries a password: traced as its first
    // `keptPrefix` bytes followed by "<password not logged>".
    void LogSecretSocket(std::string_view line, size_t keptPrefix);

    void SetStatus(const std::string& text);
    void SetProgress(float fraction);
    void SetStatusAndProgress(const std::string& text, float fraction);

    // Readable from any thread.
    // Readable from any thread. A receiver of OnProgressChange reads them as
    // they were when they changed.
    std::string StatusText() const;
    float Progress() const;
    int SessionNumber() const { return sessionNumber_; }
    bool SocketTracing() const { return socketTracing_; }
    bool DebugTracing() const { return debugTracing_; }
    bool Finished() const { return finished_.load(); }
    bool TerminateDelivered() const { return terminateDelivered_.load(); }
    bool Terminated() const { return terminated_.load(); }
    int LockCount() const;
    TMailSessionErrorInfo LastError() const;
    // The account's errors so far (a copy taken under the session's lock).
    std::vector<TMailSessionErrorInfo> Errors() const;
    // The session's own account copy. Its Errors change while the session
    // runs: read them through Errors().
    TMailSessionAccountInfo& Account() { return *account_; }
    const TMailSessionAccountInfo& Account() const { return *account_; }
    // The socket trace's lines and file (empty when it is kept in memory).
    std::vector<std::string> SocketLogLines() const;
    std::filesystem::path SocketLogFile() const;
    std::chrono::system_clock::time_point StartTime() const;
    std::chrono::system_clock::time_point FinishTime() const;

    // Set on the user-interface thread before Start; called there.
    TErrorEvent OnError;
    TProgressEvent OnProgressChange;
    // The termination notice, after the thread has waited for its holders.
    TTerminateEvent OnTerminate;

  protected:
    // Raises "Account paramater must not be nil" for a null account.
    explicit TMailSession(const TAccountInfo* account);
    virtual ~TMailSession();

    // The protocol body.
    virtual void Run() = 0;
    // Run on the user-interface thread before the session is freed.
    virtual void SynchronizedDestroy() {}
    // Runs `fn` on the user-interface thread and waits for it; false when
    // it could not run (the invoker has shut down). Without an invoker `fn`
    // runs on the calling thread.
    bool Synchronize(const std::function<void()>& fn);
    // The same for an event: `fn` does not run once FinishOrSuspend has
    // given up on the session. Notices still on their way are delivered
    // first, in the same hand-over.
    bool SynchronizeEvent(const std::function<void()>& fn);
    // Hands `fn` to the user-interface thread without waiting for it, for
    // notices whose receivers only look (progress, state changes): they
    // arrive in order, before any later event of this session, several in
    // one hand-over when they come faster than that thread takes them.
    void PostNotice(std::function<void()> fn);
    void ProgressChanged();
    void Terminate() { terminated_.store(true); }
    // Abort has been called (set before it disconnects or reports).
    bool AbortRequested() const { return abortRequested_.load(); }
    // Appends the error to the account under the session's lock, keeps it
    // as LastError and delivers OnError.
    void RecordError(const TMailSessionErrorInfo& info);
    // Whether the account holds an error with this code.
    bool HasError(TMailSessionError code) const;

    const TMailSessionEnvironment& Environment() const { return environment_; }

  private:
    static void Free(TMailSession* session);
    void Execute();
    // On the user-interface thread: the notices posted so far, in order.
    void DeliverNotices();
    void OpenSocketLog();
    void AddTraceLine(const std::string& line);
    void NoteTraceOmissions();

    TMailSessionEnvironment environment_;
    std::unique_ptr<TMailSessionAccountInfo> account_;
    mutable std::mutex traceLock_;  // guards the pointer and the counts below
    std::unique_ptr<TLog> socketLog_;
    size_t traceBytes_ = 0;
    std::deque<std::string> traceTail_;  // the latest lines past the first half
    size_t traceTailBytes_ = 0;
    size_t omittedTraceLines_ = 0, omittedTraceBytes_ = 0;
    const int sessionNumber_;
    const bool socketTracing_;
    const bool debugTracing_;

    mutable std::mutex lock_;  // errors, LastError, status, times, keep-alive
    std::condition_variable lockReleased_;
    int lockCount_ = 0;
    bool ending_ = false;
    TMailSessionErrorInfo lastError_;
    std::string statusText_ = "Not yet started";
    std::chrono::system_clock::time_point startTime_{}, finishTime_{};

    std::mutex noticeLock_;
    std::vector<std::function<void()>> notices_;

    std::atomic<float> progress_{0};
    std::atomic<bool> started_{false};
    std::atomic<bool> finished_{false};
    std::atomic<bool> terminated_{false};
    std::atomic<bool> terminateDelivered_{false};
    std::atomic<bool> eventsUnbound_{false};

  protected:
    std::atomic<bool> abortRequested_{false};

  private:
    std::thread thread_;
};

// --- TStateMachineMailSession -------------------------------------------------------

class TStateMachineMailSession : public TMailSession {
  public:
    using TStateChangeEvent = std::function<void(
        TMailSession& sender, TMailSessionAccountInfo& account, int oldState, int newState)>;
    using TPlainHandler = std::function<void(int previousState)>;
    using TNextLineHandler = std::function<void(int previousState, const std::string& line)>;

    virtual bool IsValidState(TMailSessionState state) const;
    bool IsValidError(TMailSessionError code) const override;
    // As in TMailSession, recorded with the current state and without a
    // program-log line.
    void ReportError(TMailSessionError code, const std::string& message, const std::string& detail,
                     int extendedCode, uint8_t secondary) override;
    // Disconnects first, so that a blocked connect, handshake or read ends.
    void Abort() override;

    TMailSessionState State() const { return state_.load(); }
    TMailSessionState PreviousState() const { return previousState_.load(); }

    // Set on the user-interface thread before Start; called there, and
    // exceptions it raises are swallowed.
    TStateChangeEvent OnStateChange;

  protected:
    explicit TStateMachineMailSession(const TAccountInfo* account);
    ~TStateMachineMailSession() override;

    // The protocol's first step after connecting.
    virtual void BeginSession() = 0;

    // Ignored for state 0 or a state IsValidState refuses.
    void AddPlainState(TMailSessionState state, TPlainHandler handler);
    void AddGNLState(TMailSessionState state, TNextLineHandler handler);
    // Raises "Invalid state N passed to SetState" for an invalid state.
    void SetState(TMailSessionState state);

    // One line without its CR LF. On a failure reports it from the table of
    // read failures, sets state 1002 and answers false.
    bool ReadLine(std::string& line);
    // Writes the line with CR LF; raises ESocketError on failure.
    void WriteLine(const std::string& line);
    // The same for a line that carries a password in another form; see
    // LogSecretSocket.
    void WriteSecretLine(const std::string& line, size_t keptPrefix);

    // The state loop.
    void Run() override;
    // State 1000.
    void Connect(int previousState);

    // Reports a failed read from the table of read failures.
    virtual void ReportReadFailure(const platform::net::Outcome& failure);
    // Whether the handler of `state` takes a piece of an over-long line
    // (message text does; a reply never is that long). A piece read in a
    // state that refuses it ends the session with a connection error.
    virtual bool AcceptsCutLines(TMailSessionState state) const;
    // Closes the connection at once (a peer that will not stop sending).
    void CloseConnection();

    const std::string& Host() const { return host_; }
    // The numeric local address of the open connection ("127.0.0.1"), or "".
    std::string LocalAddressText() const;
    uint16_t PortNumber() const { return port_; }

  private:
    struct StateEntry {
        TMailSessionState State = 0;
        TPlainHandler Plain;
        TNextLineHandler NextLine;
    };
    const StateEntry* FindStateHandler(TMailSessionState state) const;
    void SendLine(const std::string& line);

    std::string host_;
    uint16_t port_ = 0;
    std::unique_ptr<platform::net::LineConnection> client_;
    std::atomic<TMailSessionState> state_{0};
    std::atomic<TMailSessionState> previousState_{0};
    std::vector<StateEntry> stateTable_;
};

// --- TMailSessionMessage --------------------------------------------------------------

// A message handed to a sending session.
class TMailSessionMessage {
  public:
    virtual ~TMailSessionMessage() = default;
    // The virtual constructor: an empty object of this object's class.
    virtual std::unique_ptr<TMailSessionMessage> Create() const;
    virtual void Assign(const TMailSessionMessage& source);
    std::unique_ptr<TMailSessionMessage> CloneMessage() const;

    std::vector<std::string> Lines;
    int MessageNumber = 0;
    std::string ReturnPath;
    std::string Recipient;
};

}  // namespace quorvane
