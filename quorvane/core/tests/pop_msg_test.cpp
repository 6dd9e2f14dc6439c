/*
 * Tests how a mail message is taken apart: headers, addresses, dates, body, digest and the ID
 * built from them. The fixture extends the model log fixture, so a test can check both the parsed
 * fields and the log lines the parser writes. Its parse helper sets the message number and account
 * and then calls Parse, an order the class insists on because both go into the ID. Local time is
 * fixed at UTC + 1 hour, which the expected dates depend on. The last tests take the address
 * holder and the numeric reference replacement on their own.
 */
#include "quorvane/core/pop_msg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "quorvane/core/string_lists.h"
#include "quorvane/core/tests/model_log_fixture.h"

using namespace quorvane;
using quorvane::testing_support::FakeAccount;
using ::testing::ElementsAre;

namespace {

// Reads in binary mode and strips one CR from the end of each line, so messages stored with LF or
// CR LF give the same lines. A missing file records a failure but does not stop the test, which
// then goes on with an empty list.
std::vector<std::string> readMessage(const std::string& name) {
    std::ifstream in(std::string(TEST_DATA_DIR) + "/messages/" + name, std::ios::binary);
    EXPECT_TRUE(in) << name;
    std::stringstream ss;
    ss << in.rdbuf();
    std::vector<std::string> lines;
    std::string line;
    std::istringstream text(ss.str());
    while (std::getline(text, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// Turns a date into text so that expectations compare whole seconds rather than floating-point
// values. Zero stands for "no date" and is shown as such.
std::string show(TDateTime d) {
    if (d == 0) return "0";
    int y, mo, da, h, mi, s;
    DecodeDateTimeValue(d, y, mo, da, h, mi, s);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, da, h, mi, s);
    return buf;
}

class POPMsgTest : public testing_support::ModelLogTest {
  protected:
    void SetUp() override {
        ModelLogTest::SetUp();
        clock.setUtcOffset(60);  // local time is UTC + 1 hour, whatever the season
        // Makes the fixture's clock the process-wide source for the local time offset. TearDown
        // has to take it back, because the pointer would dangle once the fixture is destroyed.
        SetLocalBiasClock(&clock);
        account.AccountKey = "acc1";
        account.Server = "pop.example.com";
    }
    void TearDown() override {
        SetLocalBiasClock(nullptr);
        ModelLogTest::TearDown();
    }
    // The number and the account come before Parse, which throws if either is missing.
    std::unique_ptr<TPOPMsg> parse(const std::vector<std::string>& lines, int msgNum = 7) {
        auto m = std::make_unique<TPOPMsg>();
        m->MsgNum = msgNum;
        m->SetAccount(account);
        m->Parse(lines);
        return m;
    }
    FakeAccount account;
};

TEST_F(POPMsgTest, FullMessageTop) {
    auto lines = readMessage("full.eml");
    auto m = parse(lines);

    EXPECT_EQ(m->HeaderLineCount, 23);
    EXPECT_EQ(m->TotalLineCount, static_cast<int>(lines.size()));
    // Body lines are joined with CR LF, with none after the last.
    EXPECT_EQ(m->BodyText, "Body line 1\r\n\r\nBody line 3");
    EXPECT_EQ(m->BodyLineCount, 3);
    EXPECT_EQ(m->HeaderText.substr(0, 41), "Return-Path: <bounce@lists.example.org>\r\n");

    // Received headers, folded over three lines, in header order.
    ASSERT_EQ(m->ReceivedFields.Count(), 2);
    const auto& r0 = m->ReceivedFields.GetItem(0);
    EXPECT_EQ(r0.FromHost.IP, "192.0.2.10");
    EXPECT_EQ(r0.FromHost.HostName, "mail.example.com");
    EXPECT_EQ(r0.ByHost.HostName, "mx.example.net");
    EXPECT_EQ(show(r0.Date), "2002-01-01 10:00:00");  // 09:00 UTC, local + 1 h
    const auto& r1 = m->ReceivedFields.GetItem(1);
    EXPECT_EQ(r1.FromHost.IP, "198.51.100.7");
    EXPECT_EQ(r1.FromHost.HostName, "pc.example.com");
    EXPECT_EQ(r1.ByHost.HostName, "mail.example.com");
    EXPECT_EQ(show(r1.Date), "2002-01-01 09:59:00");

    // Address headers.
    EXPECT_EQ(m->FromUser.Name, "Doe, John \"JD\"");
    EXPECT_THAT(m->FromUser.Addresses, ElementsAre("john.doe@example.com", "john.doe@example.com"));
    EXPECT_EQ(m->To, "carol@example.net");  // the last "to" wins ...
    EXPECT_THAT(m->Headers,                 // ... and Headers keeps both, the first folded
                ::testing::Contains("to=alice@example.net, Bob <bob@example.net>"));
    EXPECT_THAT(m->Headers, ::testing::Contains("to=carol@example.net"));
    // GetHeader ignores letter case and returns the first match, whereas the To field above holds
    // the last one.
    EXPECT_EQ(m->GetHeader("TO"), "alice@example.net, Bob <bob@example.net>");
    EXPECT_EQ(m->CarbonCopy, "dave@example.net");
    EXPECT_EQ(m->ReplyTo, "replies@example.com");
    EXPECT_EQ(m->Sender, "owner@lists.example.org");
    EXPECT_EQ(m->ReturnPath, "<bounce@lists.example.org>");

    // Reply addresses: return path, sender, reply-to, from.
    EXPECT_THAT(m->ReplyAddresses,
                ElementsAre("bounce@lists.example.org", "owner@lists.example.org",
                            "replies@example.com", "john.doe@example.com"));
    // The first entry of the list above is the preferred one. The sender's address, held twice in
    // FromUser, appears there only once.
    EXPECT_EQ(m->GetReplyAddress(), "bounce@lists.example.org");

    // Subject: folded, two encoded words (bytes of their own charsets), references.
    EXPECT_EQ(m->RawSubject, "=?iso-8859-1?Q?Caf=E9?= =?utf-8?B?bcO2Z2xpY2g=?= &#174; &#7; &#300;");
    // Encoded words are decoded to the bytes of their own charset without conversion, so E9 from
    // ISO-8859-1 stands next to the two-byte UTF-8 form. Of the references, 174 becomes the byte
    // AE, while 7 is a control character and 300 does not fit a byte, so both turn into question
    // marks.
    EXPECT_EQ(m->Subject, "Caf\xe9 m\xc3\xb6glich \xae ? ?");

    EXPECT_EQ(m->DateText, "Tue, 1 Jan 2002 10:00:00 +0100");
    EXPECT_EQ(show(m->Date), "2002-01-01 10:00:00");
    EXPECT_EQ(m->MessageID, "<abc@example.com>");
    EXPECT_EQ(m->ContentType, "multipart/mixed");
    EXPECT_FALSE(m->IsMultipart);  // compared exactly as written
    EXPECT_EQ(m->ContentTransferEncoding, "7bit");
    EXPECT_EQ(m->Priority, "urgent");
    EXPECT_THAT(m->XHeaders, ElementsAre("mailer=Mailer 1.0", "spam-flag=YES continued"));
    EXPECT_EQ(m->GetXHeader("Spam-Flag"), "YES continued");
    // Headers starting with "X-" are kept apart in XHeaders, without that prefix, and GetHeader
    // does not look there.
    EXPECT_EQ(m->GetHeader("x-mailer"), "");

    EXPECT_EQ(m->HeaderDigest, "35644ED82BDCBBE439DDC0238902F140");
    // The ID joins the message number, padded to three digits, the UIDL or else the header digest,
    // and the account key. A longer number is not cut, as the 1234 in the next test shows.
    EXPECT_EQ(m->ID, "007~35644ED82BDCBBE439DDC0238902F140~acc1");
    EXPECT_EQ(m->GetRawText(), m->HeaderText + "\r\n\r\n" + m->BodyText);
    EXPECT_TRUE(NewLogLines().empty());
}

TEST_F(POPMsgTest, ReceivedAsLastHeaderAndOddSeparators) {
    auto m = parse(readMessage("received-last.eml"), 1234);
    EXPECT_EQ(m->Subject, "No blank after the colon");
    EXPECT_EQ(m->GetHeader("subject"), "No blank after the colon");
    EXPECT_EQ(m->From, "J\xc3\xbcrgen <j@example.de>");  // decoded
    EXPECT_EQ(m->FromUser.Name, "J\xc3\xbcrgen");
    EXPECT_TRUE(m->IsMultipart);
    EXPECT_EQ(m->ContentType, "multipart/related");
    // The positional parser reads this layout, without converting to local time.
    EXPECT_EQ(show(m->Date), "2002-01-01 10:00:00");
    ASSERT_EQ(m->ReceivedFields.Count(), 1);
    EXPECT_EQ(m->ReceivedFields.GetItem(0).FromHost.IP, "203.0.113.5");
    EXPECT_EQ(m->ReceivedFields.GetItem(0).ByHost.HostName, "mx.example.de");
    EXPECT_EQ(show(m->ReceivedFields.GetItem(0).Date), "2002-01-02 13:00:00");
    EXPECT_EQ(m->BodyLineCount, 0);
    EXPECT_EQ(m->ID, "1234~F6C07C70A588C0F2ECCC065E4DA81AE3~acc1");
}

TEST_F(POPMsgTest, AddressHoldersWithoutNamesOrAddresses) {
    auto m = parse(readMessage("plain.eml"));
    EXPECT_EQ(m->FromUser.Name, "Jane Roe");  // found although the address is lower-cased
    EXPECT_EQ(m->FromUser.GetDisplayText(), "Jane Roe (jane.roe@example.org)");
    EXPECT_FALSE(m->ToUser.HasAddress());
    EXPECT_EQ(m->ToUser.Name, "undisclosed-recipients:;");
    // Index 0 gives an empty string even when there is no address, so callers can ask for the
    // first one without checking. Other indexes outside the list throw.
    EXPECT_EQ(m->ToUser.GetAddress(0), "");
    try {
        m->ToUser.GetAddress(1);
        FAIL();
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Invalid address index 1");
    }
    EXPECT_EQ(m->Date, 0.0);
    EXPECT_THAT(m->ReplyAddresses, ElementsAre("jane.roe@example.org"));
    EXPECT_TRUE(NewLogLines().empty());  // too short for the positional parser: no log
}

TEST_F(POPMsgTest, DateHeaderForms) {
    struct Case {
        const char* value;
        const char* local;
    };
    // Expected values are local time. For instance, 10:00 EST is five hours behind UTC, so it is
    // 15:00 UTC and 16:00 local. The layout with the year near the end is read by position and its
    // zone is ignored, which keeps 10:00 unchanged.
    const Case cases[] = {
        {"Tue, 1 Jan 2002 10:00:00 +0100", "2002-01-01 10:00:00"},
        {"1 Jan 02 10:00 EST", "2002-01-01 16:00:00"},
        {"Tue, 01 Jan 2002 10:00:00 GMT (Greenwich)", "2002-01-01 11:00:00"},
        {"Tue Jan  1 10:00:00 2002 +0000", "2002-01-01 10:00:00"},  // positional, as written
        {"Tue, 1 Jan 2002 10:00:00", "2002-01-01 11:00:00"},        // no zone: UTC
        {"Tue 1 Jan 2002 10:00:00 +0100", "0"},                     // neither parser
        {"", "0"},
    };
    for (const auto& c : cases) {
        auto m = parse({std::string("Date: ") + c.value, "", "body"});
        EXPECT_EQ(show(m->Date), c.local) << c.value;
        // The raw text is kept even when no date could be read from it.
        EXPECT_EQ(m->DateText, c.value);
    }
}

TEST_F(POPMsgTest, PositionalParserLogsUnreadableParts) {
    // The layout suits the positional parser but "Jab" is no month, so the date stays 0 and one
    // error line quotes the header.
    auto m = parse({"Date: Tue Jab  1 10:00:00 2002 +0000", ""});
    EXPECT_EQ(m->Date, 0.0);
    EXPECT_THAT(NewLogLines(),
                ElementsAre("[    Error    ] non RFC compliant date: \"Tue Jab  1 10:00:00 2002 "
                            "+0000\""));
}

TEST_F(POPMsgTest, FoldingRules) {
    auto m = parse({
        "Subject: first part",
        "\tsecond part",
        "X-Custom: one",
        "  two",
        "Received: from a.example.com by b.example.com with SMTP;",
        " 1 Jan 2002 10:00:00 +0000",
        "Keywords: k",
        "not a header line",
        ":",
        "",
    });
    // The break and the tab of the continuation line collapse into a single blank; the two blanks
    // in the X-Custom header do the same.
    EXPECT_EQ(m->Subject, "first part second part");
    EXPECT_EQ(m->GetHeader("subject"), "first part second part");
    EXPECT_EQ(m->GetXHeader("custom"), "one two");
    ASSERT_EQ(m->ReceivedFields.Count(), 1);
    // The date sits on the continuation line, so a Received header can only be evaluated after its
    // folded lines have been joined. 10:00 UTC is 11:00 local.
    EXPECT_EQ(show(m->ReceivedFields.GetItem(0).Date), "2002-01-01 11:00:00");
    // A line without a colon continues the current header.
    EXPECT_EQ(m->GetHeader("keywords"), "k not a header line");
    // A lone colon starts a header with an empty name.
    EXPECT_EQ(m->Headers.back(), "=");
    // Counts the lines as received, folded ones included, up to but not including the empty
    // separator line.
    EXPECT_EQ(m->HeaderLineCount, 9);
}

TEST_F(POPMsgTest, HeaderDigestDependsOnTheHeaderTextOnly) {
    auto lines = readMessage("full.eml");
    auto a = parse(lines, 1);
    auto withOtherBody = lines;
    withOtherBody.push_back("more body");
    auto b = parse(withOtherBody, 2);
    EXPECT_EQ(a->HeaderDigest, b->HeaderDigest);
    EXPECT_EQ(b->ID, "002~" + a->HeaderDigest + "~acc1");
    auto changed = lines;
    changed[0] = "Return-Path: <other@lists.example.org>";
    EXPECT_NE(parse(changed)->HeaderDigest, a->HeaderDigest);
    // Control characters and surrounding blanks do not change it.
    auto noisy = lines;
    noisy[0] += "\x01";
    // Comes after the change to index 0, since the insertion shifts the lines down. The new line
    // holds a blank, so it does not end the header as an empty line would.
    noisy.insert(noisy.begin(), " ");
    auto c = parse(noisy);
    // Shows that the noise did reach the header text, so the equal digests below come from
    // cleaning the text and not from lines that were dropped earlier.
    EXPECT_NE(c->HeaderText, a->HeaderText);
    EXPECT_EQ(c->HeaderDigest, a->HeaderDigest);
}

TEST_F(POPMsgTest, UidlGoesIntoTheIdAndIsFrozenAfterwards) {
    TPOPMsg m;
    m.MsgNum = 3;
    m.SetAccount(account);
    // Given before Parse, the UIDL takes the digest's place in the ID. Once the ID exists, a later
    // change is refused with an error line and a box, so the ID and the UIDL cannot drift apart.
    m.SetUIDL("UID-42");
    m.Parse({"From: a@example.com", ""});
    EXPECT_EQ(m.ID, "003~UID-42~acc1");
    m.SetUIDL("other");
    EXPECT_EQ(m.UIDL, "UID-42");
    EXPECT_THAT(NewLogLines(), ElementsAre("[    Error    ] An internal error has occured: "
                                           "Cryptic error message R972"));
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_EQ(boxes.shown()[0].caption, "Error");
}

TEST_F(POPMsgTest, ParseNeedsNumberAndAccount) {
    const char* text =
        "must assign .msgNum and .account before calling parse() incase of missing msgID";
    TPOPMsg noNumber;
    noNumber.SetAccount(account);
    try {
        noNumber.Parse({"Subject: x", ""});
        FAIL();
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), text);
    }
    TPOPMsg noAccount;
    // Zero is a valid message number, so only the missing account can cause the exception here. A
    // new message must therefore start with some other value to mean "not set".
    noAccount.MsgNum = 0;
    EXPECT_THROW(noAccount.Parse({"Subject: x", ""}), std::logic_error);
    EXPECT_TRUE(noAccount.ID.empty());
}

TEST_F(POPMsgTest, CloneCopiesEveryFieldAndTheAccount) {
    auto m = parse(readMessage("full.eml"));
    m->SetUIDL("ignored after the ID is built");
    std::unique_ptr<TPOPMsg> c = m->Clone();
    EXPECT_EQ(c->ID, m->ID);
    EXPECT_EQ(c->Subject, m->Subject);
    EXPECT_EQ(c->Headers, m->Headers);
    EXPECT_EQ(c->XHeaders, m->XHeaders);
    EXPECT_EQ(c->ReplyAddresses, m->ReplyAddresses);
    EXPECT_EQ(c->FromUser.Name, m->FromUser.Name);
    EXPECT_EQ(c->ReceivedFields.Count(), 2);
    EXPECT_EQ(c->ReceivedFields.GetItem(0).FromHost.IP, "192.0.2.10");
    EXPECT_EQ(c->Date, m->Date);
    EXPECT_EQ(c->HeaderText, m->HeaderText);
    ASSERT_NE(c->Account, nullptr);
    // The copy owns an account object of its own, equal in content and of the same dynamic type,
    // so either message can be destroyed without affecting the other.
    EXPECT_NE(c->Account.get(), m->Account.get());
    EXPECT_TRUE(c->Account->Equals(*m->Account));
    EXPECT_NE(dynamic_cast<FakeAccount*>(c->Account.get()), nullptr);
    // The fields a filter, the judging and a deletion by number read.
    EXPECT_FALSE(m->CarbonCopy.empty());
    EXPECT_FALSE(m->ContentType.empty());
    EXPECT_EQ(c->ReplyTo, m->ReplyTo);
    EXPECT_EQ(c->Sender, m->Sender);
    EXPECT_EQ(c->CarbonCopy, m->CarbonCopy);
    EXPECT_EQ(c->DateText, m->DateText);
    EXPECT_EQ(c->ContentType, m->ContentType);
    EXPECT_EQ(c->ContentTransferEncoding, m->ContentTransferEncoding);
    EXPECT_EQ(c->HeaderDigest, m->HeaderDigest);
    EXPECT_EQ(c->HeaderDigest.size(), 32u);
}

TEST_F(POPMsgTest, ParsingAgainKeepsEachReceivedEntryOnce) {
    auto m = parse(readMessage("full.eml"));
    ASSERT_EQ(m->ReceivedFields.Count(), 2);
    // Parsing the same object again starts the Received list afresh instead of adding to it; a
    // message without such headers ends up with none.
    m->Parse(readMessage("full.eml"));
    EXPECT_EQ(m->ReceivedFields.Count(), 2);
    EXPECT_EQ(m->ReceivedFields.GetItem(0).FromHost.IP, "192.0.2.10");
    m->Parse(std::vector<std::string>{"Subject: no hops", ""});
    EXPECT_EQ(m->ReceivedFields.Count(), 0);
}

TEST_F(POPMsgTest, ParsesFromAFastStringList) {
    TFastStringList l;
    l.SetTextStr("Subject: hi\r\n\r\nbody\r\n");
    TPOPMsg m;
    m.MsgNum = 0;
    m.SetAccount(account);
    m.Parse(l);
    EXPECT_EQ(m.Subject, "hi");
    // The line break at the end of the text adds no extra body line.
    EXPECT_EQ(m.BodyText, "body");
    EXPECT_EQ(m.ID.substr(0, 4), "000~");
}

TEST(POPMsgUser, NamesAndAddresses) {
    struct Case {
        const char* value;
        const char* name;
        std::vector<std::string> addresses;
    };
    // An address in angle brackets is listed twice and a bare one once. Addresses are lower-cased,
    // empty parts between commas are skipped, and a holder without a name takes its first address
    // as the name. Brackets without a valid address leave the whole value as the name.
    const std::vector<Case> cases = {
        {"\"Smith, J\\\"ohn\" <js@x.com>", "Smith, J\"ohn", {"js@x.com", "js@x.com"}},
        {"'Single Q' <sq@x.com>", "Single Q", {"sq@x.com", "sq@x.com"}},
        {"\"unclosed <u@x.com>", "\"unclosed", {"u@x.com", "u@x.com"}},
        {"<only@x.com>", "only@x.com", {"only@x.com", "only@x.com"}},
        {"plain@x.com", "plain@x.com", {"plain@x.com"}},
        {"A@X.COM, b@y.org,, c@z.net", "a@x.com", {"a@x.com", "b@y.org", "c@z.net"}},
        {"Name <not an address>", "Name <not an address>", {}},
        {"", "", {}},
        {"x \"", "x \"", {}},  // opening quote as the last character
    };
    for (const auto& c : cases) {
        TPOPMsgUser u;
        // Puts in a leftover entry, so a Parse that only appended would fail every case.
        u.Addresses.push_back("stale@x.com");
        u.Parse(c.value);
        EXPECT_EQ(u.Name, c.name) << c.value;
        EXPECT_EQ(u.Addresses, c.addresses) << c.value;
        EXPECT_EQ(u.RawValue, c.value);
    }
    TPOPMsgUser u;
    u.Parse("<same@x.com>");
    // When the name is just the address, it is shown once rather than repeated in parentheses.
    EXPECT_EQ(u.GetDisplayText(), "same@x.com");
    TPOPMsgUser copy;
    copy.Assign(u);
    EXPECT_EQ(copy.Addresses, u.Addresses);
    EXPECT_EQ(copy.RawValue, "<same@x.com>");
}

TEST(NumericCharRefs, ReplacedByTheirByte) {
    // 65 becomes "A"; 31 is a control character and 256 exceeds a byte, so both become question
    // marks. References with four digits or in hexadecimal are left as they are.
    EXPECT_EQ(ReplaceNumericCharRefs("a&#65;b&#031;c&#256;d&#1234;e&#x41;"),
              "aAb?c?d&#1234;e&#x41;");
    // The result is the single byte E9, not the UTF-8 sequence for that character.
    EXPECT_EQ(ReplaceNumericCharRefs("&#233;"), "\xe9");
}

}  // namespace
