/*
 * Checks the conversion of HTML to plain text with coloured spans, and the link helpers used along
 * the way. HTML2SpanText fills a text and a span list in one call, and the tests read them
 * together, because a span is a pair of byte offsets into that text. Spans come in list order,
 * lower priority first, so remarks stand before links. The entity and percent decoders are then
 * compared with slow regex versions on random input, and their visits are counted to show that
 * repeated decoding stays linear.
 */
#include "quorvane/ui/controller/html_span_text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "platform/regex/regex.h"
#include "platform/testing/testing.h"

namespace quorvane {
namespace {

std::string TextOf(std::string_view html) {
    TColorSpanList spans;
    std::string text;
    HTML2SpanText(html, spans, text);
    return text;
}

TEST(HTML2SpanText, WritesTheTextThatTheMarkupLeaves) {
    struct Case {
        const char* html;
        std::string text;
    };
    // Entities are decoded until none is left, so &amp;lt; becomes &lt; and then a less-than sign.
    // An ampersand that starts no entity is dropped, and an unknown or wrongly cased name may
    // become a question mark. Runs of blanks, including nbsp, shrink to one space. Unfinished tags
    // and comments swallow the rest of the input.
    const Case cases[] = {
        {"A&nbsp;&nbsp;B", "A B"},
        {"x &amp;lt; y", "x < y"},
        {"AT&T rocks", "ATT rocks"},
        {"a &quot;q&quot; &gt; &#65;&#9;&#9;z", "a \"q\" > A z"},
        {"&#128;&#233; &#300; &bogus; &Amp;", "\xE2\x82\xAC\xC3\xA9 ? bogus; ?"},
        {"one   two\r\n\tthree", "one two three"},
        {"<title>Title</title><body>Shown</body>", "Shown"},
        {"<body>first<BODY>second", "firstsecond"},
        {"a<br>b<p>c</p>d", "a\r\nb\r\ncd"},
        {"<div>x</div><h1>y</h1>", "x\r\ny\r\n"},
        {"<hr>", "\r\n" + std::string(73, '-') + "\r\n"},
        {"<ul><li>one<li>two</ul>", "\r\n\r\n   * one\r\n\r\n   * two\r\n"},
        {"<ol>x</ol>", "\r\nx\r\n"},
        {"a<script>var x = 2 && b;</script>b", "ab"},
        {"a<script><script>x</script>y</script>b", "ab"},
        {"a</script>b<script>c</script>d", "abd"},
        {"a<!-- <b>hidden</b> > still --> more -->b", "a more -->b"},
        {"a<!-- x -- > y -->b", "ab"},
        {"a<!>b< >c", "abc"},
        {"caf\xC3\xA9 &amp; cr\xC3\xA8me", "caf\xC3\xA9 & cr\xC3\xA8me"},
        {"unterminated <b", "unterminated "},
        {"unterminated &am", "unterminated am"},
        {"<!-- never ends", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TextOf(c.html), c.text) << c.html;
}

struct SpanRow {
    int start, finish;
    TColor color;
    uint8_t style;
    int priority;
    std::string kind;
    TSpanCursor cursor;
};

// Copies the spans into plain rows, so that a test can write down its expected list as literals.
std::vector<SpanRow> Rows(const TColorSpanList& spans) {
    std::vector<SpanRow> rows;
    for (int i = 0; i < spans.Count(); ++i) {
        const tColorSpan& s = spans[i];
        rows.push_back({s.Start, s.Finish, s.Style.FontColor, s.Style.FontStyle, s.Priority(),
                        s.Kind, s.Cursor});
    }
    return rows;
}

void ExpectRows(const std::vector<SpanRow>& got, const std::vector<SpanRow>& want) {
    // The sizes must match before the loop indexes both lists. The failure returns from this
    // helper only, not from the test.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].start, want[i].start) << i;
        EXPECT_EQ(got[i].finish, want[i].finish) << i;
        EXPECT_EQ(got[i].color, want[i].color) << i;
        EXPECT_EQ(got[i].style, want[i].style) << i;
        EXPECT_EQ(got[i].priority, want[i].priority) << i;
        EXPECT_EQ(got[i].kind, want[i].kind) << i;
        EXPECT_EQ(got[i].cursor, want[i].cursor) << i;
    }
}

constexpr auto kHand = TSpanCursor::crHandPoint;
constexpr auto kArrow = TSpanCursor::crDefault;

TEST(HTML2SpanText, ALinkWhoseTextIsItsTargetGetsOnlyItsSpan) {
    TColorSpanList spans;
    std::string text;
    HTML2SpanText("<a href=\"HTTP://www.site.example/\">www.site.example</a> after", spans, text);
    EXPECT_EQ(text, "www.site.example after");
    ExpectRows(Rows(spans), {{0, 16, kLinkColor, fsUnderline, kLinkPriority,
                              "Link: HTTP://www.site.example/", kHand}});
}

TEST(HTML2SpanText, ALinkWithOtherTextGetsTheRemarkWithItsSpans) {
    TColorSpanList spans;
    std::string text;
    HTML2SpanText("See <a HREF=http://h.example/a%2541&amp;b>the page</a>.", spans, text);
    // The remark shows the target fully decoded: %2541 becomes %41 and then A. The span's kind has
    // only its entities decoded and keeps %2541, so the link that is opened is not altered.
    const std::string remark = " [links to http://h.example/aA&b]";
    EXPECT_EQ(text, "See the page" + remark + ".");
    // Sorted by priority: the grey remark first, then the two links.
    ExpectRows(Rows(spans),
               {{13, 12 + static_cast<int>(remark.size()), kRemarkColor, 0, kRemarkPriority, "",
                 kArrow},
                {4, 12, kLinkColor, fsUnderline, kLinkPriority,
                 "Link: http://h.example/a%2541&b", kHand},
                {23, 23 + 21, kLinkTargetColor, 0, kLinkPriority,
                 "Link: http://h.example/a%2541&b", kHand}});
    EXPECT_EQ(text.substr(23, 21), "http://h.example/aA&b");
}

TEST(HTML2SpanText, SpansCoverTheirCharactersInUtf8Text) {
    TColorSpanList spans;
    std::string text;
    HTML2SpanText("<p>\xC3\xBC<a href=\"mailto:Ann@Host.example\">\xE2\x82\xAC</a><img alt=\"B\xC3\xA4r\">",
                  spans, text);
    const std::string link = "\xE2\x82\xAC";
    // The paragraph's line break takes bytes 0 and 1 and the two-byte letter takes 2 and 3, so the
    // link covers 4 to 7. Counting characters instead would cut the text in the wrong place.
    ASSERT_EQ(text.substr(0, 4), "\r\n\xC3\xBC");
    ASSERT_EQ(spans.Count(), 4);
    // The image remark, the grey remark, the link, the target.
    const tColorSpan& image = spans[1];
    EXPECT_EQ(text.substr(image.Start, image.Finish - image.Start), "[Image \"B\xC3\xA4r\" ignored]");
    const tColorSpan& linkSpan = spans[2];
    EXPECT_EQ(text.substr(linkSpan.Start, linkSpan.Finish - linkSpan.Start), link);
    const tColorSpan& target = spans[3];
    EXPECT_EQ(text.substr(target.Start, target.Finish - target.Start), "mailto:Ann@Host.example");
}

TEST(HTML2SpanText, LinkEdgesAndImages) {
    struct Case {
        const char* html;
        std::string text;
        int linkStart;  // -1: no link span
    };
    // A trailing slash, the mailto prefix and letter case do not make text differ from its target.
    // An empty, unopened or unclosed link gets neither span nor remark, and a blank alt text
    // counts as no alt text.
    const Case cases[] = {
        {"<a href=\"http://a.example\">a.example/</a>", "a.example/", 0},
        {"<a href=\"mailto:Bob@X.example\">bob@x.example</a>", "bob@x.example", 0},
        {"x<a href=\"y\"></a>z", "xz", -1},
        {"</a>stray", "stray", -1},
        {"<a href=\"u\">open", "open", -1},
        {"<img src=x>", "[Image ignored]", -1},
        {"<img alt=  \"  \" src=x>", "[Image ignored]", -1},
        {"<img alt=Plain next>", "[Image \"Plain\" ignored]", -1},
    };
    for (const auto& c : cases) {
        TColorSpanList spans;
        std::string text;
        HTML2SpanText(c.html, spans, text);
        EXPECT_EQ(text, c.text) << c.html;
        int linkStart = -1;
        // Only the link text is underlined; the target inside a remark is not, so the style tells
        // the two apart.
        for (int i = 0; i < spans.Count(); ++i)
            if (spans[i].Style.FontStyle == fsUnderline) linkStart = spans[i].Start;
        EXPECT_EQ(linkStart, c.linkStart) << c.html;
    }
}

TEST(HTML2SpanText, SpansBeforeTheBodyAreThrownAway) {
    TColorSpanList spans;
    std::string text;
    HTML2SpanText("<head><a href=x>t</a></head><body><a href=y>u</a>", spans, text);
    EXPECT_EQ(text, "u [links to y]");
    // The three spans are the remark, the link and the target of the second link. Those from the
    // head have to go together with its text, or their offsets would point into the wrong words.
    ASSERT_EQ(spans.Count(), 3);
    EXPECT_EQ(spans[1].Kind, "Link: y");
}

TEST(HTML2SpanText, HostileMarkupEndsWithinItsInput) {
    const std::string many(200000, '<');
    const std::string entities = [] {
        std::string s = "<a href=\"";
        for (int i = 0; i < 20000; ++i) s += "&amp;amp;";
        return s + "\">x</a>";
    }();
    // Long runs of openers, ampersands, escapes and blanks, and tags that never close, test both
    // running time and the end of input.
    for (const std::string& html :
         {many, std::string(500000, '&') + ";", entities,
          std::string("<a href=\"") + std::string(100000, '%') + "\">t</a>",
          std::string(100000, 'x') + "<script", "<a href=" + std::string(300000, ' ')}) {
        TColorSpanList spans;
        std::string text;
        HTML2SpanText(html, spans, text);
        for (int i = 0; i < spans.Count(); ++i) {
            // Whatever the markup, a span must satisfy 0 <= Start <= Finish <= text size, because
            // callers cut the text with these offsets.
            EXPECT_LE(0, spans[i].Start);
            EXPECT_LE(spans[i].Start, spans[i].Finish);
            EXPECT_LE(spans[i].Finish, static_cast<int>(text.size()));
        }
    }
}

TEST(LinkHelpers, DecodeAndNormalise) {
    EXPECT_EQ(DecodePercent("%2541"), "A");
    // Decoding %31 gives the digit 1, which completes %41 with the characters before it, so the
    // decoder has to look back as well as ahead.
    EXPECT_EQ(DecodePercent("%4%31"), "A");
    // A control character becomes a question mark, and an incomplete or non-hex escape stays as it
    // is.
    EXPECT_EQ(DecodePercent("a%20b%0Ac%zz%"), "a b?c%zz%");
    // The pair C3 A9 is already valid UTF-8 and is kept; the single byte E9 is not, so it is read
    // as Latin-1 and written as two bytes.
    EXPECT_EQ(DecodePercent("%C3%A9%E9"), "\xC3\xA9\xC3\xA9");
    EXPECT_EQ(DecodeEntities("&amp;amp;&lt;&#38;gt;&xx;"), "&<>?");
    struct Row {
        const char* in;
        const char* out;
    };
    // The scheme and trailing slashes go, but only mail addresses are lowered: Files.Example keeps
    // its capitals. A scheme that is not known, such as news, stays.
    const Row rows[] = {
        {"  HTTP://www.a.example//  ", "www.a.example"},
        {"https://a.example/x/", "a.example/x"},
        {"MailTo:Bob@Host.Example", "bob@host.example"},
        {"ftp://Files.Example/", "Files.Example"},
        {"news:Group", "news:Group"},
        {"http://", ""},
        {"Mixed@Case", "mixed@case"},
    };
    for (const auto& r : rows) EXPECT_EQ(NormaliseLink(r.in), r.out) << r.in;
    bool blank = false;
    EXPECT_EQ(DecodeEntity("nbsp", blank), " ");
    EXPECT_EQ(DecodeEntity("#32", blank), "");
    EXPECT_EQ(DecodeEntity("Amp", blank), "?");
    EXPECT_FALSE(blank);
    std::string result = "kept";
    RegexGroup(platform::regex::Regex("z(.)"), "abc", 1, result);
    // Without a match the result keeps its old value, so a caller can put a default there first.
    EXPECT_EQ(result, "kept");
    RegexGroup(platform::regex::Regex("b(.)"), "abc", 1, result);
    EXPECT_EQ(result, "c");
}

}  // namespace
}  // namespace quorvane

namespace quorvane {
namespace {

// The decoders the slow way: the first match from the start of the text is
// replaced, and the search starts again from the start.
std::string EntitiesByExpression(std::string s) {
    static const platform::regex::Regex entity("(?i)&([#\\w]{2,});");
    while (const auto m = entity.search(s)) {
        bool blank = false;
        // The replacement comes from the same DecodeEntity that the fast decoder's module offers,
        // so the comparison is about the scanning order, not the table of names.
        s.replace(m->position(), m->length(), DecodeEntity(m->group(s, 1), blank));
    }
    return s;
}

std::string PercentByExpression(std::string s) {
    static const platform::regex::Regex escape("(?i)%([0-9a-f]{2})");
    // Each round puts one character in place of three, so the text shrinks and the loop must end.
    while (const auto m = escape.search(s)) {
        const int value = std::stoi(m->str(s, 1), nullptr, 16);
        s.replace(m->position(), m->length(), 1, value < 32 ? '?' : static_cast<char>(value));
    }
    return s;
}

TEST(LinkHelpers, OnePassDecodingAgreesWithSearchingFromTheStartAgain) {
    // The pieces are fragments that can join into new escapes once decoded: %, 25 and 41 give %41
    // and then A, and &, #38;, lt and ; give &lt; and then a less-than sign.
    const char* pieces[] = {"&", ";", "amp;", "#38;", "#98;", "lt", "a",  "#", "_",
                            " ", "%", "25",   "41",   "2",    "6",  "3B", "9"};
    std::mt19937 rng(5);
    int changed = 0;
    for (int t = 0; t < 20000; ++t) {
        std::string s;
        const int n = static_cast<int>(rng() % 12);
        for (int i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
        const std::string entities = DecodeEntities(s);
        ASSERT_EQ(entities, EntitiesByExpression(s)) << s;
        // A decoded byte above 0x7F comes out as UTF-8: compared where none is.
        const std::string percent = DecodePercent(s);
        const std::string expected = PercentByExpression(s);
        if (std::all_of(expected.begin(), expected.end(), [](char c) { return c > 0; })) {
            ASSERT_EQ(percent, expected) << s;
        }
        if (entities != s || percent != s) ++changed;
    }
    EXPECT_GT(changed, 2500);  // the cases do exercise the decoders
}

TEST(LinkHelpers, DecodingLooksAtEachCharacterABoundedNumberOfTimes) {
    using platform::testing::Repeated;
    struct Case {
        const char* shape;
        std::string text;
        std::string decoded;
        bool percent;
    };
    // In the two shapes made again and again, each decoded character starts the next escape: the
    // 80,000 copies of amp; collapse one by one into a single ampersand, and %2525...41 ends as A.
    // A decoder that went back to the start each time would be quadratic on the other shapes.
    const Case cases[] = {
        {"many entities", Repeated("&amp;", 80000), std::string(80000, '&'), false},
        {"an entity made again and again", "&" + Repeated("amp;", 80000), "&", false},
        {"name runs cut by entities", Repeated("a&#98;", 60000), Repeated("ab", 60000), false},
        {"many escapes", Repeated("%41", 80000), std::string(80000, 'A'), true},
        {"an escape made again and again", "%" + Repeated("25", 80000) + "41", "A", true},
    };
    for (const Case& c : cases) {
        uint64_t visits = 0;
        const std::string decoded =
            c.percent ? DecodePercent(c.text, &visits) : DecodeEntities(c.text, &visits);
        EXPECT_EQ(decoded, c.decoded) << c.shape;
        EXPECT_GT(visits, 0u) << c.shape;
        // For many entities the input is 400,000 bytes, so at most 1,200,000 visits are allowed,
        // however often a result is read again.
        EXPECT_LE(visits, 3 * c.text.size()) << c.shape;
    }
}

}  // namespace
}  // namespace quorvane
