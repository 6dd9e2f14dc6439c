/*
 * Tests message filters at three levels: single rules that compare one part of a message with a
 * value, filters that join rules by AND or OR and carry actions, and the list that is kept in a
 * file. A filter is stored as one line of comma text: state, name, status, colour, AND or OR, then
 * action words, then rules of three items each. Loading checks the whole line before it changes
 * the filter, so a bad line leaves it as it was. The matching tests run on a parsed message, and
 * the description tests turn the same kind of line into RTF.
 */
#include "quorvane/core/filters.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "quorvane/core/list_files.h"
#include "quorvane/core/pop_msg.h"
#include "quorvane/core/record_lists.h"
#include "quorvane/core/tests/model_log_fixture.h"
#include "quorvane/core/utils.h"

using namespace quorvane;
using quorvane::testing_support::FakeAccount;
using ::testing::ElementsAre;

namespace {

// The lines are a raw message: headers first, then an empty line, then the body. The account is
// set before parsing.
std::unique_ptr<TPOPMsg> parseMessage(const std::vector<std::string>& lines) {
    FakeAccount account;
    account.AccountKey = "acc";
    auto msg = std::make_unique<TPOPMsg>();
    msg->MsgNum = 1;
    msg->SetAccount(account);
    msg->Parse(lines);
    return msg;
}

// The subject is encoded so that tests can tell decoded from raw text; in this encoding "_" stands
// for a blank. The body has "CHEAP" in capitals to check that case is ignored.
const std::vector<std::string> kSpam = {
    "Return-Path: <bounce@spam.example>",
    "From: \"Spam King\" <king@spam.example>",
    "To: victim@example.com",
    "Cc: other@example.com",
    "Subject: =?iso-8859-1?Q?Cheap_pills?= now",
    "X-Mailer: Bulk 1.0",
    "",
    "Buy CHEAP pills",
    "Unsubscribe here",
};

class FilterTest : public testing_support::ModelLogTest {};

TEST_F(FilterTest, RuleTable) {
    const auto msg = parseMessage(kSpam);
    struct Case {
        uint8_t field, op;
        const char* value;
        bool expected;
    } cases[] = {
        {ffTo, foIs, "VICTIM@example.com", true},
        {ffTo, foIs, "victim", false},
        {ffFrom, foContains, "KING@", true},
        {ffCC, foContains, "other@", true},
        {ffCC, foDoesntContain, "other@", false},
        {ffBody, foContains, "cheap", true},
        {ffBody, foContains, "", false},  // an empty value is not contained
        {ffBody, foDoesntContain, "", true},
        {ffSubject, foIs, "cheap pills now", true},  // the decoded subject
        {ffSubject, foContains, "=?iso", false},
        {ffReturnPath, foContains, "bounce@", true},
        {ffEntireHeader, foContains, "x-mailer: bulk", true},
        {ffBody, foContainsRE, "^unsubscribe", true},  // (?im): lines and case
        {ffBody, foContainsRE, "pills$", true},
        {ffBody, foContainsRE, "^cheap", false},
        {ffBody, foDoesntContainRE, "viagra", true},
        {ffBody, foDoesntContainRE, "pills", false},
        {ffBody, foContainsRE, "([", false},  // invalid: the rule is false either way
        {ffBody, foDoesntContainRE, "([", false},
        {7, foContains, "a", false},
        {ffBody, 9, "a", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.value) + " field " + std::to_string(c.field) + " op " +
                     std::to_string(c.op));
        // Unknown fields and operators make a rule false instead of raising an error. An invalid
        // expression is false for both operators, so the negative one is not simply the opposite
        // of the positive one; otherwise a typing mistake would match every message.
        TFilterRule rule(c.field, c.op, c.value);
        EXPECT_EQ(rule.Holds(*msg), c.expected);
        EXPECT_EQ(rule.Holds(*msg), c.expected);  // the compiled expression is reused
    }
    // A changed value is compiled again.
    TFilterRule rule(ffBody, foContainsRE, "viagra");
    EXPECT_FALSE(rule.Holds(*msg));
    // Value is a plain field, so nothing announces the change. Holds itself has to notice that the
    // compiled expression belongs to an older value.
    rule.Value = "CHEAP";
    EXPECT_TRUE(rule.Holds(*msg));
}

TEST_F(FilterTest, HostileExpressionCannotFreezeMatching) {
    std::vector<std::string> lines = {"Subject: x", ""};
    // The nested "+" can divide the run of letters in a number of ways that doubles with each
    // letter, and the final "!" makes all of them fail. Without a limit the matcher would try them
    // one after another.
    lines.push_back(std::string(5000, 'a') + "!");
    const auto msg = parseMessage(lines);
    TFilterRule rule(ffBody, foContainsRE, "^(a+)+$");
    EXPECT_FALSE(rule.Holds(*msg));  // the match limit ends it: no match
}

TEST_F(FilterTest, AndOrAndRulelessFilters) {
    const auto msg = parseMessage(kSpam);
    TMessageFilter filter;
    EXPECT_TRUE(filter.Matches(*msg));  // AND without rules: every message
    filter.MatchAll = false;
    EXPECT_FALSE(filter.Matches(*msg));  // OR without rules: none

    // The first rule holds and the second does not, so OR is true and AND is false. Turning the
    // second into its negative below makes both hold.
    filter.AddRule(ffSubject, foContains, "pills");
    filter.AddRule(ffFrom, foContains, "friend@");
    filter.Rules.push_back(nullptr);  // a slot without a rule is skipped
    EXPECT_TRUE(filter.Matches(*msg));
    filter.MatchAll = true;
    EXPECT_FALSE(filter.Matches(*msg));
    filter.Rules[1]->Operator = foDoesntContain;
    EXPECT_TRUE(filter.Matches(*msg));
}

// Colours from -29 to 50331647 are accepted, both ends included. The state word, AND or OR and the
// action words must be written exactly, while rule fields and operators may be in any case.
TEST_F(FilterTest, LoadFromStringTable) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {
        {"[enabled],Name,Status,0,AND", true},
        {"[disabled],Name,Status,-29,OR", true},
        {"[enabled],Name,Status,50331647,AND", true},   // $2FFFFFF
        {"[enabled],Name,Status,50331648,AND", false},  // $3000000
        {"[enabled],Name,Status,-30,AND", false},
        {"[enabled],Name,Status,red,AND", false},
        {"[enabled],Name,Status,99999999999,AND", false},
        {"[Enabled],Name,Status,0,AND", false},
        {"[enabled],Name,Status,0,and", false},
        {"[enabled],Name,Status,0", false},
        {"[enabled],Name,Status,0,AND,Subject,contains,x,Body", false},  // 4 rule items
        {"[enabled],Name,Status,0,AND,Delete,Stray", true},              // one stray item
        {"[enabled],Name,Status,0,AND,Header,is,x", false},
        {"[enabled],Name,Status,0,AND,Subject,matches,x", false},
        {"[enabled],Name,Status,0,AND,SUBJECT,DoesntContainRe,x", false},  // no apostrophe
        {"[enabled],Name,Status,0,AND,SUBJECT,DOESN'TCONTAINRE,x", true},
        {"[enabled],Name,Status,0,AND,delete,Subject,is,x", false},  // action words are exact
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TMessageFilter filter;
        // The name serves as a marker: it becomes "Name" just when the line was accepted. For a
        // refused line the other fields must still have their defaults, which shows that nothing
        // was set halfway.
        filter.Name = "unchanged";
        filter.LoadFromString(c.text);
        EXPECT_EQ(filter.Name == "Name", c.valid);
        if (!c.valid) {
            EXPECT_EQ(filter.Name, "unchanged");
            EXPECT_TRUE(filter.Enabled);
            EXPECT_EQ(filter.Colour, 0xFF0000);
            EXPECT_TRUE(filter.Rules.empty());
        }
    }
}

TEST_F(FilterTest, LoadFromStringFields) {
    TMessageFilter filter;
    filter.LoadFromString(
        "[enabled],\"Cheap stuff\",\"Looks like spam\",255,OR,Delete,Subject,contains,cheap");
    EXPECT_TRUE(filter.Enabled);
    EXPECT_EQ(filter.Name, "Cheap stuff");
    EXPECT_EQ(filter.StatusText, "Looks like spam");
    // 255 in the text is the low byte of the colour number.
    EXPECT_EQ(filter.Colour, 0x0000FF);
    EXPECT_FALSE(filter.MatchAll);
    EXPECT_EQ(filter.Actions, faDelete);
    ASSERT_EQ(filter.Rules.size(), 1u);
    EXPECT_EQ(filter.Rules[0]->Field, ffSubject);
    EXPECT_EQ(filter.Rules[0]->Operator, foContains);
    EXPECT_EQ(filter.Rules[0]->Value, "cheap");

    // The second load replaces rules and actions of the first instead of adding to them. All six
    // action words are present, in mixed order, and together set the six low bits, 0x3F.
    filter.LoadFromString(
        "[disabled],N,S,0,AND,Bounce,TakesPrecedence,Hidden,Legitimate,Blacklist,Delete,"
        "body,doesn'tContainRE,x,EntireHeader,is,");
    EXPECT_FALSE(filter.Enabled);
    EXPECT_EQ(filter.Actions, 0x3F);
    ASSERT_EQ(filter.Rules.size(), 2u);
    EXPECT_EQ(filter.Rules[0]->Field, ffBody);
    EXPECT_EQ(filter.Rules[0]->Operator, foDoesntContainRE);
    EXPECT_EQ(filter.Rules[1]->Field, ffEntireHeader);
    EXPECT_EQ(filter.Rules[1]->Value, "");  // the trailing comma keeps the empty value

    filter.LoadFromString("");  // nothing changes
    EXPECT_EQ(filter.Name, "N");
}

TEST_F(FilterTest, SaveToStringQuotesAndRoundTrips) {
    TMessageFilter filter;
    // The default colour 16711680 is 0xFF0000 in decimal. "New filter" is quoted because of its
    // blank, while "Filtered" needs no quotes.
    EXPECT_EQ(filter.SaveToString(), "[enabled],\"New filter\",Filtered,16711680,AND");

    filter.Enabled = false;
    filter.Name = "Tricky, \"quoted\" name";
    filter.StatusText = "Spam!";
    filter.Colour = -5;
    filter.MatchAll = false;
    // The action words are written in a fixed order that does not depend on how the flags were
    // combined.
    filter.Actions = faBounce | faLegitimate | faTakesPrecedence;
    filter.AddRule(ffReturnPath, foIs, "a b");
    filter.AddRule(ffCC, foContainsRE, "x,y\"z");
    filter.AddRule(ffTo, foDoesntContain, "");
    const std::string text = filter.SaveToString();
    // A quote inside a value is doubled, so "x,y" followed by a quote and "z" can be read back.
    // The last rule has an empty value, which leaves a comma at the end; without it the rule would
    // be an item short on reading.
    EXPECT_EQ(text,
              "[disabled],\"Tricky, \"\"quoted\"\" name\",Spam!,-5,OR,Legitimate,Bounce,"
              "TakesPrecedence,ReturnPath,is,\"a b\",CC,containsRE,\"x,y\"\"z\",To,"
              "doesn'tContain,");
    TMessageFilter reread;
    reread.LoadFromString(text);
    EXPECT_EQ(reread.SaveToString(), text);
    EXPECT_EQ(reread.Rules.size(), 3u);

    // A slot without a rule is skipped with an internal error.
    filter.Rules.insert(filter.Rules.begin(), nullptr);
    EXPECT_EQ(filter.SaveToString(), text);
    EXPECT_THAT(NewLogLines(),
                ElementsAre("[    Error    ] An internal error has occured: Cryptic error "
                            "message R443"));
}

// The rules are held by pointer, so a shallow copy would show "changed" in both filters. The rule
// the copy had before must be gone, or the saved texts would differ.
TEST_F(FilterTest, AssignCopiesEverythingDeeply) {
    TMessageFilter source;
    source.LoadFromString("[disabled],N,S,77,OR,Hidden,Body,is,x");
    TMessageFilter copy;
    copy.AddRule(ffTo, foIs, "old");
    copy.Assign(source);
    EXPECT_EQ(copy.SaveToString(), source.SaveToString());
    source.Rules[0]->Value = "changed";
    EXPECT_EQ(copy.Rules[0]->Value, "x");
}

// Cuts the sentence out of the RTF so that the table can leave out the wrapper. The name check
// makes sure the line was accepted, as a refused one would describe a default filter.
std::string description(const char* line) {
    TMessageFilter filter;
    filter.LoadFromString(line);
    EXPECT_EQ(filter.Name, "N") << line;
    const std::string rtf = filter.GetRTFDescription();
    // The "8" matters: the font table contains "\f0\fs" too, as the start of "\f0\fswiss", and the
    // shorter text would be found there first.
    const std::string head = "\\f0\\fs8";
    const size_t start = rtf.find(head);
    EXPECT_NE(start, std::string::npos);
    EXPECT_TRUE(rtf.ends_with("\r\n}"));
    // The 3 taken from the length are the closing line break and brace.
    return rtf.substr(start + head.size(), rtf.size() - 3 - start - head.size());
}

// A second rule on the same field does not repeat its name: "contains cheap or not pills".
// TakesPrecedence is no item in the list of actions but a closing sentence, and it names the
// blacklist for a legitimate filter and the friends list for one that deletes. Braces and
// backslashes in values are escaped, since RTF would read them as its own.
TEST_F(FilterTest, DescriptionTable) {
    struct Case {
        const char* line;
        const char* body;
    } cases[] = {
        {"[enabled],N,S,0,OR,Delete,Bounce,Subject,contains,cheap,Subject,doesn'tContain,pills",
         "If the \\cf1 Subject\\cf0  field contains \"\\cf2 cheap\\cf0 \" or not \"\\cf2 "
         "pills\\cf0 \" then mark the message as mail to be deleted and mark the message as "
         "mail to be bounced."},
        {"[enabled],N,S,0,AND,Blacklist,Hidden,Delete,From,is,a",
         "If the \\cf1 From\\cf0  field is \"\\cf2 a\\cf0 \" then add the sender to the "
         "blacklist, don't display the email in the messages list and mark the message as mail "
         "to be deleted."},
        {"[disabled],N,S,0,AND,Legitimate,TakesPrecedence,CC,is,a{b}\\c,To,contains,x",
         "(Currently disabled) If the \\cf1 CC\\cf0  (Carbon Copy)\\cf1 \\cf0  field is "
         "\"\\cf2 a\\{b\\}\\\\c\\cf0 \" and the \\cf1 To\\cf0  field contains \"\\cf2 x\\cf0 \" "
         "then mark the message as from a legitimate source. This filter takes priority over "
         "the blacklist."},
        {"[enabled],N,S,0,AND,Delete,TakesPrecedence,Body,containsRE,^x,Body,doesn'tContainRE,"
         "y,EntireHeader,is,z,ReturnPath,containsRE,w",
         "If the \\cf1 Body\\cf0  contains the RegExpr \"\\cf2 ^x\\cf0 \" and not the RegExpr "
         "\"\\cf2 y\\cf0 \" and the \\cf1 entire header \\cf0  is \"\\cf2 z\\cf0 \" and the "
         "\\cf1 return path\\cf0  contains the RegExpr \"\\cf2 w\\cf0 \" then mark the message "
         "as mail to be deleted. This filter takes priority over the friends list."},
        {"[enabled],N,S,0,AND", "If  then ."},
        {"[enabled],N,S,0,AND,Hidden,Legitimate,Bounce",
         "If  then don't display the email in the messages list, mark the message as from a "
         "legitimate source and mark the message as mail to be bounced."},
    };
    for (const Case& c : cases) EXPECT_EQ(description(c.line), c.body) << c.line;
}

// Compares the complete text once, including the font and colour tables that the other description
// tests cut off. The colour numbers in the sentences refer to this table.
TEST_F(FilterTest, DescriptionWrapper) {
    TMessageFilter filter;
    EXPECT_EQ(
        FilterRTFDescription(filter),
        "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang5129{\\fonttbl{\\f0\\fswiss MS Sans "
        "Serif;}}\r\n"
        "{\\colortbl ;\\red190\\green0\\blue0;\\red0\\green0\\blue180;\\red0\\green60\\blue0;}"
        "\r\n\\f0\\fs8If  then .\r\n}");
}

// Dropped are the garbage, the line with an empty name and the last line, which breaks off before
// AND or OR. A lone line feed ends a line as well as CR and LF do.
TEST_F(FilterTest, ListFileRoundTripDropsInvalidLines) {
    const auto file = GetDataFolder() / "filters.txt";
    ASSERT_TRUE(WriteFileAtomically(file,
                                    "[enabled],First,Spam,255,OR,Delete,Subject,contains,cheap\r\n"
                                    "garbage line\r\n"
                                    "[enabled],,Nameless,0,AND\r\n"
                                    "\r\n"
                                    "[disabled],Second,\"Old \xE9t\xE9\",0,AND,Hidden\n"
                                    "[enabled],Truncated,Spam,25"));
    TMessageFilterList list;
    // Puts a filter in first, to show that loading replaces the contents.
    list.Add(std::make_unique<TMessageFilter>());
    list.LoadFromFile(file);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.GetFilter(0)->Name, "First");
    EXPECT_EQ(list.GetFilter(1)->Name, "Second");
    EXPECT_EQ(list.GetFilter(1)->StatusText, "Old \xC3\xA9t\xC3\xA9");  // read as Windows-1252

    list.SaveToFile(file);
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string bytes;
    ASSERT_TRUE(ReadWholeFile(file, bytes));
    // Saving writes the converted UTF-8 text and the same line end everywhere. The lines dropped
    // on loading are gone from the file after this.
    EXPECT_EQ(bytes,
              "[enabled],First,Spam,255,OR,Delete,Subject,contains,cheap\r\n"
              "[disabled],Second,\"Old \xC3\xA9t\xC3\xA9\",0,AND,Hidden\r\n");
    TMessageFilterList reread;
    reread.LoadFromFile(file);
    EXPECT_EQ(reread.SaveToText(), list.SaveToText());

    EXPECT_THROW(reread.LoadFromFile(GetDataFolder() / "absent.txt"), EListFileError);
    EXPECT_EQ(reread.Count(), 2);  // an unreadable file changes nothing
}

TEST_F(FilterTest, ListAssignAndSlots) {
    TMessageFilterList list;
    list.LoadFromText("[enabled],A,S,0,AND,Body,is,x\r\n[enabled],B,S,0,AND\r\n");
    TMessageFilterList copy;
    copy.Assign(list);
    // Changed after the assignment, so the copy keeps "x" only if it has rules of its own.
    list.GetFilter(0)->Rules[0]->Value = "changed";
    EXPECT_EQ(copy.GetFilter(0)->Rules[0]->Value, "x");
    EXPECT_EQ(copy.GetFilter(1)->Name, "B");

    copy.Move(0, 1);
    EXPECT_EQ(copy.GetFilter(0)->Name, "B");
    // An empty slot is accepted and counts as a position, but it leaves an error in the log. The
    // list now has three slots, so 3 is the first index past the end.
    copy.Insert(1, nullptr);
    EXPECT_EQ(copy.GetFilter(1), nullptr);
    EXPECT_THAT(NewLogLines(),
                ElementsAre("[    Error    ] An internal error has occured: Cryptic error "
                            "message F239"));
    EXPECT_THROW(copy.GetFilter(3), EListError);
    EXPECT_THROW(copy.GetFilter(-1), EListError);
}

}  // namespace
