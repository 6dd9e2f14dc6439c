/*
 * Gives a test a POP3 session whose callbacks copy what they receive into a Pop3Events that the
 * test owns. A test makes an account, builds the session with MakePop3, drives it with RunToEnd
 * and then compares the recorded events and the sent commands with what it expects. The commands
 * are read from the session's socket log, so SetUp turns extended logging on before a test can
 * create a session. Digest and MakeMessage supply values to compare with and message text of an
 * exact size.
 */
#pragma once
// What the POP3 tests share: a session with every event recorded, and the
// commands it sent, read back from its trace.
#include <memory>
#include <string>
#include <vector>

#include "quorvane/core/pop_msg.h"
#include "quorvane/sessions/pop3.h"
#include "quorvane/sessions/tests/session_fixture.h"

namespace session_peers {

// Each vector keeps its events in order of arrival. One handler fills both downloaded and lines,
// so lines[i] is the text of downloaded[i].
struct Pop3Events {
    std::vector<quorvane::TMailSessionMessageInfoArray> lists;
    std::vector<quorvane::TMailSessionMessageInfo> downloaded;
    std::vector<std::vector<std::string>> lines;  // of each downloaded message
    std::vector<std::string> lineEvents;          // every OnMessageLine
    std::vector<std::string> deleted;             // "uidl|digest|number"
    std::vector<std::string> progress;            // "status@progress"
};

class Pop3Test : public SessionTest {
  protected:
    void SetUp() override {
        SessionTest::SetUp();
        quorvane::SetExtendedLogging(true);  // the dialogue is traced
        quorvane::RegisterPOP3SessionClass();
    }

    // AccountKey is the same on each call, so accounts made here differ only in port, user,
    // password and mode.
    static quorvane::TMailSessionPOP3AccountInfo Account(
        uint16_t port, const std::string& user = "alice",
        const std::string& password = "wonder land", uint8_t authMode = 0) {
        quorvane::TMailSessionPOP3AccountInfo a;
        a.Server = "127.0.0.1";
        a.Port = port;
        a.UserName = user;
        a.Password = password;
        a.AccountKey = "pop-account";
        a.AuthMode = authMode;
        return a;
    }

    // The handlers hold `events` by reference, so it has to outlive the returned session.
    std::shared_ptr<quorvane::TMailSessionPOP3> MakePop3(
        const quorvane::TMailSessionPOP3AccountInfo& account, Pop3Events& events) {
        auto s = quorvane::TMailSession::New<quorvane::TMailSessionPOP3>(&account);
        s->SetOnMessageList([&events](quorvane::TMailSession&, quorvane::TMailSessionAccountInfo&,
                                      const quorvane::TMailSessionMessageInfoArray& list) {
            events.lists.push_back(list);
        });
        s->SetOnMessageDownloaded([&events](quorvane::TMailSession&,
                                            quorvane::TMailSessionAccountInfo&,
                                            const std::vector<std::string>& lines,
                                            const quorvane::TMailSessionMessageInfo& info) {
            events.downloaded.push_back(info);
            events.lines.push_back(lines);
        });
        s->SetOnMessageLine([&events](quorvane::TMailSession&, quorvane::TMailSessionAccountInfo&,
                                      const std::string& line,
                                      const quorvane::TMailSessionMessageInfo&) {
            events.lineEvents.push_back(line);
        });
        s->SetOnMessageDeleted(
            [&events](quorvane::TMailSession&, quorvane::TMailSessionAccountInfo&,
                      const std::string& uidl, const std::string& id, int number) {
                events.deleted.push_back(uidl + "|" + id + "|" + std::to_string(number));
            });
        s->OnProgressChange = [&events](quorvane::TMailSession& sender) {
            events.progress.push_back(sender.StatusText() + "@" +
                                      std::to_string(sender.Progress()));
        };
        return s;
    }

    // Hands on PumpUntil's result, which a test should check before it relies on the recorded
    // events being complete.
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
            // One trailing 0xB6 byte is the trace's mark, not part of the command, and is cut so
            // that tests can compare plain command text.
            if (!command.empty() && command.back() == '\xB6') command.pop_back();
            out.push_back(command);
        }
        return out;
    }

    // Two errors with codes 5 and 7 give "5,7"; no errors give an empty string.
    static std::string Codes(const std::vector<quorvane::TMailSessionErrorInfo>& errors) {
        std::string out;
        for (const auto& e : errors) out += (out.empty() ? "" : ",") + std::to_string(e.Code);
        return out;
    }

    // The header digest the session computes for these message lines.
    static std::string Digest(const std::vector<std::string>& lines,
                              const quorvane::TMailSessionPOP3AccountInfo& account, int number) {
        quorvane::TPOPMsg m;
        m.MsgNum = number;
        m.SetAccount(account);
        m.Parse(lines);
        return m.HeaderDigest;
    }
};

// A message whose size in POP3 terms (with CR LF line ends) is `size`.
inline std::string MakeMessage(const std::string& subject, size_t size) {
    std::string text = "From: sender@example.test\nTo: alice@example.test\nSubject: " + subject +
                       "\nMessage-ID: <" + subject + "@example.test>\n\n";
    // Each '\n' counts twice here, because it stands for CR LF. With subject "a" the header is 90
    // characters with 5 line ends, so 95.
    size_t virtualSize = text.size() + size_t(std::count(text.begin(), text.end(), '\n'));
    // A filler line is 70 characters plus CR LF, hence 72. Stopping with at most 80 left always
    // leaves room for the last line: for size 200 and a header of 95, one filler gives 167, and 31
    // y's with CR LF make up the remaining 33. `size` must be at least the header's virtual size
    // plus 2, since the subtraction below is unsigned.
    while (size > virtualSize + 80) {
        text += std::string(70, 'x') + "\n";
        virtualSize += 72;
    }
    text += std::string(size - virtualSize - 2, 'y') + "\n";
    return text;
}

}  // namespace session_peers
