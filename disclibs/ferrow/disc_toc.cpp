/*
 * Derives a disc identifier from a table of contents and writes the table into two reply layouts.
 * Both fill functions clear their output first and take the identifier from ComputeDiscId, so the
 * two replies agree for the same disc. The track and session record sets its entries by number,
 * and needs ascending track numbers for that; the MMC record carries only a summary of the first
 * and last tracks.
 */
#include "disclibs/ferrow/disc_toc.h"

#include <algorithm>
#include <cstring>

namespace ferrow {

namespace {

constexpr uint8_t kMaxTrack = 99;
constexpr uint32_t kFnvOffset = 0x811C9DC5u;
constexpr uint32_t kFnvPrime = 0x01000193u;

struct Fnv {
    uint32_t h = kFnvOffset;
    // FNV-1a over the four bytes of the value, lowest byte first whatever the machine's byte
    // order, so the same table gives the same identifier everywhere.
    void add(uint32_t v) {
        for (int i = 0; i < 4; ++i) {
            h ^= (v >> (8 * i)) & 0xFF;
            h *= kFnvPrime;
        }
    }
};

// The start of a session: its first track's start, or 0 without tracks.
uint32_t sessionStart(const DiscToc& toc, uint8_t session) {
    for (const TocTrack& t : toc.tracks)
        if (t.session == session) return t.start;
    return 0;
}

}  // namespace

uint32_t ComputeDiscId(const DiscToc& toc) {
    Fnv f;
    // The counts go in ahead of their entries, and the order of all the fields is part of the
    // result: reordering or adding one changes the identifier of every disc.
    f.add(static_cast<uint32_t>(toc.sessions.size()));
    for (const TocSession& s : toc.sessions) f.add(sessionStart(toc, s.number));
    f.add(static_cast<uint32_t>(toc.tracks.size()));
    for (const TocTrack& t : toc.tracks) {
        f.add(t.number);
        f.add(t.start);
        f.add(t.length);
        f.add(t.mode);
    }
    f.add(toc.leadOutStart);
    // The results 0 and 0xFFFFFFFF are moved to their neighbours, so a caller never gets either
    // value as an identifier.
    if (f.h == 0) return 1;
    if (f.h == 0xFFFFFFFFu) return 0xFFFFFFFEu;
    return f.h;
}

bool FillDiscSessionTrackInfo(const DiscToc& toc, DISC_SESSION_TRACK_INFO* info) {
    using R = DISC_SESSION_TRACK_INFO;
    *info = R{};
    uint8_t last = 0;
    for (const TocTrack& t : toc.tracks) {
        // Numbers must rise strictly within 1 to 99, though gaps are allowed: 1, 2, 5 passes,
        // while 1, 2, 2 fails. The offsets further down rely on this, since number - 1 is the
        // track's slot. On failure the record is left cleared.
        if (t.number < 1 || t.number > kMaxTrack || t.number <= last) return false;
        last = t.number;
    }
    info->setU32(R::kDiscId, ComputeDiscId(toc));
    info->setU8(R::kDiscType, toc.discType);
    info->setU8(R::kSessionCount, static_cast<uint8_t>(toc.sessions.size()));
    info->setU8(R::kLastSession, toc.sessions.empty() ? 0 : toc.sessions.back().number);
    info->setU8(R::kTrackCount, static_cast<uint8_t>(toc.tracks.size()));
    info->setU8(R::kLastTrack, last);
    info->setU32(R::kUsedBlocks, toc.leadOutStart);
    info->setU32(R::kFreeBlocks, toc.freeBlocks);
    info->setU32(R::kNextSessionStart, toc.nextSessionStart);
    info->setText(R::kCatalogue, R::kCatalogueWidth, toc.catalogue);
    info->setU32(R::kStatusValid, 1);
    info->setU8(R::kStatus, toc.status);

    for (size_t i = 0; i < toc.sessions.size() && i < R::kMaxSessions; ++i) {
        const TocSession& s = toc.sessions[i];
        // A session goes to the slot of its number, so session 2 lands in slot 1 even when it is
        // the first in the list. A number outside the range falls back to the position in the
        // list.
        const size_t at =
            R::SessionOffset(s.number >= 1 && s.number <= R::kMaxSessions ? s.number - 1u : i);
        uint8_t first = 0, lastInSession = 0;
        for (const TocTrack& t : toc.tracks) {
            if (t.session != s.number) continue;
            // Zero can mean "none yet" because the check above has ruled out a track 0; a session
            // without tracks keeps 0 for both its first and last track.
            if (!first) first = t.number;
            lastInSession = t.number;
        }
        info->setU8(at + R::kSessionNumber, s.number);
        info->setU8(at + R::kSessionFormat, s.format);
        info->setU8(at + R::kSessionFirstTrack, first);
        info->setU8(at + R::kSessionLastTrack, lastInSession);
        info->setU32(at + R::kSessionStart, sessionStart(toc, s.number));
    }
    for (const TocTrack& t : toc.tracks) {
        const size_t at = R::TrackOffset(t.number - 1u);
        info->setU8(at + R::kTrackNumber, t.number);
        info->setU32(at + R::kTrackStart, t.start);
        info->setU32(at + R::kTrackLength, t.length);
        info->setU8(at + R::kTrackControl, t.control);
        info->setU8(at + R::kTrackMode, t.mode);
        info->setU8(at + R::kTrackForm, t.form);
        info->setU8(at + R::kTrackFlags, t.control & 0x0F);
        info->setU8(at + R::kTrackStatus, t.status);
        info->setText(at + R::kTrackIsrc, R::kTrackIsrcWidth, t.isrc);
        info->setU32(at + R::kTrackPregap, t.pregap);
        info->setU16(at + R::kTrackBlockSize, t.blockSize);
    }
    // The lead-out takes the slot right after the highest track: with last track 12, which sits in
    // slot 11, it goes to slot 12. Without tracks it takes slot 0.
    const size_t leadOut = R::TrackOffset(last);
    info->setU8(leadOut + R::kTrackNumber, R::kLeadOut);
    info->setU32(leadOut + R::kTrackStart, toc.leadOutStart);
    info->setU32(leadOut + R::kTrackLength, 0);
    return true;
}

void FillCompleteDiscInfo(const DiscToc& toc, MMC_DISC_INFO* info) {
    using R = MMC_DISC_INFO;
    *info = R{};
    // The length does not count its own two bytes.
    info->setBe16(R::kLength, R::kSize - 2);
    info->setU8(R::kStatus, toc.status);
    // A disc without tracks is described as having first and last track 1, and the session count
    // below is likewise at least 1.
    const uint8_t first = toc.tracks.empty() ? 1 : toc.tracks.front().number;
    const uint8_t last = toc.tracks.empty() ? 1 : toc.tracks.back().number;
    info->setU8(R::kFirstTrack, first);
    info->setU8(R::kSessionCount, static_cast<uint8_t>(std::max<size_t>(toc.sessions.size(), 1)));
    // The last session here is that of the last track, not the last entry of the session list, so
    // a trailing session without tracks is passed over. With tracks 1 to 3 in session 1 and 4 to 5
    // in session 2, the result is 4 and 5.
    uint8_t firstOfLast = first;
    if (!toc.tracks.empty()) {
        for (const TocTrack& t : toc.tracks)
            if (t.session == toc.tracks.back().session) {
                firstOfLast = t.number;
                break;
            }
    }
    info->setU8(R::kFirstTrackOfLastSession, firstOfLast);
    info->setU8(R::kLastTrackOfLastSession, last);
    info->setU8(R::kValidFlags, 0x80);  // the disc identifier is valid
    info->setU8(R::kDiscType, toc.discType == 2 ? 0x20 : toc.discType == 3 ? 0x10 : 0x00);
    info->setBe32(R::kDiscId, ComputeDiscId(toc));
    // No further session can start: no lead-in or lead-out addresses.
    std::memset(&info->bytes[R::kLastLeadInStart], 0xFF, 8);
}

}  // namespace ferrow
