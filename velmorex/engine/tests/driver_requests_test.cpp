/*
 * Pins down the byte layout of the records exchanged with the driver. Encoders are compared with
 * offsets and bytes written out by hand, and their output then goes through the decoders, so an
 * error made alike in both directions still shows. Further tests spoil valid records or go one
 * past a limit and expect a refusal. The conversions between drive letters and numbers are covered
 * at the end.
 */
#include "velmorex/engine/driver_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmorex {
namespace {

// Reads four bytes with the lowest first, so 44 33 22 11 gives 0x11223344. The top byte is widened
// before the shift because a value from 0x80 up would not fit a signed int. Offsets aren't
// checked, so callers assert the size first.
uint32_t Le32At(const std::vector<uint8_t>& b, size_t offset) {
    return b[offset] | (b[offset + 1] << 8) | (b[offset + 2] << 16) |
           (uint32_t{b[offset + 3]} << 24);
}

// The record is packed without gaps: status at 0, 520 bytes of path at 4, 101 bytes of password at
// 524, then four integers from 625, which makes 641 bytes.
TEST(DriverRequests, MountRequestFieldsSitAtTheirPackedOffsets) {
    MountRequest request;
    // The integers are made of differing bytes, so a swapped byte order or a mixed-up field can't
    // pass unnoticed.
    request.status = 0x01020304;
    // The accented letter takes two bytes in UTF-8 but one UTF-16 unit, E9 00, in the record.
    request.path = "C:\\x\u00e9.vx";
    request.password = "secret";
    request.passwordLength = 6;
    request.flag = 0x0A0B0C0D;
    request.driveNumber = 5;
    request.time = 0x11223344;
    const auto bytes = EncodeMountRequest(request);
    ASSERT_TRUE(bytes);
    const std::vector<uint8_t>& b = *bytes;
    ASSERT_EQ(b.size(), 641u);
    EXPECT_EQ(Le32At(b, 0), 0x01020304u);
    const std::vector<uint8_t> path{'C', 0,   ':', 0,   '\\', 0,   'x', 0, 0xE9,
                                    0,   '.', 0,   'v', 0,    'x', 0,   0, 0};
    EXPECT_EQ(std::vector<uint8_t>(b.begin() + 4, b.begin() + 4 + path.size()), path);
    // The explicit length 7 keeps the closing zero in the string, so the terminator is compared
    // too.
    EXPECT_EQ(std::string(b.begin() + 524, b.begin() + 531), std::string("secret\0", 7));
    // The integers after the 101-byte password start at odd offsets.
    EXPECT_EQ(Le32At(b, 625), 6u);
    EXPECT_EQ(Le32At(b, 629), 0x0A0B0C0Du);
    EXPECT_EQ(Le32At(b, 633), 5u);
    EXPECT_EQ(Le32At(b, 637), 0x11223344u);

    const auto back = DecodeMountRequest(b.data(), b.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->path, request.path);
    EXPECT_EQ(back->password, "secret");
    EXPECT_EQ(back->driveNumber, 5u);
    EXPECT_EQ(back->time, 0x11223344u);
    EXPECT_EQ(back->flag, 0x0A0B0C0Du);
}

// The path field has 260 units. The 259th character sits at 4 + 2 * 258 = 520, the terminator
// fills 522 and 523, and the password follows at 524.
TEST(DriverRequests, PathOf259CharactersFillsItsFieldWithTheTerminator) {
    MountRequest request;
    request.path = std::string(259, 'p');
    const auto bytes = EncodeMountRequest(request);
    ASSERT_TRUE(bytes);
    EXPECT_EQ((*bytes)[4 + 2 * 258], 'p');
    EXPECT_EQ((*bytes)[522], 0);
    EXPECT_EQ((*bytes)[523], 0);
    EXPECT_EQ(DecodeMountRequest(bytes->data(), bytes->size())->path, request.path);

    // With 260 characters there is no room for the terminator, and the encoder refuses instead of
    // cutting the path.
    request.path += "p";
    EXPECT_FALSE(EncodeMountRequest(request));
    // Back to a short path, so that only the password of 101 bytes, which leaves no room for its
    // terminator, can cause the refusal.
    request.path = "x";
    request.password = std::string(101, 'w');
    EXPECT_FALSE(EncodeMountRequest(request));
}

// Each case damages a fresh copy of one valid record. The surrogate case writes the unit 0xD800 in
// front of 'c', which can't complete the pair, and the two length cases claim 3 and 1 for the two
// bytes of "pw".
TEST(DriverRequests, MalformedMountRequestsAreRefused) {
    MountRequest good;
    good.path = "/c.vx";
    good.password = "pw";
    good.passwordLength = 2;
    const std::vector<uint8_t> base = *EncodeMountRequest(good);
    struct Case {
        const char* what;
        void (*spoil)(std::vector<uint8_t>&);
    } cases[] = {
        {"one byte short", [](std::vector<uint8_t>& b) { b.pop_back(); }},
        {"one byte long", [](std::vector<uint8_t>& b) { b.push_back(0); }},
        {"path without terminator",
         [](std::vector<uint8_t>& b) { std::fill(b.begin() + 4, b.begin() + 524, 'a'); }},
        {"unpaired surrogate", [](std::vector<uint8_t>& b) { b[4] = 0x00, b[5] = 0xD8; }},
        {"length above the bytes", [](std::vector<uint8_t>& b) { b[625] = 3; }},
        {"length below the bytes", [](std::vector<uint8_t>& b) { b[625] = 1; }},
        {"length above 100",
         [](std::vector<uint8_t>& b) {
             // Fills all 101 bytes so that the stated length of 101 agrees with the content.
             std::fill(b.begin() + 524, b.begin() + 625, 'w');
             b[625] = 101;
         }},
        {"password without terminator",
         [](std::vector<uint8_t>& b) { std::fill(b.begin() + 524, b.begin() + 625, 'w'); }},
    };
    // Shows that the undamaged record decodes, so the refusals below are due to the damage.
    ASSERT_TRUE(DecodeMountRequest(base.data(), base.size()));
    for (const auto& c : cases) {
        auto bytes = base;
        c.spoil(bytes);
        EXPECT_FALSE(DecodeMountRequest(bytes.data(), bytes.size())) << c.what;
    }
    // A password of exactly 100 bytes is taken.
    auto full = base;
    // Bytes 524 to 623 hold the password and 624 its terminator. Setting the low byte of the
    // length is enough, since the upper three are already zero.
    std::fill(full.begin() + 524, full.begin() + 624, 'w');
    full[624] = 0;
    full[625] = 100;
    ASSERT_TRUE(DecodeMountRequest(full.data(), full.size()));
    EXPECT_EQ(DecodeMountRequest(full.data(), full.size())->password, std::string(100, 'w'));
}

// The list is a 4-byte mask followed by 26 names of 128 bytes, 3332 in all. A name has 64 units,
// the last of which is kept for the terminator.
TEST(DriverRequests, ListCarriesTheMaskAndCutsNamesTo63Units) {
    MountedVolumeList list;
    list.driveMask = 1u << 5;
    // Four units of prefix and 70 letters make 74, so the cut to 63 leaves 59 letters.
    list.names[5] = "\\??\\" + std::string(70, 'n');
    list.names[6] = "\\??\\" + std::string(58, 'n') + "\U0001F600";  // the pair at units 62 and 63
    const auto b = EncodeMountedVolumeList(list);
    ASSERT_EQ(b.size(), 3332u);
    EXPECT_EQ(Le32At(b, 0), 0x20u);
    const size_t f = 4 + 128 * 5;
    EXPECT_EQ(b[f], '\\');
    EXPECT_EQ(b[f + 2], '?');
    EXPECT_EQ(b[f + 6], '\\');
    EXPECT_EQ(b[f + 2 * 62], 'n');
    EXPECT_EQ(b[f + 2 * 63], 0);
    EXPECT_EQ(b[f + 2 * 63 + 1], 0);
    // Name 6 starts at 4 + 128 * 6 = 772. It is written although its bit in the mask isn't set.
    const size_t g = 4 + 128 * 6;
    EXPECT_EQ(b[g + 2 * 61], 'n');
    EXPECT_EQ(b[g + 2 * 62], 0);  // the high surrogate went with its pair
    EXPECT_EQ(b[g + 2 * 62 + 1], 0);

    const auto back = DecodeMountedVolumeList(b.data(), b.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->driveMask, 0x20u);
    EXPECT_EQ(back->names[5], "\\??\\" + std::string(59, 'n'));
    EXPECT_EQ(back->names[0], "");
    EXPECT_FALSE(DecodeMountedVolumeList(b.data(), b.size() - 1));
}

// The fields are little-endian here as well, and a dismount record one byte short of 8 is refused.
TEST(DriverRequests, DismountRequestAndWireHeaders) {
    const auto b = EncodeDismountRequest({6, 25});
    EXPECT_EQ(b, (std::vector<uint8_t>{6, 0, 0, 0, 25, 0, 0, 0}));
    EXPECT_EQ(DecodeDismountRequest(b.data(), b.size())->driveNumber, 25u);
    EXPECT_FALSE(DecodeDismountRequest(b.data(), 7));

    const uint8_t payload[] = {1, 2, 3};
    // The message is the code, the payload length and then the payload: 0x72004 becomes 04 20 07
    // 00 and the length 03 00 00 00.
    const auto m = EncodeWireMessage(DRV_IOCTL_MOUNT_LIST, payload, sizeof payload);
    EXPECT_EQ(m, (std::vector<uint8_t>{0x04, 0x20, 0x07, 0x00, 3, 0, 0, 0, 1, 2, 3}));
    // Takes a pointer without a size, so the caller must have the 8 header bytes at hand.
    const WireHeader h = DecodeWireHeader(m.data());
    EXPECT_EQ(h.code, 0x72004u);
    EXPECT_EQ(h.length, 3u);

    EXPECT_EQ(DriveOfLetter("F:"), 5u);
    EXPECT_EQ(DriveOfLetter("Z:"), 25u);
    // Only a capital letter with a colon is taken. '[' comes right after 'Z' in ASCII and so tests
    // the upper bound.
    for (const char* bad : {"f:", "[:", "F", "F:\\", ""}) EXPECT_FALSE(DriveOfLetter(bad)) << bad;
    EXPECT_EQ(LetterOfDrive(3), "D:");
}

}  // namespace
}  // namespace velmorex
