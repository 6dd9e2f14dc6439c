/*
 * Checks LM challenge-response sign-in code in two layers: the cipher, hash and response
 * primitives against fixed vectors, then the complete NTLM messages. Helpers convert between hex
 * and bytes, build a challenge of a chosen size and target, and read descriptors out of the reply.
 * The same nonce and password serve both layers, so a response checked directly is looked for
 * again inside the finished message. A refused challenge shows up as an empty string.
 */
#include "quorvane/sessions/msnspa.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/bytes/byte_order.h"
#include "quorvane/core/base64.h"

using namespace quorvane;
using platform::bytes::GetLe16;
using platform::bytes::GetLe32;
using platform::bytes::PutLe16;
using platform::bytes::PutLe32;

namespace {

std::string Hex(std::string_view bytes) {
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: where char is signed, a byte such as 0xE5 would be negative and
    // index before the digit table.
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::string Unhex(std::string_view hex) {
    std::string out;
    // An odd last digit is dropped, and an empty string gives no bytes.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return out;
}

SPABlock Block(std::string_view hex) {
    const std::string b = Unhex(hex);
    SPABlock out;
    // The copy has no bound of its own, so the hex must not decode to more bytes than the block
    // holds. The tests pass sixteen digits, eight bytes.
    std::copy(b.begin(), b.end(), out.begin());
    return out;
}

// A challenge message of `size` bytes (at least 32) with a target name,
// flags and nonce.
std::string Challenge(size_t size, const std::string& target = "DOMAIN", size_t targetOffset = 48) {
    std::string m(std::max(size, targetOffset + target.size()), '\0');
    auto* p = reinterpret_cast<uint8_t*>(m.data());
    std::copy_n("NTLMSSP", 8, m.begin());
    PutLe32(p + 8, 2);
    PutLe16(p + 12, static_cast<uint16_t>(target.size()));
    PutLe16(p + 14, static_cast<uint16_t>(target.size()));
    PutLe32(p + 16, static_cast<uint32_t>(targetOffset));
    PutLe32(p + 20, 0x00008201);
    // These are the eight bytes the primitive tests use, which lets the reply be compared with
    // their known response.
    const std::string nonce = Unhex("0123456789ABCDEF");
    std::copy(nonce.begin(), nonce.end(), m.begin() + 24);
    if (targetOffset + target.size() <= m.size())
        std::copy(target.begin(), target.end(), m.begin() + static_cast<long>(targetOffset));
    // Cutting back after the copy leaves the descriptor untouched, so it can point outside the
    // message. With size 60 and 21 letters at 48, 69 bytes are filled and 60 remain.
    m.resize(size);
    return m;
}

struct Buffer {
    std::string bytes;
    size_t length = 0, allocated = 0, offset = 0;
};

// Reads an eight-byte little-endian descriptor: length, allocated size, then an offset from the
// start of the message. substr throws if the offset is past the end and shortens a range that
// overruns it.
Buffer Field(const std::string& m, size_t at) {
    const auto* p = reinterpret_cast<const uint8_t*>(m.data());
    Buffer b{"", GetLe16(p + at), GetLe16(p + at + 2), GetLe32(p + at + 4)};
    b.bytes = m.substr(b.offset, b.length);
    return b;
}

}  // namespace

TEST(MsnSpa, PublishedVectors) {
    // The 8-byte key 133457799BBCDFF1 without its parity bits.
    const uint8_t key[7] = {0x12, 0x69, 0x5B, 0xC9, 0xB7, 0xB7, 0xF8};
    // Packing example: 13 and 34 lose their lowest bits, giving 0001001 and 0011010; the first
    // eight joined bits are 00010010, or 12.
    const SPABlock d = SPADESEncrypt(Block("0123456789ABCDEF"), key);
    EXPECT_EQ(Hex(std::string(d.begin(), d.end())), "85E813540F0AB405");

    std::string password(16, '\0');
    std::copy_n("PASSWORD", 8, password.begin());
    EXPECT_EQ(Hex(SPALMHash(password)), "E5991052A854EFB93B16FA52F622F879");
    // Each seven-byte half is hashed separately, so equal halves give the same eight bytes twice.
    EXPECT_EQ(Hex(SPALMHash(std::string(16, '\0'))), "AAD3B435B51404EEAAD3B435B51404EE");

    const auto nonce = Block("0123456789ABCDEF");
    EXPECT_EQ(Hex(SPALMResponse("SecREt01", nonce)),
              "C337CD5CBD44FC9782A667AF6D427C6DE67C20C2D3E77C56");
    // Fourteen characters, letters of either case.
    EXPECT_EQ(SPALMResponse("secret01", nonce), SPALMResponse("SecREt01", nonce));
    // Characters after the fourteenth are ignored, while the next check shows that the fourteenth
    // itself counts.
    EXPECT_EQ(SPALMResponse("abcdefghijklmnXYZ", nonce), SPALMResponse("ABCDEFGHIJKLMN", nonce));
    EXPECT_NE(SPALMResponse("abcdefghijklm", nonce), SPALMResponse("ABCDEFGHIJKLMN", nonce));
    // An empty password: the nonce under the hash of fourteen zero bytes.
    const std::string emptyHash = Unhex("AAD3B435B51404EEAAD3B435B51404EE") + std::string(5, '\0');
    std::string expected;
    // The 21 padded bytes split into keys at offsets 0, 7 and 14, each adding eight bytes to the
    // 24-byte response.
    for (int i = 0; i < 3; ++i) {
        const auto part =
            SPADESEncrypt(nonce, reinterpret_cast<const uint8_t*>(emptyHash.data()) + 7 * i);
        expected.append(part.begin(), part.end());
    }
    EXPECT_EQ(SPALMResponse("", nonce), expected);
}

TEST(MsnSpa, NegotiateMessageComesFromItsByteTable) {
    const std::string m = SPANegotiateMessage();
    EXPECT_EQ(Hex(m),
              "4E544C4D53535000"
              "01000000"
              "02820000"
              "D2FC9B391912314986484872C7AEFA79");
    EXPECT_EQ(SPANegotiateLine(), "TlRMTVNTUAABAAAAAoIAANL8mzkZEjFJhkhIcseu+nk=");
}

TEST(MsnSpa, AuthenticateMessageDecodesFieldByField) {
    // The second user name has two @ signs: the domain starts after the first and replaces the
    // challenge's DOMAIN.
    struct Case {
        const char* name;
        std::string user;
        std::string domain;
    } cases[] = {
        {"domain from the challenge", "alice", "DOMAIN"},
        {"domain from the user name", "alice@mail.example@x", "mail.example@x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The extra blanks around the challenge, user and password must not reach the reply.
        const std::string line = SPAGetAuthenticateMessage("+ " + Base64Encode(Challenge(64)) + " ",
                                                           " " + c.user, "SecREt01 ");
        // Stops the test here, because the reads below use fixed offsets into the decoded message.
        ASSERT_FALSE(line.empty());
        const std::string m = Base64Decode(line);
        const auto* p = reinterpret_cast<const uint8_t*>(m.data());
        EXPECT_EQ(m.substr(0, 8), std::string("NTLMSSP\0", 8));
        EXPECT_EQ(GetLe32(p + 8), 3u);
        const Buffer lm = Field(m, 12), nt = Field(m, 20), domain = Field(m, 28),
                     user = Field(m, 36), workstation = Field(m, 44);
        EXPECT_EQ(GetLe32(p + 52), 0x00008201u);
        EXPECT_EQ(lm.offset, 56u);
        EXPECT_EQ(Hex(lm.bytes), "C337CD5CBD44FC9782A667AF6D427C6DE67C20C2D3E77C56");
        EXPECT_EQ(nt.length, 0u);
        EXPECT_EQ(nt.offset, 80u);
        EXPECT_EQ(domain.offset, 80u);
        EXPECT_EQ(domain.bytes, c.domain);
        EXPECT_EQ(user.bytes, c.user);
        EXPECT_EQ(workstation.bytes, c.user);
        for (const Buffer& b : {lm, nt, domain, user, workstation})
            EXPECT_EQ(b.allocated, b.length);
        // The user name is stored twice, as user and as workstation. The first case gives 56 + 24
        // + 6 + 10 = 96 bytes.
        EXPECT_EQ(m.size(), 56 + 24 + c.domain.size() + 2 * c.user.size());
    }
}

TEST(MsnSpa, ChallengesThatCannotBeUsedGiveNoResponse) {
    // The cases pin the 48-byte minimum and the target's bounds. An offset outside the message is
    // refused even for an empty name, and a long challenge is judged by its kept part, so a target
    // at 1500 of 2000 bytes fails.
    struct Case {
        const char* name;
        std::string line;
        bool answered;
    } cases[] = {
        {"only a plus", "+", false},
        {"blanks", "+   ", false},
        {"not Base64", "+abc", false},
        {"47 bytes", "+" + Base64Encode(Challenge(47, "", 32)), false},
        {"48 bytes", "+" + Base64Encode(Challenge(48, "", 32)), true},
        {"target name outside", "+" + Base64Encode(Challenge(48, "", 4000)), false},
        {"target name past the end", "+" + Base64Encode(Challenge(60, "ABCDEFGHIJKLMNOPQRSTU", 48)),
         false},
        {"longer than kept, target inside", "+" + Base64Encode(Challenge(2000, "D", 60)), true},
        {"target beyond the kept bytes", "+" + Base64Encode(Challenge(2000, "D", 1500)), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(!SPAGetAuthenticateMessage(c.line, "alice", "pw").empty(), c.answered) << c.name;
    }
    // Names that would not fit the payload.
    EXPECT_TRUE(
        SPAGetAuthenticateMessage("+" + Base64Encode(Challenge(64)), std::string(600, 'u'), "pw")
            .empty());
    // This payload takes 24 + 6 + 2 * 490 = 1010 bytes, against 1230 for the refused name above.
    EXPECT_FALSE(
        SPAGetAuthenticateMessage("+" + Base64Encode(Challenge(64)), std::string(490, 'u'), "pw")
            .empty());
}
