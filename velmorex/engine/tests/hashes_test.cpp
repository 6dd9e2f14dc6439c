/*
 * Checks the hash routines from the inside out: the bare SHA-1 block step, the two HMACs, then the
 * two password derivations. The results are compared with known digests or with libcrypto. Binary
 * output goes through ToHex, so a mismatch prints as readable text.
 */
#include "velmorex/engine/hashes.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>

#include "velmorex/engine/tests/test_util.h"

using namespace velmorex;
using velmorex::test::Bytes;
using velmorex::test::Hex;
using velmorex::test::ToHex;

TEST(Sha1Compress, OneBlockOfAbcGivesTheDigest) {
    uint32_t state[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
    // Sha1Compress does no padding, so the block is padded by hand: 0x80 after the message, zeros,
    // and the bit length at the end. 3 bytes are 24 bits, which fit into the last byte.
    uint8_t block[64] = {'a', 'b', 'c', 0x80};
    block[63] = 24;  // message length in bits
    Sha1Compress(state, block);
    const uint32_t expected[5] = {0xa9993e36, 0x4706816a, 0xba3e2571, 0x7850c26c, 0x9cd0d89d};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(state[i], expected[i]) << i;
}

TEST(Sha1Compress, MatchesLibcryptoTransformOnArbitraryState) {
    uint32_t state[5] = {0, 0xFFFFFFFF, 0x12345678, 0x9ABCDEF0, 0x0F0F0F0F};
    uint8_t block[64];
    for (int i = 0; i < 64; ++i) block[i] = static_cast<uint8_t>(i * 37 + 11);
    SHA_CTX ctx{};
    // The context takes its copy of the state first, because Sha1Compress overwrites state in
    // place. SHA1_Transform uses only these five words, so the length counters can stay zero.
    ctx.h0 = state[0], ctx.h1 = state[1], ctx.h2 = state[2], ctx.h3 = state[3], ctx.h4 = state[4];
    SHA1_Transform(&ctx, block);
    Sha1Compress(state, block);
    EXPECT_EQ(state[0], ctx.h0);
    EXPECT_EQ(state[1], ctx.h1);
    EXPECT_EQ(state[2], ctx.h2);
    EXPECT_EQ(state[3], ctx.h3);
    EXPECT_EQ(state[4], ctx.h4);
}

struct HmacCase {
    const char* name;
    std::vector<uint8_t> key;
    std::string text;
    // Null where the row has no digest for this hash; that half is then skipped.
    const char* sha1;
    const char* md5;
};

TEST(Hmac, PublishedVectors) {
    const HmacCase cases[] = {
        {"short key", std::vector<uint8_t>(16, 0x0b), "Hi There", nullptr,
         "9294727a3638bb1c13f48ef8158bfc9d"},
        {"20-byte key", std::vector<uint8_t>(20, 0x0b), "Hi There",
         "b617318655057264e28bc0b6fb378c8ef146be00", nullptr},
        // Key and message differ in length, so swapped arguments would show.
        {"Jefe", Bytes("Jefe"), "what do ya want for nothing?",
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79", "750c783e6ab0b503eaa86e310a5db738"},
        {"key longer than a block", std::vector<uint8_t>(80, 0xaa),
         "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112", "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto text = Bytes(c.text);
        if (c.sha1) {
            uint8_t mac[20];
            // The two functions order their arguments differently: HmacSha1 takes the key first,
            // HmacMd5 the text first. The call compiles either way, since both are a byte pointer
            // and a length.
            HmacSha1(c.key.data(), c.key.size(), text.data(), text.size(), mac, 20);
            EXPECT_EQ(ToHex(mac, 20), c.sha1);
            uint8_t shortMac[12] = {};
            HmacSha1(c.key.data(), c.key.size(), text.data(), text.size(), shortMac, 12);
            // A shorter output must be the start of the full one: 12 bytes are the first 24 hex
            // digits.
            EXPECT_EQ(ToHex(shortMac, 12), std::string(c.sha1).substr(0, 24));
        }
        if (c.md5) {
            uint8_t digest[16];
            HmacMd5(text.data(), text.size(), c.key.data(), c.key.size(), digest);
            EXPECT_EQ(ToHex(digest, 16), c.md5);
        }
    }
}

TEST(Pbkdf2Sha1, Rfc6070Vectors) {
    struct Case {
        std::string password, salt;
        uint32_t iterations;
        const char* expected;
    } cases[] = {
        {"password", "salt", 1, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
        {"password", "salt", 2, "ea600e44311f192490414fa62d3027f05da0c066"},
        {"password", "salt", 4096, "4b26e5f19ecd8cad1b1bff6b7839d8b12183b633"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
    };
    for (const auto& c : cases) {
        const auto pw = Bytes(c.password), salt = Bytes(c.salt);
        // The output length comes from the expected text. The last row has 50 digits, so 25 bytes:
        // more than one 20-byte SHA-1 result, which makes the derivation run a second block and
        // cut it after 5 bytes.
        std::vector<uint8_t> out(std::string(c.expected).size() / 2);
        Pbkdf2Sha1(pw.data(), pw.size(), salt.data(), salt.size(), c.iterations, out.data(),
                   out.size());
        EXPECT_EQ(ToHex(out.data(), out.size()), c.expected) << c.iterations;
    }
}

// The MD5 derivation keys each HMAC with salt/previous round and hashes the
// password; the expected bytes come from an independent implementation.
TEST(Pbkdf2Md5, KnownAnswerAndDifferenceFromStandardPbkdf2) {
    const auto pw = Bytes("password");
    uint8_t salt[20];
    for (int i = 0; i < 20; ++i) salt[i] = static_cast<uint8_t>(i);
    // 256 bytes are sixteen MD5 results, so the numbering and joining of blocks is tested along
    // with the first one.
    uint8_t out[256];
    Pbkdf2Md5(pw.data(), pw.size(), salt, sizeof salt, 1000, out, sizeof out);
    EXPECT_EQ(ToHex(out, 256),
              "a42178d18caadbbb6679e31929128f5645d0694de3245805bc7ef3bea6055059"
              "9dfb1ca7d5f45aa951ef4c5f1a40ed889c41b12de5a79805efcf7af1009bbfba"
              "07780156d1ee32aafee3b6f91b38bd4e6f647d9742367349b9c133e6dba1882a"
              "6f217482ad3bc835ef0f53178031afa7bf62286f88d4747cdf77bd4b1bae537c"
              "2842006ef793d3e111c866d35a761d7b77db8958bdf28f61d2b53f8796150187"
              "ec2130bc093614bb382ab263d3f882146f54c8763942e8d077dbdb50b1d2e9f9"
              "690897496ea0b910949339617c60f07a61825cefed6b52c40cfea327451abe1d"
              "8617a86ca50bb20d8395adf8676bf2710128bf2fac224ac87f1a46f56c6a3d20");
    // Standard PBKDF2-HMAC-MD5 of the same inputs starts differently.
    EXPECT_NE(ToHex(out, 16), "ef7f2856a9e344a0a43f568cccdd8ebc");
}
