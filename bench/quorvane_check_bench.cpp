// The mail check of one large POP3 box: dovecot on loopback with a Maildir
// of 10,000 generated messages, its index warmed once by an untimed pass.
// Reports messages per second for a minimal TOP loop written here (USER and
// PASS, STAT, LIST, UIDL, a TOP for every message with the check's line and
// whole-message rule, QUIT).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/line_connection.h"
#include "quorvane/sessions/tests/dovecot_peer.h"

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

}  // namespace

BENCHMARK_MAIN();
