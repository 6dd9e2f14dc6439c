/*
 * Checks how TEmailToText turns a raw message into plain, HTML and body text, and how
 * HeaderParameter picks one parameter out of a header value. Each conversion test builds a
 * message, mostly with Lines, gives it to Load and then reads the results from the same object.
 * The exact comparisons of PlainText also fix the separators and line ends between joined parts,
 * while TrimBlanks is used where only the words matter. One test feeds in deep, huge and malformed
 * messages, chiefly to show that Load returns.
 */
#include "quorvane/ui/controller/email_to_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/text/ascii.h"
#include "quorvane/core/base64.h"

namespace quorvane {
namespace {

using platform::text::TrimBlanks;

// The parentheses matter: braces would pick the initializer-list constructor and give the two
// characters "K=" instead of 75 equals signs.
const std::string kRule(75, '=');

// A message of CR LF lines.
std::string Lines(const std::vector<std::string>& lines) {
    std::string s;
    // The last line gets its CR LF too, so an expected text whose part ends the message still
    // closes with "\r\n".
    for (const auto& l : lines) s += l + "\r\n";
    return s;
}

// One message with text in four places: preamble, plain part, HTML part and epilogue. The caller
// can so tell which of them ends up in which result.
std::string Alternative() {
    return Lines({"From: a@b.example", "Content-Type: multipart/alternative; boundary=\"XX\"",
                  "", "This is a multi-part message in MIME format.", "--XX",
                  "Content-Type: text/plain; charset=us-ascii", "", "Plain words.", "--XX",
                  "Content-Type: text/html", "", "<p>Html words.</p>", "--XX--", "epilogue"});
}

TEST(EmailToText, AnAlternativeGivesItsPlainPart) {
    TEmailToText t;
    t.Load(Alternative());
    EXPECT_EQ(TrimBlanks(t.GetPlainText()), "Plain words.");
    EXPECT_TRUE(t.HasPlainText());
    EXPECT_TRUE(t.HasHtml());
    // Compared untrimmed: the line break before the closing delimiter must not be part of the
    // HTML, although PlainText keeps such a break.
    EXPECT_EQ(t.GetHtmlText(), "<p>Html words.</p>");
    // For a multipart message BodyText holds the preamble, not one of the parts.
    EXPECT_EQ(TrimBlanks(t.BodyText), "This is a multi-part message in MIME format.");
    EXPECT_EQ(t.PlainText.find("epilogue"), std::string::npos);
}

TEST(EmailToText, ASecondPlainPartFollowsTheSeparatorWithItsNames) {
    TEmailToText t;
    // The filename stands on a folded header line, which starts with a blank, so it is found only
    // if continuation lines are joined to their header first.
    t.Load(Lines({"Content-Type: multipart/mixed; boundary=b1", "", "--b1",
                  "Content-Type: text/plain", "", "first", "--b1",
                  "Content-Type: text/plain; name=\"notes.txt\"",
                  "Content-Disposition: attachment;", " filename=\"notes-file.txt\"", "",
                  "second", "--b1--"}));
    // The first part's own line break is followed by two more and the rule. A named part then gets
    // its name, its file name and a second rule; an unnamed one, as in the tests below, goes
    // straight on after the first rule.
    EXPECT_EQ(t.PlainText, "first\r\n\r\n\r\n" + kRule + "\r\nnotes.txt    File name: notes-file.txt\r\n" +
                               kRule + "\r\nsecond\r\n");
    EXPECT_FALSE(t.HasHtml());
}

TEST(EmailToText, TheTextFollowsTheRulesOfPrecedence) {
    struct Case {
        const char* name;
        std::string raw;
        std::string plain;  // trimmed GetPlainText
    };
    // The notice is dropped even without a multipart header, and a message with HTML alone gives
    // its markup, tags included, as the plain text.
    const Case cases[] = {
        {"a preamble notice only",
         Lines({"Subject: x", "", "This is a multi-part message in MIME format."}), ""},
        {"a single-part body", Lines({"Content-Type: text/plain", "", "  Hello there  "}),
         "Hello there"},
        {"a body without a content type", Lines({"Subject: x", "", "Just text"}), "Just text"},
        {"an HTML-only message", Lines({"Content-Type: text/html", "", "<b>bold</b>"}),
         "<b>bold</b>"},
        {"headers only", Lines({"Subject: x"}), ""},
        {"nothing", "", ""},
    };
    for (const auto& c : cases) {
        TEmailToText t;
        t.Load(c.raw);
        EXPECT_EQ(TrimBlanks(t.GetPlainText()), c.plain) << c.name;
    }
}

TEST(EmailToText, TransferEncodingsAreDecoded) {
    const std::string text = "Zeile eins\r\nZeile zwei, etwas l\xC3\xA4nger\r\n";
    const std::string b64 = Base64Encode(text);
    TEmailToText t;
    // The Base64 is cut after 10 and 17 characters, neither a multiple of four, so groups must be
    // carried across line ends and the blank and tab skipped. In the quoted-printable part a final
    // "=" joins lines: "fortgesetzt=3D=" loses its own break, and the empty line after it supplies
    // the one expected.
    t.Load(Lines({"Content-Type: multipart/mixed; boundary=\"=_b\"", "", "--=_b",
                  "Content-Type: text/plain; charset=utf-8", "Content-Transfer-Encoding: base64",
                  "", b64.substr(0, 10), b64.substr(10, 7) + " \t", b64.substr(17), "--=_b",
                  "Content-Type: text/plain; charset=\"iso-8859-1\"",
                  "Content-Transfer-Encoding: Quoted-Printable", "", "gr=FC=DFe, lange Zeile =",
                  "fortgesetzt=3D=", "", "kein =XY Escape", "--=_b--"}));
    const std::string sep = "\r\n\r\n" + kRule + "\r\n";
    // The literal is split after \x9F because "e" is a hex digit and would be read into the
    // escape.
    EXPECT_EQ(t.PlainText, text + sep + "gr\xC3\xBC\xC3\x9F" "e, lange Zeile fortgesetzt=\r\nkein =XY Escape\r\n");
}

TEST(EmailToText, PartsInDifferentCharsetsArriveAsTheSameUtf8) {
    // The bytes FC and DF mean the same two letters in both single-byte charsets, and an unknown
    // charset is expected to give that result as well.
    for (const auto& [charset, bytes] : std::vector<std::pair<std::string, std::string>>{
             {"utf-8", "Gr\xC3\xBC\xC3\x9F" "e"}, {"ISO-8859-1", "Gr\xFC\xDF" "e"},
             {"windows-1252", "Gr\xFC\xDF" "e"}, {"x-unknown", "Gr\xFC\xDF" "e"}}) {
        TEmailToText t;
        t.Load(Lines({"Content-Type: text/plain; charset=" + charset, "", bytes}));
        EXPECT_EQ(TrimBlanks(t.GetPlainText()), "Gr\xC3\xBC\xC3\x9F" "e") << charset;
    }
    // Broken UTF-8 shows replacement characters and keeps the rest.
    TEmailToText t;
    // The byte FF cannot occur in UTF-8, so it becomes U+FFFD, the bytes EF BF BD.
    t.Load(Lines({"Content-Type: text/plain; charset=utf-8", "", "a\xFF" "b"}));
    EXPECT_EQ(TrimBlanks(t.BodyText), "a\xEF\xBF\xBD" "b");
}

TEST(EmailToText, NestedMultipartsAreWalkedByTheirBoundaries) {
    TEmailToText t;
    // The inner preamble, the inner epilogue and the image must leave no trace in PlainText, not
    // even an extra separator.
    t.Load(Lines({"Content-Type: multipart/mixed; boundary=outer", "", "--outer",
                  "Content-Type: multipart/alternative; boundary=inner", "", "inner preamble",
                  "--inner", "Content-Type: text/plain", "", "the plain", "--inner",
                  "Content-Type: text/html", "", "<i>the html</i>", "--inner--",
                  "inner epilogue", "--outer", "Content-Type: image/png",
                  "Content-Transfer-Encoding: base64", "", "iVBORw0KGgo=", "--outer",
                  "Content-Type: text/plain", "", "attached", "--outer--"}));
    EXPECT_EQ(t.PlainText, "the plain\r\n\r\n\r\n" + kRule + "\r\nattached\r\n");
    EXPECT_EQ(t.GetHtmlText(), "<i>the html</i>");
    // An outer boundary also ends an inner multipart that was never closed.
    TEmailToText open;
    // No closing delimiter appears at all: "--outer" ends "one", and the end of the input ends
    // "two".
    open.Load(Lines({"Content-Type: multipart/mixed; boundary=outer", "", "--outer",
                     "Content-Type: multipart/alternative; boundary=inner", "", "--inner",
                     "Content-Type: text/plain", "", "one", "--outer",
                     "Content-Type: text/plain", "", "two"}));
    EXPECT_EQ(open.PlainText, "one\r\n\r\n\r\n" + kRule + "\r\ntwo\r\n");
}

TEST(EmailToText, HostileMessagesEndWithinTheirInput) {
    // Multiparts nested far deeper than the walker follows: the deepest
    // levels arrive as plain text.
    std::vector<std::string> lines;
    const int depth = 500;
    lines.push_back("Content-Type: multipart/mixed; boundary=b0");
    lines.push_back("");
    for (int i = 1; i <= depth; ++i) {
        lines.push_back("--b" + std::to_string(i - 1));
        lines.push_back("Content-Type: multipart/mixed; boundary=b" + std::to_string(i));
        lines.push_back("");
    }
    lines.push_back("--b" + std::to_string(depth));
    lines.push_back("Content-Type: text/plain");
    lines.push_back("");
    lines.push_back("deep text");
    TEmailToText deep;
    deep.Load(Lines(lines));
    // A search, not an exact comparison, since delimiter and header lines of the levels not
    // followed may stand in the text as well.
    EXPECT_NE(deep.PlainText.find("deep text"), std::string::npos);

    struct Case {
        const char* name;
        std::string raw;
    };
    const std::string huge(2 * 1024 * 1024, 'x');
    const Case cases[] = {
        {"a huge line", Lines({"Content-Type: text/plain", "", huge})},
        {"a huge Base64 line", Lines({"Content-Transfer-Encoding: base64", "", huge + "="})},
        {"broken Base64", Lines({"Content-Transfer-Encoding: base64", "", "=A", "A=AA", "QQ"})},
        {"a quoted-printable end", Lines({"Content-Transfer-Encoding: quoted-printable", "", "=", "=4", "=\xFF"})},
        {"a boundary that never comes", Lines({"Content-Type: multipart/mixed; boundary=zz", "", "text"})},
        {"an empty boundary", Lines({"Content-Type: multipart/mixed; boundary=\"\"", "", "--", "text"})},
        {"headers without an end", "Content-Type: multipart/mixed; boundary=q\r\n--q\r\nContent-Type: text/plain"},
        {"an unterminated quote", Lines({"Content-Type: text/plain; name=\"abc", "", "x"})},
        {"lone CRs and LFs", "Content-Type: text/plain\n\nline\rmore\n\r\n"},
    };
    for (const auto& c : cases) {
        TEmailToText t;
        t.Load(c.raw);
        (void)t.GetPlainText();
        // Passes whatever text came out; a case fails only by crashing, throwing or hanging before
        // this point.
        SUCCEED() << c.name;
    }
    TEmailToText t;
    t.Load(Lines({"Content-Type: text/plain", "", huge}));
    // All 2,097,152 characters must arrive: a long line is neither cut nor broken up.
    EXPECT_EQ(TrimBlanks(t.BodyText).size(), huge.size());
}

TEST(HeaderParameter, ReadsQuotedAndPlainValuesByName) {
    EXPECT_EQ(HeaderParameter("text/plain; charset=\"UTF-8\"; format=flowed", "CHARSET"), "UTF-8");
    EXPECT_EQ(HeaderParameter("multipart/mixed;boundary=abc ; x=y", "boundary"), "abc");
    // Inside quotes a semicolon does not end the value, and a backslash is dropped in favour of
    // the character after it.
    EXPECT_EQ(HeaderParameter("a; name=\"say \\\"hi\\\"; no\"", "name"), "say \"hi\"; no");
    EXPECT_EQ(HeaderParameter("text/plain", "charset"), "");
    // The whole name must match, so "xcharset" does not answer for "charset".
    EXPECT_EQ(HeaderParameter("text/plain; xcharset=a; charset=b", "charset"), "b");
    EXPECT_EQ(HeaderParameter("text/plain; flowed; charset=c", "charset"), "c");
}

}  // namespace
}  // namespace quorvane
