/*
 * Checks header decoding by its results: dates become a floating count of days, Received lines
 * become two hosts and a date, and encoded words become plain bytes. Much of it is tables whose
 * rows run through one decoder, with the input text printed when a row fails. Tests that set the
 * local bias clock hand over a pointer to a local object and must reset it before they end. Tests
 * that care about logging use the log fixture, since a refused input may differ from another only
 * in whether a line is written. The encoded-word decoder is also compared with a simple restarting
 * version on random text and held to a work limit on long input.
 */
#include "quorvane/core/header_decode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <iterator>
#include <random>

#include "platform/ports/ports.h"
#include "platform/regex/regex.h"
#include "platform/testing/testing.h"
#include "quorvane/core/tests/model_log_fixture.h"

using namespace quorvane;

namespace {

// Turns 0 into "0", so a refused date compares as a short text instead of as the calendar day that
// 0 stands for.
std::string show(TDateTime d) {
    if (d == 0) return "0";
    int y, mo, da, h, mi, s;
    DecodeDateTimeValue(d, y, mo, da, h, mi, s);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", y, mo, da, h, mi, s);
    return buf;
}

using HeaderLogTest = testing_support::ModelLogTest;

// The whole part counts days from 30 December 1899 and the fraction is the time of day, so noon
// adds 0.5. The impossible 29 February 2001 gives 0.0, the same value as the epoch itself, which
// is why 0 serves as "no date" throughout.
TEST(DateTimeValue, EncodesDaysSince1899) {
    EXPECT_EQ(EncodeDateTimeValue(1899, 12, 30, 0, 0, 0), 0.0);
    EXPECT_EQ(EncodeDateTimeValue(1900, 1, 1, 0, 0, 0), 2.0);
    EXPECT_EQ(EncodeDateTimeValue(2002, 1, 1, 12, 0, 0), 37257.5);
    EXPECT_EQ(EncodeDateTimeValue(2001, 2, 29, 0, 0, 0), 0.0);
    EXPECT_EQ(show(EncodeDateTimeValue(2000, 2, 29, 23, 59, 59)), "2000-02-29 23:59:59");
}

struct DateCase {
    const char* text;
    const char* utc;  // "0" when unreadable
};

// The zone offset is subtracted to reach UTC: 10:00 at +0100 is 09:00, and 10:00 at -0130 is
// 11:30. Two-digit years split between 49 (2049) and 50 (1950), and a three-digit year counts from
// 1900, so 102 is 2002.
TEST(RFC822Date, ParsesToUtcOrRefuses) {
    // A bad day, month, year or time refuses the whole date, while a zone that cannot be used
    // counts as offset 0 and the date survives. Three zone digits are still usable: +130 is one
    // hour thirty, so 10:00 becomes 08:30.
    const DateCase cases[] = {
        {"Tue, 1 Jan 2002 10:00:00 +0100", "2002-01-01 09:00:00"},
        {"1 Jan 2002 10:00:00 +0100", "2002-01-01 09:00:00"},
        {"Tue 1 Jan 2002 10:00:00 +0100", "0"},  // day name without comma
        {"tUE, 01 jAN 2002 10:00:00 -0130", "2002-01-01 11:30:00"},
        {"1 Jan 102 10:00:00 +0000", "2002-01-01 10:00:00"},
        {"1 Jan 02 10:00:00 +0000", "2002-01-01 10:00:00"},
        {"1 Jan 49 10:00:00 +0000", "2049-01-01 10:00:00"},
        {"1 Jan 50 10:00:00 +0000", "1950-01-01 10:00:00"},
        {"1 Jan 99 10:00:00 +0000", "1999-01-01 10:00:00"},
        {"1 Jan 2 10:00:00 +0000", "0"},      // one-digit year
        {"1 Jan 20021 10:00:00 +0000", "0"},  // five-digit year
        {"1 Jan 2002 10:00 EST", "2002-01-01 15:00:00"},
        {"1 Jan 2002 10:00 edt", "2002-01-01 14:00:00"},
        {"1 Jan 2002 10:00 PDT", "2002-01-01 17:00:00"},
        {"1 Jan 2002 10:00 CST", "2002-01-01 16:00:00"},
        {"1 Jan 2002 10:00 MST", "2002-01-01 17:00:00"},
        {"1 Jan 2002 10:00:00 GMT", "2002-01-01 10:00:00"},
        {"1 Jan 2002 10:00:00 UT", "2002-01-01 10:00:00"},
        {"1 Jan 2002 10:00:00 Z", "2002-01-01 10:00:00"},       // military letter: 0
        {"1 Jan 2002 10:00:00 +01000", "2002-01-01 10:00:00"},  // five digits: 0
        {"1 Jan 2002 10:00:00 +01", "2002-01-01 10:00:00"},     // two digits: 0
        {"1 Jan 2002 10:00:00 +130", "2002-01-01 08:30:00"},    // three digits read as hmm
        {"1 Jan 2002 10:00:00", "2002-01-01 10:00:00"},         // no zone
        {"1 Jan 2002 10:00:00 +0200 (CEST)", "2002-01-01 08:00:00"},
        {"(comment) Tue, (more) 1 Jan 2002 10:00:00 +0000", "2002-01-01 10:00:00"},
        {"31 Jan 2002 23:30:00 -0100", "2002-02-01 00:30:00"},
        {"31 Feb 2002 10:00:00 +0000", "0"},
        {"0 Jan 2002 10:00:00 +0000", "0"},
        {"1 Foo 2002 10:00:00 +0000", "0"},
        {"1 Jan 2002 10:00:xx", "0"},
        {"1 Jan 2002 100:00:00", "0"},
        {"1 Jan 2002", "0"},
        {"", "0"},
        {"Monday, 1 Jan 2002 10:00:00 +0000", "0"},  // only three-letter day names
        {"1 January 2002 10:00:00", "0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(ParseRFC822DateTime(c.text, false)), c.utc) << c.text;
    }
}

// The text names 09:00 UTC. With the clock at +120 minutes the result is 11:00, and after the
// change to -300 it is 04:00, so the offset is looked up at each call.
TEST(RFC822Date, ToLocalAddsTheOffsetInEffectNow) {
    platform::ports::FakeClock clock({}, 120);
    SetLocalBiasClock(&clock);
    EXPECT_EQ(show(ParseRFC822DateTime("Tue, 1 Jan 2002 10:00:00 +0100", true)),
              "2002-01-01 11:00:00");
    clock.setUtcOffset(-300);
    EXPECT_EQ(show(ParseRFC822DateTime("Tue, 1 Jan 2002 10:00:00 +0100", true)),
              "2002-01-01 04:00:00");
    // The offset must not be added to a failed parse: at -300 minutes, 0 would become about -0.21
    // and no longer read as "no date".
    EXPECT_EQ(ParseRFC822DateTime("nonsense", true), 0.0);
    SetLocalBiasClock(nullptr);
}

// The tokenizer takes the view by reference and cuts off what it consumed, so each row checks the
// remaining text as well as the token. Leading blanks and closed comments vanish before the token.
TEST(DateTokenizer, KindsAndValues) {
    struct Case {
        const char* text;
        uint8_t kind;
        int value;
        const char* rest;
    };
    // Day names count from 0 for Monday, month names from 1, and zones carry a signed hhmm value,
    // so EDT is -400. "utc" is read as "ut" and leaves the "c". An unknown character stays in the
    // rest, but an unclosed comment swallows everything.
    const Case cases[] = {
        {"  (x) Mon,", TDateTimeToken::tkDayName, 0, ","},
        {"DEC 1", TDateTimeToken::tkMonthName, 12, " 1"},
        {"0930x", TDateTimeToken::tkNumber, 930, "x"},
        {"EDT", TDateTimeToken::tkZoneName, -400, ""},
        {"pst", TDateTimeToken::tkZoneName, -800, ""},
        {"utc", TDateTimeToken::tkZoneName, 0, "c"},
        {"q", TDateTimeToken::tkZoneName, 0, ""},
        {"jx", TDateTimeToken::tkNone, 0, "jx"},  // "j" words are not zones
        {".", TDateTimeToken::tkNone, 0, "."},
        {"(unclosed", TDateTimeToken::tkNone, 0, ""},
        {"-", TDateTimeToken::tkMinus, 0, ""},
    };
    for (const auto& c : cases) {
        std::string_view rest = c.text;
        TDateTimeToken t = NextDateTimeToken(rest);
        EXPECT_EQ(t.Kind, c.kind) << c.text;
        EXPECT_EQ(t.Value, c.value) << c.text;
        EXPECT_EQ(rest, c.rest) << c.text;
    }
    // Twenty nines do not fit in 64 bits, so the digit count is what lets a caller refuse such a
    // number; the value is not checked here.
    std::string_view huge = "99999999999999999999";
    TDateTimeToken t = NextDateTimeToken(huge);
    EXPECT_EQ(t.Digits, 20);  // no overflow; far too many digits for any field
}

// This parser goes by column and ignores the zone: 10:00 at -0500 stays 10:00, where the RFC 822
// parser would move it to 15:00.
TEST_F(HeaderLogTest, PositionalDateReadsTheTwoLayoutsOrLogs) {
    const DateCase cases[] = {
        {"Tue Jan  1 10:00:00 2002 +0000", "2002-01-01 10:00:00"},
        {"Tue Jan 11 10:00:00 2002 -0500", "2002-01-11 10:00:00"},  // zone ignored
        {"Tue Jan  1 10:00:00 2002 GMT", "2002-01-01 10:00:00"},
        {"Tue, 1 Jan 2002 10:00:00 +0000", "2002-01-01 10:00:00"},
        {"Tue, 21 Jan 2002 10:00:00 +0000", "2002-01-21 10:00:00"},
        {"  Tue, 1 Jan 2002 10:00:00 +0000 (UTC)", "2002-01-01 10:00:00"},
        {"Tue Feb 31 10:00:00 2002 +0000", "0"},  // impossible date
        {"Tue Jan  1 10:00:00 2002", "0"},        // too short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(show(ParsePositionalDate(c.text)), c.utc) << c.text;
    }
    // An impossible date and a text that is too short return 0 without a log line. This must be
    // checked before the next two calls, which do log.
    EXPECT_TRUE(NewLogLines().empty());
    EXPECT_EQ(ParsePositionalDate("Tue jan  1 10:00:00 2002 +0000"), 0.0);  // month case
    // The hour holds a letter O instead of a zero, so the layout fits but the digits do not.
    EXPECT_EQ(ParsePositionalDate("Tue, 1 Jan 2002 1O:00:00 +0000"), 0.0);
    EXPECT_THAT(NewLogLines(),
                ::testing::ElementsAre(
                    "[    Error    ] non RFC compliant date: \"Tue jan  1 10:00:00 2002 +0000\"",
                    "[    Error    ] non RFC compliant date: \"Tue, 1 Jan 2002 1O:00:00 +0000\""));
}

// The clock has offset 0, so local time equals UTC and the expected 09:00 does not depend on the
// zone of the machine running the test.
TEST(ReceivedField, FromByAndDate) {
    platform::ports::FakeClock clock({}, 0);
    SetLocalBiasClock(&clock);
    TMsgReceivedField f(
        "from mail.example.com (mail.example.com [192.168.1.20]) by mx.local.net (Postfix) "
        "with ESMTP id 1234; Tue, 1 Jan 2002 10:00:00 +0100");
    EXPECT_EQ(f.FromHost.Text, "mail.example.com (mail.example.com [192.168.1.20])");
    EXPECT_EQ(f.FromHost.IP, "192.168.1.20");
    // The octets keep the order in which they are written, so the first array element is 192.
    EXPECT_EQ(f.FromHost.Octets, (std::array<uint8_t, 4>{192, 168, 1, 20}));
    EXPECT_EQ(f.FromHost.HostName, "mail.example.com");
    // The host text keeps the bracketed remark and stops before the blanks and "with"; the host
    // name is then picked out of that text.
    EXPECT_EQ(f.ByHost.Text, "mx.local.net (Postfix)");
    EXPECT_EQ(f.ByHost.HostName, "mx.local.net");
    EXPECT_EQ(f.ByHost.IP, "");
    EXPECT_EQ(show(f.Date), "2002-01-01 09:00:00");
    SetLocalBiasClock(nullptr);
}

// The address and the host name are searched for separately in the same text, so a row may yield
// both, one or neither.
TEST(ReceivedField, HostTexts) {
    struct Case {
        const char* text;
        const char* ip;
        const char* host;
    };
    const Case cases[] = {
        {"helo [10.0.0.256] (x.y)", "", "10.0.0.256"},  // octet above 255: no address
        {"10.1.2.3 (x)", "", ""},                       // address at the very start
        {"(unknown [10.1.2.3])", "10.1.2.3", ""},
        {"relay.example.org ([1.2.3.4.5])", "", "relay.example.org"},
        {"localhost", "", ""},
        {"a.b_c-d.example", "", "a.b_c-d.example"},
        {"host.x", "", ""},  // last label needs two characters
    };
    for (const auto& c : cases) {
        TMsgReceivedFieldHost h;
        h.Parse(c.text);
        EXPECT_EQ(h.IP, c.ip) << c.text;
        EXPECT_EQ(h.HostName, c.host) << c.text;
        EXPECT_EQ(h.Text, c.text);
        // Without an address the octets must stay zero, in step with the empty IP text.
        if (!*c.ip) {
            EXPECT_EQ(h.Octets, (std::array<uint8_t, 4>{}));
        }
    }
}

// A part that cannot be found leaves its own fields empty and does not spoil the others: the line
// without ";" has no date, yet both hosts are read.
TEST(ReceivedField, PartsMissingOrEmpty) {
    TMsgReceivedField empty("   ");
    EXPECT_EQ(empty.FromHost.Text, "");
    EXPECT_EQ(empty.Date, 0.0);
    TMsgReceivedField byOnly("by mx.example.com with SMTP; garbage");
    EXPECT_EQ(byOnly.FromHost.Text, "");
    EXPECT_EQ(byOnly.ByHost.Text, "");  // "by" needs blanks before it
    TMsgReceivedField noDate("from a.example.com by b.example.com with SMTP");
    EXPECT_EQ(noDate.FromHost.HostName, "a.example.com");
    EXPECT_EQ(noDate.ByHost.HostName, "b.example.com");
    EXPECT_EQ(noDate.Date, 0.0);
    // The "by" host must be followed by blanks and "with", ";" or the end.
    TMsgReceivedField byAtEnd("from a.example.com by b.example.com");
    EXPECT_EQ(byAtEnd.FromHost.HostName, "a.example.com");
    EXPECT_EQ(byAtEnd.ByHost.Text, "");
}

TEST(ReceivedField, ListAssignCopiesEntries) {
    TMsgReceivedFieldList a, b;
    a.AddFromText("from x.example.com ([1.2.3.4]) by y.example.com; 1 Jan 2002 10:00 GMT");
    // The return value is the index of the new entry, so the second one gives 1.
    EXPECT_EQ(a.AddFromText("from z.example.com by w.example.com with SMTP"), 1);
    b.AddFromText("from q.example.com by r.example.com");
    // Assign replaces what the target held: b had one entry and ends with two, not three.
    b.Assign(a);
    ASSERT_EQ(b.Count(), 2);
    EXPECT_EQ(b.GetItem(0).FromHost.IP, "1.2.3.4");
    EXPECT_EQ(b.GetItem(1).ByHost.HostName, "w.example.com");
    // Changing the source afterwards shows that b owns separate entries instead of sharing them
    // with a.
    a.GetItem(0).FromHost.IP = "changed";
    EXPECT_EQ(b.GetItem(0).FromHost.IP, "1.2.3.4");
    EXPECT_THROW(b.GetItem(2), std::out_of_range);
}

}  // namespace

namespace {

// The charset does not steer the decoding: the result holds the raw bytes, so E9 in iso-8859-1
// stays one byte and the utf-8 word gives two.
TEST_F(HeaderLogTest, EncodedWordsDecodeToBytes) {
    struct Case {
        std::string in;
        std::string out;
    };
    // In a Q word "_" is a blank and "=" needs two hex digits. "a=4" has just two characters left
    // from the "=", so the word ends after "a". In the last row 3D is "=" and 3F is "?", so the
    // first pass gives "=?y?Q?z?=" and the second gives "z". The empty word is split into two
    // literals because its closing characters together form a trigraph in older C++.
    const Case cases[] = {
        {"=?iso-8859-1?Q?caf=E9_au_lait?=", "caf\xe9 au lait"},
        {"=?ISO-8859-1?q?=e9t=E9?=", "\xe9t\xe9"},
        {"=?x?Q?a=ZZb?=", "ab"},                  // "=" without hex: three characters dropped
        {"=?x?Q?a=4?=", "a"},                     // "=" near the end ends the word
        {"=?x?Q?a=0D=0Ab=09c?=", "ab\tc"},        // controls removed, TAB kept
        {"=?utf-8?B?Y2Fmw6k=?=", "caf\xc3\xa9"},  // other charset: its bytes as they are
        {"=?koi8-r?B?8NLJ18XU?=", "\xf0\xd2\xc9\xd7\xc5\xd4"},
        {"=?x?b?YWJj?=", "abc"},
        {"=?x?B?YWJjZA==?=", "abcd"},
        {"=?x?B?YWJj==?=", "abc"},  // extra "=" beyond the whole groups dropped
        {"=?x?B?"
         "?=",
         ""},
        {"Re: =?x?Q?a?= =?x?Q?b?= end", "Re: a b end"},  // blanks between words kept
        {"no words here =? ?=", "no words here =? ?="},
        // a decoded word that forms a new encoded word is decoded again
        {"=?x?Q?=3D=3Fy=3FQ=3Fz=3F=3D?=", "z"},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeEncodedWords(c.in), c.out) << c.in;
    // Dropped hex escapes and surplus "=" count as readable input, so none of these rows may log.
    EXPECT_TRUE(NewLogLines().empty());
}

// When the content cannot be decoded, the wrapping is still removed and the encoded text is left
// in its place. "YWJ" has three characters, one short of a base64 group of four. Each such word
// writes one line with its charset.
TEST_F(HeaderLogTest, UndecodableWordsStayAndAreLogged) {
    EXPECT_EQ(DecodeEncodedWords("A =?utf-8?B?YWJ?= B"), "A YWJ B");
    EXPECT_EQ(DecodeEncodedWords("=?x?B?=?="), "=");  // no whole group
    EXPECT_EQ(DecodeEncodedWords("=?win?X?abc?="), "abc");
    EXPECT_THAT(NewLogLines(),
                ::testing::ElementsAre(
                    "[Compatibility] could decode base64 text; Charset: utf-8  text: YWJ",
                    "[Compatibility] could decode base64 text; Charset: x  text: =",
                    "[Compatibility] Unkown word encoding; Charset: win  encoding: X"));
}

}  // namespace

namespace {

// Encoded words decoded the slow way: after each replacement the search
// starts again at the beginning of the text.
std::string referenceDecode(std::string text) {
    // The groups are charset, a single encoding letter and the encoded text. The lazy matches end
    // at the nearest delimiter, so two words on one line are not taken as one.
    static const platform::regex::Regex re("=\\?(.*?)\\?(.{1})\\?(.*?)\\?=");
    auto hex = [](char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    // The loop ends because each replacement loses at least the seven framing characters, and the
    // decoded text is never longer than the encoded one.
    while (auto m = re.search(text)) {
        std::string letter = m->str(text, 2), enc = m->str(text, 3), out;
        if (letter == "q" || letter == "Q") {
            for (size_t i = 0; i < enc.size(); ++i) {
                if (enc[i] == '_') {
                    out += ' ';
                } else if (enc[i] == '=') {
                    // For "a=4" the "=" is at index 1 of 3, which leaves two characters, so the
                    // rest of the word is dropped.
                    if (enc.size() - i < 3) break;
                    if (hex(enc[i + 1]) >= 0 && hex(enc[i + 2]) >= 0)
                        out += static_cast<char>(hex(enc[i + 1]) * 16 + hex(enc[i + 2]));
                    // Together with the loop's own step this skips three characters even when they
                    // are not hex, so "a=ZZb" gives "ab".
                    i += 2;
                } else {
                    out += enc[i];
                }
            }
        } else {
            // Base64 needs no branch: the random pieces contain no letter B and cannot produce
            // one, so any letter but q and Q leaves the text as it is.
            out = enc;
        }
        // Control characters go, except TAB. The unsigned cast keeps bytes from 0x80 up, which are
        // negative where char is signed.
        std::string kept;
        for (char c : out)
            if (static_cast<unsigned char>(c) >= 32 || c == '\t') kept += c;
        text.replace(m->position(), m->length(), kept);
    }
    return text;
}

TEST(EncodedWords, ResumingAtTheReplacedWordGivesTheSameText) {
    // The pieces are halves of words and escapes for "=" and "?", so that words overlap, break off
    // or appear only after another one has been decoded. Those are the cases in which resuming and
    // restarting could differ.
    const char* pieces[] = {"=?", "?=", "=?a?q?", "?Q?", "?x?", "=3D", "=3F", "=0A",
                            "_",  "a",  "\n",     " ",   "?",   "=",   "q"};
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 rng(7);
    int changed = 0;
    for (int t = 0; t < 20000; ++t) {
        std::string s;
        int n = rng() % 16;
        for (int i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
        std::string decoded = DecodeEncodedWords(s);
        ASSERT_EQ(decoded, referenceDecode(s)) << s;
        if (decoded != s) ++changed;
    }
    EXPECT_GT(changed, 4000);  // the cases do exercise the decoder
}

TEST(EncodedWords, ManyWordsInOneLongSubject) {
    std::string subject;
    // Each word becomes "a=" and its blank, three characters. The decoded "=" is followed by a
    // blank and not by "?", so it opens no new word.
    for (int i = 0; i < 20000; ++i) subject += "=?utf-8?Q?a=3D?= ";
    std::string decoded = DecodeEncodedWords(subject);
    EXPECT_EQ(decoded.size(), 20000u * 3);
    EXPECT_EQ(decoded.substr(0, 6), "a= a= ");
}

}  // namespace

namespace {

// Hostile headers of every shape the decoder meets: the characters looked
// at stay a small multiple of the text, however many words it holds.
TEST(EncodedWords, WorkStaysLinearOnHostileHeaders) {
    using platform::testing::Repeated;
    struct Case {
        const char* shape;
        std::string text;
        size_t decodedSize;
    };
    // The sizes are derived per repeat: eleven letters plus the kept CR LF make 13. In the words
    // of words, the first pass ends at the nearest "?=" and leaves "=?y?Q?z?= ", which becomes "z
    // ", 2 characters. In the last shape the empty word disappears, and the "=" before it joins
    // the "?" after it into a new word that decodes to "a ".
    const Case cases[] = {
        {"many words on one line", Repeated("=?x?Q?ab?= ", 40000), 3 * 40000},
        {"folded lines of words", Repeated("=?x?Q?abcdefghijk?=\r\n", 40000), 13 * 40000},
        {"starts without a word", Repeated("=?a", 60000), 3 * 60000},
        {"words without an end", Repeated("=?a?b?c", 40000), 7 * 40000},
        {"words of words", Repeated("=?x?Q?=3D?y?Q?z?=?= ", 20000), 2 * 20000},
        {"an empty word joining the next",
         Repeated("==?x?Q?"
                  "?=?x?Q?a?= ",
                  20000),
         2 * 20000},
    };
    for (const Case& c : cases) {
        uint64_t visits = 0;
        const std::string decoded = DecodeEncodedWords(c.text, &visits);
        EXPECT_EQ(decoded.size(), c.decodedSize) << c.shape;
        // A counter that was never filled would satisfy the upper limit, so it must have moved.
        EXPECT_GT(visits, 0u) << c.shape;
        // Starting again from the front after each of 40000 words would make the count grow with
        // the square of the length and pass this limit by far.
        EXPECT_LE(visits, 4 * c.text.size()) << c.shape;
    }
}

}  // namespace
