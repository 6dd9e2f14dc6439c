/*
 * Runs line-based mail sessions from start to end against a scripted loopback server. A test
 * writes the script, points an account at the server's port, installs receivers and a Begin
 * function, and calls Start. The session's body then works through numbered states on its own
 * thread and hands its notices to the thread that pumps the queue, so a test has to keep pumping
 * until TerminateDelivered is true. Receivers and handlers capture test locals by reference, so
 * these must live until the session has finished with them. Smaller tests check line-break marks,
 * session kinds and message copies without a server.
 */
#include "quorvane/sessions/mailsession.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/testing/dnsmasq.h"
#include "platform/testing/test_ca.h"
#include "quorvane/sessions/sessionintf.h"
#include "quorvane/sessions/tests/line_server.h"
#include "quorvane/sessions/tests/session_fixture.h"
#include "quorvane/sessions/tests/test_session.h"

using namespace quorvane;
using namespace session_peers;
using namespace std::chrono_literals;

namespace {

using Session = std::shared_ptr<TTestLineSession>;

// The type name is what error texts and the trace title show, as in "Ensure that the Test server
// is correct". Tests that check wording for POP3 or SMTP pass their own.
Session MakeSession(const TAccountInfo& account, std::string typeName = "Test") {
    return TMailSession::New<TTestLineSession>(&account, std::move(typeName));
}

// Reads the greeting in 1003, then ends; the usual shape of a short dialogue.
void GreetThenEnd(TTestLineSession& s) {
    // The handler is registered before the state is entered; a state that has no handler ends the
    // session with an internal error in the program log.
    s.AddGNLState(1003, [&s](int, const std::string&) { s.SetState(mss::Done); });
    s.SetState(1003);
}

// Gives "2000" for one error and "2104,2000" for two, and an empty text for none; also printed
// when a count is wrong.
std::string Codes(const std::vector<TMailSessionErrorInfo>& errors) {
    std::string out;
    for (const auto& e : errors) out += (out.empty() ? "" : ",") + std::to_string(e.Code);
    return out;
}

// Lines of the trace after its seven header lines.
std::vector<std::string> Dialogue(const TMailSession& s) {
    auto lines = s.SocketLogLines();
    // A trace shorter than its header has no dialogue. Without this check, begin() + 7 would run
    // past the end.
    if (lines.size() < 7) return {};
    return std::vector<std::string>(lines.begin() + 7, lines.end());
}

}  // namespace

// Three of the receivers throw on purpose: a failing receiver must neither stop the session nor
// keep later notices from arriving. Each one also compares its thread with the test's own.
TEST_F(SessionTest, EventsRunOnTheUiThreadAndTheSessionWaitsForThem) {
    LineServer server;
    std::string why;
    ASSERT_TRUE(server.start("S +hello\nE ONE\nS +bye\nW\n", &why)) << why;
    auto account = TestAccount(server.port());
    auto session = MakeSession(account);

    const auto ui = std::this_thread::get_id();
    int offUiThread = 0;
    std::vector<std::string> states;
    std::vector<TMailSessionErrorInfo> errors;
    // Written on the user-interface thread and read on the session's, hence atomic.
    std::atomic<bool> errorReceiverDone{false};
    bool sessionSawReceiverDone = false;  // read once the session has finished
    int progressEvents = 0, terminations = 0;

    session->OnStateChange = [&](TMailSession&, TMailSessionAccountInfo&, int from, int to) {
        if (std::this_thread::get_id() != ui) ++offUiThread;
        states.push_back(std::to_string(from) + ">" + std::to_string(to));
        throw std::runtime_error("swallowed");
    };
    session->OnError = [&](TMailSession&, TMailSessionAccountInfo& a,
                           const TMailSessionErrorInfo& e) {
        if (std::this_thread::get_id() != ui) ++offUiThread;
        EXPECT_EQ(a.AccountKey, "test-account");
        errors.push_back(e);
        // Set after the error has been stored, so a true value means that the receiver's work was
        // complete when the session went on.
        errorReceiverDone = true;
        throw std::runtime_error("error receiver failed");
    };
    session->OnProgressChange = [&](TMailSession&) {
        if (std::this_thread::get_id() != ui) ++offUiThread;
        ++progressEvents;
        throw std::logic_error("progress receiver failed");
    };
    session->OnTerminate = [&](TMailSession&) {
        if (std::this_thread::get_id() != ui) ++offUiThread;
        ++terminations;
    };
    session->Begin = [&](TTestLineSession& s) {
        s.AddGNLState(1003, [&](int, const std::string&) {
            // ReportError returns only after the receiver has run, even though that receiver
            // throws. The flag read on the next line is therefore already true; a report that was
            // merely queued could leave it false.
            s.ReportError(mse::ConnectionClosed, "reported", "detail", 7, 1);
            sessionSawReceiverDone = errorReceiverDone.load();
            s.WriteLine("ONE");
            s.SetState(1004);
        });
        s.AddGNLState(1004, [&](int previous, const std::string& line) {
            // The first argument is the state the session came from, here 1003, and not the state
            // the handler belongs to.
            EXPECT_EQ(previous, 1003);
            EXPECT_EQ(line, "+bye");
            s.SetState(mss::Done);
        });
        s.SetState(1003);
    };
    session->Start();
    // Pumping is what runs the receivers. Waiting here by sleeping would leave the session stuck
    // inside ReportError.
    ASSERT_TRUE(PumpUntil([&] { return session->TerminateDelivered(); }));

    EXPECT_EQ(offUiThread, 0);
    EXPECT_TRUE(sessionSawReceiverDone);
    // Done shows up as 1002, and the first three changes are those of starting, connecting and
    // entering the state that Begin chose.
    EXPECT_EQ(states, (std::vector<std::string>{"0>1000", "1000>1001", "1001>1003", "1003>1004",
                                                "1004>1002"}));
    ASSERT_EQ(errors.size(), 1u);
    // The arguments of ReportError arrive in their own fields: 7 as the extended code and 1 as the
    // secondary one, with the state in which the report was made.
    EXPECT_EQ(errors[0].Code, 2104);
    EXPECT_EQ(errors[0].State, 1003);
    EXPECT_EQ(errors[0].ExtendedCode, 7);
    EXPECT_EQ(errors[0].Secondary, 1);
    EXPECT_EQ(errors[0].Detail, "detail");
    EXPECT_EQ(session->LastError().Message, "reported");
    EXPECT_EQ(terminations, 1);
    // "connecting to", "connected to", "done" with 1.
    EXPECT_EQ(progressEvents, 3);
    EXPECT_EQ(session->StatusText(), "done");
    EXPECT_EQ(session->Progress(), 1.0f);
    // The exceptions of the error and progress receivers are caught and logged with the delivering
    // method, the text and the class.
    EXPECT_TRUE(LogHas(
        "[    Error    ] TMailSession.SynchronizedError: error receiver failed (runtime_error)"));
    EXPECT_TRUE(
        LogHas("[    Error    ] TMailSession.SynchronizedProgressChange: progress receiver failed "
               "(logic_error)"));
    // A state-machine session reports without a program-log line.
    for (const auto& line : ProgramLog.Lines())
        EXPECT_EQ(line.find("MailSession error"), std::string::npos);
    session.reset();
    // result() sleeps on this thread without pumping, so it is asked only after the session has
    // delivered its last notice.
    EXPECT_EQ(server.result(), "ok");
    EXPECT_EQ(server.received(), "ONE\r\n");
}

// Lock and Unlock count holders. While the count is above zero, a session whose body has ended is
// kept alive and its OnTerminate is held back. The test follows the count from before the start to
// after the end.
TEST_F(SessionTest, KeepAliveHoldsAFinishedSessionUntilUnlock) {
    LineServer server;
    std::string why;
    // The H step stops the script until release("running"), which gives the test a stretch of time
    // in which the body is certainly still active.
    ASSERT_TRUE(server.start("S +hi\nH running\nS +more\nW\n", &why)) << why;
    auto account = TestAccount(server.port());
    auto session = MakeSession(account);
    session->Begin = [](TTestLineSession& s) {
        s.AddGNLState(1003, [&s](int, const std::string&) { s.SetState(1004); });
        s.AddGNLState(1004, [&s](int, const std::string&) { s.SetState(mss::Done); });
        s.SetState(1003);
    };
    int terminations = 0;
    session->OnTerminate = [&](TMailSession&) { ++terminations; };

    // Before the start.
    EXPECT_FALSE(session->Unlock());
    // Unlock tells whether there was a holder to remove: it is false at a count of zero and does
    // not push the count below zero.
    EXPECT_TRUE(session->Lock());
    EXPECT_TRUE(session->Unlock());
    EXPECT_FALSE(session->Unlock());
    EXPECT_EQ(session->LockCount(), 0);

    // This holder stays until the end of the test. The second one, taken while the body runs,
    // brings the count to 2 and is given back at once.
    EXPECT_TRUE(session->Lock());
    session->Start();
    ASSERT_TRUE(PumpUntil([&] { return server.held("running"); }));
    // While the body runs.
    EXPECT_TRUE(session->IsActive());
    EXPECT_TRUE(session->Lock());
    EXPECT_EQ(session->LockCount(), 2);
    EXPECT_TRUE(session->Unlock());
    server.release("running");

    // The only reference left is the thread's own; the holder keeps it.
    TMailSession* held = session.get();
    // After the reset the raw pointer is valid only because of the remaining holder. The weak
    // pointer observes the object's life without prolonging it.
    std::weak_ptr<TTestLineSession> alive = session;
    session.reset();
    ASSERT_TRUE(PumpUntil([&] { return held->Finished(); }));
    EXPECT_EQ(static_cast<TTestLineSession*>(held)->State(), mss::Done);
    EXPECT_FALSE(held->IsActive());
    // Pumps a little longer, so that a termination notice sent too early would have time to arrive
    // and be noticed.
    invoker_->pumpFor(100ms);
    EXPECT_FALSE(alive.expired());
    EXPECT_FALSE(held->TerminateDelivered());
    EXPECT_EQ(terminations, 0);

    // After the body: no new holder.
    EXPECT_FALSE(held->Lock());
    // A refused Lock leaves the count as it was, so a caller that got false must not call Unlock
    // for it.
    EXPECT_EQ(held->LockCount(), 1);
    // This removes the last holder, and the session may be gone at any moment from here on. Only
    // the weak pointer is used afterwards.
    EXPECT_TRUE(held->Unlock());
    ASSERT_TRUE(PumpUntil([&] { return alive.expired(); }));
    // The notice was withheld, not lost: it was 0 while the holder existed and is delivered once
    // after the release.
    EXPECT_EQ(terminations, 1);
}

// Start is never called, so port 1 is not contacted. The test covers the cleanup of a session that
// has no thread.
TEST_F(SessionTest, ANeverStartedSessionRunsSynchronizedDestroyOnce) {
    auto account = TestAccount(1);
    int destroyed = 0;
    bool onUi = false;
    auto session = MakeSession(account);
    session->OnSynchronizedDestroy = [&] {
        ++destroyed;
        onUi = invoker_->onUiThread();
    };
    EXPECT_FALSE(session->IsActive());
    EXPECT_EQ(session->StatusText(), "Not yet started");
    EXPECT_EQ(session->Progress(), 0.0f);
    // This drops the only reference. The destroy function runs inside the reset on this thread, so
    // the counter can be checked at once without pumping.
    session.reset();
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(onUi);
}

TEST_F(SessionTest, CreationChecksTheAccountAndNumbersSessions) {
    // The inner catch checks the text and throws again, because EXPECT_THROW sees only the class
    // of the exception.
    EXPECT_THROW(
        {
            try {
                TMailSession::New<TTestLineSession>(nullptr);
            } catch (const EMailSessionError& e) {
                EXPECT_STREQ(e.what(), "Account paramater must not be nil");
                throw;
            }
        },
        EMailSessionError);
    auto account = TestAccount(1);
    // An error put into the account beforehand shows further down that a new session takes over
    // the account's existing errors.
    account.Errors.push_back({2000, 0, "earlier", 0, 0, ""});
    auto first = MakeSession(account);
    auto second = MakeSession(account);
    // Only the distance between the two numbers is fixed; the first number depends on how many
    // sessions were made before this test.
    EXPECT_EQ(second->SessionNumber(), first->SessionNumber() + 1);
    EXPECT_GE(first->SessionNumber(), 1);
    // The session works on its own copy of the account.
    EXPECT_NE(&first->Account(), static_cast<TMailSessionAccountInfo*>(&account));
    EXPECT_TRUE(first->Account().Equals(account));
    // The copy keeps the derived class of the account, so fields that only the derived class has
    // are not cut off.
    EXPECT_NE(dynamic_cast<TTestAccountInfo*>(&first->Account()), nullptr);
    EXPECT_EQ(Codes(first->Errors()), "2000");
}

// --- the state machine ---------------------------------------------------------------

TEST_F(SessionTest, AHandlerThatFailsEndsTheSessionWithANote) {
    struct Case {
        const char* name;
        std::function<void(TTestLineSession&)> begin;
        std::string note;     // in the trace, empty for none
        std::string logLine;  // in the program log, empty for none
    } cases[] = {
        {"invalid state",
         [](TTestLineSession& s) {
             // 999 is not an accepted state, so SetState throws out of the handler. The note names
             // the kind of state, its number, the text and the exception's class.
             s.AddPlainState(1003, [&s](int) { s.SetState(999); });
             s.SetState(1003);
         },
         "[  Log  ] Exception in plain state 1003: Invalid state 999 passed to SetState "
         "(EMailSessionError)",
         ""},
        {"invalid error code",
         [](TTestLineSession& s) {
             // 2200 is refused before anything is recorded, which is why Errors() is still empty
             // at the end.
             s.AddGNLState(1003,
                           [&s](int, const std::string&) { s.ReportError(2200, "x", "", 0, 0); });
             s.SetState(1003);
         },
         "[  Log  ] Exception in GNL state 1003: Invalid TMailSessionError (EMailSessionError)",
         ""},
        {"a state without a handler", [](TTestLineSession& s) { s.SetState(1005); }, "",
         "[    Error    ] An internal error has occured: Cryptic error message S715"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A server serves one connection with one script, so each case needs a new one.
        LineServer server;
        std::string why;
        ASSERT_TRUE(server.start("S +hi\nW\n", &why)) << why;
        auto account = TestAccount(server.port());
        auto session = MakeSession(account);
        session->Begin = c.begin;
        session->Start();
        ASSERT_TRUE(PumpUntil([&] { return session->TerminateDelivered(); }));
        EXPECT_EQ(session->State(), mss::Done);
        EXPECT_EQ(session->StatusText(), "done");
        EXPECT_EQ(session->Progress(), 1.0f);
        EXPECT_TRUE(session->Errors().empty());
        if (!c.note.empty()) {
            EXPECT_TRUE(HasLine(session->SocketLogLines(), c.note));
        }
        if (!c.logLine.empty()) {
            EXPECT_TRUE(LogHas(c.logLine));
        }
    }
}

TEST_F(SessionTest, ANextLineHandlerIsCalledForEachLineAndLongLinesComeInPieces) {
    LineServer server;
    std::string why;
    // The long line exceeds the largest piece of 16384 characters, so it reaches the handler in
    // two calls.
    ASSERT_TRUE(server.start("S one\nS two\nS " + std::string(20000, 'x') + "\nS end\nW\n", &why))
        << why;
    auto account = TestAccount(server.port());
    auto session = MakeSession(account);
    std::vector<std::string> lines;
    std::vector<int> previous;
    session->Begin = [&](TTestLineSession& s) {
        // The handler leaves the state unchanged until "end", so it is called again for each
        // further line. A handler that never changed the state would keep reading.
        s.AddGNLState(1003, [&](int prev, const std::string& line) {
            lines.push_back(line);
            previous.push_back(prev);
            if (line == "end") s.SetState(mss::Done);
        });
        s.SetState(1003);
    };
    session->Start();
    ASSERT_TRUE(PumpUntil([&] { return session->TerminateDelivered(); }));
    // Four lines make five calls: "one", "two", 16384 characters, the remaining 3616, and "end".
    // Nothing in the arguments marks the second piece as a continuation.
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0], "one");
    EXPECT_EQ(lines[1], "two");
    EXPECT_EQ(lines[2], std::string(16384, 'x'));
    EXPECT_EQ(lines[3], std::string(20000 - 16384, 'x'));
    EXPECT_EQ(lines[4], "end");
    // The first call follows 1001, every later one the state itself.
    EXPECT_EQ(previous, (std::vector<int>{1001, 1003, 1003, 1003, 1003}));
    EXPECT_TRUE(session->Errors().empty());
}

// --- connect and read failures ---------------------------------------------------------

TEST_F(SessionTest, ConnectFailuresAreReportedFromTheirTable) {
    platform::testing::Dnsmasq dns;
    std::string why;
    ASSERT_TRUE(dns.start({"test", {"known.test,127.0.0.1"}, {}}, &why)) << why;
    platform::testing::TempDir caDir{"session-ca"};
    platform::testing::TestCa ca(caDir.path());
    // The certificate comes from the authority the session is told to trust, but it names
    // other.test while the session connects to 127.0.0.1. The host name is thus the only thing
    // that does not fit.
    const auto otherHost = ca.issue("other", {"DNS:other.test"});

    // A listener whose backlog is full: the next connect is never answered.
    uint16_t fullPort = 0;
    // The socket is bound to port 0, so the system picks the port and getsockname reads it back.
    // The listener never accepts, so whatever connects stays in its queue.
    const int full = [&] {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd, 0);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
        fullPort = ntohs(addr.sin_port);
        return fd;
    }();
    // With a backlog of 0, Linux still queues one connection, and this one takes that place. It
    // must stay open for the whole test, or the time-out case would find room and connect.
    platform::net::LineConnection filler;
    ASSERT_TRUE(filler.connect("127.0.0.1", fullPort).ok());

    enum class Peer { UnknownHost, Refused, Full, OtherCertificate };
    struct Case {
        const char* name;
        Peer peer;
        int code;
        // The extended codes follow the Winsock numbering, such as 10061 for a refused connection,
        // although the sockets underneath are POSIX ones.
        int extended;
        int secondary;
        std::string message;  // for the certificate: the start of the verifier's text
    } cases[] = {
        {"no such host", Peer::UnknownHost, 2100, 11001, 0,
         "No such host. Ensure that the Test server is correct."},
        {"refused", Peer::Refused, 2101, 10061, 0,
         "Connection was refused. Ensure that the Test server is correct.\r\n"
         "(Note that connections can also be refused by personal firewall software)"},
        {"time-out", Peer::Full, 2102, 10060, 0,
         "Connection timed out (possibly caused by a firewall)"},
        {"certificate for another host", Peer::OtherCertificate, 2101, 0, 2,
         "certificate verify failed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The program log is shared by all rows, so the lines present before this one are skipped
        // when its own are checked.
        const size_t logStart = ProgramLog.Lines().size();
        LineServer server;
        TTestAccountInfo account = TestAccount(0);
        Configure([&](TMailSessionEnvironment& env) {
            env.Connection.resolver.servers = {dns.server()};
            // Only the unanswered connect gets the short limit. The others keep 20 seconds, so
            // that a slow machine does not turn their error into a time-out.
            env.Connection.connectTimeout = c.peer == Peer::Full ? 500ms : 20s;
            env.Connection.caFile = ca.certificate().string();
        });
        switch (c.peer) {
            case Peer::UnknownHost:
                // The port does not matter here, because the lookup fails before any connection is
                // tried.
                account = TestAccount(110, "nosuch.test");
                break;
            case Peer::Refused:
                account = TestAccount(platform::testing::FreeTcpPort());
                break;
            case Peer::Full:
                account = TestAccount(fullPort);
                break;
            case Peer::OtherCertificate:
                ASSERT_TRUE(server.start("E USER x\nW\n", &why, &otherHost)) << why;
                account = TestAccount(server.port());
                account.UsesSSL = true;
                break;
        }
        auto session = MakeSession(account);
        // Begin must not run when the connection fails. In the certificate case this also means
        // that "USER x" is never written.
        bool begun = false;
        session->Begin = [&](TTestLineSession& s) {
            begun = true;
            s.WriteLine("USER x");
            s.SetState(mss::Done);
        };
        session->Start();
        ASSERT_TRUE(PumpUntil([&] { return session->TerminateDelivered(); }));
        EXPECT_FALSE(begun);
        EXPECT_EQ(session->State(), mss::Done);
        const auto errors = session->Errors();
        ASSERT_EQ(errors.size(), 1u) << Codes(errors);
        EXPECT_EQ(errors[0].Code, c.code);
        EXPECT_EQ(errors[0].ExtendedCode, c.extended);
        EXPECT_EQ(errors[0].Secondary, c.secondary);
        EXPECT_EQ(errors[0].State, mss::Connect);
        const auto log = ProgramLog.Lines();
        const std::vector<std::string> added(log.begin() + static_cast<long>(logStart), log.end());
        bool exceptionLine = false;
        // Only the start of the line is compared, since the rest holds the text of the particular
        // failure.
        for (const auto& line : added)
            exceptionLine |= line.rfind("[    Error    ] Exception during connect: ", 0) == 0;
        EXPECT_TRUE(exceptionLine);
        if (c.peer == Peer::OtherCertificate) {
            // The text comes from the certificate verifier, so a part of it is enough. A failure
            // outside the table is also marked as unexpected in the log, while the three known
            // ones are not.
            EXPECT_NE(errors[0].Message.find(c.message), std::string::npos) << errors[0].Message;
            EXPECT_TRUE(HasLine(added, "                Exception was unexpected"));
            session.reset();
            // Not a single byte of the dialogue reached the server, so nothing is sent before the
            // certificate has been accepted.
            EXPECT_EQ(server.received(), "");
        } else {
            EXPECT_EQ(errors[0].Message, c.message);
            EXPECT_FALSE(HasLine(added, "                Exception was unexpected"));
        }
    }
    ::close(full);
}

// The greeting is read normally and the failure hits the second read. For that reason the error
// must carry state 1004, and the handler of that state must never be called.
TEST_F(SessionTest, ReadFailuresAreReportedFromTheirTable) {
    struct Case {
        const char* name;
        std::string script;
        // The type name picks the wording: a POP3 session speaks of the "POP server", others use
        // their name as it is, as in "SMTP server".
        std::string type;
        int code;
        int extended;
        int secondary;
        std::string message;
    } cases[] = {
        {"graceful close", "S +hi\nE NEXT\nC\n", "POP3", 2104, 0, 0,
         "The connection was intentionally closed by the server before the session was completed."},
        {"reset, POP3", "S +hi\nE NEXT\nX\n", "POP3", 2104, 10054, 0,
         "The connection to the POP server was reset, check your internet connection."},
        {"reset, other kinds", "S +hi\nE NEXT\nX\n", "SMTP", 2104, 10054, 0,
         "The connection to the SMTP server was reset, check your internet connection."},
        {"time-out", "S +hi\nE NEXT\nT\n", "POP3", 2103, 0, 2, "Read timed out after 300 ms"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit holds for all rows, but only the silent server reaches it; its expected text
        // repeats the same 300 ms.
        Configure([](TMailSessionEnvironment& env) { env.ReadTimeout = 300ms; });
        LineServer server;
        std::string why;
        ASSERT_TRUE(server.start(c.script, &why)) << why;
        auto account = TestAccount(server.port());
        auto session = MakeSession(account, c.type);
        bool secondHandler = false;
        session->Begin = [&](TTestLineSession& s) {
            s.AddGNLState(1003, [&s](int, const std::string&) {
                // The server resets only once the greeting has been read.
                s.WriteLine("NEXT");
                // Entering 1004 starts the read that will fail, so the state recorded with the
                // error is fixed before the server acts.
                s.SetState(1004);
            });
            s.AddGNLState(1004, [&](int, const std::string&) { secondHandler = true; });
            s.SetState(1003);
        };
        session->Start();
        ASSERT_TRUE(PumpUntil([&] { return session->TerminateDelivered(); }));
        EXPECT_FALSE(secondHandler);
        EXPECT_EQ(session->State(), mss::Done);
        const auto errors = session->Errors();
        ASSERT_EQ(errors.size(), 1u) << Codes(errors);
        EXPECT_EQ(errors[0].Code, c.code) << errors[0].Message;
        EXPECT_EQ(errors[0].Message, c.message);
        EXPECT_EQ(errors[0].ExtendedCode, c.extended);
        EXPECT_EQ(errors[0].Secondary, c.secondary);
        EXPECT_EQ(errors[0].State, 1004);
        bool note = false;
        for (const auto& line : session->SocketLogLines())
            note |= line.rfind("[  Log  ] Exception during ReadLine: ", 0) == 0;
        EXPECT_TRUE(note);
    }
}

// A session can be blocked while connecting, during the TLS handshake or while reading. Abort has
// to wake it in each of them and leave one "aborted" error, without a second one for the
// connection that broke as a result.
TEST_F(SessionTest, AbortEndsABlockedSessionWithOneError) {
    uint16_t fullPort = 0;
    const int full = [&] {
        int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof addr;
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd, 0);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length);
        fullPort = ntohs(addr.sin_port);
        return fd;
    }();
    // Fills the listener's queue, so the session's own connect gets no answer and stays pending
    // until the abort.
    platform::net::LineConnection filler;
    ASSERT_TRUE(filler.connect("127.0.0.1", fullPort).ok());

    enum class Phase { Connect, Handshake, Read };
    for (Phase phase : {Phase::Connect, Phase::Handshake, Phase::Read}) {
        SCOPED_TRACE(int(phase));
        LineServer server;
        std::string why;
        // The connect phase uses the full listener; the other two replace this account with one
        // for their own server.
        TTestAccountInfo account = TestAccount(fullPort);
        if (phase == Phase::Handshake) {
            // A plain server that never answers the client's hello.
            ASSERT_TRUE(server.start("T\n", &why)) << why;
            account = TestAccount(server.port());
            account.UsesSSL = true;
        } else if (phase == Phase::Read) {
            // After the greeting the server goes silent, so the session waits in 1004 for a line
            // that never comes.
            ASSERT_TRUE(server.start("S +hi\nT\n", &why)) << why;
            account = TestAccount(server.port());
        }
        auto session = MakeSession(account);
        session->Begin = [](TTestLineSession& s) {
            s.AddGNLState(1003, [&s](int, const std::string&) { s.SetState(1004); });
            s.AddGNLState(1004, [&s](int, const std::string&) { s.SetState(mss::Done); });
            s.SetState(1003);
        };
        session->Start();
        // Each phase waits for a sign that the session has got as far as the point it should block
        // at. An abort sent too early would test a different phase.
        switch (phase) {
            case Phase::Connect:
                ASSERT_TRUE(
                    PumpUntil([&] { return session->StatusText() == "connecting to 127.0.0.1"; }));
                break;
            case Phase::Handshake:
                ASSERT_TRUE(PumpUntil([&] { return server.stalled(); }));
                break;
            case Phase::Read:
                ASSERT_TRUE(PumpUntil([&] { return session->State() == 1004; }));
                break;
        }
        session->Abort();
        ASSERT_TRUE(PumpUntil([&] { return session->TerminateDelivered(); }));
        const auto errors = session->Errors();
        ASSERT_EQ(errors.size(), 1u) << Codes(errors);
        EXPECT_EQ(errors[0].Code, 2000);
        EXPECT_EQ(errors[0].Message, "Session was aborted");
        EXPECT_EQ(errors[0].Secondary, 0);
        EXPECT_EQ(session->State(), mss::Done);
    }
    ::close(full);
}

// When a session does not react to its abort in time, FinishOrSuspend returns anyway and the
// caller goes on. The thread is still alive then, so this test also follows what may and may not
// arrive after it wakes up.
TEST_F(SessionTest, FinishOrSuspendGivesUpOnASessionThatIgnoresItsAbort) {
    DebugMode = false;
    LineServer server;
    std::string why;
    ASSERT_TRUE(server.start("W\n", &why)) << why;
    auto account = TestAccount(server.port());
    auto session = MakeSession(account);
    // Both flags are shared with the session's thread: one tells the test that the handler is
    // blocked, the other lets it go on.
    std::atomic<bool> stuck{false}, release{false};
    int terminations = 0, destroyed = 0, errorEvents = 0;
    session->OnTerminate = [&](TMailSession&) { ++terminations; };
    session->OnError = [&](TMailSession&, TMailSessionAccountInfo&, const TMailSessionErrorInfo&) {
        ++errorEvents;
    };
    session->OnSynchronizedDestroy = [&] { ++destroyed; };
    session->Begin = [&](TTestLineSession& s) {
        s.AddPlainState(1003, [&](int) {
            // Blocked in something that an abort does not reach.
            stuck = true;
            while (!release.load()) std::this_thread::sleep_for(5ms);
            // This report comes after the session was given up. It must not reach OnError, so the
            // count below stays at 1.
            s.ReportError(mse::ConnectionFailed, "late", "", 0, 0);
            s.SetState(mss::Done);
        });
        s.SetState(1003);
    };
    session->Start();
    // The handler must already be blocked. Otherwise the abort could end the session in the usual
    // way and the 200 ms limit would never be used.
    ASSERT_TRUE(PumpUntil([&] { return stuck.load(); }));
    session->FinishOrSuspend(200);
    EXPECT_FALSE(session->Finished());
    EXPECT_TRUE(
        LogHas("[    Error    ] FinishOrSuspend() had to suspend Test session for 127.0.0.1 "
               "as it did not terminate after 200ms"));
    EXPECT_EQ(errorEvents, 1);  // the abort's own

    std::weak_ptr<TTestLineSession> alive = session;
    session.reset();
    release = true;
    // The handler uses locals of this test by reference, so the test must not return before the
    // session is gone.
    ASSERT_TRUE(PumpUntil([&] { return alive.expired(); }));
    // After giving up, neither OnTerminate nor OnError is called any more, but the synchronized
    // destroy still runs once, so cleanup placed there is not skipped.
    EXPECT_EQ(terminations, 0);
    EXPECT_EQ(errorEvents, 1);
    EXPECT_EQ(destroyed, 1);
}

// --- the socket trace ----------------------------------------------------------------

TEST_F(SessionTest, TheTraceFileHoldsHeaderAndDialogueWithPasswordsMasked) {
    // Set before the session is made; without extended logging the dialogue is not traced and no
    // file is written.
    SetExtendedLogging(true);
    LineServer server;
    std::string why;
    ASSERT_TRUE(
        server.start("S +hello\nE USER x\nE PASS secret\nE pAsS Secret2\nE APOP user digest\n"
                     "E AUTHDATA\nB a\\rb\\nc\\r\\n\nW\n",
                     &why))
        << why;
    auto account = TestAccount(server.port());
    auto session = MakeSession(account);
    session->Begin = [](TTestLineSession& s) {
        s.AddGNLState(1003, [&s](int, const std::string&) {
            s.WriteLine("USER x");
            // WriteLine hides what follows the word PASS by itself, whatever its case, and the
            // trace keeps the word as it was typed.
            s.WriteLine("PASS secret");
            s.WriteLine("pAsS Secret2");
            // The number tells how many leading characters may be shown: "APOP user " has 10, so
            // only the digest is hidden. With 0, as in the next call, the whole line is hidden.
            s.WriteSecretLine("APOP user digest", 10);
            s.WriteSecretLine("AUTHDATA", 0);
            s.Log("a note");
            s.SetState(1004);
        });
        s.AddGNLState(1004, [&s](int, const std::string&) { s.SetState(mss::Done); });
        s.SetState(1003);
    };
    session->Start();
    ASSERT_TRUE(PumpUntil([&] { return session->TerminateDelivered(); }));

    const auto file = data_.path() / "Quorvane" /
                      ("SocketLog" + std::to_string(session->SessionNumber()) + ".txt");
    EXPECT_EQ(session->SocketLogFile(), file);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The trace holds mail dialogue, so only the file's owner may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const auto registered = RegisteredLogFiles();
    EXPECT_NE(std::find(registered.begin(), registered.end(), file), registered.end());

    const std::string title = "Test socket log for 127.0.0.1:" + std::to_string(server.port());
    const auto lines = session->SocketLogLines();
    ASSERT_GE(lines.size(), 7u);
    EXPECT_FALSE(lines[2].empty());
    // The third header line is taken from the trace itself because only its presence is checked.
    // The marks are split from the text after them, since a letter such as C or b would be read as
    // a further digit of the \x escape.
    const std::string header = "\r\n" + title + "\r\n" + std::string(title.size(), '=') + "\r\n" +
                               lines[2] +
                               "\r\nVersion 2.0.12 \r\n\r\nKey: \xB9"
                               "CR(0x0D) \xB2"
                               "LF(0x0A)  \xB6"
                               " CR+LF(0x0D0A)\r\n";
    const std::string bytes = platform::testing::ReadFile(file);
    EXPECT_EQ(bytes.substr(0, header.size()), header);
    // The last entry shows that a lone CR or LF does not end a line: the server's bytes a, CR, b,
    // LF, c, CR LF are read as one line, with each break marked by kind.
    EXPECT_EQ(Dialogue(*session), (std::vector<std::string>{
                                      "[ Read  ] +hello\xB6",
                                      "[ Wrote ] USER x\xB6",
                                      "[ Wrote ] PASS <password not logged>",
                                      "[ Wrote ] pAsS <password not logged>",
                                      "[ Wrote ] APOP user <password not logged>",
                                      "[ Wrote ] <password not logged>",
                                      "[  Log  ] a note",
                                      "[ Read  ] a\xB9"
                                      "b\xB2"
                                      "c\xB6",
                                  }));
    EXPECT_EQ(bytes.find("secret"), std::string::npos);
    // The search is case-sensitive, so the check for "secret" would not find "Secret2".
    EXPECT_EQ(bytes.find("Secret2"), std::string::npos);
    EXPECT_EQ(bytes.find("digest"), std::string::npos);
    session.reset();
    // The script expects the real passwords, so "ok" shows that masking changes only the trace and
    // not what is sent.
    EXPECT_EQ(server.result(), "ok");
}

TEST_F(SessionTest, WithoutExtendedLoggingTheTraceStaysInMemory) {
    LineServer server;
    std::string why;
    ASSERT_TRUE(server.start("S +hello\nW\n", &why)) << why;
    auto account = TestAccount(server.port());
    auto session = MakeSession(account);
    session->Begin = [](TTestLineSession& s) {
        // Written before the first read, to show that notes are kept even when the dialogue is
        // not.
        s.Log("still noted");
        GreetThenEnd(s);
    };
    session->Start();
    ASSERT_TRUE(PumpUntil([&] { return session->TerminateDelivered(); }));
    EXPECT_TRUE(session->SocketLogFile().empty());
    EXPECT_FALSE(session->SocketTracing());
    // Debug notes only: the dialogue is not traced.
    EXPECT_EQ(Dialogue(*session), (std::vector<std::string>{"[  Log  ] still noted"}));
    // The folder is searched by name, so a trace file left by any session number would be found.
    for (const auto& entry : std::filesystem::directory_iterator(data_.path() / "Quorvane"))
        EXPECT_EQ(entry.path().filename().string().rfind("SocketLog", 0), std::string::npos);
}

TEST(SocketTrace, LineBreaksAreMarked) {
    struct Case {
        std::string line, marked;
    } cases[] = {
        {"+OK\r\n", "+OK\xB6"},
        {"a\rb",
         "a\xB9"
         "b"},
        {"a\nb",
         "a\xB2"
         "b"},
        {"\n\r\r\n\r", "\xB2\xB9\xB6\xB9"},
        {"", ""},
    };
    // A CR directly followed by LF counts as one break with one mark. The fourth text has five
    // characters but four marks: LF, CR, CR LF and CR.
    for (const auto& c : cases) EXPECT_EQ(MarkLineBreaks(c.line), c.marked) << c.line;
}

// --- interfaces, kinds and messages -----------------------------------------------------

TEST(SessionKinds, CapabilitiesAreAnsweredWithoutASession) {
    // The interfaces are single bits joined into one mask, so a kind can be asked what it supports
    // before any session of it exists.
    RegisterMailSessionClass(
        {"Sending kind", nullptr,
         unsigned(TMailSessionInterface::Sending) | unsigned(TMailSessionInterface::Bouncing)});
    const TMailSessionClass* kind = FindMailSessionClass("Sending kind");
    ASSERT_NE(kind, nullptr);
    EXPECT_TRUE(SessionClassSupports(kind, TMailSessionInterface::Sending));
    EXPECT_TRUE(SessionClassSupports(kind, TMailSessionInterface::Bouncing));
    EXPECT_FALSE(SessionClassSupports(kind, TMailSessionInterface::Downloading));
    EXPECT_FALSE(SessionClassSupports(kind, TMailSessionInterface::Deleting));
    // An unknown kind supports nothing, so the result of a failed lookup can be passed on without
    // a check of its own.
    EXPECT_FALSE(SessionClassSupports(nullptr, TMailSessionInterface::Sending));

    auto account = TestAccount(1);
    auto session = MakeSession(account);
    EXPECT_FALSE(SessionSupports(*session, TMailSessionInterface::Downloading));
    // A session without the interface gives a null pointer, not an exception, so callers have to
    // test the result.
    EXPECT_EQ(QueryInterface<ISendingMailSession>(*session), nullptr);
}

namespace {
struct TBounceTestMessage : TMailSessionMessage {
    // The base class knows nothing of this type, so a clone can get the right class only through
    // this override. A subclass that leaves it out would be copied as its parent.
    std::unique_ptr<TMailSessionMessage> Create() const override {
        return std::make_unique<TBounceTestMessage>();
    }
    void Assign(const TMailSessionMessage& source) override {
        // The base copies the common fields first. Extra is taken over only from a message of this
        // class; from another class it keeps its present value.
        TMailSessionMessage::Assign(source);
        if (auto* s = dynamic_cast<const TBounceTestMessage*>(&source)) Extra = s->Extra;
    }
    std::string Extra;
};
}  // namespace

TEST(SessionMessage, CloneKeepsTheClassAndEveryField) {
    TBounceTestMessage m;
    m.Lines = {"Subject: x", "", "body"};
    m.MessageNumber = 42;
    m.ReturnPath = "a@b.test";
    m.Recipient = "c@d.test";
    m.Extra = "kept";
    auto clone = m.CloneMessage();
    // The cast gives null if the clone has lost its class, and the assertion then stops the test
    // before the fields are read.
    auto* typed = dynamic_cast<TBounceTestMessage*>(clone.get());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->Lines, m.Lines);
    EXPECT_EQ(typed->MessageNumber, 42);
    EXPECT_EQ(typed->ReturnPath, "a@b.test");
    EXPECT_EQ(typed->Recipient, "c@d.test");
    EXPECT_EQ(typed->Extra, "kept");
}

// A receiver of the session's notices that runs the user-interface queue
// (as the program's window does for its pending events) lets the session
// end and its thread drop it meanwhile; the notices after it still reach a
// live session.
TEST_F(SessionTest, ANoticeReceiverThatRunsTheQueueKeepsItsSessionAlive) {
    LineServer server;
    std::string why;
    ASSERT_TRUE(server.start("S +hello\nW\n", &why)) << why;
    auto account = TestAccount(server.port());
    auto session = MakeSession(account);
    std::atomic<bool> ended{false}, terminated{false};
    int notices = 0;
    bool pumped = false;
    session->OnStateChange = [&](TMailSession&, TMailSessionAccountInfo&, int, int) {
        ++notices;
        if (pumped) return;
        // Set before the queue is run, because the other state notices are delivered from inside
        // that call. They must only be counted and return, or each of them would start another
        // nested wait.
        pumped = true;
        // Its thread's last events and the session's release run here.
        invoker_->pumpUntil([&] { return terminated.load(); },
                            platform::threads::UiInvoker::Clock::now() + 30s);
        // The thread gives up its reference after the termination notice, so a little more pumping
        // lets the release happen while this receiver is still running.
        invoker_->pumpFor(20ms);
    };
    session->OnTerminate = [&](TMailSession&) { terminated = true; };
    session->Begin = [&](TTestLineSession& s) {
        s.AddGNLState(1003, [&](int, const std::string&) {
            ended = true;
            s.SetState(mss::Done);
        });
        s.SetState(1003);
    };
    session->Start();
    // The state notices gather while nobody runs the queue; then only the
    // session's thread holds it.
    for (int i = 0; i < 3000 && !ended.load(); ++i) std::this_thread::sleep_for(1ms);
    // State changes do not wait for their receivers, so the body can reach its end while this
    // thread only sleeps.
    ASSERT_TRUE(ended.load());
    const std::weak_ptr<TTestLineSession> released = session;
    // From here the test holds no strong reference. The notice being delivered has to keep the
    // session alive, as the receiver was given a plain reference to it.
    session.reset();
    ASSERT_TRUE(PumpUntil([&] { return terminated.load() && released.expired(); }));
    EXPECT_EQ(notices, 4);  // 0>1000, 1000>1001, 1001>1003, 1003>1002
}
