#include "disclibs/discimage/block_arithmetic.h"

#include <gtest/gtest.h>

#include <vector>

#include "disclibs/discimage/tests/disc_builder.h"

namespace {

using discimage::testing::BuildDisc;
using discimage::testing::kDataControl;
using R = DISC_SESSION_TRACK_INFO;

TEST(BlockArithmeticTest, ImageSizeCountsEveryTrackWithItsPregapPast4GiB) {
    // Two audio tracks of 1,000,000 blocks: 4.7 GB of blocks.
    auto info = BuildDisc({{1, 2, 0, 0}}, {{0, 1000000, 150, 0, 15, 0, 2352, ""},
                                           {1000150, 1000000, 75, 0, 15, 0, 2352, ""}});
    // The lead-out entry counts nowhere, even with a length and block size.
    info->setU32(R::TrackOffset(2) + R::kTrackLength, 5000);
    info->setU16(R::TrackOffset(2) + R::kTrackBlockSize, 2352);
    EXPECT_EQ(GetCopyImageSize(info.get()), 93774 + 2352ull * (2000000 + 225));
    EXPECT_EQ(GetDiscTrackSectors(info.get()), 2000000u);
}

TEST(BlockArithmeticTest, TotalSectorsWithAndWithoutPregaps) {
    auto info =
        BuildDisc({{1, 1, 0, 0}, {2, 3, 0, 20000}}, {{0, 1000, 150, kDataControl, 1, 0, 2048, ""},
                                                     {20000, 300, 150, 0, 15, 0, 2352, ""},
                                                     {20450, 400, 0, 0, 15, 0, 2352, ""}});
    EXPECT_EQ(GetDiscTotalSectors(info.get(), false), 1700u);
    EXPECT_EQ(GetDiscTotalSectors(info.get(), true), 2000u);
    EXPECT_EQ(GetDiscTotalSectors(nullptr, true), 0u);
    EXPECT_EQ(GetDiscTrackSectors(info.get()), 1700u);
}

uint32_t LengthOf(const R& info, size_t track) {
    return info.TrackLength(track - 1);
}

TEST(BlockArithmeticTest, RunOutBetweenTracksDependsOnTheChipsetAndSparesAudio) {
    struct Case {
        uint16_t chipset;
        bool data;
        uint32_t length;
    };
    // A recorder leaves run-out blocks after a data track only: an audio
    // track keeps every block, whatever the chipset.
    const Case cases[] = {
        {kNoRecorderChipset, true, 9998}, {182, true, 9848},  {199, true, 9998},
        {200, true, 9993},                {205, true, 9993},  {206, true, 9998},
        {kNoRecorderChipset, false, 10000}, {182, false, 10000}, {200, false, 10000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.chipset) + (c.data ? " data" : " audio"));
        // Track 1 ends where track 2's pre-gap starts; track 2 ends the disc.
        auto info = BuildDisc(
            {{1, 2, 0, 0}},
            {c.data ? discimage::testing::TrackSpec{0, 10000, 150, kDataControl, 1, 0, 2048, ""}
                    : discimage::testing::TrackSpec{0, 10000, 150, 0, 15, 0, 2352, ""},
             {10150, 5000, 150, 0, 15, 0, 2352, ""}});
        AdjustTrackEndsForRunOut(info.get(), c.chipset);
        EXPECT_EQ(LengthOf(*info, 1), c.length);
        EXPECT_EQ(LengthOf(*info, 2), 5000u);
    }
}

TEST(BlockArithmeticTest, RunOutAtASessionEndAndNowhereElse) {
    struct Case {
        uint16_t chipset;
        uint32_t sessionEnd;
    };
    const Case cases[] = {{kNoRecorderChipset, 7998}, {182, 7848}, {200, 7998}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chipset);
        // Track 1 is not followed by track 2's pre-gap (a gap of 50 blocks);
        // the data track 2 ends session 1, whose next session starts with
        // track 3.
        auto info = BuildDisc({{1, 2, 0, 0}, {3, 3, 0, 30000}},
                              {{0, 10000, 150, kDataControl, 1, 0, 2048, ""},
                               {10200, 8000, 150, kDataControl, 1, 0, 2048, ""},
                               {30000, 4000, 150, kDataControl, 1, 0, 2048, ""}});
        AdjustTrackEndsForRunOut(info.get(), c.chipset);
        EXPECT_EQ(LengthOf(*info, 1), 10000u);
        EXPECT_EQ(LengthOf(*info, 2), c.sessionEnd);
        EXPECT_EQ(LengthOf(*info, 3), 4000u);
    }
}

TEST(BlockArithmeticTest, RunOutNeverTakesATrackBelowZero) {
    auto info = BuildDisc({{1, 2, 0, 0}}, {{0, 100, 150, kDataControl, 1, 0, 2048, ""},
                                           {250, 300, 150, 0, 15, 0, 2352, ""}});
    AdjustTrackEndsForRunOut(info.get(), 182);
    EXPECT_EQ(LengthOf(*info, 1), 0u);
}

// Raw Mode 2 blocks: sync and header (16 bytes), sub-header (8, sub-mode at
// 18), then user data and error codes.
std::vector<uint8_t> RawBlocks(const std::vector<bool>& form2) {
    std::vector<uint8_t> chunk(form2.size() * 2352);
    for (size_t b = 0; b < form2.size(); ++b) {
        for (size_t i = 0; i < 2352; ++i) chunk[b * 2352 + i] = static_cast<uint8_t>(i * 13 + b);
        chunk[b * 2352 + 18] = form2[b] ? 0x20 : 0x08;
        chunk[b * 2352 + 22] = chunk[b * 2352 + 18];
    }
    return chunk;
}

TEST(BlockArithmeticTest, Mode2ChunksAreComparedBlockByBlockByForm) {
    struct Case {
        const char* name;
        size_t block;
        size_t byte;  // changed in the target
        int result;
        uint16_t differing;
    };
    // Block 0 Form 1 (2056 bytes from 16), block 1 Form 2 (2332 bytes from 16).
    const Case cases[] = {
        {"same", 0, 0, 0, 0},
        {"first block's user data", 0, 100, 1, 1},
        {"second block's user data", 1, 2000, 1, 1},
        {"sync bytes are not compared", 0, 3, 0, 0},
        {"Form 1 error codes are not compared", 0, 2100, 0, 0},
        {"last byte compared of a Form 2 block", 1, 2347, 1, 1},
        {"Form 2 spare bytes are not compared", 1, 2349, 0, 0},
    };
    const std::vector<uint8_t> source = RawBlocks({false, true, false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> target = source;
        if (c.byte) target[c.block * 2352 + c.byte] ^= 0xFF;
        uint16_t differing = 99;
        EXPECT_EQ(CompareSectorData(source.data(), target.data(), 2352, 3, 2, &differing),
                  c.result);
        EXPECT_EQ(differing, c.differing);
    }
    // One side Form 2: 2336 bytes from 16, so the sub-mode byte itself differs.
    std::vector<uint8_t> target = RawBlocks({true, true, false});
    uint16_t differing = 0;
    EXPECT_EQ(CompareSectorData(source.data(), target.data(), 2352, 3, 2, &differing), 1);
    EXPECT_EQ(differing, 1);
}

TEST(BlockArithmeticTest, OtherChunksAreComparedWhole) {
    struct Case {
        const char* name;
        uint16_t blockSize;
        uint8_t mode;
    };
    // Exactly count x block size bytes each: reading past them is a fault.
    const Case cases[] = {
        {"Mode 1", 2048, 1},
        {"audio", 2352, 15},
        {"Mode 2 of 2048-byte blocks", 2048, 2},
        {"Mode 2 of 2336-byte blocks", 2336, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> source(size_t{c.blockSize} * 4, 0x5A);
        std::vector<uint8_t> target = source;
        uint16_t differing = 99;
        EXPECT_EQ(
            CompareSectorData(source.data(), target.data(), c.blockSize, 4, c.mode, &differing), 0);
        EXPECT_EQ(differing, 0);
        target.back() = 0;
        target.front() = 0;
        EXPECT_EQ(
            CompareSectorData(source.data(), target.data(), c.blockSize, 4, c.mode, &differing), 1);
        EXPECT_EQ(differing, 1);
    }
}

}  // namespace
