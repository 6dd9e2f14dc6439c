/*
 * Does the block sums for copying a disc: the size of the image file, the sectors on the disc, the
 * run-out blocks to cut from the ends of data tracks, and the comparison of sectors read from two
 * discs. The sums only read the disc's record. AdjustTrackEndsForRunOut changes it: it copies
 * tracks and sessions into plain lists, lets RunOutBlocks decide on them, and writes the shorter
 * lengths back.
 */
#include "disclibs/discimage/block_arithmetic.h"

#include <algorithm>
#include <cstring>

#include "disclibs/discimage/image_records.h"

namespace {

using Info = DISC_SESSION_TRACK_INFO;

constexpr uint32_t kRunOutDefault = 2;
constexpr uint8_t kTrackControlData = 0x04;
constexpr uint32_t kRunOutLong = 152;
constexpr uint32_t kRunOutMedium = 7;

// Raw Mode 2 blocks: the sub-header starts at 16, its sub-mode byte (at 18)
// marks Form 2 with bit 0x20.
constexpr uint16_t kRawBlockSize = 2352;
constexpr uint8_t kDataMode2 = 2;
constexpr size_t kSubHeader = 16;
constexpr size_t kSubMode = 18;
constexpr uint8_t kForm2Bit = 0x20;
// The 8 sub-header bytes and 2324 data bytes of Form 2, without the 4 checksum bytes at the end of
// the block.
constexpr size_t kBothForm2Bytes = 2332;
// Everything from the sub-header to the end of the block: 16 + 2336 = 2352.
constexpr size_t kOneForm2Bytes = 2336;
// The 8 sub-header bytes and 2048 data bytes of Form 1, without the error detection and correction
// bytes behind them.
constexpr size_t kBothForm1Bytes = 2056;

bool isLeadOut(const Info& info, size_t entry) {
    return info.TrackNumber(entry) == Info::kLeadOut;
}

uint32_t runOutBetweenTracks(uint16_t chipset) {
    if (chipset == kChipsetLongRunOut) return kRunOutLong;
    if (chipset >= kChipsetMediumRunOutFirst && chipset <= kChipsetMediumRunOutLast)
        return kRunOutMedium;
    return kRunOutDefault;
}

// The medium range has no case of its own here: such a chipset gets 2 blocks at a session's end
// but 7 between tracks.
uint32_t runOutAtSessionEnd(uint16_t chipset) {
    return chipset == kChipsetLongRunOut ? kRunOutLong : kRunOutDefault;
}

}  // namespace

// The whole table is walked, not just the tracks in use, so unused entries must hold zeros to add
// nothing. A null record gives the size of the image header alone.
uint64_t GetCopyImageSize(const DISC_SESSION_TRACK_INFO* info) {
    uint64_t size = CD_IMAGE_HEADER::kSize;
    if (!info) return size;
    for (size_t e = 0; e < Info::kMaxEntries; ++e) {
        if (isLeadOut(*info, e)) continue;
        size += uint64_t{info->TrackBlockSize(e)} *
                (uint64_t{info->TrackLength(e)} + info->TrackPregap(e));
    }
    return size;
}

uint32_t GetDiscTrackSectors(const DISC_SESSION_TRACK_INFO* info) {
    uint32_t sectors = 0;
    if (!info) return 0;
    for (size_t e = 0; e < Info::kMaxEntries; ++e)
        if (!isLeadOut(*info, e)) sectors += info->TrackLength(e);
    return sectors;
}

// Unlike GetDiscTrackSectors, this counts the lead-out entries too.
uint32_t GetDiscTotalSectors(const DISC_SESSION_TRACK_INFO* info, bool withPregaps) {
    uint32_t sectors = 0;
    if (!info) return 0;
    for (size_t e = 0; e < Info::kMaxEntries; ++e) {
        sectors += info->TrackLength(e);
        if (withPregaps) sectors += info->TrackPregap(e);
    }
    return sectors;
}

namespace discimage {

// Gives the blocks to cut for each track, with track 1 at index 0; audio tracks and the last track
// of the disc keep 0.
std::vector<uint32_t> RunOutBlocks(const std::vector<RunOutTrack>& tracks,
                                   const std::vector<RunOutSession>& sessions,
                                   uint16_t recorderChipset) {
    std::vector<uint32_t> blocks(tracks.size(), 0);
    if (tracks.empty()) return blocks;
    // Track numbers count from 1; the disc's last track is never shortened.
    const uint32_t lastShortened = static_cast<uint32_t>(tracks.size() - 1);
    for (size_t s = 0; s < sessions.size(); ++s) {
        const RunOutSession& session = sessions[s];
        uint32_t first = std::max<uint32_t>(session.firstTrack, 1);
        // The loop looks at the track after t, so t must stop one short of the end: with 3 tracks
        // it reaches 2 and reads index 2 as the next.
        uint32_t last = std::min(session.lastTrack, lastShortened);
        for (uint32_t t = first; t <= last; ++t) {
            const RunOutTrack& track = tracks[t - 1];
            const RunOutTrack& next = tracks[t];
            if (!track.data) continue;
            uint64_t end = uint64_t{track.start} + track.length;
            // A track starting at 0 with 1000 blocks, followed by one with a pregap of 150 that
            // starts at 1150, adjoins it: 1000 + 150 = 1150. Where there is a gap, only a
            // session's last track is cut, and only if the next track starts exactly where the
            // next session does.
            if (end + next.pregap == next.start)
                blocks[t - 1] = runOutBetweenTracks(recorderChipset);
            else if (t == session.lastTrack && s + 1 < sessions.size() &&
                     next.start == sessions[s + 1].start)
                blocks[t - 1] = runOutAtSessionEnd(recorderChipset);
        }
    }
    return blocks;
}

}  // namespace discimage

// Call this once for a record. A second call would shorten the last track of a session again,
// because that case does not depend on the track's length.
void AdjustTrackEndsForRunOut(DISC_SESSION_TRACK_INFO* info, uint16_t recorderChipset) {
    if (!info) return;
    std::vector<discimage::RunOutTrack> tracks(
        std::min<size_t>(info->LastTrack(), Info::kMaxEntries - 1));
    for (size_t e = 0; e < tracks.size(); ++e)
        tracks[e] = {info->TrackStart(e), info->TrackLength(e), info->TrackPregap(e),
                     (info->TrackControl(e) & kTrackControlData) != 0};
    std::vector<discimage::RunOutSession> sessions(
        std::min<size_t>(info->LastSession(), Info::kMaxSessions));
    for (size_t s = 0; s < sessions.size(); ++s)
        sessions[s] = {info->SessionFirstTrack(s), info->SessionLastTrack(s),
                       info->SessionStart(s)};

    std::vector<uint32_t> runOut = discimage::RunOutBlocks(tracks, sessions, recorderChipset);
    for (size_t e = 0; e < runOut.size(); ++e) {
        if (!runOut[e]) continue;
        uint32_t length = tracks[e].length;
        // The cut is limited to the length, so a track of 1 block with a run-out of 2 becomes 0
        // and does not wrap round.
        info->setU32(Info::TrackOffset(e) + Info::kTrackLength,
                     length - std::min(length, runOut[e]));
    }
}

// For raw Mode 2 blocks the differing ones are counted one by one, leaving out the sync and header
// bytes before the sub-header. For other blocks the count is just 0 or 1 for the whole run.
int CompareSectorData(const uint8_t* source, const uint8_t* target, uint16_t blockSize,
                      uint16_t count, uint8_t mode, uint16_t* differing) {
    uint16_t differ = 0;
    if (mode == kDataMode2 && blockSize == kRawBlockSize) {
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* s = source + i * kRawBlockSize;
            const uint8_t* t = target + i * kRawBlockSize;
            bool sourceForm2 = s[kSubMode] & kForm2Bit;
            bool targetForm2 = t[kSubMode] & kForm2Bit;
            // If only one side is Form 2, the sub-mode bytes already differ, so the block counts
            // as different.
            size_t bytes = sourceForm2 && targetForm2   ? kBothForm2Bytes
                           : sourceForm2 || targetForm2 ? kOneForm2Bytes
                                                        : kBothForm1Bytes;
            if (std::memcmp(s + kSubHeader, t + kSubHeader, bytes) != 0) ++differ;
        }
    } else if (std::memcmp(source, target, size_t{blockSize} * count) != 0) {
        differ = 1;
    }
    if (differing) *differing = differ;
    return differ != 0 ? 1 : 0;
}
