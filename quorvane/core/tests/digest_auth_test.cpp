/*
 * Checks the client side of HTTP digest authentication, from the server's challenge to the header
 * value sent back. The caller fills in the credentials and challenge headers, DoNext parses the
 * challenge and moves to the next stage, and then each call of Authentication builds a header
 * value and raises the nonce count. SaveContext and LoadContext carry nonce and count from one
 * object to another, so a later request can go on counting. A fixed random source makes the client
 * nonce, and with it the whole header value, predictable.
 */
#include "quorvane/core/digest_auth.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/ports/ports.h"

using namespace quorvane;

namespace {

// A random source that answers a fixed sequence.
class FixedRandom : public platform::ports::RandomSource {
  public:
    // Counts up from the start value, so two draws give 001A2B3C and 001A2B3D, which together form
    // the client nonce in the expected headers.
    uint32_t below(uint32_t bound) override { return next_++ % bound; }
    void fill(void* buffer, size_t size) override { std::memset(buffer, 0xAB, size); }

  private:
    uint32_t next_ = 0x1A2B3C;
};

// Returns an object that has read the challenge and is ready for Authentication. The check is an
// EXPECT because an ASSERT cannot be used in a function that returns a value.
TIdDigestAuthentication challenged(FixedRandom& random, const std::string& header) {
    TIdDigestAuthentication auth(random);
    auth.Username = "12345674";
    auth.Password = "secret";
    auth.Method = "POST";
    auth.Uri = "/Content";
    auth.AuthenticateHeaders = {header};
    EXPECT_EQ(auth.DoNext(), TIdDigestAuthentication::kAskProgram);
    return auth;
}

}  // namespace

TEST(DigestAuthentication, HeaderValueFollowsThePiecesExactly) {
    // The first hash covers user, realm and password, the second method and URI. With qop the
    // response also hashes count, client nonce and "auth"; the older form joins just the two
    // hashes with the nonce. Where the server offers "auth,auth-int", "auth" is taken, and an
    // empty opaque is left out.
    const std::string ha1 = MD5Hex("12345674:kivo:secret");
    const std::string ha2 = MD5Hex("POST:/Content");
    struct Case {
        const char* name;
        std::string challenge;
        std::string expected;
    } cases[] = {
        {"qop and opaque",
         "Digest realm=\"kivo\", nonce=\"n1\", opaque=\"op\", qop=\"auth,auth-int\"",
         "Digest username=\"12345674\", realm=\"kivo\", nonce=\"n1\", uri=\"/Content\", "
         "algorithm=\"MD5\" , qop=\"auth\", nc=00000001, cnonce=\"001A2B3C001A2B3D\", response=\"" +
             MD5Hex(ha1 + ":n1:00000001:001A2B3C001A2B3D:auth:" + ha2) + "\", opaque=\"op\""},
        {"qop without opaque", "Digest realm=\"kivo\", nonce=\"n1\", qop=\"auth\"",
         "Digest username=\"12345674\", realm=\"kivo\", nonce=\"n1\", uri=\"/Content\", "
         "algorithm=\"MD5\" , qop=\"auth\", nc=00000001, cnonce=\"001A2B3C001A2B3D\", response=\"" +
             MD5Hex(ha1 + ":n1:00000001:001A2B3C001A2B3D:auth:" + ha2) + "\""},
        {"older form", "Digest realm=\"kivo\", nonce=\"n1\", opaque=\"\"",
         "Digest username=\"12345674\", realm=\"kivo\", nonce=\"n1\", uri=\"/Content\", "
         "algorithm=\"MD5\" , response=\"" + MD5Hex(ha1 + ":n1:" + ha2) + "\""},
    };
    for (const auto& c : cases) {
        // A new source for each case starts the sequence again, so every case with qop expects the
        // same client nonce.
        FixedRandom random;
        auto auth = challenged(random, c.challenge);
        EXPECT_EQ(auth.Authentication(), c.expected) << c.name;
        EXPECT_FALSE(auth.KeepAlive());
    }
    // The expected values above come from MD5Hex itself, so this published test value for "abc" is
    // what ties them to real MD5.
    EXPECT_EQ(MD5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(DigestAuthentication, NonceCountIsUpperCaseHexAndStagesRunThrough) {
    FixedRandom random;
    auto auth = challenged(random, "Digest realm=\"r\", nonce=\"n\", qop=\"auth\"");
    std::string tenth;
    // The tenth header must show the count as 0000000A; a decimal count would read 00000010.
    for (int i = 0; i < 10; ++i) tenth = auth.Authentication();
    EXPECT_NE(tenth.find(", nc=0000000A,"), std::string::npos) << tenth;
    // The helper has already made the first DoNext call. The second one allows a retry, and the
    // third gives up and puts the stage back to 0 for a new start.
    EXPECT_EQ(auth.DoNext(), TIdDigestAuthentication::kSendAgain);
    EXPECT_EQ(auth.DoNext(), TIdDigestAuthentication::kFail);
    EXPECT_EQ(auth.Stage, 0);
}

TEST(DigestAuthentication, SavedContextContinuesTheCountAndANewNonceRestarts) {
    FixedRandom random;
    TIdDigestAuthenticationContext context;
    {
        auto auth = challenged(random, "Digest realm=\"r\", nonce=\"n\", qop=\"auth\"");
        for (int i = 0; i < 3; ++i) (void)auth.Authentication();
        context.Nonce = "n";  // a context that already held this nonce
        // Three headers were built for this nonce, so the next one has to be number 4. A server
        // may refuse a count it has already seen.
        SaveContext(auth, context);
        EXPECT_EQ(context.NonceCount, 3);
    }
    {
        // This object never sees a challenge: everything it needs for the header comes from the
        // context.
        TIdDigestAuthentication next(random);
        LoadContext(next, context);
        EXPECT_NE(next.Authentication().find(", nc=00000004,"), std::string::npos);
    }
    {
        auto fresh = challenged(random, "Digest realm=\"r\", nonce=\"other\", qop=\"auth\"");
        EXPECT_NE(fresh.Authentication().find(", nc=00000001,"), std::string::npos);
        // The nonce differs from the stored one, so the saved count becomes 1 and is not added to
        // the earlier 3.
        SaveContext(fresh, context);
        EXPECT_EQ(context.NonceCount, 1);
        EXPECT_EQ(context.Nonce, "other");
        TIdDigestAuthentication next(random);
        LoadContext(next, context);
        EXPECT_NE(next.Authentication().find(", nc=00000002,"), std::string::npos);
    }
}

// The algorithm is checked as soon as the challenge is parsed, so no header is ever built with the
// wrong hash. The name is compared without regard to case but kept as the server wrote it.
TEST(DigestAuthentication, OnlyMD5IsAccepted) {
    FixedRandom random;
    TIdDigestAuthentication auth(random);
    auth.AuthenticateHeaders = {"Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256"};
    try {
        auth.DoNext();
        FAIL() << "no exception";
    } catch (const EUnsupportedHashAlgorithm& e) {
        EXPECT_STREQ(e.what(),
                     "Unsupported hash algorithm. This implementation supports only MD5 encoding.");
    }
    auto md5 = challenged(random, "Digest realm=\"r\", nonce=\"n\", algorithm=md5");
    EXPECT_EQ(md5.Algorithm, "md5");
}

// Splitting at every comma would break "a, b" and "x,y", so quotes have to be followed. The qop
// and domain lists are split after that and keep the server's order.
TEST(DigestAuthentication, ChallengeParserKnowsQuotesAndSeveralSchemes) {
    FixedRandom random;
    // The form lighttpd sends.
    auto lighttpd = challenged(random,
                               "Digest realm=\"kivo service\", charset=UTF-8, algorithm=MD5, "
                               "nonce=\"5f1e7d2a:0a1b\", qop=\"auth\"");
    EXPECT_EQ(lighttpd.Realm, "kivo service");
    EXPECT_EQ(lighttpd.Nonce, "5f1e7d2a:0a1b");
    EXPECT_EQ(lighttpd.QopOptions, std::vector<std::string>{"auth"});
    // A comma inside quotes, no blank after the commas, a domain list.
    auto withQuotes = challenged(random,
                             "Digest realm=\"a, b\",nonce=\"x,y\",domain=\"/a /b\",stale=\"true\","
                             "qop=\"auth-int, auth\"");
    EXPECT_EQ(withQuotes.Realm, "a, b");
    EXPECT_EQ(withQuotes.Nonce, "x,y");
    EXPECT_EQ(withQuotes.Domain, (std::vector<std::string>{"/a", "/b"}));
    EXPECT_TRUE(withQuotes.Stale);
    EXPECT_EQ(withQuotes.QopOptions, (std::vector<std::string>{"auth-int", "auth"}));
    // Two schemes in one header, and in two headers.
    auto two = challenged(random, "Basic realm=\"basic\", Digest realm=\"dig\", nonce=\"n2\"");
    // Parameters belong to the scheme they follow, so the realm of the Basic challenge must not
    // end up in the digest data.
    EXPECT_EQ(two.Realm, "dig");
    EXPECT_EQ(two.Nonce, "n2");
    TIdDigestAuthentication separate(random);
    separate.AuthenticateHeaders = {"Basic realm=\"b\"", "Digest realm=\"d\", nonce=\"n3\""};
    (void)separate.DoNext();
    EXPECT_EQ(separate.Realm, "d");
    EXPECT_EQ(separate.Nonce, "n3");
}
