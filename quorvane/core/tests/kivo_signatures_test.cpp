/*
 * Pins down the anonymized text of a message and the signatures computed from text.
 * AnonymizeMessage joins message lines into one text, leaving out addresses and the headers that
 * are not kept, and each signature class computes its value in its constructor. The remaining
 * tests cover a message the anonymizer refuses, an outside library that cannot be loaded, and the
 * check of account numbers.
 */
#include "quorvane/core/kivo_signatures.h"

#include <gtest/gtest.h>

using namespace quorvane;

TEST(KivoAnonymizer, KeepsContentHeadersAndBodyAndRemovesAddresses) {
    const std::vector<std::string> message = {
        "Received: from relay.example.net",
        "\tby mx.example.net",
        "Subject: Offer for bob@example.com",
        " continued subject",
        "From: Alice <alice@example.org>",
        "  folded from",
        "MIME-Version: 1.0",
        "content-type: text/plain;",
        "\tcharset=us-ascii",
        "X-Mailer: something",
        "",
        "Hello o'neil.x&y-z@mail.sub.example.co.uk, buy now",
        "Header-like: line in the body",
    };
    // Header names match without regard to case, since the lower-case content-type stays. A folded
    // line shares the fate of its header: the tab line goes with Received, the charset line stays.
    EXPECT_EQ(AnonymizeMessage(message),
              "Subject: Offer for \r\n"
              " continued subject\r\n"
              "MIME-Version: 1.0\r\n"
              "content-type: text/plain;\r\n"
              "\tcharset=us-ascii\r\n"
              "\r\n"
              "Hello , buy now\r\n"
              "Header-like: line in the body\r\n");
    // A line without a colon ends the headers even without a separator.
    EXPECT_EQ(AnonymizeMessage({"X-A: 1", "body", "Subject: not a header now"}),
              "body\r\nSubject: not a header now\r\n");
    EXPECT_EQ(AnonymizeMessage({"abc"}), "abc\r\n");
}

// A body the address expression cannot finish within its limits: an "@"
// followed by a dotted run that never ends in a word, long enough that the
// matcher's backtracking passes its bound.
std::vector<std::string> messagePastTheExpressionLimit() {
    std::string run = "reach me at someone@";
    for (int i = 0; i < 60000; ++i) run += "a.";
    return {"Subject: s", "", "mail bob@example.com", run};
}

TEST(KivoAnonymizer, AMessagePastTheExpressionLimitIsRefusedNotPassedOnHalfCleaned) {
    // The address of bob comes before the long run and could be removed on its own. The throw
    // means that the caller gets no text at all.
    EXPECT_THROW((void)AnonymizeMessage(messagePastTheExpressionLimit()), EAnonymizeLimit);
    // The same expression still works on the next message.
    EXPECT_EQ(AnonymizeMessage({"Subject: s", "", "mail bob@example.com"}),
              "Subject: s\r\n\r\nmail \r\n");
}

TEST(KivoSignatures, ChecksumAndDigestOfTheAnonymizedText) {
    EXPECT_EQ(TKivoSignatureChecksum("abc").Value, "294");
    TKivoSignatureChecksum sum(AnonymizeMessage({"abc"}));
    // The line end is summed too: 97 + 98 + 99 for the letters give 294, and CR and LF add 13 +
    // 10, which makes 317.
    EXPECT_EQ(sum.Value, "317");
    EXPECT_EQ(sum.Name, "checksum");
    EXPECT_EQ(sum.Kind, TKivoSignature::kInteger);
    EXPECT_EQ(TKivoSignatureChecksum("\xff\xff").Value, "510");  // bytes are unsigned
    TKivoSignatureDigest digest("abc");
    EXPECT_EQ(digest.Name, "digest");
    EXPECT_EQ(digest.Kind, TKivoSignature::kTextAlt);
    EXPECT_EQ(digest.Value, "900150983cd24fb0d6963f7d28e17f72");
}

TEST(KivoSignatures, OutsideLibraryIsLoadedBesideTheProgramOrThroughTheSystemSearch) {
    EXPECT_EQ(GetSignatureDLLName(), "KivoSignatureAlgorithm");
    EXPECT_EQ(TSignatureLibrary::DefaultPath("/opt/q"), "/opt/q/libKivoSignatureAlgorithm.so");
    EXPECT_EQ(TSignatureLibrary::SearchName(), "libKivoSignatureAlgorithm.so");

    // A bad path does not throw here. It shows in Available(), and as EDLLNotAvailable once a
    // signature is made with the library.
    TSignatureLibrary missing("/nonexistent/libKivoSignatureAlgorithm.so");
    EXPECT_FALSE(missing.Available());
    EXPECT_THROW(TExternalKivoSignatureAlgorithm(missing, "abc"), EDLLNotAvailable);
    // EXPECT_THROW does not hand over the exception, so it is raised again to read its text.
    try {
        TExternalKivoSignatureAlgorithm s(missing, "abc");
    } catch (const EDLLNotAvailable& e) {
        EXPECT_STREQ(e.what(), "Kivo signature algorithm DLL not available");
    }
    // Neither at the path nor anywhere the system looks.
    TSignatureLibrary relative("libKivoSignatureAlgorithm.so");
    EXPECT_FALSE(relative.Available());

    TSignatureLibrary stub(KIVO_SIGNATURE_STUB);
    ASSERT_TRUE(stub.Available());
    TExternalKivoSignatureAlgorithm s(stub, "aBz");
    EXPECT_EQ(s.Name, "signature");
    EXPECT_EQ(s.Version, 7);
    EXPECT_EQ(s.Kind, TKivoSignature::kText);
    EXPECT_EQ(s.Value, "0361427a");  // length 3, 'a', 'B', 'z'
    EXPECT_EQ(TExternalKivoSignatureAlgorithm(stub, "").Value, "");  // the library said no
}

TEST(KivoAccountNumber, EightDigitsWithALuhnCheckDigit) {
    // Doubling every second digit from the right, and taking 9 off results above 9, the payload
    // 1234567 gives 5+6+1+4+6+2+2 = 26, so check digit 4 completes 30. The digit sum alone would
    // accept 0 and 123456782, whose sum is 40; they fail for not having eight digits.
    struct Case {
        int32_t number;
        bool valid;
    } cases[] = {
        {12345674, true},   // payload 1234567 -> check digit 4
        {12345675, false},
        {10000008, true},
        {10000000, false},
        {1234567, false},   // seven digits
        {123456782, false}, // nine digits
        {-1234567, false},
        {0, false},
        {79927398, true},
        {79927390, false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidKivoAccountNumber(c.number), c.valid) << c.number;
}
