/*
 * Checks the matching and validation of address patterns with wildcards, the small address
 * helpers, and the scan that pulls addresses out of free text. Two slow but plain reference
 * versions stand beside the fast code: one spells out the matching rule, the other runs the
 * address expression itself. Fixed tables are run through both versions first, and then random
 * texts must give the same answer from both. Separate tests count the steps on inputs chosen to be
 * costly, so that a change which keeps the answers but loses the speed still fails.
 */
#include "quorvane/core/wildcards.h"

#include <gtest/gtest.h>

#include <cctype>
#include <random>

#include "platform/regex/regex.h"

using namespace quorvane;

namespace {

// The matching rule written out directly (exponential on hostile input; used
// only on small cases to check the fast matcher gives the same answers).
bool referenceMatch(std::string_view address, std::string_view pattern) {
    // The plain walk covers the shorter of the two lengths, so neither text is read past its end.
    size_t n = std::min(address.size(), pattern.size());
    size_t i = 0;
    while (i < n && (pattern[i] == '?' || pattern[i] == address[i])) ++i;
    // The shorter text is used up. Equal lengths match, and so does a pattern with just one more
    // character that is a "*". That is why "a" fits "a*" but not "a**", which is two longer.
    if (i == n) {
        return address.size() == pattern.size() ||
               (pattern.size() == address.size() + 1 && pattern.back() == '*');
    }
    // A difference can be bridged only by a "*" at this place. A "*" in the address equals one in
    // the pattern and was already passed by the walk above, so "a*c" against "a*" ends with
    // unequal lengths and fails.
    if (pattern[i] != '*') return false;
    std::string_view rest = pattern.substr(i + 1);
    // The star takes k - i characters, from none up to the whole rest; k equal to the size is
    // valid and leaves an empty address. The pattern gets shorter with each call, so the recursion
    // ends.
    for (size_t k = i; k <= address.size(); ++k) {
        if (referenceMatch(address.substr(k), rest)) return true;
    }
    return false;
}

bool referenceWithPlus(std::string_view address, std::string_view pattern) {
    std::string p;
    // "+" means one or more characters, which is "?" followed by "*". So "+@spam.com" refuses
    // "@spam.com": the "?" uses up the only "@".
    for (char c : pattern) p += c == '+' ? std::string("?*") : std::string(1, c);
    return referenceMatch(address, p);
}

struct MatchCase {
    const char* address;
    const char* pattern;
    bool matches;
};

TEST(EmailWildcard, MatchTable) {
    const MatchCase cases[] = {
        {"joe@spam.com", "+@spam.com", true},
        {"@spam.com", "+@spam.com", false},
        {"joe@spam.com.au", "+@spam.com", false},
        {"joe@spam.com", "joe@spam.com*", true},  // "*" at the end may be empty
        {"joe@spam.com", "joe@spam.com", true},
        {"joe@spam.co", "joe@spam.com", false},
        {"joe@spam.comx", "joe@spam.com", false},
        {"joe@spam.com", "j?e@*.com", true},
        {"je@spam.com", "j?e@*.com", false},
        {"joe@mail.spam.com", "*@*spam.com", true},
        {"joe@spam.com", "*", true},
        {"", "*", true},
        {"", "", true},
        {"a", "", false},
        {"", "?", false},
        {"joe@x.com", "*@*.*", true},
        // quirks of the rule, kept: a pattern two "*" longer than the address
        // does not match, and a "*" in the address matches a "*" in the pattern
        {"a", "a**", false},
        {"a*c", "a*", false},
        {"a*", "a*", true},
        {"abc", "a?", false},
    };
    // The reference is held to the same table as the matcher, which confirms it before the random
    // test relies on it.
    for (const auto& c : cases) {
        EXPECT_EQ(MatchesEmailWildcard(c.address, c.pattern), c.matches)
            << c.address << " ~ " << c.pattern;
        EXPECT_EQ(referenceWithPlus(c.address, c.pattern), c.matches)
            << "reference: " << c.address << " ~ " << c.pattern;
    }
}

TEST(EmailWildcard, AgreesWithTheDirectRuleOnRandomSmallCases) {
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(12345);
    // The "*" belongs in the addresses as well, because a star meeting a star is a case of its own
    // in the rule.
    const std::string addrChars = "ab*";
    const std::string patChars = "ab?*+";
    for (int t = 0; t < 20000; ++t) {
        std::string a, p;
        // At most six characters a side keeps the exponential reference quick, even when "+"
        // doubles the pattern to twelve.
        int la = rng() % 7, lp = rng() % 7;
        for (int i = 0; i < la; ++i) a += addrChars[rng() % addrChars.size()];
        for (int i = 0; i < lp; ++i) p += patChars[rng() % patChars.size()];
        ASSERT_EQ(MatchesEmailWildcard(a, p), referenceWithPlus(a, p)) << a << " ~ " << p;
    }
}

TEST(EmailWildcard, HostilePatternTakesPolynomialWork) {
    // Many stars and a tail that cannot match: the direct rule would try an
    // exponential number of splits; the matcher fills one table cell per
    // pair of positions at most.
    std::string pattern;
    for (int i = 0; i < 200; ++i) pattern += "*a";
    pattern += "*b";
    std::string address(300, 'a');
    // For 300 characters and a pattern of 402 this is 302 * 403 = 121706 steps. The second half
    // keeps this limit although its address is one character longer.
    const uint64_t cells = uint64_t(address.size() + 2) * (pattern.size() + 1);
    uint64_t steps = 0;
    EXPECT_FALSE(MatchesEmailWildcard(address, pattern, &steps));
    EXPECT_GT(steps, 0u);
    EXPECT_LE(steps, cells);
    // With a "b" at the end the last "*b" can be met, so a match that has to pass the same stars
    // is held to the limit too.
    address += 'b';
    steps = 0;
    EXPECT_TRUE(MatchesEmailWildcard(address, pattern, &steps));
    EXPECT_LE(steps, cells);
}

// An empty message stands for a valid expression, and the test derives the expected yes or no from
// it.
struct ValidationCase {
    std::string expression;
    std::string message;
};

TEST(EmailWildcard, ValidationTable) {
    const ValidationCase cases[] = {
        {"joe@spam.com", ""},
        {"*@spam.com", ""},
        {"+@spam.*", ""},
        {"*spam*", ""},     // no "@" at all is allowed
        {"joe@spam*", ""},  // a wildcard stands right of the "@"
        {"@spam.com", "Must have characters left of the @"},
        {"joe@", "Must have characters right of the @"},
        {"joe@spamcom", "Must have a . right of the @"},
        {"a@b.c@d.com", "Only one @ is allowed"},
        {"@b@c.com", "Must have characters left of the @"},
        // the scan stops at the second "@", so the "." after it is not seen
        {"a@b@c.com", "Must have a . right of the @"},
        {"joe smith@spam.com", "Character \"\x20\" (32) not allowed in email expression"},
        {"jo\xe9@spam.com", "Character \"\xe9\" (233) not allowed in email expression"},
        {"", "Expression cannot expand to minimum email length"},
        {"a@b.c", "Expression cannot expand to minimum email length"},
        {"a?@.c", "Expression cannot expand to minimum email length"},
        {"joe@spam..com", "A . may not immediately follow a ."},
        {"joe@.spam.com", "A . may not immediately follow a @"},
        {"joe.@spam.com", "A @ may not immediately follow a ."},
        {".joe@spam.com", "Expression must not start with a @ or ."},
        {"joe@spam.com.", "Expression must not end with a @ or ."},
        {"joe_spam.com", "Expression is not a valid email address and contains no wildcards"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ValidateEmailExpression(c.expression), c.message) << c.expression;
        EXPECT_EQ(IsValidEmailExpression(c.expression), c.message.empty()) << c.expression;
    }
}

TEST(EmailWildcard, AddressHelpers) {
    EXPECT_TRUE(IsValidEmailAddress("john.o'hara+tag@mail.example.com"));
    EXPECT_FALSE(IsValidEmailAddress("john@localhost"));
    EXPECT_FALSE(IsValidEmailAddress("<john@example.com>"));
    // Some regular expression dialects let the end anchor match before a final line feed, so this
    // address would slip through there; it must be refused.
    EXPECT_FALSE(IsValidEmailAddress("john@example.com\n"));
    // "+" counts as a wildcard here, though the address at the top of this test shows that it is
    // also an ordinary character in an address.
    EXPECT_TRUE(HasWildcard("a+b"));
    EXPECT_TRUE(HasWildcard("?"));
    EXPECT_FALSE(HasWildcard("a@b.c"));

    // The comma inside the quoted name does not split anything, because addresses are picked out
    // by their shape. They come back in lower case, joined by a comma and a blank.
    EXPECT_EQ(ExtractAddressList("\"Smith, John\" <John.Smith@Example.COM>"),
              "john.smith@example.com");
    EXPECT_EQ(ExtractAddressList("a@b.com, C <c@d.org>,e@f.net"), "a@b.com, c@d.org, e@f.net");
    EXPECT_EQ(ExtractAddressList("undisclosed-recipients:;"), "");

    // The first item is trimmed and put in lower case, and the rest of the list is dropped.
    EXPECT_EQ(FirstListItem("  A@B.com , c@d.com"), "a@b.com");
    EXPECT_EQ(FirstListItem(" X@Y.Z "), "x@y.z");

    // Filled beforehand so that the next check can tell outputs left alone from outputs set to
    // empty.
    std::string local = "keep", domain = "keep";
    SplitEmailAddress("no-at-sign", local, domain);
    EXPECT_EQ(local, "keep");
    EXPECT_EQ(domain, "keep");
    // The cut is at the first "@", so a second one stays in the domain.
    SplitEmailAddress("joe@a@b.com", local, domain);
    EXPECT_EQ(local, "joe");
    EXPECT_EQ(domain, "a@b.com");
}

// The scan gives what the plain-address expression, searched without its
// anchors and resumed after each token and the blanks and commas behind it,
// gives; a table of the cases that shape it, then random texts over the
// characters that matter compared with the expression itself.
std::vector<std::string> expressionTokens(std::string_view text) {
    // Static, so the expression is compiled once and not again for the thousands of random texts.
    static const platform::regex::Regex unanchored = [] {
        const std::string p = kPlainAddressExpression;
        // Drops the first and the last character, which are the anchors. This holds only while the
        // expression starts and ends with a one-character anchor.
        return platform::regex::Regex(p.substr(1, p.size() - 2));
    }();
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos <= text.size()) {
        auto m = unanchored.search(text, pos);
        if (!m) break;
        std::string token(m->group(text));
        // The cast is needed because tolower is undefined for negative values, which a byte such
        // as 0x80 has where char is signed.
        for (char& c : token) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        out.push_back(token);
        pos = m->end();
        while (pos < text.size() && (text[pos] == ' ' || text[pos] == ',')) ++pos;
    }
    return out;
}

std::vector<std::string> scan(std::string_view text) {
    std::vector<std::string> out;
    ScanAddressTokens(text, out);
    return out;
}

TEST(AddressScan, FindsTheTokensOfTheAddressExpression) {
    const struct {
        const char* text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"", {}},
        {"John <John.Doe@Example.COM>", {"john.doe@example.com"}},
        {"a@b.c,b@c.d  , c@d.e", {"a@b.c", "b@c.d", "c@d.e"}},
        {"x@y.z x@y.z", {"x@y.z", "x@y.z"}},
        {"o'hara+tag/x=y?{z}|~^`#$%&*!@host-1.sub_2.org", {"o'hara+tag/x=y?{z}|~^`#$%&*!@host-1.sub_2.org"}},
        {"joe@localhost, ann@a.b", {"ann@a.b"}},
        {"a@b.c.", {"a@b.c"}},
        {"a@b..c d@e.f", {"d@e.f"}},
        {"a@b.c@d.e", {"a@b.c"}},
        {"a@b.c!x@y.z", {"a@b.c", "!x@y.z"}},
        {"a@@b.c", {}},
        {"@b.c", {}},
        {"a@.b.c", {}},
        {"a@b.-c", {"a@b.-c"}},
        {"a@b.c:d@e.f", {"a@b.c", "d@e.f"}},
        {"\xc3\xa9" "a@b.cd", {"a@b.cd"}},
        {"a b@c.d", {"b@c.d"}},
        {"aaaa aaaa b@c.d", {"b@c.d"}},
        {"x.y@a.b.c..d", {"x.y@a.b.c"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(scan(c.text), c.tokens) << c.text;
        EXPECT_EQ(expressionTokens(c.text), c.tokens) << c.text;
    }
    std::mt19937 rng(106);
    // Pieces rather than single characters, so that about half the texts
    // hold a token and many hold several.
    const std::string_view pieces[] = {"a",  "B",      "9",     ".",     "@",    " ",
                                       ",",  "<",      "-",     "_",     "!",    "\x80",
                                       "a.b", "a@b.c", "@c.d", "x.y@z", "'"};
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        // Joins up to eleven pieces; none at all gives the empty text, which has to agree as well.
        for (size_t n = rng() % 12; n > 0; --n) text += pieces[rng() % std::size(pieces)];
        ASSERT_EQ(scan(text), expressionTokens(text)) << text;
    }
}

TEST(AddressScan, LongRunsAreScannedInLinearWork) {
    const size_t mb = 1024 * 1024;
    // The texts are built from runs that look like the start of an address but break off late or
    // over and over. Starting again at each of the 1048576 letters of the first one would take
    // some 5 * 10^11 visits.
    const std::string texts[] = {
        "To: " + std::string(mb, 'a') + " b@c.d",
        std::string(mb / 2, 'a') + "@" + std::string(mb / 2, 'b'),
        [&] {
            std::string t;
            while (t.size() < mb) t += "a@b@c.d.";
            return t;
        }(),
        [&] {
            std::string t;
            while (t.size() < mb) t += "x.x.x@";
            return t;
        }(),
        [&] {
            std::string t;
            while (t.size() < mb) t += "b@";
            return t;
        }(),
        [&] {
            std::string t;
            while (t.size() < mb) t += "a@b., ";
            return t;
        }(),
    };
    for (const std::string& text : texts) {
        std::vector<std::string> tokens;
        uint64_t visits = 0;
        ScanAddressTokens(text, tokens, &visits);
        // The first text has 1048586 bytes, so at most 4194344 visits are allowed. Only the first
        // 40 characters are printed on failure, as the texts are about a megabyte long.
        EXPECT_LE(visits, 4 * text.size()) << text.substr(0, 40);
        // The lower limit shows that the counter really counts, since a counter left at zero would
        // pass the check above.
        EXPECT_GE(visits, text.size());
    }
    std::vector<std::string> tokens;
    ScanAddressTokens(texts[0], tokens);
    // The long run of "a" ends at a blank without an "@", so it gives no token and must not hide
    // the address behind it.
    EXPECT_EQ(tokens, std::vector<std::string>{"b@c.d"});
}

}  // namespace
