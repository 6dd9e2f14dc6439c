/*
 * Checks the header writer and the parser against each other and against fixed byte offsets. Build
 * makes a complete header for a given name, cipher and hash; the tests then read it with the
 * big-endian getters, pass it to ParseVolumeHeader, or overwrite single bytes and expect a
 * refusal. The volume name is stored without padding, so the offsets after it grow with its
 * length.
 */
#include "velmorex/engine/volume_header.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "platform/bytes/byte_order.h"

using platform::bytes::GetBe16;
using platform::bytes::GetBe32;

using namespace velmorex;

namespace {

std::vector<uint8_t> Build(const std::string& name, uint16_t cipherId, uint16_t hashId,
                           const std::string& password = "secret") {
    // The 0xCC filling proves that the builder clears the buffer itself; otherwise the zero check
    // at the end of the layout test would fail.
    std::vector<uint8_t> header(kHeaderSize, 0xCC);
    CipherContextPtr context;
    EXPECT_EQ(BuildVolumeHeader(name, header.data(), kVolumeTypeContainer, cipherId,
                                reinterpret_cast<const uint8_t*>(password.data()), password.size(),
                                hashId, context),
              kHeaderOk);
    EXPECT_TRUE(context);
    return header;
}

}  // namespace

TEST(VolumeHeader, LayoutMovesWithTheNameLength) {
    // packet2 is 20 plus the name length, and hashAt lies 318 bytes further: for "Container" 20 +
    // 9 = 29 and 29 + 318 = 347.
    struct Case {
        std::string name;
        size_t packet2, hashAt;
    } cases[] = {{"", 20, 338}, {"Container", 29, 347}, {"ABCDEFGHIJK", 31, 349}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reading the clock before and after the build brackets the stored time, so the test also
        // holds when the second changes in between.
        const auto before = static_cast<uint32_t>(std::time(nullptr));
        const auto h = Build(c.name, kCipherBlowfish, 1);
        const size_t l = c.name.size();
        EXPECT_EQ(0, std::memcmp(h.data(), "VX  ", 4));
        EXPECT_EQ(GetBe16(&h[4]), 1);
        EXPECT_EQ(GetBe16(&h[6]), l + 12);
        EXPECT_EQ(GetBe16(&h[8]), 0);
        EXPECT_EQ(GetBe16(&h[10]), l);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(&h[12]), l), c.name);
        const auto after = static_cast<uint32_t>(std::time(nullptr));
        const uint32_t time1 = GetBe32(&h[12 + l]);
        EXPECT_GE(time1, before);
        EXPECT_LE(time1, after);
        EXPECT_EQ(GetBe32(&h[16 + l]), time1);
        ASSERT_EQ(20 + l, c.packet2);
        EXPECT_EQ(GetBe16(&h[c.packet2]), 2);
        EXPECT_EQ(GetBe16(&h[c.packet2 + 2]), 316);
        // Blowfish and 1000 iterations read 00 26 and 03 E8.
        EXPECT_EQ(h[24 + l], 0x00);
        EXPECT_EQ(h[25 + l], 0x26);
        EXPECT_EQ(h[26 + l], 0x03);
        EXPECT_EQ(h[27 + l], 0xE8);
        EXPECT_EQ(GetBe16(&h[c.hashAt]), 1);
        for (size_t i = c.hashAt + 2; i < kHeaderSize; ++i) ASSERT_EQ(h[i], 0) << i;
    }
}

TEST(VolumeHeader, RoundTripsEveryCipherAndHash) {
    for (uint16_t cipherId : {kCipherBlowfish, kCipherCast, kCipherTripleDes, kCipherDes}) {
        for (uint16_t hashId : {0, 1}) {
            const auto h = Build("Vol", cipherId, hashId);
            const auto parsed = ParseVolumeHeader(h.data(), h.size());
            ASSERT_TRUE(parsed);
            EXPECT_EQ(parsed->volumeName, "Vol");
            EXPECT_EQ(parsed->cipherId, cipherId);
            EXPECT_EQ(parsed->hashId, hashId);
            EXPECT_EQ(parsed->iterations, 1000);
            EXPECT_EQ(parsed->createdTime, parsed->createdTimeCopy);
            // The check word sits right before the hash id, byte 255 first.
            EXPECT_EQ(parsed->checkWord, GetBe16(&h[336 + 3]));
            // With a 3-byte name the salt starts at 28 + 3 = 31, the key block at 31 + 20 = 51 and
            // the check word at 51 + 288 = 339.
            EXPECT_EQ(0, std::memcmp(parsed->salt, &h[31], 20));
            EXPECT_EQ(0, std::memcmp(parsed->encryptedKeyBlock, &h[51], 288));
        }
    }
}

TEST(VolumeHeader, DamagedHeadersAreRejected) {
    const auto good = Build("Container", kCipherCast, 0);
    // The undamaged header must parse, or the refusals below would prove nothing.
    ASSERT_TRUE(ParseVolumeHeader(good.data(), good.size()));
    // "Container" has 9 characters, so packet 2 starts at offset 29.
    struct Damage {
        const char* what;
        // Each entry is an offset and its new value. The long-name case also sets the packet
        // length to 12 + 12 = 24, so the two lengths agree and only the limit of 11 can refuse it.
        std::vector<std::pair<size_t, uint8_t>> bytes;
    } damages[] = {
        {"magic", {{1, 'Y'}}},
        {"packet 1 type", {{5, 3}}},
        {"packet 1 length", {{7, 22}}},
        {"reserved word", {{9, 1}}},
        {"name longer than 11", {{11, 12}, {7, 24}}},
        {"packet 2 type", {{30, 1}}},
        {"packet 2 length", {{32, 0x3D}}},
        {"unknown cipher", {{34, 37}}},
        {"no iterations", {{35, 0}, {36, 0}}},
    };
    for (const auto& d : damages) {
        // Every case starts from a fresh copy, so damages do not add up.
        auto bad = good;
        for (const auto& [offset, value] : d.bytes) bad[offset] = value;
        EXPECT_FALSE(ParseVolumeHeader(bad.data(), bad.size())) << d.what;
    }
    EXPECT_FALSE(ParseVolumeHeader(good.data(), 511)) << "short";
}
