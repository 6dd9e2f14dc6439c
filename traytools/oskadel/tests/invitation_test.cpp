// The invitation request's query, checked against vectors that
// obscure_vectors.py computes from the written rule.
#include "traytools/oskadel/invitation.h"

#include <gtest/gtest.h>

using namespace traytools::oskadel;

namespace {

// Shifts the ASCII letters A to Z only, so digits, "&" and bytes above 127 pass unchanged and the
// comparisons don't depend on the case ObscureText writes.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Each character gives two hex digits, not each UTF-8 byte: the third text has 12 characters in 14
// bytes and yields 24 digits. The euro sign, three bytes in UTF-8, also yields one pair.
TEST(Invitation, ObscuredFieldsMatchTheIndependentVectors) {
    struct Case {
        const char* text;
        const char* hex;
    } cases[] = {
        {"", ""},
        {"A", "1b"},
        {"Gr\u00fc\u00dfe & mehr", "1d28a6853f7a7c7a373f3228"},
        {"1.2.3.4", "6b74687469746e"},
        {"\u00e4\u20ac", "beda"},
    };
    for (const auto& c : cases) EXPECT_EQ(lower(ObscureText(c.text)), c.hex) << c.text;
    // With 0 as the constant the character codes show through unchanged: "A" is 41 and "z" is 7a.
    EXPECT_EQ(lower(ObscureText("Az", 0)), "417a");
}

TEST(Invitation, QueryHoldsFiveObscuredFieldsInLowerCase) {
    InvitationData data;
    // The blanks around the first and last field must be gone before obscuring, while the one
    // between the two recipients stays.
    data.fields = {" ich@ambrel.example ", "pw", "a@x.example b@x.example",
                   " Meine IP: %ip%, %IP% und %Ip%! "};
    const std::string query = InvitationQuery(data, "1.2.3.4", "OKABCDEFGHIJKLMNOPQRSTUV");
    const std::string expected = lower(ObscureText("ich@ambrel.example") + "&" + ObscureText("pw") +
                                       "&" + ObscureText("a@x.example b@x.example") + "&" +
                                       ObscureText("Meine IP: 1.2.3.4, 1.2.3.4 und 1.2.3.4!") +
                                       "&" + ObscureText("OKABCDEFGHIJKLMNOPQRSTUV"));
    EXPECT_EQ(query, expected);
    // Blanks and "&" of the message become hex digits: only the four
    // separators are left.
    size_t separators = 0;
    for (char c : query) {
        if (c == '&') {
            ++separators;
            continue;
        }
        EXPECT_TRUE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) << query;
    }
    EXPECT_EQ(separators, 4u);
}

TEST(Invitation, EmptyFieldsStayEmptyBetweenTheirSeparators) {
    InvitationData data;
    // The blank third field is trimmed to nothing, which leaves "&&", and the empty identifier
    // leaves a closing "&".
    data.fields = {"a", "b", "   ", "& &"};
    const std::string query = InvitationQuery(data, "1.2.3.4", "");
    EXPECT_EQ(query,
              lower(ObscureText("a") + "&" + ObscureText("b") + "&&" + ObscureText("& &") + "&"));
    EXPECT_EQ(InvitationUrl("https://notify.example/", "ab&cd"), "https://notify.example/?ab&cd");
    EXPECT_EQ(InvitationUrl("http://127.0.0.1:8", "x"), "http://127.0.0.1:8/?x");
}

TEST(Invitation, PlaceholderIsReplacedInAnyCase) {
    EXPECT_EQ(ReplaceIpPlaceholder("<%IP%|%ip%|%iP%|%I P%|%IP|IP%>", "9.8.7.6"),
              "<9.8.7.6|9.8.7.6|9.8.7.6|%I P%|%IP|IP%>");
    // Only the inner %IP% is consumed; the outer percent signs stay.
    EXPECT_EQ(ReplaceIpPlaceholder("%%IP%%", "1"), "%1%");
}

}  // namespace
