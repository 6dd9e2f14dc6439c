/*
 * Tests DNS blacklist entries, written as a zone with a description in brackets, and the list that
 * holds them. An entry parses its string, checks the zone and can write itself back in a normal
 * form. The list reads and writes many such strings as comma text and keeps a count of enabled
 * entries. Entries point back to their list, which lets SetEnabled on an entry correct that count,
 * and the link changes when another list takes the entries over.
 */
#include "quorvane/core/dns_lists.h"

#include <gtest/gtest.h>

using namespace quorvane;

namespace {

// Blanks around zone and description are trimmed. Brackets inside a description are dropped,
// because the written form puts one pair around it: "my (best) list" comes back as "my best list".
// An empty description is allowed.
TEST(DNSBlacklistTest, StringForms) {
    struct {
        const char* text;
        const char* domain;
        const char* description;
        bool enabled;
        const char* back;  // GetString afterwards
    } cases[] = {
        {"bl.example.net (SpamCop)", "bl.example.net", "SpamCop", true, "bl.example.net (SpamCop)"},
        {"!relays.example.org (ORDB)", "relays.example.org", "ORDB", false,
         "!relays.example.org (ORDB)"},
        {"  a_b-c.example.com   (  my (best) list  )", "a_b-c.example.com", "my best list", true,
         "a_b-c.example.com (my best list)"},
        {"zone.example.com ()", "zone.example.com", "", true, "zone.example.com ()"},
    };
    for (const auto& c : cases) {
        TDNSBlacklist e;
        e.SetString(c.text);
        EXPECT_EQ(e.Domain(), c.domain) << c.text;
        EXPECT_EQ(e.Description(), c.description) << c.text;
        EXPECT_EQ(e.Enabled(), c.enabled) << c.text;
        EXPECT_TRUE(e.Valid());
        EXPECT_EQ(e.GetString(), c.back);
    }
}

// The shape is checked first, and a string without both brackets is quoted whole in the error.
// After that the zone is checked and quoted alone: it needs at least two labels, no empty one, and
// no characters such as blanks or semicolons.
TEST(DNSBlacklistTest, InvalidStringsAndDomains) {
    struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "Invalid TDNSBlacklist string: "},
        {"!", "Invalid TDNSBlacklist string: !"},
        {"bl.example.net (SpamCop", "Invalid TDNSBlacklist string: bl.example.net (SpamCop"},
        {"bl.example.net SpamCop)", "Invalid TDNSBlacklist string: bl.example.net SpamCop)"},
        {"localhost (single label)", "Invalid domain: localhost"},
        {"bad..example.com (x)", "Invalid domain: bad..example.com"},
        {"bl.example.net; rm (x)", "Invalid domain: bl.example.net; rm"},
        {" (no zone)", "Invalid domain: "},
    };
    for (const auto& c : cases) {
        TDNSBlacklist e;
        try {
            e.SetString(c.text);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const EDNSBlacklistError& ex) {
            EXPECT_EQ(std::string(ex.what()), c.error);
        }
        // A refused string leaves a new entry invalid, so a caller that catches the error can
        // still tell that it must not be used.
        EXPECT_FALSE(e.Valid());
    }
    // The enabled state is taken before the rest is checked.
    TDNSBlacklist e;
    EXPECT_THROW(e.SetString("!bl.example.net"), EDNSBlacklistError);
    EXPECT_TRUE(e.Enabled());  // no ")" at the end: refused first
    EXPECT_THROW(e.SetString("!bl.example.net)"), EDNSBlacklistError);
    EXPECT_FALSE(e.Enabled());
    // A zone ending in a line feed never reaches a DNS name.
    EXPECT_THROW(e.SetDomain("bl.example.net\n"), EDNSBlacklistError);
}

TEST(DNSListTest, CommaTextKeepsValidItemsAndCountsEnabled) {
    TDNSList list;
    list.SetCommaText(
        "\"bl.example.net (SpamCop)\", \"!relays.example.org (ORDB)\", \"broken\", "
        "\"dnsbl.example.com (Mine)\"");
    // The broken item is skipped without an error and the others keep their order, so one bad
    // entry in stored settings does not cost the user the whole list.
    ASSERT_EQ(list.Count(), 3);
    EXPECT_EQ(list.EnabledCount(), 2);
    EXPECT_EQ(list.GetCommaText(),
              "\"bl.example.net (SpamCop)\",\"!relays.example.org (ORDB)\","
              "\"dnsbl.example.com (Mine)\"");
    EXPECT_EQ(list.GetItem(1)->Owner(), &list);

    // The change is made on the entry and not through the list, so the count can go from 2 to 3
    // only because the entry tells its owner.
    list.GetItem(1)->SetEnabled(true);
    EXPECT_EQ(list.EnabledCount(), 3);
    list.GetItem(0)->SetEnabled(false);
    EXPECT_EQ(list.EnabledCount(), 2);
    EXPECT_THROW(list.GetItem(3), std::out_of_range);

    // An owning copy holds copies; a non-owning one the entries themselves,
    // and lets go of them when it dies.
    TDNSList copy;
    copy.Assign(list);
    EXPECT_NE(copy.GetItem(0), list.GetItem(0));
    EXPECT_EQ(copy.GetCommaText(), list.GetCommaText());
    {
        // The view shares the entries and becomes their owner in the sense of the back link,
        // though the first list still holds them. When the view ends it clears the link but does
        // not delete the entries.
        TDNSList view(false);
        view.Assign(list);
        EXPECT_EQ(view.GetItem(2), list.GetItem(2));
        EXPECT_EQ(list.GetItem(2)->Owner(), &view);
        // Parsing text would create new entries, which a list that does not own its entries would
        // have nobody to delete.
        EXPECT_THROW(view.SetCommaText("\"a.example (x)\""), std::logic_error);
    }
    EXPECT_EQ(list.GetItem(2)->Owner(), nullptr);
    list.SetCommaText("");
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.EnabledCount(), 0);
}

TEST(DNSBlacklistTest, CopyHasNoOwner) {
    TDNSList list;
    list.SetCommaText("\"!bl.example.net (SpamCop)\"");
    // A copy belongs to no list, so changing it cannot disturb the count of the list it came from.
    auto c = list.GetItem(0)->Copy();
    EXPECT_EQ(c->Owner(), nullptr);
    EXPECT_EQ(c->GetString(), "!bl.example.net (SpamCop)");
    EXPECT_TRUE(c->Valid());
}

}  // namespace
