// "Tell a friend" end to end: dnsmasq answers for the SMTP host names,
// aiosmtpd takes the invitations, and the form is a fake.
#include <gtest/gtest.h>

#include <algorithm>

#include "platform/testing/dnsmasq.h"
#include "platform/testing/testing.h"
#include "quorvane/core/utils.h"
#include "quorvane/sessions/tests/smtp_peer.h"
#include "quorvane/ui/controller/tests/command_fakes.h"

using namespace quorvane;
using namespace controller_fakes;
using session_peers::SmtpPeer;

namespace {

// Runs the command against real network peers. GoogleTest builds a new fixture for each test, so
// the DNS and SMTP peers start afresh and the list of received mail begins empty.
class TellAFriendPeer : public CommandFixture {
  protected:
    void SetUp() override {
        CommandFixture::SetUp();
        std::string why;
        // Both peers come with packages.txt: one that does not come up is a
        // failure, not a reason to skip.
        ASSERT_TRUE(dns.start({"test", {"smtp.mail.test,127.0.0.1"}, {}}, &why)) << why;
        ASSERT_TRUE(smtp.start("{}", &why)) << why;
        StartWithWindow(false);
        // The peers answer at once; the program's time limits are there for
        // peers that never do, and a busy machine must not reach them.
        auto env = MailSessionEnvironment();
        // env is a copy, so nothing changes until it is set back below. Assigning the whole list
        // leaves the test's DNS server as the one resolver, and the machine's own configuration
        // has no say.
        env.Connection.resolver.servers = {dns.server()};
        env.Connection.resolver.queryTimeout = std::chrono::seconds(30);
        env.Connection.connectTimeout = std::chrono::seconds(30);
        env.ReadTimeout = std::chrono::seconds(30);
        SetMailSessionEnvironment(env);
    }
    // Writes the preferences an account needs for sending. The key also becomes the account's
    // name.
    void Sender(const std::string& key, const std::string& server, const std::string& address) {
        TPrefs& f = Account(key);
        f.SetOrAddPref("smtpserver", server);
        // DNS supplies just the address, so the port the SMTP peer listens on has to be stored
        // with the account.
        f.SetOrAddPref("smtp port", int32_t(smtp.port()));
        f.SetOrAddPref("emailaddress", address);
        f.SetOrAddPref("name", key);
    }
    // The content's lines (CR LF or LF ends a line).
    static std::vector<std::string> Lines(const std::string& content) {
        std::vector<std::string> out;
        size_t at = 0;
        while (at < content.size()) {
            size_t end = content.find('\n', at);
            // A last line without LF still counts. A final LF adds no empty line: "a\r\nb\n" gives
            // "a" and "b", because at then equals the size and the loop ends.
            if (end == std::string::npos) end = content.size();
            std::string line = content.substr(at, end - at);
            // Removes one CR at the end; a CR elsewhere in the line stays visible to the checks.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            out.push_back(line);
            at = end + 1;
        }
        return out;
    }
    // The header value decoded by Python's email package.
    static std::string Decoded(const std::string& value) {
        std::string output;
        // The header value is an argument of its own, read as sys.argv[1], so its characters need
        // no escaping inside the Python source.
        platform::testing::RunProgram(
            {"/usr/bin/python3", "-c",
             "import email.header,sys\n"
             "sys.stdout.write(str(email.header.make_header(email.header.decode_header("
             "sys.argv[1]))))",
             value},
            &output);
        return output;
    }

    platform::testing::Dnsmasq dns;
    SmtpPeer smtp;
};

// First checks accounts one by one, then the order in which the two name lists are searched, and
// at the end what the command does when the search finds nothing.
TEST_F(TellAFriendPeer, TheSendingAccountIsTheFirstThatCanSendDefaultAccountsFirst) {
    struct Row {
        const char* key;
        const char* server;
        const char* address;
        bool canSend;
    };
    // The rejected rows spoil either the server or the address and leave the other usable, so a
    // rejection has one cause. The last row differs from "good" in the case of its host name,
    // which DNS ignores.
    const Row rows[] = {
        {"blank", "smtp mail.test", "me@home.test", false},  // not a host name
        {"trailing", "smtp.mail.test.", "me@home.test", false},
        {"unknown", "missing.mail.test", "me@home.test", false},  // "no such name"
        {"refused", "smtp.elsewhere.example", "me@home.test", false},
        {"noaddress", "smtp.mail.test", "not an address", false},
        {"good", "smtp.mail.test", "me@home.test", true},
        {"alsogood", "SMTP.Mail.Test", "you@home.test", true},
    };
    for (const auto& row : rows) {
        Sender(row.key, row.server, row.address);
        // Sender has just filled this folder, so FindFolder has something to return and the
        // pointer can be dereferenced.
        EXPECT_EQ(
            form->AccountCanSend(*form->Prefs().FindFolder(std::string("account\\") + row.key)),
            row.canSend)
            << row.key;
    }
    // The server is stored as an integer, not as text. The address is valid, so the server
    // preference decides the result.
    Account("number").SetOrAddPref("smtpserver", int32_t(7));
    Account("number").SetOrAddPref("emailaddress", "me@home.test");
    EXPECT_FALSE(form->AccountCanSend(*form->Prefs().FindFolder("account\\number")));

    // Default accounts first; a name in both lists is tried once.
    form->DefaultAccountNames() = {"ghost", "blank", "unknown", "alsogood"};
    // "ghost" has no folder, "blank" and "unknown" cannot send, so "alsogood" is the first usable
    // default. It wins although "good" stands before it in this second list.
    form->AccountNames() = {"ghost", "good", "noaddress", "alsogood"};
    const auto ghostLines = [] {
        const auto lines = ProgramLog.Lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
            return l.find("could not find 'ghost'") != std::string::npos;
        });
    };
    // The log may already hold such lines, so the check is on the increase and not on the number
    // itself.
    const auto before = ghostLines();
    EXPECT_EQ(form->FindSendingAccount(), "alsogood");
    EXPECT_EQ(ghostLines(), before + 1);
    // No default can send now, so the search moves on to the second list, still set from above,
    // and finds "good".
    form->DefaultAccountNames() = {"ghost", "noaddress"};
    EXPECT_EQ(form->FindSendingAccount(), "good");
    form->DefaultAccountNames() = {"noaddress"};
    form->AccountNames() = {"blank", "refused", "number"};
    EXPECT_EQ(form->FindSendingAccount(), "");

    // None suitable: the warning, and no form.
    ASSERT_TRUE(form->TellAFriend.Execute());
    // Comparing the whole vector also proves that exactly one box appeared. The line break in the
    // text is LF followed by CR, in that order.
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{
                              "You have not set up any accounts that are suitable for sending mail "
                              "from.\n\rAn SMTP server and email address must be specified."});
    // The account is looked for before the form opens, so the user is not asked for names that
    // could not be used.
    EXPECT_EQ(tellForm.runs, 0);
}

TEST_F(TellAFriendPeer, EachFriendGetsOneInvitationWithTheNamesOnTheirOwnHeaderLines) {
    Sender("good", "smtp.mail.test", "me@home.test");
    // Sender writes preferences; this makes the form take over the accounts found there, where the
    // previous test set the name lists by hand.
    form->ApplyAccounts();
    // Makes sure the preference starts as false, so that the true found later is the work of this
    // command.
    ASSERT_FALSE(form->Prefs().GetPrefBoolean("told a friend", false));
    tellForm.input.YourName = "Ann Example";
    tellForm.input.Comment = "Try it!";
    // Bob's name contains a CR LF followed by text that would form a header line if it were copied
    // unchanged. The second name is not ASCII and has to be encoded in the header.
    tellForm.input.Friends = {{"Bob\r\nBcc: eve@evil.test", "bob@friends.test"},
                              {"Zo\xC3\xAB", "zoe@friends.test"}};
    ASSERT_TRUE(form->TellAFriend.Execute());
    // Waits for both mails and also for the sessions to leave the group, so sending is finished
    // before the results are read.
    ASSERT_TRUE(Pump([&] {
        return smtp.received().size() == 2 && form->OutgoingRemoteGroup().SessionCount() == 0;
    }, 120)) << smtp.log();
    EXPECT_TRUE(form->Prefs().GetPrefBoolean("told a friend", false));

    auto received = smtp.received();
    // The order of arrival is not fixed, so the mails are sorted by recipient: index 0 is Bob's
    // and index 1 is Zoë's.
    std::sort(received.begin(), received.end(),
              [](const auto& a, const auto& b) { return a.to < b.to; });
    for (const auto& mail : received) {
        EXPECT_EQ(TrimBlanks(mail.from), "me@home.test");
        const auto lines = Lines(mail.content);
        ASSERT_GE(lines.size(), 4u);
        // No name adds a header line.
        for (auto line = lines.begin(); line != lines.end() && !line->empty(); ++line)
            EXPECT_NE(line->rfind("Bcc:", 0), 0u) << *line;
        EXPECT_NE(std::find(lines.begin(), lines.end(), "From: Ann Example <me@home.test>"),
                  lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Subject: I'm using a new program"),
                  lines.end());
        // The comment, one empty line, then the rest of the text.
        const auto comment = std::find(lines.begin(), lines.end(), "Try it!");
        ASSERT_NE(comment, lines.end());
        // Stops the test before the reads below can go past the end of a text that is too short.
        ASSERT_LT(comment + 2, lines.end());
        EXPECT_EQ(*(comment - 1), "");
        EXPECT_EQ(*(comment + 1), "");
        EXPECT_EQ(*(comment + 2),
                  "It's free and easy to download and use, so do it now! Just click on the");
        EXPECT_NE(std::find(lines.begin(), lines.end(), "https://www.quorvane.example/download/"),
                  lines.end());
        // The text may end in one empty line; the signature is then the line before it. The length
        // check above guarantees that such a line exists.
        EXPECT_EQ(lines.back().empty() ? *(lines.end() - 2) : lines.back(), "Ann Example");
    }
    EXPECT_EQ(TrimBlanks(received[0].to), "bob@friends.test");
    const auto bob = Lines(received[0].content);
    // CR and LF each become a blank, hence the two blanks after Bob, and the colon and at sign
    // force the quotes.
    EXPECT_NE(
        std::find(bob.begin(), bob.end(), "To: \"Bob  Bcc: eve@evil.test\" <bob@friends.test>"),
        bob.end());
    const auto zoe = Lines(received[1].content);
    const auto to = std::find_if(zoe.begin(), zoe.end(),
                                 [](const std::string& l) { return l.rfind("To: ", 0) == 0; });
    ASSERT_NE(to, zoe.end());
    // Cuts the name out between "To: ", which is 4 characters long, and " <". With "To: abc <" the
    // second search gives 7, and 7 - 4 = 3 characters remain.
    const std::string name = to->substr(4, to->find(" <") - 4);
    EXPECT_EQ(name.rfind("=?UTF-8?B?", 0), 0u) << name;
    // Comparing the decoded name checks its meaning, without tying the test to the exact encoded
    // text.
    EXPECT_EQ(Decoded(name), "Zo\xC3\xAB");
    // In the body the name stands as plain UTF-8; the encoded form belongs to the header.
    EXPECT_NE(std::find(zoe.begin(), zoe.end(), "Hi Zo\xC3\xAB"), zoe.end());
}

TEST_F(TellAFriendPeer, WithoutACommentThereIsNoCommentLineAndNoExtraEmptyLine) {
    Sender("good", "smtp.mail.test", "me@home.test");
    form->ApplyAccounts();
    tellForm.input.YourName = "Ann";
    tellForm.input.Friends = {{"Bob", "bob@friends.test"}};
    ASSERT_TRUE(form->TellAFriend.Execute());
    ASSERT_TRUE(Pump([&] {
        return smtp.received().size() == 1 && form->OutgoingRemoteGroup().SessionCount() == 0;
    }, 120)) << smtp.log();
    const auto lines = Lines(smtp.received()[0].content);
    // Anchors on the line before the place of the comment. One empty line and then the next
    // paragraph must follow, so an empty comment leaves no gap behind.
    const auto last = std::find(lines.begin(), lines.end(),
                                "can now bounce it back to them so they can take your name off "
                                "their list.");
    ASSERT_NE(last, lines.end());
    ASSERT_LT(last + 2, lines.end());
    EXPECT_EQ(*(last + 1), "");
    EXPECT_EQ(*(last + 2),
              "It's free and easy to download and use, so do it now! Just click on the");
}

// TellAFriendLines is static and returns the lines directly, so this test needs neither form nor
// peers.
TEST(TellAFriendHeaders, NamesThatAreNoPlainPhraseAreQuoted) {
    struct Case {
        const char* name;
        const char* shown;  // as it stands between "From: " and " <"
    };
    // Apostrophe and hyphen are allowed in a plain phrase, but a comma, dot, colon, semicolon,
    // angle bracket, quote or backslash calls for quotes. Inside them a quote or backslash gets a
    // backslash in front. The tab becomes a blank first, and what is left needs no quotes.
    const Case cases[] = {
        {"Ann Example", "Ann Example"},
        {"O'Brien-Smith", "O'Brien-Smith"},
        {"Doe, John", "\"Doe, John\""},
        {"J. Doe", "\"J. Doe\""},
        {"Ann \"the boss\" Example", "\"Ann \\\"the boss\\\" Example\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"x <y@z.test>", "\"x <y@z.test>\""},
        {"a;b:c", "\"a;b:c\""},
        {"Tab\there", "Tab here"},
    };
    for (const Case& c : cases) {
        // The same name goes in as sender and as friend, so one row checks both header lines.
        const auto lines =
            TMainForm::TellAFriendLines("me@home.test", "", c.name, c.name, "f@friends.test");
        // The next two checks read by index and rely on From and To being the first two lines, in
        // that order.
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], std::string("From: ") + c.shown + " <me@home.test>") << c.name;
        EXPECT_EQ(lines[1], std::string("To: ") + c.shown + " <f@friends.test>") << c.name;
    }
}

}  // namespace
