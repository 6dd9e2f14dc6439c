/*
 * Pins the matching rules of Regex and the way it fails. A table of patterns and subjects drives
 * one parameterised test; separate tests cover groups, offsets, bad patterns, limits and threads.
 * The limit handler belongs to the whole process, so tests that install a collecting lambda end by
 * passing an empty function.
 */
#include "platform/regex/regex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using platform::regex::Limits;
using platform::regex::Match;
using platform::regex::Regex;
using platform::regex::RegexError;

namespace {

// The subject is a std::string so that it can hold NUL bytes; the pattern is a C string, so a NUL
// must be spelled there as an escape.
struct SemanticsCase {
    const char* pattern;
    std::string subject;
    bool found;
    std::string whole;  // expected group 0 when found
};

// GoogleTest finds this overload by argument lookup and shows a case by its pattern instead of
// dumping the struct.
void PrintTo(const SemanticsCase& c, std::ostream* os) {
    *os << c.pattern;
}

class RegexSemantics : public ::testing::TestWithParam<SemanticsCase> {};

TEST_P(RegexSemantics, MatchesAsPinned) {
    const auto& c = GetParam();
    Regex re(c.pattern);
    auto m = re.search(c.subject);
    ASSERT_EQ(m.has_value(), c.found) << c.pattern;
    if (c.found) {
        EXPECT_EQ(m->str(c.subject), c.whole) << c.pattern;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RegexSemantics,
    ::testing::Values(
        // "." stops at a line feed unless (?s)
        SemanticsCase{"a.b", "a\nb", false, ""}, SemanticsCase{"(?s)a.b", "a\nb", true, "a\nb"},
        // "$" without (?m): end, or before a final line feed (Perl)
        SemanticsCase{"b$", "ab\n", true, "b"}, SemanticsCase{"a$", "a\nb", false, ""},
        SemanticsCase{"(?m)a$", "a\nb", true, "a"}, SemanticsCase{"^b", "a\nb", false, ""},
        SemanticsCase{"(?m)^b", "a\nb", true, "b"},
        // \w, \d, \s are ASCII only; bytes above 0x7F are plain bytes
        SemanticsCase{"^\\w+$", "caf\xc3\xa9", false, ""},
        SemanticsCase{"^\\w+$", "caf\xe9", false, ""},
        SemanticsCase{"\\s", "a\xa0z", false, ""},  // no-break space of Windows-1252
        SemanticsCase{"\\d+", "\xd9\xa3 42", true, "42"},
        SemanticsCase{"\xe9+", "x\xe9\xe9y", true, "\xe9\xe9"},
        SemanticsCase{"^...$", "\xc3\xa9x", true, "\xc3\xa9x"},  // three bytes, not two characters
        // case folding is ASCII only
        SemanticsCase{"(?i)FROM", "from", true, "from"},
        SemanticsCase{"(?i)\xc9", "\xe9", false, ""},
        // lazy quantifiers and a NUL byte inside the subject
        SemanticsCase{"a(.*?)c", std::string("a\0bcc", 5), true, std::string("a\0bc", 4)},
        SemanticsCase{"\\x00", std::string("x\0", 2), true, std::string("\0", 1)}));

TEST(Regex, GroupsThatDidNotTakePartAreReportedAsUnmatched) {
    Regex re("(a)|(b)");
    auto m = re.search("xb");
    ASSERT_TRUE(m);
    EXPECT_EQ(re.groupCount(), 2u);
    EXPECT_EQ(m->size(), 3u);
    // The match is the "b" at byte 1, so group 2 is (1, 1), while group 1 keeps the (npos, 0) that
    // search() fills in beforehand.
    EXPECT_FALSE(m->matched(1));
    EXPECT_EQ(m->position(1), Match::npos);
    EXPECT_EQ(m->group("xb", 1), "");
    EXPECT_TRUE(m->matched(2));
    EXPECT_EQ(m->position(2), 1u);
    EXPECT_FALSE(m->matched(7));
}

TEST(Regex, SearchFromAnOffsetAndPastTheEnd) {
    Regex re("b");
    auto m = re.search("abab", 2);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->position(), 3u);
    // Offset 4 equals the size and is valid: the matcher runs on the empty tail and finds no "b".
    // Offset 5 is turned away before the matcher runs.
    EXPECT_FALSE(re.search("abab", 4));
    EXPECT_FALSE(re.search("abab", 5));
}

TEST(Regex, SearchAllStepsOverEmptyMatches) {
    Regex re("x*");
    auto all = re.searchAll("axxb");
    std::vector<std::pair<size_t, size_t>> spans;
    for (auto& m : all) spans.emplace_back(m.position(), m.length());
    // Empty at 0 moves on to 1, "xx" spans 1 to 3, then come empty matches at 3 and 4. The next
    // offset, 5, exceeds the size 4 and ends the loop.
    EXPECT_EQ(spans, (std::vector<std::pair<size_t, size_t>>{{0, 0}, {1, 2}, {3, 0}, {4, 0}}));
}

TEST(Regex, InvalidExpressionThrowsWithItsText) {
    try {
        Regex re("a(b");
        FAIL() << "no exception";
    } catch (const RegexError& e) {
        EXPECT_NE(std::string(e.what()).find("a(b"), std::string::npos);
        // The pattern is found to be unfinished only at its end, so the offset is its length, not
        // the place of the parenthesis.
        EXPECT_EQ(e.offset(), 3u);
        EXPECT_NE(e.reason().find("missing closing parenthesis"), std::string::npos) << e.reason();
        EXPECT_EQ(std::string(e.what()).find("offset 3: " + e.reason()) != std::string::npos, true);
    }
    try {
        Regex re("ab[");
        FAIL() << "no exception";
    } catch (const RegexError& e) {
        EXPECT_EQ(e.offset(), 3u);
        EXPECT_FALSE(e.reason().empty());
    }
}

TEST(Regex, LimitHitCountsAsNoMatchAndIsReportedOnce) {
    std::vector<std::string> reports;
    platform::regex::setLimitHandler([&](const std::string& m) { reports.push_back(m); });
    Regex re("^(a+)+$", Limits{10'000, 1'000});
    std::string hostile(40, 'a');
    hostile += 'b';
    // The nested repeats can split the 40 letters in a vast number of ways and the final "b"
    // defeats them all, so the match limit ends the search.
    EXPECT_FALSE(re.search(hostile));
    EXPECT_FALSE(re.search(hostile));
    EXPECT_TRUE(re.limitHit());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find("^(a+)+$"), std::string::npos);
    // The same expression still answers ordinary subjects.
    EXPECT_TRUE(re.search("aaa"));
    platform::regex::setLimitHandler({});
}

TEST(Regex, DefaultLimitsStopCatastrophicBacktracking) {
    std::vector<std::string> reports;
    platform::regex::setLimitHandler([&](const std::string& m) { reports.push_back(m); });
    Regex re("(x+x+)+[yz]");
    EXPECT_FALSE(re.search(std::string(5000, 'x')));
    EXPECT_EQ(reports.size(), 1u);
    platform::regex::setLimitHandler({});
}

TEST(Regex, OneCompiledExpressionServesSeveralThreads) {
    Regex re("(?i)from\\s+(\\S+)\\s+by\\s+(\\S+)");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                std::string host = "h" + std::to_string(t) + "_" + std::to_string(i);
                std::string subject = "from " + host + " by mx" + std::to_string(t);
                auto m = re.search(subject);
                // Host names differ per thread and round and vary in length, as "h2_5" and
                // "h2_1999" do, so offsets taken from another thread's search would give the wrong
                // text.
                if (!m || m->str(subject, 1) != host ||
                    m->str(subject, 2) != "mx" + std::to_string(t))
                    ++wrong;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
