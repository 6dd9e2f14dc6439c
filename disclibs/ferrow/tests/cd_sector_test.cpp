/*
 * Checks the sector coder in three ways: check bytes against stored vectors, header addresses
 * against hand-worked BCD digits, and user data by encoding it and extracting it again. The first
 * and last tests draw their payload from one generator, so the stored vectors hold only for its
 * byte pattern.
 */
#include "disclibs/ferrow/cd_sector.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "platform/testing/testing.h"

namespace {

using ferrow::SectorKind;

// Byte i is (i * 37 + 11) mod 256, so the data starts 11, 48, 85. Another pattern would make the
// stored check values fail.
std::vector<uint8_t> userData(size_t n) {
    std::vector<uint8_t> d(n);
    for (size_t i = 0; i < n; ++i) d[i] = static_cast<uint8_t>((i * 37 + 11) % 256);
    return d;
}

std::string hex(const uint8_t* p, size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Vectors from data/sector_vectors.py, an independent reading of ECMA-130.
TEST(CdSector, EdcAndParityMatchTheReferenceVectors) {
    std::istringstream in(platform::testing::ReadFile(std::string(TEST_DATA_DIR) +
                                                      "/sector_vectors.txt"));
    std::string kind, edc, parity;
    uint32_t address = 0;
    int seen = 0;
    // A row that does not parse ends the loop as the end of the text does; the count of three
    // afterwards catches a short or damaged file.
    while (in >> kind >> address >> edc >> parity) {
        SCOPED_TRACE(kind);
        std::vector<uint8_t> sector(ferrow::kRawSectorBytes);
        SectorKind k = kind == "mode1"   ? SectorKind::Mode1
                       : kind == "form1" ? SectorKind::Mode2Form1
                                         : SectorKind::Mode2Form2;
        const auto data = userData(k == SectorKind::Mode2Form2 ? 2324 : 2048);
        ferrow::EncodeSector(k, address, data.data(), sector.data(), {1, 2, 8, 0});
        // The EDC follows the user data: 16 + 2048 = 2064 for Mode 1, 24 + 2048 = 2072 for form 1
        // and 24 + 2324 = 2348 for form 2.
        const size_t edcAt = k == SectorKind::Mode1 ? 2064 : k == SectorKind::Mode2Form1 ? 2072 : 2348;
        // The sector stores the EDC low byte first, the vectors write it high byte first.
        uint8_t be[4] = {sector[edcAt + 3], sector[edcAt + 2], sector[edcAt + 1], sector[edcAt]};
        EXPECT_EQ(hex(be, 4), edc);
        // The parity fills the sector's end, 2076 + 276 = 2352; a dash marks a kind without it.
        if (parity != "-") EXPECT_EQ(hex(sector.data() + 2076, 276), parity);
        ASSERT_EQ(ferrow::DecodeSectorAddress(sector.data()), address);
        ++seen;
    }
    EXPECT_EQ(seen, 3);
}

TEST(CdSector, HeaderAddressesRoundTripAcrossMinuteBoundaries) {
    struct Case {
        // Headers count from 150 blocks before address 0, at 75 blocks a second. So 4349 + 150 =
        // 4499 is 00:59:74, and one block more starts minute 1.
        uint32_t address;
        uint8_t m, s, f;
    } cases[] = {{0, 0x00, 0x02, 0x00},      {4349, 0x00, 0x59, 0x74}, {4350, 0x01, 0x00, 0x00},
                 {4424, 0x01, 0x00, 0x74},   {449849, 0x99, 0x59, 0x74}};
    uint8_t sector[ferrow::kRawSectorBytes] = {};
    for (const Case& c : cases) {
        ferrow::EncodeSectorHeader(c.address, 1, sector);
        EXPECT_EQ(sector[12], c.m) << c.address;
        EXPECT_EQ(sector[13], c.s) << c.address;
        EXPECT_EQ(sector[14], c.f) << c.address;
        EXPECT_EQ(ferrow::DecodeSectorAddress(sector), c.address);
    }
    sector[13] = 0x6A;  // not BCD
    EXPECT_FALSE(ferrow::DecodeSectorAddress(sector));
}

TEST(CdSector, UserDataComesBackOutOfEachKind) {
    for (SectorKind k : {SectorKind::Mode1, SectorKind::Mode2Form1, SectorKind::Mode2Form2}) {
        const auto data = userData(k == SectorKind::Mode2Form2 ? 2324 : 2048);
        std::vector<uint8_t> sector(ferrow::kRawSectorBytes), out(2324);
        ferrow::EncodeSector(k, 1000, data.data(), sector.data());
        SectorKind found{};
        ASSERT_EQ(ferrow::ExtractUserData(sector.data(), out.data(), &found), data.size());
        EXPECT_EQ(found, k);
        EXPECT_EQ(std::memcmp(out.data(), data.data(), data.size()), 0);
    }
    // A sector of 0x55 bytes lacks the sync pattern, so it must be refused and not taken for data.
    std::vector<uint8_t> audio(ferrow::kRawSectorBytes, 0x55), out(2324);
    EXPECT_FALSE(ferrow::ExtractUserData(audio.data(), out.data()));
}

}  // namespace
