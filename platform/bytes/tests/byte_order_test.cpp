/*
 * Checks the fixed-width readers, writers and appending forms against byte lists written out by
 * hand, and the minute, second and frame conversions against known pairs. One table serves both
 * byte orders: a row holds the little-endian bytes, and the test reverses them to get the
 * big-endian ones. Reading and writing are each compared with those bytes, not with each other, so
 * a mistake made alike in a reader and its writer cannot cancel out.
 */
#include "platform/bytes/byte_order.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using namespace platform::bytes;
using Bytes = std::vector<uint8_t>;

struct IntegerCase {
    uint64_t value;
    int width;  // bytes
    Bytes little;
};

// Unequal bytes expose a wrong order; a set top bit, as in 0x80000001, exposes a sign spread into
// the upper half of the 64-bit comparison.
const IntegerCase kIntegers[] = {
    {0x0000, 2, {0x00, 0x00}},
    {0xA55A, 2, {0x5A, 0xA5}},
    {0xFFFF, 2, {0xFF, 0xFF}},
    {0x12345678, 4, {0x78, 0x56, 0x34, 0x12}},
    {0x80000001, 4, {0x01, 0x00, 0x00, 0x80}},
    {0xFFFFFFFF, 4, {0xFF, 0xFF, 0xFF, 0xFF}},
    {0x0102030405060708, 8, {0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01}},
    {0xFF00000000000080, 8, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}},
};

TEST(ByteOrder, ValuesReadAndWriteAsTheirBytesInBothOrders) {
    for (const auto& c : kIntegers) {
        SCOPED_TRACE(c.value);
        const Bytes big(c.little.rbegin(), c.little.rend());
        std::array<uint8_t, 8> le{}, be{};
        switch (c.width) {
            case 2:
                EXPECT_EQ(GetLe16(c.little.data()), c.value);
                EXPECT_EQ(GetBe16(big.data()), c.value);
                PutLe16(le.data(), static_cast<uint16_t>(c.value));
                PutBe16(be.data(), static_cast<uint16_t>(c.value));
                break;
            case 4:
                EXPECT_EQ(GetLe32(c.little.data()), c.value);
                EXPECT_EQ(GetBe32(big.data()), c.value);
                PutLe32(le.data(), static_cast<uint32_t>(c.value));
                PutBe32(be.data(), static_cast<uint32_t>(c.value));
                break;
            // Any width but 2 or 4 is read as eight bytes, so a row of another width would not
            // match its list.
            default:
                EXPECT_EQ(GetLe64(c.little.data()), c.value);
                EXPECT_EQ(GetBe64(big.data()), c.value);
                PutLe64(le.data(), c.value);
                PutBe64(be.data(), c.value);
        }
        EXPECT_EQ(Bytes(le.begin(), le.begin() + c.width), c.little);
        EXPECT_EQ(Bytes(be.begin(), be.begin() + c.width), big);
    }
}

TEST(ByteOrder, AppendingBuildsTheSameBytes) {
    Bytes out;
    AppendLe16(out, 0x0102);
    AppendLe32(out, 0x03040506);
    AppendBe16(out, 0x0708);
    AppendBe32(out, 0x090A0B0C);
    EXPECT_EQ(out, (Bytes{0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C}));
}

TEST(ByteOrder, MsfAddressesCountSeventyFiveFramesASecond) {
    // 4499 is 59 * 75 + 74, one frame short of a minute; 359849 is 79 * 4500 + 57 * 75 + 74.
    struct {
        uint32_t frames;
        Msf msf;
    } const cases[] = {
        {0, {0, 0, 0}},      {74, {0, 0, 74}},          {75, {0, 1, 0}},
        {150, {0, 2, 0}},    {4499, {0, 59, 74}},       {4500, {1, 0, 0}},
        {359849, {79, 57, 74}},  // the last frame of an 80-minute disc
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        EXPECT_EQ(FramesToMsf(c.frames), c.msf);
        EXPECT_EQ(MsfToFrames(c.msf), c.frames);
    }
}

}  // namespace
