/*
 * Checks the conversions between 2048-byte user data and larger CD sector blocks, and from UCS-2
 * names to UTF-8. The ferrow encoder is the reference: its sectors are fed to FilterSectors, and
 * the output of ConvertDataMode2Form1 is compared with what it encodes from the same data. The
 * sector conversions return 0 on success and 411 for a size or mode they do not handle, while the
 * name conversion returns the bytes written.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "disclibs/ferrow/cd_sector.h"
#include "disclibs/quillan/quillan.h"

namespace {

std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> v(size);
    // The term i * 7 repeats every 256 bytes and would make all 2048-byte blocks equal. Adding i /
    // 251 tells them apart, so swapped sectors are noticed: block 1 starts at seed + 8, block 2 at
    // seed + 16.
    for (size_t i = 0; i < size; ++i) v[i] = uint8_t(i * 7 + seed + i / 251);
    return v;
}

TEST(Sectors, FilterTakesUserDataOutOfEncodedSectors) {
    struct Case {
        ferrow::SectorKind kind;
        int mode;
        uint32_t writeBlock;
        size_t dataOffset;  // where the user data lies in what is written
    };
    // A raw sector has 12 sync and 4 header bytes, and in mode 2 an 8-byte sub-header, so user
    // data starts at 16 or 24. A 2336-byte block starts at byte 16, which leaves 24 - 16 = 8.
    const Case cases[] = {
        {ferrow::SectorKind::Mode1, 1, 2048, 0},
        {ferrow::SectorKind::Mode2Form1, 2, 2048, 0},
        {ferrow::SectorKind::Mode2Form1, 2, 2336, 8},  // after the sub-header
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> data = pattern(3 * 2048, uint8_t(c.writeBlock));
        std::vector<uint8_t> raw(3 * 2352);
        for (uint32_t i = 0; i < 3; ++i)
            ferrow::EncodeSector(c.kind, 1000 + i, data.data() + i * 2048, raw.data() + i * 2352);
        std::vector<uint8_t> out(3 * c.writeBlock);
        ASSERT_EQ(FilterSectors(raw.data(), out.data(), c.writeBlock, c.mode, 3), 0u);
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(std::memcmp(out.data() + i * c.writeBlock + c.dataOffset, data.data() + i * 2048, 2048), 0)
                << c.writeBlock << " sector " << i;
            if (c.writeBlock == 2336) {  // the whole sector after its header
                EXPECT_EQ(std::memcmp(out.data() + i * 2336, raw.data() + i * 2352 + 16, 2336), 0);
            }
        }
    }
}

TEST(Sectors, Mode2Form1BlocksAreValidSectorsWithoutAnAddress) {
    const std::vector<uint8_t> data = pattern(2 * 2048, 3);
    std::vector<uint8_t> full(2 * 2352), tail(2 * 2336);
    ASSERT_EQ(ConvertDataMode2Form1(data.data(), 2048, full.data(), 2352, 2), 0u);
    ASSERT_EQ(ConvertDataMode2Form1(data.data(), 2048, tail.data(), 2336, 2), 0u);
    for (int i = 0; i < 2; ++i) {
        const uint8_t* sector = full.data() + i * 2352;
        EXPECT_EQ(sector[12] | sector[13] | sector[14], 0);
        EXPECT_EQ(sector[15], 2);
        EXPECT_EQ(std::memcmp(sector + 16, tail.data() + i * 2336, 2336), 0);
        // A recorder fills in the address; the sector is then what the
        // encoder makes for it, EDC and ECC included.
        std::vector<uint8_t> placed(sector, sector + 2352), expected(2352);
        // Filling in the address afterwards does not spoil the check bytes: in mode 2 form 1 the
        // EDC starts at the sub-header, and the ECC is computed with the header taken as zero.
        ferrow::EncodeSectorHeader(500 + i, 2, placed.data());
        ferrow::SubHeader sub;
        // The converted blocks carry this sub-mode, so the encoder needs the same value for the
        // sectors to compare equal.
        sub.subMode = 0x08;
        ferrow::EncodeSector(ferrow::SectorKind::Mode2Form1, 500 + i, data.data() + i * 2048, expected.data(), sub);
        EXPECT_EQ(placed, expected);
        // 2324 bytes is the user data of a form 2 sector, the largest of the data kinds.
        uint8_t back[2324];
        ferrow::SectorKind kind;
        ASSERT_EQ(ferrow::ExtractUserData(placed.data(), back, &kind), std::optional<size_t>(2048));
        EXPECT_EQ(kind, ferrow::SectorKind::Mode2Form1);
        EXPECT_EQ(std::memcmp(back, data.data() + i * 2048, 2048), 0);
    }
}

TEST(Sectors, OtherSizesAndModesAre411) {
    std::vector<uint8_t> in(2352), out(2352);
    const struct {
        uint32_t block;
        // 2336 is handled only with mode 2, and 2048 only with modes 1 and 2. The buffers hold a
        // full raw sector, so no size tried here exceeds them.
        int mode;
    } filters[] = {{2336, 1}, {2352, 1}, {2352, 2}, {2324, 2}, {2048, 0}, {2048, 3}};
    for (auto f : filters) EXPECT_EQ(FilterSectors(in.data(), out.data(), f.block, f.mode, 1), 411u);
    EXPECT_EQ(ConvertDataMode2Form1(in.data(), 2048, out.data(), 2048, 1), 411u);
    EXPECT_EQ(ConvertDataMode2Form1(in.data(), 2336, out.data(), 2352, 1), 411u);
}

TEST(Sectors, Ucs2NamesBecomeUtf8WithinTheBuffer) {
    // "Grüße €😀;1" in UCS-2 big-endian (the emoji as a surrogate pair).
    const uint8_t name[] = {0, 'G', 0, 'r', 0, 0xFC, 0, 0xDF, 0, 'e', 0, ' ', 0x20, 0xAC,
                            0xD8, 0x3D, 0xDE, 0x00, 0, ';', 0, '1'};
    char out[260];
    // The length is given in 16-bit units, 11 here with the emoji as two. In UTF-8 that makes
    // 1+1+2+2+1+1+3+4+1+1 = 17 bytes, and the result leaves out the terminator.
    EXPECT_EQ(Unicode2StrStrcpy(out, name, sizeof name / 2, sizeof out), 17u);
    EXPECT_STREQ(out, "Grüße €😀;1");
    char small[10];  // "Grüße " is 8 bytes; the euro sign needs 3 more
    // 8 + 3 bytes and the terminator would need 12, so the text stops before the euro sign; a
    // character is never written in part.
    EXPECT_EQ(Unicode2StrStrcpy(small, name, sizeof name / 2, sizeof small), 8u);
    EXPECT_STREQ(small, "Grüße ");
    const uint8_t lone[] = {0xD8, 0x00, 0, 'a'};
    EXPECT_EQ(Unicode2StrStrcpy(out, lone, 2, sizeof out), 4u);
    // An unpaired surrogate becomes U+FFFD, three bytes. The literal is split because the hex
    // escape would otherwise take in the letter a.
    EXPECT_STREQ(out, "\xEF\xBF\xBD" "a");
}

}  // namespace
