#include "disclibs/ferrow/disc_toc.h"

#include <gtest/gtest.h>

#include <set>

namespace {

using ferrow::ComputeDiscId;
using ferrow::DiscToc;
using ferrow::FillDiscSessionTrackInfo;
using ferrow::TocSession;
using ferrow::TocTrack;
using R = DISC_SESSION_TRACK_INFO;

// An audio session of `audio` tracks of `length` blocks from address 0,
// then, when `data` is set, a second session with one Mode 2 data track.
DiscToc makeDisc(int audio, uint32_t length, bool data = false) {
    DiscToc toc;
    toc.sessions.push_back({1, 0});
    uint32_t at = 0;
    uint8_t n = 1;
    for (int i = 0; i < audio; ++i, ++n) {
        toc.tracks.push_back({n, 1, at, length, 0, 15, 1, 0, i == 0 ? 0u : 150u, 2352, ""});
        at += length;
    }
    if (data) {
        toc.sessions.push_back({2, 0x20});
        at += 11400;  // lead-out and lead-in between the sessions
        toc.tracks.push_back({n, 2, at, 5000, 4, 2, 1, 0, 150, 2336, ""});
        at += 5000;
    }
    toc.leadOutStart = at;
    return toc;
}

TEST(DiscTrackTable, TracksByNumberThenOneLeadOut) {
    R r;
    ASSERT_TRUE(FillDiscSessionTrackInfo(makeDisc(3, 1000, true), &r));
    EXPECT_EQ(r.TrackCount(), 4);
    EXPECT_EQ(r.LastTrack(), 4);
    EXPECT_EQ(r.SessionCount(), 2);
    for (size_t e = 0; e < 4; ++e) EXPECT_EQ(r.TrackNumber(e), e + 1);
    EXPECT_EQ(r.TrackNumber(4), R::kLeadOut);
    EXPECT_EQ(r.TrackStart(4), 3000u + 11400 + 5000);
    EXPECT_EQ(r.TrackLength(4), 0u);
    EXPECT_EQ(r.TrackNumber(5), 0);  // nothing after the lead-out
    // Sessions start at their first track's index 1.
    EXPECT_EQ(r.SessionStart(0), 0u);
    EXPECT_EQ(r.SessionStart(1), 14400u);
    EXPECT_EQ(r.SessionFirstTrack(1), 4);
    EXPECT_EQ(r.SessionLastTrack(1), 4);
    EXPECT_EQ(r.SessionFormat(1), 0x20);
    // The data track: mode, form, control and its low bits repeated.
    EXPECT_EQ(r.TrackMode(3), 2);
    EXPECT_EQ(r.TrackForm(3), 1);
    EXPECT_EQ(r.TrackControl(3), 4);
    EXPECT_EQ(r.TrackFlags(3), 4);
    EXPECT_EQ(r.TrackBlockSize(3), 2336);
    EXPECT_EQ(r.UsedBlocks(), 19400u);
    // The same places in the raw bytes: track 4 at entry 3, the lead-out
    // at entry 4, session 2's start.
    EXPECT_EQ(r.bytes[7705 + 109 * 3], 4);
    EXPECT_EQ(r.bytes[7705 + 109 * 3 + 15], 2);
    EXPECT_EQ(r.bytes[7705 + 109 * 4], 0xAA);
    EXPECT_EQ(r.bytes[104 + 76 + 5] | r.bytes[104 + 76 + 6] << 8, 14400);
    EXPECT_EQ(r.bytes[12], 4);
    EXPECT_TRUE(r.StatusValid());
    EXPECT_EQ(r.DiscId(), ComputeDiscId(makeDisc(3, 1000, true)));
}

TEST(DiscTrackTable, NinetyNineTracksFillTheLastSlotWithTheLeadOut) {
    R r;
    ASSERT_TRUE(FillDiscSessionTrackInfo(makeDisc(99, 100), &r));
    EXPECT_EQ(r.TrackNumber(98), 99);
    EXPECT_EQ(r.TrackNumber(99), R::kLeadOut);
    EXPECT_EQ(R::TrackOffset(99) + R::kTrackSize, R::kStatusValid);
    EXPECT_EQ(r.TrackStart(99), 9900u);
    EXPECT_TRUE(r.StatusValid());  // the lead-out did not run into the status
}

TEST(DiscTrackTable, RefusesTrackNumbersOutsideTheTable) {
    R r;
    DiscToc bad = makeDisc(2, 10);
    bad.tracks[1].number = 1;  // not ascending
    EXPECT_FALSE(FillDiscSessionTrackInfo(bad, &r));
    bad.tracks[1].number = 100;
    EXPECT_FALSE(FillDiscSessionTrackInfo(bad, &r));
    EXPECT_EQ(r.bytes, R{}.bytes);
}

TEST(DiscIdentifier, FollowsTheTableOfContentsOnly) {
    EXPECT_EQ(ComputeDiscId(makeDisc(5, 20000)), ComputeDiscId(makeDisc(5, 20000)));
    DiscToc other = makeDisc(5, 20000);
    other.catalogue = "0123456789012";  // not part of the contents
    other.freeBlocks = 77;
    EXPECT_EQ(ComputeDiscId(other), ComputeDiscId(makeDisc(5, 20000)));

    DiscToc longer = makeDisc(5, 20000);
    longer.tracks[2].length += 1;
    EXPECT_NE(ComputeDiscId(longer), ComputeDiscId(makeDisc(5, 20000)));
    DiscToc mode = makeDisc(5, 20000);
    mode.tracks[0].mode = 1;
    EXPECT_NE(ComputeDiscId(mode), ComputeDiscId(makeDisc(5, 20000)));
    EXPECT_NE(ComputeDiscId(makeDisc(3, 1000, true)), ComputeDiscId(makeDisc(3, 1000, false)));
}

TEST(DiscIdentifier, NeverNoneOrUnknownAndRarelyEqual) {
    std::set<uint32_t> ids;
    ids.insert(ComputeDiscId(DiscToc{}));
    for (int tracks = 1; tracks <= 20; ++tracks)
        for (uint32_t length = 1; length <= 500; ++length)
            ids.insert(ComputeDiscId(makeDisc(tracks, length)));
    EXPECT_EQ(ids.count(0u), 0u);
    EXPECT_EQ(ids.count(0xFFFFFFFFu), 0u);
    EXPECT_GT(ids.size(), 9990u);  // 10,001 tables; collisions are rare
}

}  // namespace
