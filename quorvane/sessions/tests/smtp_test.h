#pragma once
// What the SMTP tests share: a session with every event recorded as one
// line, and the test messages.
#include <memory>
#include <string>
#include <vector>

#include "quorvane/core/heuristics.h"
#include "quorvane/sessions/smtp.h"
#include "quorvane/sessions/tests/session_fixture.h"

namespace session_peers {

struct SmtpEvents {
    // "sent 3", "bounce-sent 4", "not-sent 3 flag=1 code=2214", ...
    std::vector<std::string> events;
    std::vector<quorvane::TMailSessionErrorInfo> errors;  // of the not-sent events
    std::vector<std::string> status;                      // distinct status texts in order
};

class SmtpTest : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        quorvane::SetExtendedLogging(true);  // the dialogue is traced
        quorvane::RegisterSMTPSessionClass();
    }

    static quorvane::TMailSessionSMTPAccountInfo Account(
        uint16_t port, uint8_t authKind = 0, const std::string& email = "me@example.test",
        const std::string& user = "alice", const std::string& password = "wonder land") {
        quorvane::TMailSessionSMTPAccountInfo a;
        a.Server = "127.0.0.1";
        a.Port = port;
        a.UserName = user;
        a.Password = password;
        a.AccountKey = "smtp-account";
        a.AuthKind = authKind;
        a.EmailAddress = email;
        return a;
    }

    static quorvane::TMailSessionMessage Message(int number, const std::string& subject,
                                                 const std::string& to = "you@example.test",
                                                 std::vector<std::string> body = {"Hello."}) {
        quorvane::TMailSessionMessage m;
        m.MessageNumber = number;
        m.ReturnPath = "me@example.test";
        m.Recipient = to;
        m.Lines = {"From: me@example.test", "To: " + to, "Subject: " + subject, ""};
        m.Lines.insert(m.Lines.end(), body.begin(), body.end());
        return m;
    }

    // A judged message from `from` to bounce.
    std::unique_ptr<quorvane::THeuristicEmail> Bounced(const std::string& from,
                                                       const std::string& subject = "Spam") {
        auto email = std::make_unique<quorvane::THeuristicEmail>();
        email->SetMessage(Account(25), 1, -1,
                          {"Received: from relay.example.net (relay.example.net [192.0.2.7])",
                           "From: " + from, "Subject: " + subject, "", "Buy now."});
        return email;
    }

    std::shared_ptr<quorvane::TMailSessionSMTP> MakeSmtp(
        const quorvane::TMailSessionSMTPAccountInfo& account, SmtpEvents& events) {
        using namespace quorvane;
        auto s = TMailSession::New<TMailSessionSMTP>(&account);
        auto notSent = [&events](const char* kind) {
            return [&events, kind](TMailSession&, TMailSessionAccountInfo&, bool flag,
                                   const TMailSessionErrorInfo& e, TMailSessionMessage& m) {
                events.events.push_back(std::string(kind) + " " + std::to_string(m.MessageNumber) +
                                        " flag=" + std::to_string(flag) +
                                        " code=" + std::to_string(e.Code));
                events.errors.push_back(e);
            };
        };
        auto sent = [&events](const char* kind) {
            return [&events, kind](TMailSession&, TMailSessionAccountInfo&,
                                   TMailSessionMessage& m) {
                events.events.push_back(std::string(kind) + " " + std::to_string(m.MessageNumber));
            };
        };
        s->SetOnMessageSent(sent("sent"));
        s->SetOnBounceMessageSent(sent("bounce-sent"));
        s->SetOnMessageNotSent(notSent("not-sent"));
        s->SetOnBounceMessageNotSent(notSent("bounce-not-sent"));
        s->OnProgressChange = [&events](TMailSession& sender) {
            const std::string text = sender.StatusText();
            if (events.status.empty() || events.status.back() != text)
                events.status.push_back(text);
        };
        return s;
    }

    bool RunToEnd(quorvane::TMailSession& s) {
        s.Start();
        return PumpUntil([&] { return s.TerminateDelivered(); });
    }

    // The lines the session wrote, as its trace shows them.
    static std::vector<std::string> Sent(const quorvane::TMailSession& s) {
        std::vector<std::string> out;
        const std::string prefix = "[ Wrote ] ";
        for (const auto& line : s.SocketLogLines()) {
            if (line.rfind(prefix, 0) != 0) continue;
            std::string command = line.substr(prefix.size());
            if (!command.empty() && command.back() == '\xB6') command.pop_back();
            out.push_back(command);
        }
        return out;
    }

    static std::string Codes(const std::vector<quorvane::TMailSessionErrorInfo>& errors) {
        std::string out;
        for (const auto& e : errors) out += (out.empty() ? "" : ",") + std::to_string(e.Code);
        return out;
    }
    static bool EndsWith(const std::string& text, const std::string& tail) {
        return text.size() >= tail.size() &&
               text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    }
};

}  // namespace session_peers
