/*
 * Checks the rules behind the list dialogs (filters, addresses, list options and DNS blacklist
 * servers) without opening a window. The functions under test take plain values and return a text,
 * the field to focus, the kind of box to show or the boxes to enable, so most tests are tables of
 * inputs and expected answers. The filter tests share one valid form and change it per case. No
 * state passes from one test to another.
 */
#include "quorvane/ui/controller/list_dialogs.h"

#include <gtest/gtest.h>

#include "quorvane/core/dns_lists.h"

namespace quorvane {
namespace {

// A form that passes every check, so a case that spoils one field sees only that field's error.
// The second row is blank on purpose: a "contains" rule without a value does not count and must
// not be reported either.
TFilterFormValues ValidFilter() {
    TFilterFormValues v;
    v.Name = "Money";
    v.StatusText = "Spam";
    v.Blacklist = true;
    v.Rows.emplace_back(ffSubject, foContains, "money");
    v.Rows.emplace_back(ffSubject, foContains, "");
    return v;
}

TEST(FilterFormChecks, FirstFailingCheckAndFocusInOrder) {
    struct Case {
        const char* what;
        void (*change)(TFilterFormValues&);
        std::string text;
        TFilterFocus focus;
        // Zero-based, and compared only when the focus is RowValue; the -1 in the other cases is a
        // filler.
        int row;
    };
    // The names already taken are "spam" and "other". " Spam " collides with the first because
    // blanks are trimmed and case is ignored, yet the message quotes the name as typed, without
    // its blanks. In the expression case, "ab(c" has four characters and the missing parenthesis
    // is noticed after the last one, hence position 5.
    const std::vector<Case> cases = {
        {"valid", [](TFilterFormValues&) {}, "", TFilterFocus::None, -1},
        {"blank name", [](TFilterFormValues& v) { v.Name = "  "; },
         "You must enter a name or description for the filter", TFilterFocus::Name, -1},
        {"taken in another case", [](TFilterFormValues& v) { v.Name = " Spam "; },
         "Another filter is already called 'Spam'", TFilterFocus::Name, -1},
        {"blank status", [](TFilterFormValues& v) { v.StatusText = "\t"; },
         "You must enter a status description for the messages filtered by this filter",
         TFilterFocus::StatusText, -1},
        {"no action", [](TFilterFormValues& v) { v.Blacklist = false; },
         "A filter must perform at least one action.  If you want to disable this filter, "
         "uncheck it in the filters list.",
         TFilterFocus::Blacklist, -1},
        {"no counting row", [](TFilterFormValues& v) { v.Rows[0].Value.clear(); },
         "A filter requires at least one rule", TFilterFocus::RowValue, 0},
        {"bad expression in a second row",
         [](TFilterFormValues& v) { v.Rows[1] = TFilterRule(ffBody, foDoesntContainRE, "ab(c"); },
         "Error in regular expression 'ab(c' at position 5: missing closing parenthesis",
         TFilterFocus::RowValue, 1},
        {"bad expression in an empty row is not checked",
         [](TFilterFormValues& v) { v.Rows[1] = TFilterRule(ffBody, foContainsRE, ""); }, "",
         TFilterFocus::None, -1},
        {"hidden alone is an action",
         [](TFilterFormValues& v) {
             // Blacklist is cleared first, since otherwise the form would already have an action
             // and the case would prove nothing about Hidden.
             v.Blacklist = false;
             v.Hidden = true;
         },
         "", TFilterFocus::None, -1},
        {"'is' with an empty value counts",
         [](TFilterFormValues& v) { v.Rows[0] = TFilterRule(ffCC, foIs, ""); }, "",
         TFilterFocus::None, -1},
    };
    for (const auto& c : cases) {
        // A fresh form for each case keeps one case's change from leaking into the next.
        TFilterFormValues v = ValidFilter();
        c.change(v);
        const TFilterCheck check = CheckFilterForm(v, {"spam", "other"});
        EXPECT_EQ(check.Text, c.text) << c.what;
        EXPECT_EQ(check.Focus, c.focus) << c.what;
        if (c.focus == TFilterFocus::RowValue) {
            EXPECT_EQ(check.Row, c.row) << c.what;
        }
    }
}

// Positions count from 1 and may lie one past the end: "x[" has two characters and its error is at
// 3. Only the start of the text is compared, by rfind at offset 0, because the rest describes the
// error itself.
TEST(FilterFormChecks, RegexErrorsCountInTheUsersExpression) {
    EXPECT_EQ(RegexRuleError("a.*b"), "");
    // The error at the very start of the expression is position 1.
    EXPECT_EQ(RegexRuleError("*x").rfind("Error in regular expression '*x' at position 1: ", 0),
              0u);
    EXPECT_EQ(RegexRuleError("x[").rfind("Error in regular expression 'x[' at position 3: ", 0),
              0u);
}

TEST(FilterFormSave, ActionsRowsAndTrimmedTexts) {
    // ValidFilter brings two rows and the Blacklist tick, which is why faBlacklist is among the
    // expected actions although it is not set below.
    TFilterFormValues v = ValidFilter();
    v.Name = "  Money ";
    v.StatusText = " Junk ";
    v.MatchAll = false;
    v.Delete = true;
    v.Bounce = true;
    v.TakesPrecedence = true;
    v.Rows.emplace_back(ffTo, foIs, "");
    v.Rows.emplace_back(ffBody, foDoesntContainRE, " x ");
    TMessageFilter f;
    SaveFilterForm(v, f);
    EXPECT_EQ(f.Name, "Money");
    EXPECT_EQ(f.StatusText, "Junk");
    EXPECT_FALSE(f.MatchAll);
    EXPECT_EQ(f.Actions, faBlacklist | faBounce | faDelete | faTakesPrecedence);
    // Four rows give three rules: the blank "contains" row is dropped, while the "is" row with an
    // empty value stays and becomes rule 1. Later rows move up, so a rule's index need not equal
    // its row.
    ASSERT_EQ(f.Rules.size(), 3u);
    EXPECT_EQ(f.Rules[0]->Value, "money");
    EXPECT_EQ(f.Rules[1]->Operator, foIs);
    EXPECT_EQ(f.Rules[1]->Field, ffTo);
    EXPECT_EQ(f.Rules[2]->Value, " x ");  // values are kept as typed

    // Legitimate wins over the ticked list actions.
    v.Legitimate = true;
    // Blacklist, Delete and Bounce are still ticked in v and must vanish from the saved actions;
    // Hidden and TakesPrecedence can stand beside Legitimate. Saving into the same filter again
    // also shows that old actions are replaced, not added to.
    v.Hidden = true;
    SaveFilterForm(v, f);
    EXPECT_EQ(f.Actions, faLegitimate | faHidden | faTakesPrecedence);
}

// The order in which the items are listed is not the order of their codes, so a list position must
// be converted through RuleItemIndex and never used as a code. For example, ffSubject is code 4
// but stands at index 1. Changing either order makes this test fail.
TEST(RuleRowLists, CodesInTheirOrder) {
    std::vector<uint8_t> fields, ops;
    for (const auto& i : kRuleFieldItems) fields.push_back(i.Code);
    for (const auto& i : kRuleOperatorItems) ops.push_back(i.Code);
    EXPECT_EQ(fields, (std::vector<uint8_t>{1, 4, 0, 2, 3, 5, 6}));
    EXPECT_EQ(ops, (std::vector<uint8_t>{1, 2, 0, 3, 4}));
    EXPECT_EQ(RuleItemIndex(kRuleFieldItems, ffSubject), 1);
    EXPECT_EQ(RuleItemIndex(kRuleOperatorItems, foContains), 0);
    // No operator has code 9, and an unknown code gives -1, which a caller must not use as an
    // index.
    EXPECT_EQ(RuleItemIndex(kRuleOperatorItems, 9), -1);
}

TEST(AddressDialogRules, ValueRoutingAndWordSwap) {
    EXPECT_EQ(AddressValueEdit("joe@x.com"), TAddressEdit::Plain);
    // A plus sign is enough to send a value to the wildcard edit, even though the rest looks like
    // an ordinary address.
    EXPECT_EQ(AddressValueEdit("a+b@x.com"), TAddressEdit::Wildcard);
    EXPECT_EQ(AddressValueEdit("*money*@*.com"), TAddressEdit::Wildcard);
    EXPECT_EQ(AddressValueEdit("not an address"), TAddressEdit::None);
    // The flag gives the direction: true turns blacklist into friends list, false the reverse.
    // Words are found in any case but the replacement is lower case, so capitals are lost.
    EXPECT_EQ(SwapListWords("added to the BlackList, or blacklist", true),
              "added to the friends list, or friends list");
    EXPECT_EQ(SwapListWords("the Friends List and friends list", false),
              "the blacklist and blacklist");
    EXPECT_EQ(SwapListWords("nothing here", true), "nothing here");
}

TEST(AddressDialogRules, OkChecksPerMode) {
    struct Case {
        bool wildcard;
        std::string value;
        TAddressBox box;
        std::string textStart;
    };
    // Only a malformed plain address gets the Warning box; blank values and bad wildcards get the
    // Plain one. An empty textStart is a prefix of any text, so the two None rows test the box
    // alone.
    const std::vector<Case> cases = {
        {false, "", TAddressBox::Plain, "The email address is blank"},
        {false, "joe", TAddressBox::Warning, "Email address is not properly formed"},
        {false, "joe@x.com", TAddressBox::None, ""},
        {true, "", TAddressBox::Plain, "The wildcard expression is blank"},
        {true, "a b@x", TAddressBox::Plain, "The wildcard expression is not well formed:\r\n"},
        {true, "*@x.com", TAddressBox::None, ""},
    };
    for (const auto& c : cases) {
        const TAddressCheck check = CheckAddressValue(c.wildcard, c.value);
        EXPECT_EQ(check.Box, c.box) << c.value;
        EXPECT_EQ(check.Text.rfind(c.textStart, 0), 0u) << c.value << ": " << check.Text;
    }
}

TEST(AddressDialogRules, TestCases) {
    struct Case {
        std::string wildcard, test;
        TAddressBox box;
        std::string text;
        TAddressEdit focus;
    };
    const std::vector<Case> cases = {
        {"", "a@b.com", TAddressBox::Plain, "Wildcard expression is blank", TAddressEdit::Wildcard},
        {"*@b.com", "  ", TAddressBox::Plain,
         "The email address to test the wildcard against is blank", TAddressEdit::Test},
        {"a b", "a@b.com", TAddressBox::Plain, "", TAddressEdit::Wildcard},
        {"*@b.com", "nope", TAddressBox::Plain,
         "The email address to test the wildcard against is not well formed", TAddressEdit::Test},
        {"*@b.com", "Joe@B.com", TAddressBox::None, "Match", TAddressEdit::None},
        // The address is checked as typed.
        {"*@b.com", " joe@b.com", TAddressBox::Plain,
         "The email address to test the wildcard against is not well formed", TAddressEdit::Test},
        {"+@b.com", "@b.com", TAddressBox::Plain,
         "The email address to test the wildcard against is not well formed", TAddressEdit::Test},
        {"*money*@*.com", "joe@b.com", TAddressBox::None, "Does not match", TAddressEdit::None},
    };
    for (const auto& c : cases) {
        const TAddressCheck check = TestAddressWildcard(c.wildcard, c.test);
        EXPECT_EQ(check.Box, c.box) << c.wildcard << " / " << c.test;
        EXPECT_EQ(check.Focus, c.focus) << c.wildcard << " / " << c.test;
        // An empty text in the table stands for the malformed wildcard message, of which only the
        // fixed first line is compared.
        if (c.text.empty()) {
            EXPECT_EQ(check.Text.rfind("Wildcard expression not well formed:\r\n", 0), 0u);
        } else {
            EXPECT_EQ(check.Text, c.text);
        }
    }
}

TEST(ListOptionsRules, EnablingOverTheTwoBoxes) {
    struct Case {
        bool autoDelete, bounceAuto, bounceAutoEnabled, bounceBlacklistedEnabled;
    };
    // The first option is enabled exactly when autoDelete is on. The second is disabled only when
    // both are on: with autoDelete off, a tick left in bounceAuto has no effect on it.
    for (const Case c : {Case{false, false, false, true}, Case{false, true, false, true},
                         Case{true, false, true, true}, Case{true, true, true, false}}) {
        const auto e = ListOptionsEnabling(c.autoDelete, c.bounceAuto);
        EXPECT_EQ(e.BounceAutoDeleted, c.bounceAutoEnabled) << c.autoDelete << c.bounceAuto;
        EXPECT_EQ(e.BounceBlacklisted, c.bounceBlacklistedEnabled) << c.autoDelete << c.bounceAuto;
    }
}

// The whole path is compared without regard to case, folders included, and after "." and ".." are
// resolved. Lying in the data folder is not enough: Shared.txt there is not an own list, and
// neither is an empty path.
TEST(ListOptionsRules, OwnListFileInAnyCaseOrThroughDots) {
    const std::filesystem::path data = "/home/u/.local/share/Quorvane";
    EXPECT_TRUE(IsOwnListFile("/home/u/.local/share/Quorvane/Blacklist.txt", data));
    EXPECT_TRUE(IsOwnListFile("/HOME/u/.local/share/quorvane/BLACKLIST.TXT", data));
    EXPECT_TRUE(IsOwnListFile("/home/u/.local/share/Quorvane/x/../Blacklist.txt", data));
    EXPECT_TRUE(IsOwnListFile("/home/u/./.local/share/Quorvane/Blacklist.txt", data));
    EXPECT_FALSE(IsOwnListFile("/home/u/.local/share/Quorvane/Shared.txt", data));
    EXPECT_FALSE(IsOwnListFile("", data));
    // A relative name is made absolute from the working folder.
    const auto cwd = std::filesystem::current_path();
    EXPECT_TRUE(IsOwnListFile("sub/../Blacklist.txt", cwd));
}

TEST(DNSZoneRules, ZoneNamesAndEditChecks) {
    struct Case {
        const char* zone;
        bool ok;
    };
    // A zone needs at least two parts joined by single dots, with no dot at either end and no
    // blank anywhere. Blanks around it are not trimmed, so " bl.example.org" fails; hyphens,
    // underscores and digits pass.
    for (const Case c : {Case{"bl.example.org", true}, Case{"a_b-c.d1", true},
                         Case{"word", false}, Case{" bl.example.org", false},
                         Case{"bl.example.org ", false}, Case{"bl..org", false},
                         Case{".bl.org", false}, Case{"bl.org.", false}, Case{"b(l).org", false},
                         Case{"", false}, Case{"bl.exa mple.org", false}})
        EXPECT_EQ(IsWellFormedZone(c.zone), c.ok) << "'" << c.zone << "'";

    EXPECT_EQ(CheckDNSEntry("  ", "bl.org").Text, "The name must not be blank");
    EXPECT_EQ(CheckDNSEntry("a (b)", "bl.org").Text, "The name cannot contain brackets");
    EXPECT_EQ(CheckDNSEntry("a (b)", "bl.org").Focus, TDNSEditField::Name);
    EXPECT_EQ(CheckDNSEntry("Name", "word").Text,
              "The domain of the DNS blacklist server is not well formed");
    EXPECT_EQ(CheckDNSEntry("Name", "word").Focus, TDNSEditField::Domain);
    EXPECT_EQ(CheckDNSEntry("Name", "bl.org").Focus, TDNSEditField::None);
}

TEST(DNSZoneRules, LinesAndSelectionAfterRefresh) {
    TDNSBlacklist entry;
    entry.SetDescription("Spam list");
    entry.SetDomain("bl.example.org");
    EXPECT_EQ(DNSServerLine(entry), "Spam list   (bl.example.org)");
    // The old index is kept while it is still below the count. Otherwise the first line is
    // selected, as for index 2 of 2 or for no selection, and an empty list gives -1.
    EXPECT_EQ(DNSSelectionAfterRefresh(1, 3), 1);
    EXPECT_EQ(DNSSelectionAfterRefresh(2, 2), 0);
    EXPECT_EQ(DNSSelectionAfterRefresh(-1, 2), 0);
    EXPECT_EQ(DNSSelectionAfterRefresh(0, 0), -1);
}

}  // namespace
}  // namespace quorvane
