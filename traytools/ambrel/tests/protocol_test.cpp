// The plain rules of the conversation: encoding, result texts, the address
// check, list fields, protocol masking, the progress strip, the sentence of
// page "Neu" and the log-on problem texts.
#include "traytools/ambrel/protocol.h"

#include <gtest/gtest.h>

#include "traytools/ambrel/constants.h"
#include "traytools/common/text.h"

using namespace traytools::ambrel;

// The UTF-8 input is converted before it is encoded: "ä" is two bytes here but is sent as the
// single byte E4, and "€" as 80. A character without a Windows-1252 code turns into a question
// mark, so "日" is sent as %3F, just like a real "?".
TEST(RequestValues, OnlyUnsafeCharactersAreEncodedAsWindows1252Bytes) {
    struct Case {
        std::string value, sent;
    } cases[] = {
        {"anna.berg-1_x~@example.org", "anna.berg-1_x~@example.org"},
        {"a&b c%ä", "a%26b%20c%25%E4"},
        {"pa#ss=1+2?", "pa%23ss%3D1%2B2%3F"},
        {"€", "%80"},
        {"日", "%3F"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(EncodeRequestValue(c.value), c.sent) << c.value;
}

// An empty value disappears together with its separator, in the middle as well as at the end.
// Later values move up: in the "date" query "lokal" takes the second place.
TEST(RequestValues, EmptyValuesAreLeftOutAndNothingTrails) {
    EXPECT_EQ(ServiceQuery("add", {"m@x.de", "pw", "lokal", "d.example", "m@x.de", ""}),
              "add&m@x.de&pw&lokal&d.example&m@x.de");
    EXPECT_EQ(ServiceQuery("date", {"m@x.de", "", "lokal"}), "date&m@x.de&lokal");
    EXPECT_EQ(ServiceUrl("http://h:81", "auth&a&b"),
              std::string("http://h:81/?") + RequestMarker + "&auth&a&b");
}

// The second argument chooses the style: 1 puts the text in guillemets, 0 leaves it plain. Codes
// without a text of their own, here -3 and 108, give "Fehler" and the number, and the guillemets
// apply to that as well.
TEST(ResultCodes, TextsAndTheGuillemetStyle) {
    EXPECT_EQ(ResultCodeText(0, 0), "OK");
    EXPECT_EQ(ResultCodeText(105, 1), "»Diese Adresse ist bereits belegt.«");
    EXPECT_EQ(ResultCodeText(191, 0), "Passwort nicht korrekt.");
    EXPECT_EQ(ResultCodeText(777, 0),
              std::string("Ihre neue Haupt-Email-Adresse ist bereits belegt - bitte setzen Sie "
                          "sich mit dem Ambrel-Support in Verbindung (") +
                  ServiceSupportAddress + ").");
    // Only the beginning is compared, so the rest of this text can change without breaking the
    // test.
    EXPECT_TRUE(ResultCodeText(700, 0).starts_with(
        "Diese Funktion steht Anwendern mit Test-Account leider nicht zur Verfügung.\r\rUm "));
    EXPECT_EQ(ResultCodeText(-3, 0), "Fehler -3");
    EXPECT_EQ(ResultCodeText(108, 1), "»Fehler 108«");
}

// There must be text on both sides of an @, yet "a@b@c" passes: code that splits an accepted
// address cannot count on a single @.
TEST(MailAddresses, TheServicesSyntaxRule) {
    struct Case {
        const char* address;
        bool ok;
    } cases[] = {
        {"anna@example.org", true},
        {"A.B-C_1@X.DE", true},
        {"a@b@c", true},
        {"@example.org", false},
        {"anna@", false},
        {"anna.example.org", false},
        {"an na@example.org", false},
        {"anna+x@example.org", false},
        {"änna@example.org", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsMailAddress(c.address), c.ok) << c.address;
}

// Leading blanks are skipped and reading stops at the first character that is no digit, so "
// 190abc" gives 190. Text without a number gives 0, and so does one beyond 32 bits, which is not
// clamped; a 0 alone does not tell these cases apart.
TEST(ReplyFields, LeadingNumbersAsThirtyTwoBits) {
    EXPECT_EQ(FieldNumber("0"), 0);
    EXPECT_EQ(FieldNumber(" 190abc"), 190);
    EXPECT_EQ(FieldNumber("abc"), 0);
    EXPECT_EQ(FieldNumber("99999999999"), 0);
    EXPECT_EQ(FieldNumber("-5"), -5);
}

TEST(ListField, EntriesDatesAndTheTrayCache) {
    // Lines are entries and semicolons separate the fields. The list covers an empty date, a "-",
    // a missing field, a surplus third field and a blank line: the first three give "(kein)", the
    // last two are ignored.
    const std::string list = "a@x.de;01.02.25\nB@y.de;\n\nc@z.de;-\nd@w.de;03.04.26;extra\ne@v.de";
    const std::vector<AddressEntry> expected = {{"a@x.de", "01.02.25"},
                                                {"B@y.de", "(kein)"},
                                                {"c@z.de", "(kein)"},
                                                {"d@w.de", "03.04.26"},
                                                {"e@v.de", "(kein)"}};
    EXPECT_EQ(ParseAddressList(list), expected);
    // The cache keeps the addresses alone, in list order and with their case, joined by single
    // blanks.
    EXPECT_EQ(TrayCacheText(list), "a@x.de B@y.de c@z.de d@w.de e@v.de");
    EXPECT_TRUE(ParseAddressList("").empty());
    EXPECT_EQ(TrayCacheText("\n\n"), "");
}

TEST(ProtocolLog, MarkersLineEndsAndSecretsAreMasked) {
    // std::string rather than plain pointers, so that the rows can join them to literals with +.
    const std::string q = RequestMarker, r = ResponseMarker;
    struct Case {
        std::string text;
        std::vector<std::string> secrets;
        std::string line;
    } cases[] = {
        {"a\rb\nc\r\n", {}, "a[cr]b[lf]c[cr][lf]"},
        {"http://h/?" + q + "&auth&m@x.de&geh%26eim",
         {"geh&eim", "geh%26eim"},
         "http://h/?<QSIG>&auth&m@x.de&<password not logged>"},
        {"(True) " + r + ":0:x", {"", ""}, "(True) <RSIG>:0:x"},
        {"pw=abc abcd", {"abc", "abcd"}, "pw=<password not logged> <password not logged>"},
        {"nothing to hide", {""}, "nothing to hide"},
    };
    // A password is handed in raw and encoded, because the URL holds only the encoded form. With
    // "abc" and "abcd" as secrets the longer one must be masked whole; replacing "abc" first would
    // leave its "d" in the log. Empty secrets must be passed over, since an empty text matches
    // everywhere.
    for (const auto& c : cases) EXPECT_EQ(MaskProtocolText(c.text, c.secrets), c.line) << c.text;
}

TEST(ProgressStrip, WidthBySeconds) {
    // Below zero there is no strip; 0 to 2 seconds share the least width of 2; from 3 the width
    // equals the seconds up to 30, where it stays, so 45 gives 30.
    const std::pair<int, int> cases[] = {{-1, 0}, {0, 2},   {1, 2},  {2, 2},
                                         {3, 3},  {30, 30}, {45, 30}};
    for (auto [seconds, width] : cases) EXPECT_EQ(ProgressWidth(seconds), width) << seconds;
}

TEST(NewAddressPage, LongMainAddressesAreShortened) {
    const std::string a25 = "abcdefghijklmnop@qrst.uvw";  // 25 characters
    const std::string a30 = "abcdefghijklmnopqrstu@vwxy.zab";
    // The expectations depend on these exact lengths, so a mistyped sample stops the test here.
    ASSERT_EQ(a25.size(), 25u);
    ASSERT_EQ(a30.size(), 30u);
    EXPECT_EQ(TargetLabelText(a25), "an und leite alle Mails an " + a25);
    // 30 characters are cut to the first 23 and " ..." is added, while 25 still fit whole.
    EXPECT_EQ(TargetLabelText(a30), "an und leite alle Mails an abcdefghijklmnopqrstu@v ...");
}

TEST(LoginProblems, EscapesBecomeLineBreaks) {
    const std::string a = traytools::FormatText(LoginTextUnknownAccount);
    EXPECT_TRUE(a.starts_with(
        "Problem bei der Anmeldung:\r\n  Für die genannte Email-Adresse wurde noch kein \r\n"))
        << a;
    // A backslash left over would be an escape that FormatText had not turned into a line break.
    EXPECT_EQ(a.find('\\'), std::string::npos);
    const std::string b = traytools::FormatText(LoginTextWrongPassword);
    EXPECT_NE(b.find("Passwort ist nicht korrekt.\r\n\r\nLösung:\r\n"), std::string::npos);
    const std::string end = "erneut über den Taster 'Status ... abfragen' verifizieren.";
    // Compares the tail of the text, so that nothing, not even a line break, may follow the last
    // sentence.
    EXPECT_EQ(b.substr(b.size() - end.size()), end);
}
