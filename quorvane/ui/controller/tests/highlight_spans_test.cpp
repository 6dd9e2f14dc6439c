/*
 * Tests the span model of a highlighted text: spans are byte ranges kept in ascending priority,
 * and the last one covering an offset wins. The tests set a text, add spans or let detection add
 * them, then feed mouse and paint calls and watch the callbacks. Positions are checked both as
 * UTF-8 byte offsets and as UTF-16 display units. The later tests compare the mail search and the
 * flat URL pattern with reference expressions, and bound the counted work, so cost is checked
 * without a clock.
 */
#include "quorvane/ui/controller/highlight_spans.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

#include "platform/regex/regex.h"
#include "platform/testing/testing.h"

namespace quorvane {
namespace {

// Adds a span and sets its priority last, which is when it moves to its place in the list. Callers
// keep the returned reference while other spans are added and moved, so the list must not relocate
// its spans.
tColorSpan& Span(THighlightSpans& m, int start, int finish, int priority, const char* kind = "") {
    tColorSpan& s = m.AddSpan();
    s.Start = start;
    s.Finish = finish;
    s.Kind = kind;
    s.SetPriority(priority);
    return s;
}

TEST(SpanList, KeepsAscendingPriorityAndAddingOrderWithinOne) {
    THighlightSpans m;
    ASSERT_TRUE(m.SetText("0123456789"));
    tColorSpan& a = Span(m, 0, 5, 3, "a");
    tColorSpan& b = Span(m, 2, 8, 1, "b");
    tColorSpan& c = Span(m, 4, 6, 3, "c");
    Span(m, 0, 10, 2, "d");
    std::vector<std::string> order;
    for (int i = 0; i < m.Spans().Count(); ++i) order.push_back(m.Spans()[i].Kind);
    // The priorities are b 1, d 2, a 3 and c 3; a stands before c because it was added first.
    EXPECT_EQ(order, (std::vector<std::string>{"b", "d", "a", "c"}));
    // SpanAt: the last covering span in list order.
    EXPECT_EQ(m.SpanAt(4), &c);
    EXPECT_EQ(m.SpanAt(3), &a);
    // Offset 7 is covered by b (2 to 8, priority 1) and d (0 to 10, priority 2), so d at index 1
    // wins.
    EXPECT_EQ(m.SpanAt(7), &m.Spans()[1]);
    // Finish is exclusive: d ends at 10, so nothing covers offset 10.
    EXPECT_EQ(m.SpanAt(10), nullptr);
    // A raised priority moves the span to the top.
    b.SetPriority(4);
    EXPECT_EQ(m.SpanAt(4), &b);
    EXPECT_EQ(m.SpanText(b), "234567");
}

TEST(SpanList, ASpanMayRunOverALineBreak) {
    THighlightSpans m;
    ASSERT_TRUE(m.SetText("ab\r\ncd\ne\rf"));
    // Bytes 1 to 4 are b, CR, LF and c. The span text keeps the original line break, while the
    // display text turns CR LF, LF and a lone CR into one LF each.
    tColorSpan& s = Span(m, 1, 5, 1);
    EXPECT_EQ(m.SpanText(s), "b\r\nc");
    EXPECT_EQ(m.DisplayText(), u"ab\ncd\ne\nf");
    // Both bytes of CR LF are the one display line break.
    EXPECT_EQ(m.DisplayPosition(2), 2);
    EXPECT_EQ(m.DisplayPosition(3), 2);
    EXPECT_EQ(m.DisplayPosition(4), 3);
    EXPECT_EQ(m.DisplayPosition(5), 4);
    // The way back lands after the whole break: display position 3 is c, which is byte 4 because
    // CR LF took two bytes.
    EXPECT_EQ(m.ByteOffset(3), 4);
    EXPECT_EQ(m.DisplayPosition(m.Text().size()), static_cast<int>(m.DisplayText().size()));
}

TEST(SpanList, ByteOffsetsMapToCharactersOfNonAsciiText) {
    THighlightSpans m;
    // a, U+00FC (2 bytes), U+20AC (3 bytes), U+1F600 (4 bytes, 2 UTF-16 units), b
    ASSERT_TRUE(m.SetText("a\xC3\xBC\xE2\x82\xAC\xF0\x9F\x98\x80" "b"));
    const int bytes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // A byte offset inside a character maps to that character's start, so bytes 3, 4 and 5 of the
    // euro sign all give 2. The step from 3 to 5 at byte 10 is the surrogate pair of the four-byte
    // character.
    const int display[] = {0, 1, 1, 2, 2, 2, 3, 3, 3, 3, 5, 6};
    for (size_t i = 0; i < std::size(bytes); ++i) EXPECT_EQ(m.DisplayPosition(bytes[i]), display[i]) << i;
    EXPECT_EQ(m.ByteOffset(2), 3);
    EXPECT_EQ(m.ByteOffset(5), 10);
    // Invalid UTF-8 is shown as U+FFFD, one per byte, and keeps its offsets.
    ASSERT_TRUE(m.SetText("x\xFF\xC3y"));
    EXPECT_EQ(m.DisplayText(), u"x\uFFFD\uFFFDy");
    EXPECT_EQ(m.DisplayPosition(3), 3);
    EXPECT_EQ(m.Text(), "x\xFF\xC3y");
}

TEST(SpanList, ATextOverTheLargestLengthIsRefusedWhole) {
    THighlightSpans m;
    m.MaxTextLength = 5;
    ASSERT_TRUE(m.SetText("12345"));
    // A refused text changes nothing: the previous one stays in place, and no shortened version is
    // stored.
    EXPECT_FALSE(m.SetText("123456"));
    EXPECT_EQ(m.Text(), "12345");
    // The limit of 5 is not a byte limit, since these 6 bytes are accepted.
    EXPECT_TRUE(m.SetText("\xE2\x82\xAC\xE2\x82\xAC"));  // 6 bytes, 2 characters
}

TEST(SpanList, RemovingAKindKeepsTheOthersAndEndsTheHover) {
    THighlightSpans m;
    ASSERT_TRUE(m.SetText("mail me at a.b@c.example or see www.x.example"));
    std::vector<std::string> events;
    m.OnSpanMouseover = [&](tColorSpan&, const std::string& text, bool entered) {
        events.push_back((entered ? "+" : "-") + text);
    };
    m.SetOnURLClick([](tColorSpan&, const std::string&) {});
    m.SetOnAddressClick([](tColorSpan&, const std::string&) {});
    // With one detected URL and one detected address, this hand-made span brings the count to
    // three. It is there to show that removing detected kinds leaves it alone.
    tColorSpan& own = Span(m, 0, 4, 1, "Link: x");
    ASSERT_EQ(m.Spans().Count(), 3);
    m.MouseMove(m.SpanAt(35));
    m.MouseMove(m.SpanAt(36));
    // Removing the hovered span has to send the leave event, with its text, before the span is
    // gone; otherwise a listener would stay in the entered state.
    m.RemoveSpansOfKind("url");
    EXPECT_EQ(events, (std::vector<std::string>{"+www.x.example", "-www.x.example"}));
    ASSERT_EQ(m.Spans().Count(), 2);
    // Clearing the handler also removes the spans that were detected for it.
    m.SetOnAddressClick(nullptr);
    ASSERT_EQ(m.Spans().Count(), 1);
    EXPECT_EQ(&m.Spans()[0], &own);
    // A handler set again detects at once, and again on every new text.
    m.SetOnURLClick([](tColorSpan&, const std::string&) {});
    EXPECT_EQ(m.Spans().Count(), 2);
    ASSERT_TRUE(m.SetText("www.a.example www.b.example"));
    // The hand-made span survives the new text, the old URL span is dropped, and the two new URLs
    // make three.
    EXPECT_EQ(m.Spans().Count(), 3);
    m.ClearSpans();
    EXPECT_EQ(m.Spans().Count(), 0);
}

// Runs one detector on a fresh model and returns the span texts in list order. The shared look of
// detected spans is checked here, so each caller only has to compare texts.
std::vector<std::string> Detected(const char* text, bool urls) {
    THighlightSpans m;
    EXPECT_TRUE(m.SetText(text));
    if (urls)
        m.DetectURLs();
    else
        m.DetectAddresses();
    std::vector<std::string> found;
    for (int i = 0; i < m.Spans().Count(); ++i) {
        const tColorSpan& s = m.Spans()[i];
        EXPECT_EQ(s.Priority(), kDetectedPriority);
        EXPECT_EQ(s.Style.FontColor, kLinkColor);
        EXPECT_EQ(s.Cursor, TSpanCursor::crHandPoint);
        found.push_back(m.SpanText(s));
    }
    return found;
}

TEST(Detection, FindsWebAndMailAddresses) {
    using V = std::vector<std::string>;
    EXPECT_EQ(Detected("go to www.host.tld/path?q=1&r now", true), V{"www.host.tld/path?q=1&r"});
    // The comma after #top is left out because a fragment takes only word characters, hyphen,
    // percent and plus.
    EXPECT_EQ(Detected("HTTPS://a.b:8080/x/y.html#top, ftp://f.example", true),
              (V{"HTTPS://a.b:8080/x/y.html#top", "ftp://f.example"}));
    EXPECT_EQ(Detected("http://localhost and www.nodot", true), V{});
    EXPECT_EQ(Detected("write to first.last@mail.host.example today", false),
              V{"first.last@mail.host.example"});
    EXPECT_EQ(Detected("a@b.c?subject=hi&body=x y", false), V{"a@b.c?subject=hi&body=x"});
    EXPECT_EQ(Detected("no@host", false), V{});
}

TEST(Detection, TheFlatPathPatternAgreesWithTheNestedOneAndFinishes) {
    // The pattern as first written, with the path repeated inside a repeat.
    const std::string nested =
        "(?i)((FTP|HTTP|HTTPS)://|www\\.)([\\w\\d\\-]+(\\.[\\w\\d\\-]+)+)(:\\d\\d?\\d?\\d?\\d?)?"
        "(((/[;,!\\(\\)\\^\\*:&$'=@~%+\\w\\d\\-\\\\\\.]*)+)*)(\\?[^\\s]+)?(#[\\w\\d\\-%+]+)?";
    // Both patterns must agree on whether, where and how far they match; the texts cover double
    // slashes, ports, queries, fragments and a trailing slash.
    const platform::regex::Regex original(nested);
    const platform::regex::Regex flat(kURLPattern);
    const char* texts[] = {
        "http://a.b/c/d//e?x#f g", "www.x.y:99999/a;b,c!(d)^*:&$'=@~%+\\.", "x www.a.b/ y",
        "ftp://h.example//", "HTTP://A.B/%41/#frag-1 tail", "www.a.b?q #x", "www.a.b/c#",
    };
    for (const char* t : texts) {
        const auto a = original.search(t);
        const auto b = flat.search(t);
        ASSERT_EQ(a.has_value(), b.has_value()) << t;
        if (a) {
            EXPECT_EQ(a->position(), b->position()) << t;
            EXPECT_EQ(a->length(), b->length()) << t;
        }
    }
    // A crafted run of slashes and word characters: one span to its end.
    std::string crafted = "http://a.example";
    // A path repeated inside a repeat can split such a run in very many ways, which is what makes
    // a backtracking search explode. The flat pattern has to take the 20,000 parts without
    // reaching the regex limit.
    for (int i = 0; i < 20000; ++i) crafted += "/a";
    crafted += "/\x01";
    // The path class takes the last slash but not the control byte, so the match is the text
    // without its final byte.
    EXPECT_EQ(Detected(crafted.c_str(), true), std::vector<std::string>{crafted.substr(0, crafted.size() - 1)});
    EXPECT_FALSE(flat.limitHit());
}

TEST(SpanClicks, ClickOnlyWhenPressAndReleaseMeetTheSameSpan) {
    THighlightSpans m;
    ASSERT_TRUE(m.SetText("one two"));
    std::vector<std::string> calls;
    tColorSpan& one = Span(m, 0, 3, 1, "ViewSource");
    tColorSpan& two = Span(m, 4, 7, 1);
    one.OnClick = [&](tColorSpan&, const std::string& text) { calls.push_back("own " + text); };
    m.OnColorSpanClick = [&](tColorSpan& s, const std::string& text) {
        calls.push_back("memo " + s.Kind + " " + text);
    };
    m.LeftButtonDown(&one);
    EXPECT_EQ(m.CursorFor(&two, true), TSpanCursor::crDefault);
    // A press on one span released over another is no click, and no handler runs.
    m.LeftButtonUp(&two);
    EXPECT_TRUE(calls.empty());
    m.LeftButtonDown(&one);
    m.LeftButtonUp(&one);
    // The span's own handler runs before the shared one, and both get the span's text.
    EXPECT_EQ(calls, (std::vector<std::string>{"own one", "memo ViewSource one"}));
    // The press is forgotten after the release.
    m.LeftButtonUp(&one);
    EXPECT_EQ(calls.size(), 2u);
    // A handler that clears the spans ends the click there.
    one.OnClick = [&](tColorSpan&, const std::string&) { m.ClearSpans(); };
    m.LeftButtonDown(&one);
    m.LeftButtonUp(&one);
    // The handler destroyed the span it was called for, so the shared handler must not be called
    // with it; the count therefore stays at 2.
    EXPECT_EQ(calls.size(), 2u);
}

TEST(PaintHold, NestsAndPaintsOnceAtTheLastRelease) {
    THighlightSpans m;
    int paints = 0;
    m.OnPaint = [&] { ++paints; };
    {
        TPaintHold outer(m);
        {
            TPaintHold inner(m);
            m.ClearSpans();
            m.AddSpan();
            // Clearing and adding each ask for a paint, but both holds are open. The inner release
            // only lowers the depth, and the outer one paints once for both changes.
            EXPECT_EQ(m.PaintHoldDepth(), 2);
        }
        EXPECT_EQ(paints, 0);
    }
    EXPECT_EQ(paints, 1);
    { TPaintHold idle(m); }
    // A hold during which nothing changed paints nothing, while a direct Paint call outside a hold
    // always paints.
    EXPECT_EQ(paints, 1);
    m.Paint();
    EXPECT_EQ(paints, 2);
}

TEST(SpanList, SpansAddedOutOfPriorityOrderCostNLogNToOrder) {
    // As the preview copies a converted mail's 10,000 links: each span is
    // added at the lowest priority and then raised to its own.
    THighlightSpans m;
    ASSERT_TRUE(m.SetText(std::string(100, 'x')));
    const int n = 20000;
    for (int i = 0; i < n; ++i)
        Span(m, i % 100, 100, i % 2 ? kRemarkPriority : kLinkPriority, i % 2 ? "r" : "l");
    ASSERT_EQ(m.Spans().Count(), n);
    for (int i = 0; i < n; ++i) {
        const tColorSpan& s = m.Spans()[i];
        // The odd additions are remarks and fill the lower half, the even ones are links and fill
        // the upper half. So index 3 holds addition 7, which starts at 7, and index 10003 holds
        // addition 6, which starts at 6.
        ASSERT_EQ(s.Kind, i < n / 2 ? "r" : "l") << i;
        // Within one priority the adding order stays.
        ASSERT_EQ(s.Start, (2 * (i % (n / 2)) + (i < n / 2 ? 1 : 0)) % 100) << i;
    }
    EXPECT_GT(m.Spans().OrderingWork(), 0u);
    // For 20,000 spans the bound is 800,000 steps. n log n is about 286,000, while moving each
    // span past half the list would cost hundreds of millions.
    EXPECT_LE(m.Spans().OrderingWork(), 40u * n);
}

// The reference for FindMailAddresses: each pair is the first byte of a match and the byte after
// its last.
std::vector<std::pair<size_t, size_t>> AddressesByExpression(const std::string& text) {
    static const platform::regex::Regex expression(kAddressPattern);
    std::vector<std::pair<size_t, size_t>> found;
    for (const auto& match : expression.searchAll(text))
        found.emplace_back(match.position(), match.end());
    return found;
}

TEST(Detection, MailAddressesAreFoundAsTheExpressionFindsThem) {
    const char* pieces[] = {"a", "b.", "@", "x.y", "@c.d", "?",  "=",  "&",
                            " ", "-",  "_", ".",   "q=1",  "\n", "\t", "\xC3\xA9"};
    // The fixed seed gives the same texts on each run, so a failure can be repeated. A length of 0
    // to 13 pieces also covers the empty text.
    std::mt19937 rng(11);
    int found = 0;
    for (int t = 0; t < 20000; ++t) {
        std::string s;
        const int n = static_cast<int>(rng() % 14);
        for (int i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
        std::vector<std::pair<size_t, size_t>> spans;
        FindMailAddresses(s, spans);
        ASSERT_EQ(spans, AddressesByExpression(s)) << s;
        found += static_cast<int>(spans.size());
    }
    EXPECT_GT(found, 2000);  // the cases do find addresses
}

TEST(Detection, MailAddressSearchLooksAtEachCharacterABoundedNumberOfTimes) {
    using platform::testing::Repeated;
    struct Case {
        const char* shape;
        std::string text;
        size_t addresses;
    };
    // Each shape invites a search to restart at every character, by withholding the at sign, the
    // dot or the query value that a match needs.
    const Case cases[] = {
        {"a long word without an at sign", Repeated("a", 200000) + " x@y.zz", 1},
        {"at signs without domains", Repeated("a@", 100000), 0},
        {"domains without dots", Repeated("a@b", 100000), 0},
        {"queries without values", "x@y.zz?" + Repeated("a", 200000), 1},
        {"query pairs without end", "x@y.zz?a=b" + Repeated("&c", 100000), 1},
        {"many addresses", Repeated("a@b.cc ", 50000), 50000},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<size_t, size_t>> spans;
        uint64_t visits = 0;
        FindMailAddresses(c.text, spans, &visits);
        EXPECT_EQ(spans.size(), c.addresses) << c.shape;
        EXPECT_GT(visits, 0u) << c.shape;
        // The bound grows with the text: the first case has 200,007 bytes and may use 800,028
        // visits, where a quadratic search would need billions.
        EXPECT_LE(visits, 4 * c.text.size()) << c.shape;
    }
}

}  // namespace
}  // namespace quorvane
