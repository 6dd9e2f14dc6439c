// The delivery-failure report: its text for a fixed clock and random
// source, the values taken from the bounced message, and how a mail
// program outside this code reads it.
#include "quorvane/sessions/bouncemsg.h"

#include <gtest/gtest.h>

#include <regex>

#include "platform/ports/ports.h"
#include "platform/testing/testing.h"
#include "quorvane/core/heuristics.h"
#include "quorvane/sessions/tests/fake_session.h"

using namespace quorvane;
using namespace session_peers;

namespace {

// 5 March 2026 14:07:09 UTC, one hour east of UTC.
const platform::ports::FakeClock kClock(std::chrono::system_clock::time_point(std::chrono::seconds(
                                            1772668800 + 14 * 3600 + 7 * 60 + 9)),
                                        60);

// Builds a parsed message from header lines and body lines, putting the blank line between them
// that ends a header. Callers pass lines without line ends.
std::unique_ptr<THeuristicEmail> Message(const std::vector<std::string>& header,
                                         const std::vector<std::string>& body = {"body"}) {
    TFakeAccountInfo account;
    account.AccountKey = "acc";
    std::vector<std::string> lines = header;
    lines.push_back("");
    lines.insert(lines.end(), body.begin(), body.end());
    auto email = std::make_unique<THeuristicEmail>();
    email->SetMessage(account, 4, -1, lines);
    return email;
}

// Composes a report with the fixed clock and message number 99. The random source is made anew
// with seed 7 on each call, so equal input gives an equal report, whichever tests ran before.
std::unique_ptr<TMailSessionBounceMessage> Compose(const TPOPMsg& email, const std::string& address,
                                                   std::string* failure = nullptr) {
    platform::ports::FakeRandom random(7);
    return ComposeBounce(email, address, 99, kClock, random, failure);
}

// The attached header: the lines between the message/rfc822 part's blank
// line and the blank line after it.
std::vector<std::string> AttachedHeader(const TMailSessionMessage& report) {
    // The search is for the whole line, so the multipart/report and delivery-status Content-Type
    // lines do not match. A report without the part gives an empty list, which then fails the
    // caller's comparison.
    const auto& l = report.Lines;
    auto start = std::find(l.begin(), l.end(), "Content-Type: message/rfc822");
    if (start == l.end()) return {};
    // Steps over the Content-Type line and the blank line that closes the part's own header; the
    // next line is the first of the bounced message.
    start += 2;
    return std::vector<std::string>(start, std::find(start, l.end(), std::string()));
}

// The expected report leaves out the second line, Delivered-To, and keeps the third, which
// contains the same text after a prefix. The test below picks the kept lines by index, so a change
// of order here must be followed there.
const std::vector<std::string> kHeader = {
    "Received: from relay.example.net (relay.example.net [192.0.2.7])",
    "Delivered-To: me@example.test",
    "X-Original-Delivered-To: me@example.test",
    "From: Some Sender <sender@example.test>",
    "Subject: Hello there",
};

// Compares the report line by line. Only the token drawn from the random source is read back from
// the report; everything else is spelled out from the clock, the address and the bounced header.
// The clock's 14:07:09 UTC with its offset of 60 minutes gives 15:07:09 +0100, and the same local
// time gives 202603051507 in the Message-Id.
TEST(BounceReport, TheWholeTextForAFixedClockAndRandomSource) {
    auto email = Message(kHeader, {"line one", ".dot line"});
    auto report = Compose(*email, "me@example.test");
    ASSERT_TRUE(report);
    ASSERT_GE(report->Lines.size(), 3u);
    std::smatch m;
    const std::regex id(R"(Message-Id: <202603051507\.([A-Z]{3}\d{1,5})@mx1\.example\.test>)");
    ASSERT_TRUE(std::regex_match(report->Lines[2], m, id)) << report->Lines[2];
    // The boundary has to reuse the Message-Id's token. Its number is the start of the day,
    // 1772668800, and not the clock's full time, which would be 1772719629.
    const std::string token = m[1];
    const std::string boundary = token + ".1772668800/mx1.example.test";
    const std::string date = "Thu, 5 Mar 2026 15:07:09 +0100";
    const std::vector<std::string> expected = {
        "Date: " + date,
        "From: Mail Delivery Subsystem <MAILER-DAEMON@example.test>",
        report->Lines[2],
        "To: <sender@example.test>",
        "MIME-Version: 1.0",
        "Content-Type: multipart/report; report-type=delivery-status;",
        " boundary=\"" + boundary + "\"",
        "Subject: Returned mail: User unknown",
        "Auto-Submitted: auto-generated (failure)",
        "",
        "This is a MIME-encapsulated message",
        "",
        "--" + boundary,
        "",
        "The original message was received at " + date,
        "from relay.example.net [192.0.2.7]",
        "",
        "   ----- The following addresses had permanent fatal errors -----",
        "<me@example.test>",
        "    (expanded from: <me@example.test>)",
        "",
        "   ----- Transcript of session follows -----",
        "mail.local: unknown name: me",
        "550 <me@example.test>... User unknown",
        "",
        "--" + boundary,
        "Content-Type: message/delivery-status",
        "",
        "Reporting-MTA: dns; mx1.example.test",
        "Received-From-MTA: DNS; relay.example.net",
        "Arrival-Date: " + date,
        "",
        "Final-Recipient: RFC822; <me@example.test>",
        "X-Actual-Recipient: RFC822; me@example.test",
        "Action: failed",
        "Status: 5.1.1",
        "Last-Attempt-Date: " + date,
        "",
        "--" + boundary,
        "Content-Type: message/rfc822",
        "",
        kHeader[0],
        kHeader[2],
        kHeader[3],
        kHeader[4],
        "",
        "line one",
        ".dot line",
        "--" + boundary + "--",
    };
    EXPECT_EQ(report->Lines, expected);
    EXPECT_EQ(report->MessageNumber, 99);
    // An empty return path is SMTP's null sender: a report that cannot be delivered must not cause
    // another report. The recipient is the bare address, without the angle brackets of the To
    // line.
    EXPECT_EQ(report->ReturnPath, "");
    EXPECT_EQ(report->Recipient, "sender@example.test");
    EXPECT_EQ(report->BouncedSubject, "Hello there");
    EXPECT_EQ(report->BouncedFrom.RawValue, email->FromUser.RawValue);

    // Another report in the same minute: same date part, another token.
    platform::ports::FakeRandom other(8);
    // Seed 8 in place of 7, with the clock unchanged.
    auto second = ComposeBounce(*email, "me@example.test", 99, kClock, other);
    ASSERT_TRUE(second);
    EXPECT_NE(second->Lines[2], report->Lines[2]);
    // The first 26 characters are "Message-Id: <" (13), the twelve digits of the date and time,
    // and the dot; the token begins right after them.
    EXPECT_EQ(second->Lines[2].substr(0, 26), report->Lines[2].substr(0, 26));

    // A copy keeps the bounce fields.
    auto copy = report->CloneMessage();
    // CloneMessage hands back a base class pointer. The cast gives null if the copy was made as a
    // plain message, which would have lost the two Bounced fields.
    auto* bounce = dynamic_cast<TMailSessionBounceMessage*>(copy.get());
    ASSERT_NE(bounce, nullptr);
    EXPECT_EQ(bounce->BouncedSubject, "Hello there");
    EXPECT_EQ(bounce->BouncedFrom.Addresses, email->FromUser.Addresses);
    EXPECT_EQ(bounce->Lines, report->Lines);
}

TEST(BounceReport, ValuesFromTheAddressAndTheBouncedHeader) {
    struct Case {
        const char* name;
        std::vector<std::string> header;
        std::string address;
        std::string mailerDaemon, relayLine, relayMta, unknownName;
        std::vector<std::string> attached;  // empty: the header as given
    };
    // Every row carries this line, since without a sender there is no reply address and Compose
    // gives no report.
    const std::string from = "From: s@example.test";
    const std::vector<Case> cases = {
        {"address without @",
         {from},
         "justname",
         "From: Mail Delivery Subsystem <MAILER-DAEMON@justname>",
         "from ",
         "Received-From-MTA: DNS; ",
         "mail.local: unknown name: ",
         {}},
        {"empty address",
         {from},
         "",
         "From: Mail Delivery Subsystem <MAILER-DAEMON@>",
         "from ",
         "Received-From-MTA: DNS; ",
         "mail.local: unknown name: ",
         {}},
        {"Received form with a bracketed address",
         {"Received: from x (gw-1.example.org [10.0.0.1]) by y", from},
         "a@b.test",
         "From: Mail Delivery Subsystem <MAILER-DAEMON@b.test>",
         "from gw-1.example.org [10.0.0.1]",
         "Received-From-MTA: DNS; gw-1.example.org",
         "mail.local: unknown name: a",
         {}},
        {"Received form with a dotted name",
         {"Received: from smtp.example.org by y", from},
         "a@b.test",
         "From: Mail Delivery Subsystem <MAILER-DAEMON@b.test>",
         "from smtp.example.org",
         "Received-From-MTA: DNS; smtp.example.org",
         "mail.local: unknown name: a",
         {}},
        {"a name without a dot is no relay",
         {"Received: from localhost by y", from},
         "a@b.test",
         "From: Mail Delivery Subsystem <MAILER-DAEMON@b.test>",
         "from ",
         "Received-From-MTA: DNS; ",
         "mail.local: unknown name: a",
         {}},
        {"Delivered-To in lower case goes, X-Original-Delivered-To stays whole",
         {"delivered-to: a@b.test", "X-Original-Delivered-To: a@b.test", from},
         "a@b.test",
         "From: Mail Delivery Subsystem <MAILER-DAEMON@b.test>",
         "from ",
         "Received-From-MTA: DNS; ",
         "mail.local: unknown name: a",
         {"X-Original-Delivered-To: a@b.test", from}},
        {"a last Delivered-To line without a line feed stays",
         {from, "Delivered-To: a@b.test"},
         "a@b.test",
         "From: Mail Delivery Subsystem <MAILER-DAEMON@b.test>",
         "from ",
         "Received-From-MTA: DNS; ",
         "mail.local: unknown name: a",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto email = Message(c.header);
        auto report = Compose(*email, c.address);
        ASSERT_TRUE(report);
        // The fixed indexes below work because a missing value leaves its line in place with
        // nothing after the label, as in "from " when no relay is found. A line added to or
        // removed from the report's text shifts them, and the full text in the test above shows
        // which is which.
        const auto& l = report->Lines;
        EXPECT_EQ(l[1], c.mailerDaemon);
        EXPECT_EQ(l[15], c.relayLine);
        EXPECT_EQ(l[29], c.relayMta);
        EXPECT_EQ(l[22], c.unknownName);
        EXPECT_EQ(l[18], "<" + c.address + ">");
        // An empty list stands for the header unchanged, so a row names the attached lines only
        // when one is dropped.
        EXPECT_EQ(AttachedHeader(*report), c.attached.empty() ? c.header : c.attached);
    }
}

TEST(BounceReport, NoReportWithoutAReplyAddressThatCanStandInAnEnvelope) {
    auto withoutSender = Message({"Subject: no sender"});
    std::string failure;
    EXPECT_FALSE(Compose(*withoutSender, "me@example.test", &failure));
    EXPECT_EQ(failure, "No valid Return path or From");
    // The reply address ends up in an SMTP command.
    for (const std::string& address :
         std::vector<std::string>{"a b@example.test", "a<b@example.test", "a>b@example.test",
                                  "a@example.test\r\nRSET", std::string("a\x01@example.test")}) {
        auto email = Message({"From: s@example.test"});
        // Set after parsing, so the text reaches ComposeBounce exactly as written here and not as
        // a header parser would read it. The addresses hold a blank, an angle bracket, a CR LF
        // that would end the command line and begin a second one, and a control character.
        email->ReplyAddresses = {address};
        // Cleared so that the text left by the previous address cannot pass for this one's.
        failure.clear();
        EXPECT_FALSE(Compose(*email, "me@example.test", &failure)) << address;
        EXPECT_EQ(failure, "No valid Return path or From") << address;
    }
}

// Checks the report's MIME structure with an independent parser: a Python script reads the report
// from a file and prints what it found, one item to a line.
TEST(BounceReport, AMailProgramReadsItAsADeliveryStatusReport) {
    auto email = Message(kHeader, {"line one", ".dot line"});
    auto report = Compose(*email, "me@example.test");
    ASSERT_TRUE(report);
    platform::testing::TempDir dir("bounce-report");
    std::string text;
    // Report lines are held without line ends, so CR LF is added here as it would be in a mail
    // file.
    for (const auto& line : report->Lines) text += line + "\r\n";
    platform::testing::WriteFile(dir / "report.eml", text);
    std::string output;
    ASSERT_EQ(platform::testing::RunProgram(
                  {"python3", BOUNCE_REPORT_CHECK, (dir / "report.eml").string()}, &output),
              0)
        << output;
    // The body keeps the single leading dot, because doubling belongs to the SMTP transfer and not
    // to the report. It ends without a line feed, since in MIME the line end before a boundary
    // counts as part of the boundary.
    EXPECT_EQ(output,
              "type multipart/report\n"
              "report-type delivery-status\n"
              "defects 0\n"
              "parts 3\n"
              "part text/plain\n"
              "part message/delivery-status\n"
              "part message/rfc822\n"
              "Reporting-MTA dns; mx1.example.test\n"
              "Final-Recipient RFC822; <me@example.test>\n"
              "Action failed\n"
              "Status 5.1.1\n"
              "attached-subject Hello there\n"
              "attached-from Some Sender <sender@example.test>\n"
              "attached-body 'line one\\n.dot line'\n");
}

}  // namespace
