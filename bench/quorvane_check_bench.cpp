// The mail check of one large POP3 box: dovecot on loopback with a Maildir
// of 10,000 generated messages, its index warmed once by an untimed pass.
// Reports messages per second for
//   - the controller's check of that box, from CheckAllAccountsAction to
//     the end of the last incoming session (every window port a fake): list,
//     fetch, judge, and fill the judged-message list;
//   - a minimal TOP loop written here: USER and PASS, STAT, LIST, UIDL, a TOP
//     for every message with the check's line and whole-message rule, QUIT.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/line_connection.h"
#include "platform/testing/testing.h"
#include "quorvane/sessions/tests/dovecot_peer.h"
#include "quorvane/ui/controller/tests/road_fakes.h"

namespace {

using namespace std::chrono_literals;

constexpr int kMessages = 10000;
// The check's defaults: the header and 20 body lines, or the whole message
// when it is listed at no more than 4000 octets (TOP with 9999 lines then).
constexpr int kTopLines = 20;
constexpr int kWholeSizeLimit = 4000;
constexpr int kWholeLines = 9999;
constexpr uint32_t kSeed = 23;
const char* const kUser = "bench";
const char* const kPassword = "check box";

// A message with a header such as a mail server leaves and a body of
// text lines; most are a few kilobytes, some much larger.
std::string makeMessage(int n, std::mt19937& random) {
    static const char* const kWords[] = {
        "meeting", "report",   "invoice", "tomorrow", "please", "attached", "the",   "and",
        "project", "schedule", "review",  "update",   "order",  "shipping", "of",    "for",
        "account", "thanks",   "regards", "question", "team",   "budget",   "draft", "with"};
    auto word = [&] { return kWords[random() % std::size(kWords)]; };
    const std::string id = std::to_string(n);
    std::string subject = word();
    for (int i = 0; i < 3; ++i) subject += std::string(" ") + word();
    std::string text = "Return-Path: <sender" + id +
                       "@example.net>\n"
                       "Received: from mail.example.net (mail.example.net [192.0.2.10])\n"
                       "\tby mx.example.test with ESMTP id " +
                       id +
                       "\n"
                       "\tfor <bench@example.test>; Thu, 17 Dec 2026 09:00:00 +0000\n"
                       "From: \"Sender " +
                       id + "\" <sender" + id +
                       "@example.net>\n"
                       "To: bench@example.test\n"
                       "Subject: " +
                       subject +
                       "\n"
                       "Date: Thu, 17 Dec 2026 09:00:00 +0000\n"
                       "Message-ID: <" +
                       id +
                       ".bench@example.net>\n"
                       "MIME-Version: 1.0\n"
                       "Content-Type: text/plain; charset=us-ascii\n\n";
    const uint32_t kind = random() % 100;
    const size_t size = kind < 60   ? 1500 + random() % 2500
                        : kind < 95 ? 4000 + random() % 8000
                                    : 12000 + random() % 28000;
    while (text.size() < size) {
        std::string line = word();
        while (line.size() < 66) line += std::string(" ") + word();
        text += line + "\n";
    }
    return text;
}

// Reads one reply; the lines of a multi-line one (after "+OK") go to
// `lines`, without the end line. Empty on success, else what went wrong.
std::string readReply(platform::net::LineConnection& connection, bool multiLine,
                      std::vector<std::string>* lines = nullptr) {
    auto first = connection.readLine(60s);
    if (!first.ok()) return first.outcome.text;
    if (first.value.compare(0, 3, "+OK") != 0) return "server: " + first.value;
    if (!multiLine) return {};
    for (;;) {
        auto line = connection.readLine(60s);
        if (!line.ok()) return line.outcome.text;
        if (line.value == ".") return {};
        if (lines) lines->push_back(std::move(line.value));
    }
}

std::string command(platform::net::LineConnection& connection, const std::string& line,
                    bool multiLine, std::vector<std::string>* lines = nullptr) {
    if (auto sent = connection.writeLine(line); !sent.ok()) return sent.text;
    return readReply(connection, multiLine, lines);
}

// One check of the box as a minimal client makes it; `fetched` counts the
// tops read. Empty on success, else what went wrong.
std::string topLoop(uint16_t port, int* fetched) {
    platform::net::LineConnection connection;
    if (auto connected = connection.connect("127.0.0.1", port); !connected.ok())
        return connected.text;
    std::vector<std::string> listing, uidls;
    std::string error = readReply(connection, false);
    if (error.empty()) error = command(connection, std::string("USER ") + kUser, false);
    if (error.empty()) error = command(connection, std::string("PASS ") + kPassword, false);
    if (error.empty()) error = command(connection, "STAT", false);
    if (error.empty()) error = command(connection, "LIST", true, &listing);
    if (error.empty()) error = command(connection, "UIDL", true, &uidls);
    if (!error.empty()) return error;
    if (uidls.size() != listing.size()) return "UIDL and LIST differ";
    for (const auto& entry : listing) {
        const size_t space = entry.find(' ');
        if (space == std::string::npos) return "bad listing: " + entry;
        const long size = std::stol(entry.substr(space + 1));
        const int lines = size > kWholeSizeLimit ? kTopLines : kWholeLines;
        error = command(connection, "TOP " + entry.substr(0, space) + " " + std::to_string(lines),
                        true);
        if (!error.empty()) return error;
        ++*fetched;
    }
    return command(connection, "QUIT", false);
}

// The box, made and warmed once for every benchmark of the run.
class Box {
  public:
    static Box& Get() {
        static Box box;
        return box;
    }
    bool ready() const { return why_.empty(); }
    const std::string& why() const { return why_; }
    uint16_t port() const { return dovecot_.port(); }
    std::string log() const { return dovecot_.log(); }

  private:
    Box() {
        if (!dovecot_.start({{kUser, kPassword}}, false, &why_)) {
            if (why_.empty()) why_ = "dovecot did not start";
            return;
        }
        std::mt19937 random(kSeed);
        std::vector<std::pair<std::string, std::string>> messages;
        messages.reserve(kMessages);
        for (int n = 1; n <= kMessages; ++n) {
            messages.emplace_back("1765962000.M" + std::to_string(n) + "P1.bench",
                                  makeMessage(n, random));
        }
        dovecot_.addMessages(kUser, messages);
        // The first pass builds the server's index and reads every file.
        int fetched = 0;
        why_ = topLoop(port(), &fetched);
        if (why_.empty() && fetched != kMessages)
            why_ = "the warm-up fetched " + std::to_string(fetched) + " messages";
        if (!why_.empty()) why_ += "\n" + dovecot_.log();
    }

    session_peers::Dovecot dovecot_;
    std::string why_;
};

void BM_TopLoop(benchmark::State& state) {
    Box& box = Box::Get();
    if (!box.ready()) {
        state.SkipWithError(box.why().c_str());
        return;
    }
    int64_t messages = 0;
    for (auto _ : state) {
        int fetched = 0;
        if (const std::string error = topLoop(box.port(), &fetched); !error.empty()) {
            state.SkipWithError(error.c_str());
            break;
        }
        messages += fetched;
    }
    state.counters["messages/s"] =
        benchmark::Counter(double(messages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TopLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

// The controller over a fresh settings store and data folder, with one
// account on the box; every port of the window and the roads is a fake.
class Controller {
  public:
    explicit Controller(uint16_t port) {
        ::setenv("XDG_DATA_HOME", (dir_ / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
        quorvane::ClearDataFolderCache();
        quorvane::SetMessageBoxPort(&boxes_);
        quorvane::RegisterPOP3SessionClass();
        quorvane::TLogEnvironment log;
        log.CommandLine = "quorvane";
        log.InternetState = [] { return quorvane::TInternetConnectionState{}; };
        quorvane::InitializeProgramLog(log);
        quorvane::TMainFormServices s;
        s.Host = &host_;
        s.CurrentUser = platform::registry::Store::open(dir_ / "user.sqlite",
                                                        platform::registry::Store::Mode::ReadWrite);
        s.Invoker = &ui_;
        s.Clock = &clock_;
        connection_.connected = true;
        s.Connection = &connection_;
        s.Digest = &digest_;
        s.LogonPrompt = &prompt_;
        s.Accounts = &accounts_;
        s.TrayNotice = &tray_;
        s.CreateHeuristicRBL = [] { return std::make_unique<controller_fakes::NullRBL>(); };
        form_ = std::make_unique<Form>(s);
        quorvane::TPrefs& account = *form_->Prefs().ForceFolder("account\\bench");
        account.SetOrAddPref("popserver", "127.0.0.1");
        account.SetOrAddPref("pop port", int32_t(port));
        account.SetOrAddPref("username", kUser);
        account.SetOrAddPref("password", kPassword);
        form_->ApplyAccounts();
    }
    ~Controller() {
        form_.reset();
        quorvane::FinalizeProgramLog();
        quorvane::SetMessageBoxPort(nullptr);
    }
    // Whether the controller fetches as the TOP loop does.
    bool sameRule() const {
        return form_->LinesToFetch() == kTopLines && form_->WholeMessageLimit() == kWholeSizeLimit;
    }
    // Runs the command and pumps the controller's thread until the last
    // incoming session has ended; false when it did not within ten minutes.
    bool checkAll() {
        form_->ended = false;
        if (!form_->CheckAllAccountsAction.Execute()) return false;
        return ui_.pumpUntil([&] { return form_->ended; },
                             platform::threads::UiInvoker::Clock::now() + std::chrono::minutes(10));
    }
    int listed() const { return form_->MessageList().Count(); }
    std::string errors() const {
        std::string text;
        for (const auto& r : digest_.reports) text += r + " ";
        for (const auto& b : boxes_.shown()) text += b.text + " ";
        return text;
    }

  private:
    class Form : public quorvane::TMainForm {
      public:
        using TMainForm::TMainForm;
        void POP3AllSessionsEnded(quorvane::TMailSessionGroup& group) override {
            TMainForm::POP3AllSessionsEnded(group);
            ended = true;
        }
        bool ended = false;
    };

    platform::testing::TempDir dir_{"check-bench"};
    platform::ports::RecordingMessageBoxes boxes_;
    platform::threads::TestUiInvoker ui_;
    platform::ports::FakeClock clock_{std::chrono::system_clock::time_point{} +
                                      std::chrono::days(20000)};
    controller_fakes::FakeHost host_;
    controller_fakes::FakeConnection connection_;
    controller_fakes::FakeDigest digest_;
    controller_fakes::FakePrompt prompt_;
    controller_fakes::FakeAccounts accounts_;
    controller_fakes::FakeTrayNotice tray_;
    std::unique_ptr<Form> form_;
};

void BM_ControllerCheck(benchmark::State& state) {
    Box& box = Box::Get();
    if (!box.ready()) {
        state.SkipWithError(box.why().c_str());
        return;
    }
    int64_t messages = 0;
    for (auto _ : state) {
        // A fresh controller each time: a second check of the same list
        // would fetch nothing.
        state.PauseTiming();
        auto controller = std::make_unique<Controller>(box.port());
        if (!controller->sameRule()) {
            state.SkipWithError("the controller's fetch limits differ from the TOP loop's");
            break;
        }
        state.ResumeTiming();
        const bool ended = controller->checkAll();
        state.PauseTiming();
        const int listed = controller->listed();
        if (!ended || listed != kMessages) {
            const std::string why = "the check " + std::string(ended ? "ended" : "did not end") +
                                    " with " + std::to_string(listed) + " messages listed; " +
                                    controller->errors() + box.log();
            state.SkipWithError(why.c_str());
            break;
        }
        messages += listed;
        controller.reset();
        state.ResumeTiming();
    }
    state.counters["messages/s"] =
        benchmark::Counter(double(messages), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ControllerCheck)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
