// The mail check of POP3 boxes on dovecot on loopback, each Maildir's index
// warmed once by an untimed pass:
//   - "large": 10,000 generated messages;
//   - "folded": one message whose Subject is folded over 200,000 lines;
//   - "received": one message with 50,000 Received headers.
// Reports messages per second for
//   - the controller's check of a box, from CheckAllAccountsAction to the
//     end of the last incoming session (every window port a fake): list,
//     fetch, judge, and fill the judged-message list;
//   - a minimal TOP loop written here: USER and PASS, STAT, LIST, UIDL, a TOP
//     for every message with the check's line and whole-message rule, QUIT.
// At the end it prints, per box, the controller's time over the TOP loop's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <map>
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

constexpr int kLargeMessages = 10000;
constexpr int kFoldedLines = 200000;
constexpr int kReceivedLines = 50000;
// The check's defaults: the header and 20 body lines, or the whole message
// when it is listed at no more than 4000 octets (TOP with 9999 lines then).
constexpr int kTopLines = 20;
constexpr int kWholeSizeLimit = 4000;
constexpr int kWholeLines = 9999;
constexpr uint32_t kSeed = 23;
const char* const kPassword = "check box";

// The boxes, one user each.
struct BoxSetup {
    const char* user;
    int messages;
    const char* what;
};
const BoxSetup kBoxes[] = {
    {"large", kLargeMessages, "10,000 messages"},
    {"folded", 1, "one Subject folded over 200,000 lines"},
    {"received", 1, "one message with 50,000 Received headers"},
};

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

const char* const kPlainHeader =
    "Return-Path: <odd@example.net>\n"
    "From: \"Odd Sender\" <odd@example.net>\n"
    "To: bench@example.test\n"
    "Date: Thu, 17 Dec 2026 09:00:00 +0000\n"
    "Message-ID: <odd.bench@example.net>\n";

std::string shortBody() {
    std::string body = "\n";
    for (int i = 0; i < 40; ++i) body += "A line of the body, long enough to be a line of text.\n";
    return body;
}

// A Subject header folded over `lines` continuation lines.
std::string foldedMessage(int lines) {
    std::string text = kPlainHeader;
    text += "Subject: start";
    for (int i = 0; i < lines; ++i) text += "\n word" + std::to_string(i % 1000);
    return text + "\n" + shortBody();
}

// `lines` Received headers, each naming another relay.
std::string receivedMessage(int lines) {
    std::string text;
    for (int i = 0; i < lines; ++i) {
        const std::string n = std::to_string(i);
        text += "Received: from relay" + n + ".example.net (relay" + n +
                ".example.net [198.51.100." + std::to_string(i % 250 + 1) +
                "]) by mx.example.test with ESMTP id " + n + "; Thu, 17 Dec 2026 09:00:00 +0000\n";
    }
    return text + kPlainHeader + "Subject: many relays\n" + shortBody();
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
std::string topLoop(uint16_t port, const std::string& user, int* fetched) {
    platform::net::LineConnection connection;
    if (auto connected = connection.connect("127.0.0.1", port); !connected.ok())
        return connected.text;
    std::vector<std::string> listing, uidls;
    std::string error = readReply(connection, false);
    if (error.empty()) error = command(connection, "USER " + user, false);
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
        std::vector<session_peers::Dovecot::User> users;
        for (const auto& box : kBoxes) users.push_back({box.user, kPassword});
        if (!dovecot_.start(users, false, &why_)) {
            if (why_.empty()) why_ = "dovecot did not start";
            return;
        }
        std::mt19937 random(kSeed);
        std::vector<std::pair<std::string, std::string>> messages;
        messages.reserve(kLargeMessages);
        for (int n = 1; n <= kLargeMessages; ++n) {
            messages.emplace_back("1765962000.M" + std::to_string(n) + "P1.bench",
                                  makeMessage(n, random));
        }
        dovecot_.addMessages("large", messages);
        dovecot_.addMessage("folded", "1765962000.M1P1.folded", foldedMessage(kFoldedLines));
        dovecot_.addMessage("received", "1765962000.M1P1.received",
                            receivedMessage(kReceivedLines));
        // The first pass builds the server's index and reads every file.
        for (const auto& box : kBoxes) {
            int fetched = 0;
            why_ = topLoop(port(), box.user, &fetched);
            if (why_.empty() && fetched != box.messages)
                why_ = std::string("the warm-up of ") + box.user + " fetched " +
                       std::to_string(fetched) + " messages";
            if (!why_.empty()) {
                why_ += "\n" + dovecot_.log();
                return;
            }
        }
    }

    session_peers::Dovecot dovecot_;
    std::string why_;
};

// Seconds per run of each benchmark, by name, for the closing ratios.
std::map<std::string, double>& secondsPerRun() {
    static std::map<std::string, double> seconds;
    return seconds;
}

class RunTimer {
  public:
    void start() { begun_ = std::chrono::steady_clock::now(); }
    void stop() {
        total_ += std::chrono::steady_clock::now() - begun_;
        ++runs_;
    }
    void record(const std::string& name) const {
        if (runs_ > 0)
            secondsPerRun()[name] = std::chrono::duration<double>(total_).count() / runs_;
    }

  private:
    std::chrono::steady_clock::time_point begun_;
    std::chrono::steady_clock::duration total_{};
    int runs_ = 0;
};

void BM_TopLoop(benchmark::State& state, const BoxSetup& setup) {
    Box& box = Box::Get();
    if (!box.ready()) {
        state.SkipWithError(box.why().c_str());
        return;
    }
    int64_t messages = 0;
    RunTimer timer;
    for (auto _ : state) {
        int fetched = 0;
        timer.start();
        const std::string error = topLoop(box.port(), setup.user, &fetched);
        timer.stop();
        if (!error.empty()) {
            state.SkipWithError(error.c_str());
            return;
        }
        messages += fetched;
    }
    timer.record(std::string("top/") + setup.user);
    state.counters["messages/s"] =
        benchmark::Counter(double(messages), benchmark::Counter::kIsRate);
}

// The controller over a fresh settings store and data folder, with one
// account on the box; every port of the window and the roads is a fake.
class Controller {
  public:
    Controller(uint16_t port, const std::string& user) {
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
        account.SetOrAddPref("username", user);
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

void BM_ControllerCheck(benchmark::State& state, const BoxSetup& setup) {
    Box& box = Box::Get();
    if (!box.ready()) {
        state.SkipWithError(box.why().c_str());
        return;
    }
    int64_t messages = 0;
    RunTimer timer;
    for (auto _ : state) {
        // A fresh controller each time: a second check of the same list
        // would fetch nothing.
        state.PauseTiming();
        auto controller = std::make_unique<Controller>(box.port(), setup.user);
        if (!controller->sameRule()) {
            state.SkipWithError("the controller's fetch limits differ from the TOP loop's");
            return;
        }
        state.ResumeTiming();
        timer.start();
        const bool ended = controller->checkAll();
        timer.stop();
        state.PauseTiming();
        const int listed = controller->listed();
        if (!ended || listed != setup.messages) {
            const std::string why = "the check " + std::string(ended ? "ended" : "did not end") +
                                    " with " + std::to_string(listed) + " messages listed; " +
                                    controller->errors() + box.log();
            state.SkipWithError(why.c_str());
            return;
        }
        messages += listed;
        controller.reset();
        state.ResumeTiming();
    }
    timer.record(std::string("check/") + setup.user);
    state.counters["messages/s"] =
        benchmark::Counter(double(messages), benchmark::Counter::kIsRate);
}

void printRatios() {
    const auto& seconds = secondsPerRun();
    std::printf("\nThe controller's check over the bare TOP loop (time per run):\n");
    for (const auto& box : kBoxes) {
        const auto top = seconds.find(std::string("top/") + box.user);
        const auto check = seconds.find(std::string("check/") + box.user);
        if (top == seconds.end() || check == seconds.end() || top->second <= 0) {
            std::printf("  %-9s %s: not measured\n", box.user, box.what);
            continue;
        }
        const double ratio = check->second / top->second;
        std::printf("  %-9s %s: %.2fx the TOP loop's time (%.0f%% of its speed)\n", box.user,
                    box.what, ratio, 100.0 / ratio);
    }
    std::printf("Aims: the large box at no more than 2x, each odd message under 10x.\n");
}

}  // namespace

int main(int argc, char** argv) {
    for (const auto& box : kBoxes) {
        benchmark::RegisterBenchmark((std::string("BM_TopLoop/") + box.user).c_str(), BM_TopLoop,
                                     box)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("BM_ControllerCheck/") + box.user).c_str(),
                                     BM_ControllerCheck, box)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printRatios();
    return 0;
}
