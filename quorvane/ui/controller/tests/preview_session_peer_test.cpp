// The preview's own session against dovecot: what it fetches, what it
// takes over into the judged message, the status texts, and closing.
#include "quorvane/ui/controller/preview_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "quorvane/core/heuristics.h"
#include "quorvane/sessions/tests/dovecot_peer.h"
#include "quorvane/sessions/tests/line_server.h"
#include "quorvane/sessions/tests/pop3_test.h"

using namespace quorvane;
using namespace std::chrono_literals;

namespace {

// Keeps the last status for StatusText and the whole history beside it, since texts shown during a
// download are replaced before a test can look.
class RecordingPreviewView : public IPreviewView {
  public:
    void SetStatusText(const std::string& text) override {
        status = text;
        statuses.push_back(text);
    }
    std::string StatusText() const override { return status; }
    void RenderBody() override { ++renders; }
    void ShowHeaderFields() override { ++headerShows; }
    void RetrievalChanged(bool retrieving) override { changes.push_back(retrieving); }

    std::string status;
    std::vector<std::string> statuses;
    int renders = 0;
    int headerShows = 0;
    std::vector<bool> changes;
};

// Splits at each newline and drops it, so "a\n\nb\n" gives a, an empty line and b. The text must
// end in a newline, as the one from PlainMessage does.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Four header lines, an empty one and the body. The subject also goes into the Message-ID, so
// messages with different subjects have different headers, which the test of downloads by number
// relies on.
std::string PlainMessage(const std::string& subject, int bodyLines) {
    std::string text = "From: Ann <ann@example.test>\nTo: alice@example.test\nSubject: " + subject +
                       "\nMessage-ID: <" + subject + "@example.test>\n\n";
    for (int i = 1; i <= bodyLines; ++i) text += "Body line " + std::to_string(i) + "\n";
    return text;
}

// Octets as the server lists them: every line ends in CR LF.
double ListedSize(const std::string& text) {
    return double(text.size() + size_t(std::count(text.begin(), text.end(), '\n')));
}

class PreviewSessionPeer : public session_peers::Pop3Test {
  protected:
    void SetUp() override {
        Pop3Test::SetUp();
        std::string why;
        // Without a working dovecot the tests are skipped, not failed. The account can be set only
        // afterwards, when the port is known.
        if (!dovecot_.start({{"alice", "wonder land"}}, false, &why)) GTEST_SKIP() << why;
        account_ = Account(dovecot_.port());
    }
    // A session's thread frees it through the user-interface thread: none
    // may be left waiting for this test's invoker.
    void TearDown() override {
        EXPECT_TRUE(WaitForMailSessionsToEnd(10s, [this] { invoker_->pumpFor(10ms); }));
        Pop3Test::TearDown();
    }
    // The message as the check left it: its header and first five body lines.
    std::shared_ptr<THeuristicEmail> Judged(const std::string& text, int msgNum,
                                            const std::string& uidl) {
        auto lines = Lines(text);
        const auto blank = std::find(lines.begin(), lines.end(), std::string());
        lines.erase(std::min(lines.end(), blank + 6), lines.end());
        auto m = std::make_shared<THeuristicEmail>();
        // An empty uidl leaves the message without one, and the download then has to go by number
        // and be checked against the header.
        if (!uidl.empty()) m->SetUIDL(uidl);
        m->SetMessage(account_, msgNum, static_cast<int>(text.size()), lines);
        return m;
    }
    // Starts the download and waits for the session's end.
    void RunPreview(TPreviewSession& preview) {
        // The session must exist before Activate starts it. The wait then pumps the invoker,
        // through which the session's thread reaches this one.
        preview.CreateSession();
        ASSERT_TRUE(preview.Activate());
        ASSERT_TRUE(PumpUntil([&] { return !preview.Retrieving; }));
    }
    std::vector<int> ErrorCodes(TPreviewSession& preview) {
        std::vector<int> codes;
        for (const auto& e : preview.Session->Errors()) codes.push_back(e.Code);
        return codes;
    }

    session_peers::Dovecot dovecot_;
    TMailSessionPOP3AccountInfo account_;
    RecordingPreviewView view_;
    // The clock handed to the preview. A test that leaves it standing gets no timed renders.
    uint64_t tick_ = 0;
};

}  // namespace

TEST_F(PreviewSessionPeer, ACompleteMessageOpensWithoutADownload) {
    const std::string text = PlainMessage("done", 3);
    dovecot_.addMessage("alice", "1000000001.M1.test", text);
    auto email = Judged(text, 1, "1000000001.M1.test");
    email->SetStateFlags(msComplete | msOnServer);
    TPreviewSession preview(view_, [this] { return tick_; });
    preview.Init(email.get(), &account_, false);
    preview.CreateSession();
    // False means that no download was started, so Retrieving stays off and no status text
    // appears.
    EXPECT_FALSE(preview.Activate());
    EXPECT_FALSE(preview.Retrieving);
    EXPECT_TRUE(view_.statuses.empty());
    EXPECT_TRUE(preview.IsCompleteEmail());
}

TEST_F(PreviewSessionPeer, ASmallMessageIsFetchedWholeAndMarkedComplete) {
    const std::string text = PlainMessage("small", 40);
    dovecot_.addMessage("alice", "1000000001.M1.test", text);
    auto email = Judged(text, 1, "1000000001.M1.test");
    bool handlerKept = false;
    // Taking over the downloaded message must not replace the handlers set on the judged one; this
    // one exists to be found again below.
    email->OnChange = [&](THeuristicEmail&) { handlerKept = true; };
    ASSERT_EQ(email->BodyLineCount, 5);
    // Each reading moves the clock on by 1000, so that renders due by time can happen during the
    // short download.
    TPreviewSession preview(view_, [this] { return tick_ += 1000; });
    preview.Init(email.get(), &account_, false);
    RunPreview(preview);
    EXPECT_EQ(email->BodyLineCount, 40);
    EXPECT_NE(email->BodyText.find("Body line 40"), std::string::npos);
    EXPECT_EQ(email->StateFlags & (msComplete | msOnServer), msComplete | msOnServer);
    EXPECT_TRUE(static_cast<bool>(email->OnChange));  // the judged message keeps its handlers
    (void)handlerKept;
    EXPECT_EQ(view_.statuses.front(), "Retrieving complete email");
    EXPECT_TRUE(std::find(view_.statuses.begin(), view_.statuses.end(), "Done") != view_.statuses.end());
    uint64_t received = 0;
    for (const auto& l : preview.ReceivedLines) received += l.size() + 2;
    // Within these limits the size rounds to 1KB: 512 / 1024 = 0.5 would round to the even 0, and
    // 1536 / 1024 = 1.5 to 2.
    ASSERT_GT(received, 512u);
    ASSERT_LT(received, 1536u);
    EXPECT_EQ(view_.status, "Retrieved full email  (1KB)");
    EXPECT_EQ(view_.headerShows, 1);
    EXPECT_GT(view_.renders, 0);
    EXPECT_EQ(view_.changes, (std::vector<bool>{true, false}));
}

TEST_F(PreviewSessionPeer, ALongMessageGivesItsFirst800Lines) {
    const std::string text = PlainMessage("long", 900);
    dovecot_.addMessage("alice", "1000000001.M1.test", text);
    auto email = Judged(text, 1, "1000000001.M1.test");
    TPreviewSession preview(view_, [this] { return tick_; });  // the clock stands: no timed render
    preview.Init(email.get(), &account_, false);
    RunPreview(preview);
    // The server has 900 body lines; the preview asks for 800 at most, and stopping there is no
    // error.
    EXPECT_EQ(preview.ReceivedBodyLines(), 800);
    EXPECT_TRUE(preview.Session->Errors().empty());
    EXPECT_EQ(email->BodyLineCount, 800);
    // 100 lines remain on the server, so msComplete stays off; IsCompleteEmail is true all the
    // same and must not be read as that flag.
    EXPECT_EQ(email->StateFlags & (msComplete | msOnServer), msOnServer);
    EXPECT_TRUE(preview.IsCompleteEmail());
    uint64_t received = 0;
    for (const auto& l : preview.ReceivedLines) received += l.size() + 2;
    EXPECT_EQ(view_.status, "Retrieved first 800 lines  (" +
                                std::to_string(std::lround(received / 1024.0)) + "KB out of " +
                                std::to_string(std::lround(ListedSize(text) / 1024.0)) +
                                "KB)");
}

TEST_F(PreviewSessionPeer, ARefusedDownloadIsLoggedAndShown) {
    dovecot_.addMessage("alice", "1000000001.M1.test", PlainMessage("one", 3));
    auto email = Judged(PlainMessage("gone", 3), 7, "");  // no message 7 on the server
    TPreviewSession preview(view_, [this] { return tick_; });
    preview.Init(email.get(), &account_, false);
    RunPreview(preview);
    const auto log = ProgramLog.Lines();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& l) {
        return l.find("occured trying to download email: ") != std::string::npos &&
               l.find("[    Error    ] Error ") != std::string::npos;
    }));
    // A passing text; the final status below is a different one, so the history has to be
    // searched.
    EXPECT_TRUE(std::find(view_.statuses.begin(), view_.statuses.end(),
                          "Error: could not download complete email.") != view_.statuses.end());
    EXPECT_EQ(view_.status, "Could not retrieve complete email.");
    EXPECT_EQ(email->StateFlags & msComplete, 0);
}

TEST_F(PreviewSessionPeer, ADownloadByNumberIsTakenOnlyWithTheJudgedHeader) {
    const std::string now = PlainMessage("now at one", 20);
    dovecot_.addMessage("alice", "1000000001.M1.test", now);
    {
        SCOPED_TRACE("renumbered: another message holds number 1");
        auto email = Judged(PlainMessage("was at one", 20), 1, "");
        const std::string before = email->GetRawText();
        // A view of its own keeps this block's texts and counts apart from those of the next.
        RecordingPreviewView view;
        TPreviewSession preview(view, [this] { return tick_; });
        preview.Init(email.get(), &account_, false);
        preview.CreateSession();
        ASSERT_TRUE(preview.Activate());
        ASSERT_TRUE(PumpUntil([&] { return !preview.Retrieving; }));
        // Number 1 now holds a message with another subject, so the downloaded header does not
        // match and nothing is taken over.
        EXPECT_EQ(email->GetRawText(), before);
        EXPECT_EQ(email->StateFlags & msComplete, 0);
        EXPECT_TRUE(std::find(view.statuses.begin(), view.statuses.end(),
                              "Error: could not download complete email.") != view.statuses.end());
        EXPECT_EQ(view.headerShows, 0);
    }
    {
        SCOPED_TRACE("the same header");
        auto email = Judged(now, 1, "");
        TPreviewSession preview(view_, [this] { return tick_; });
        preview.Init(email.get(), &account_, false);
        RunPreview(preview);
        // With the same header the download is taken over, and 20 lines are below the limit of
        // 800, so it is complete.
        EXPECT_EQ(email->BodyLineCount, 20);
        EXPECT_EQ(email->StateFlags & msComplete, msComplete);
    }
}

TEST_F(PreviewSessionPeer, ClosingWhileRetrievingEndsAndReleasesTheSession) {
    dovecot_.addMessage("alice", "1000000001.M1.test", PlainMessage("close", 2000));
    auto email = Judged(PlainMessage("close", 2000), 1, "1000000001.M1.test");
    {
        TPreviewSession preview(view_, [this] { return tick_; });
        preview.Init(email.get(), &account_, false);
        preview.CreateSession();
        ASSERT_TRUE(preview.Activate());
        // Taken before Close, which clears Session; a weak pointer shows the release without
        // delaying it.
        std::weak_ptr<TMailSession> session = preview.Session;
        preview.Close(5s);
        EXPECT_FALSE(preview.Retrieving);
        EXPECT_EQ(preview.Session, nullptr);
        // The session is freed through this thread, so it may outlive Close until the invoker has
        // been pumped.
        EXPECT_TRUE(PumpUntil([&] { return session.expired(); }));
    }
}

TEST_F(PreviewSessionPeer, ShowBeforeInitOrWithoutASessionClassRaises) {
    TPreviewSession preview(view_, [this] { return tick_; });
    // Caught by hand instead of with EXPECT_THROW, so that the text can be compared as well.
    try {
        preview.CreateSession();
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "TPreviewForm.show called before TPreviewForm.init");
    }
}

TEST(PreviewEndText, SizesRoundHalfToEvenAndErrorsChooseTheText) {
    const TMailSessionErrorInfo aborted{mse::Aborted, 0, "Session was aborted", 0, 0, ""};
    const TMailSessionErrorInfo other{2104, 0, "closed", 0, 0, ""};
    // The arguments are body lines, octets received, octets in all and the errors. An abort alone
    // still counts as lines retrieved.
    EXPECT_EQ(TPreviewSession::EndText(800, 1536, 10240, {aborted}),
              "Retrieved first 800 lines  (2KB out of 10KB)");  // 1.5 rounds to 2
    EXPECT_EQ(TPreviewSession::EndText(300, 2560, 0, {}), "Retrieved full email  (2KB)");  // 2.5 to 2
    EXPECT_EQ(TPreviewSession::EndText(807, 3000, 0, {aborted}), "Retrieved first 807 lines.");
    // A second error beside the abort turns the result into a failure. 5000 / 1024 = 4.9 gives the
    // 5KB, and nothing received the 0KB.
    EXPECT_EQ(TPreviewSession::EndText(0, 0, 5000, {aborted, other}),
              "Could not retrieve complete email  (0KB out of 5KB)");
}

namespace {

// E lines are what the client must send and S lines the replies, in this order. LIST and UIDL give
// message 1 the size 30000 and the id a, which the tests put into their message too.
const char* const kPreviewLogon =
    "S +OK ready\nE USER alice\nS +OK\nE PASS pw\nS +OK in\n"
    "E STAT\nS +OK 1 30000\nE LIST\nS +OK\nS 1 30000\nS .\nE UIDL\nS +OK\nS 1 a\nS .\n";

// These tests run against scripted replies, so they can force what a real server would not do at
// will, and they need no dovecot.
class PreviewSessionScripted : public session_peers::Pop3Test {
  protected:
    void TearDown() override {
        EXPECT_TRUE(WaitForMailSessionsToEnd(10s, [this] { invoker_->pumpFor(10ms); }));
        Pop3Test::TearDown();
    }
    RecordingPreviewView view_;
    uint64_t tick_ = 0;
};

}  // namespace

TEST_F(PreviewSessionScripted, MoreThan806BodyLinesAbortTheDownload) {
    const std::string text = PlainMessage("flood", 900);
    // The client asks for 800 lines, but the script sends all 900, as a server that ignores the
    // limit would. No line starts with a dot, so none needs doubling.
    std::string script = std::string(kPreviewLogon) + "E TOP 1 800\nS +OK\n";
    for (const auto& line : Lines(text)) script += "S " + line + "\n";
    script += "S .\nW\n";
    session_peers::LineServer server;
    std::string why;
    ASSERT_TRUE(server.start(script, &why)) << why;
    auto account = Account(server.port(), "alice", "pw");
    auto lines = Lines(text);
    lines.resize(11);  // the header and five body lines
    auto email = std::make_shared<THeuristicEmail>();
    email->SetUIDL("a");
    email->SetMessage(account, 1, 30000, lines);
    TPreviewSession preview(view_, [this] { return tick_; });
    preview.Init(email.get(), &account, false);
    preview.CreateSession();
    ASSERT_TRUE(preview.Activate());
    ASSERT_TRUE(PumpUntil([&] { return !preview.Retrieving; }));
    // 807 is the first count above 806; the download is aborted there.
    EXPECT_EQ(preview.ReceivedBodyLines(), 807);
    EXPECT_TRUE(std::find(view_.statuses.begin(), view_.statuses.end(),
                          "Retrieved first 800 lines.") != view_.statuses.end());
    std::vector<int> codes;
    for (const auto& e : preview.Session->Errors()) codes.push_back(e.Code);
    // The abort is the only error, so the lines received are kept and not reported as a failure.
    EXPECT_EQ(codes, (std::vector<int>{mse::Aborted}));
    EXPECT_EQ(view_.status, "Retrieved first 807 lines.");
    EXPECT_EQ(email->BodyLineCount, 807);
    EXPECT_EQ(email->StateFlags & (msComplete | msOnServer), msOnServer);
    // With the clock standing there is no timed render beside this one.
    EXPECT_EQ(view_.renders, 1);
}

TEST_F(PreviewSessionScripted, ClosingWhileTheServerHoldsItsReplyEnds) {
    session_peers::LineServer server;
    std::string why;
    ASSERT_TRUE(server.start(std::string(kPreviewLogon) + "E TOP 1 800\nH reply\n", &why)) << why;
    auto account = Account(server.port(), "alice", "pw");
    auto email = std::make_shared<THeuristicEmail>();
    email->SetUIDL("a");
    email->SetMessage(account, 1, 30000, Lines(PlainMessage("held", 5)));
    // Declared outside the block so that the release can be checked after the preview is gone.
    std::weak_ptr<TMailSession> session;
    {
        TPreviewSession preview(view_, [this] { return tick_; });
        preview.Init(email.get(), &account, false);
        preview.CreateSession();
        ASSERT_TRUE(preview.Activate());
        session = preview.Session;
        // Waiting until the server holds the reply makes sure that Close meets a session blocked
        // on it, not one still logging on.
        ASSERT_TRUE(PumpUntil([&] { return server.held("reply"); }));
        preview.Close();
        EXPECT_FALSE(preview.Retrieving);
        EXPECT_EQ(preview.Session, nullptr);
    }
    EXPECT_TRUE(PumpUntil([&] { return session.expired(); }));
    EXPECT_EQ(email->StateFlags & msComplete, 0);
}
