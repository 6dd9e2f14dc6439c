/*
 * Turns plain lists of session and track rows into the packed record that the disc-image tests
 * hand to the library. Rows are copied as given, with no check that they agree with one another,
 * so a test can describe gaps, sessions without tracks or odd formats at will. The counts, the
 * slot numbers and the lead-out's start are worked out from the lists.
 */
#pragma once
// Builds a DISC_SESSION_TRACK_INFO the way the drive library fills one:
// entry t - 1 holds track t, one lead-out entry follows the last track, and
// session s - 1 holds session s.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "disclibs/ferrow/records.h"

namespace discimage::testing {

struct TrackSpec {
    uint32_t start = 0;
    uint32_t length = 0;
    uint32_t pregap = 0;
    uint8_t control = 0;  // bit 2: data
    uint8_t mode = 15;    // 1, 2 data; 15 audio
    uint8_t form = 0;
    uint16_t blockSize = 2352;
    std::string isrc;
};

struct SessionSpec {
    // Track numbers counted from 1, both ends included, so {4, 5} means two tracks. BuildDisc does
    // not compare them with the track list.
    uint8_t firstTrack = 1;
    uint8_t lastTrack = 1;
    uint8_t format = 0;  // 0, 0x10 CD-I, 0x20 XA
    uint32_t start = 0;
};

inline constexpr uint8_t kDataControl = 0x04;

inline std::unique_ptr<DISC_SESSION_TRACK_INFO> BuildDisc(const std::vector<SessionSpec>& sessions,
                                                          const std::vector<TrackSpec>& tracks) {
    using R = DISC_SESSION_TRACK_INFO;
    auto info = std::make_unique<R>();
    info->setU8(R::kSessionCount, static_cast<uint8_t>(sessions.size()));
    info->setU8(R::kLastSession, static_cast<uint8_t>(sessions.size()));
    info->setU8(R::kTrackCount, static_cast<uint8_t>(tracks.size()));
    info->setU8(R::kLastTrack, static_cast<uint8_t>(tracks.size()));
    for (size_t s = 0; s < sessions.size(); ++s) {
        const size_t at = R::SessionOffset(s);
        info->setU8(at + R::kSessionNumber, static_cast<uint8_t>(s + 1));
        info->setU8(at + R::kSessionFormat, sessions[s].format);
        info->setU8(at + R::kSessionFirstTrack, sessions[s].firstTrack);
        info->setU8(at + R::kSessionLastTrack, sessions[s].lastTrack);
        info->setU32(at + R::kSessionStart, sessions[s].start);
    }
    uint32_t end = 0;
    // Runs one step past the last track to reach the lead-out slot; with no tracks that is slot 0,
    // starting at block 0.
    for (size_t t = 0; t <= tracks.size(); ++t) {
        const size_t at = R::TrackOffset(t);
        if (t == tracks.size()) {
            info->setU8(at + R::kTrackNumber, R::kLeadOut);
            info->setU32(at + R::kTrackStart, end);
            break;
        }
        const TrackSpec& k = tracks[t];
        info->setU8(at + R::kTrackNumber, static_cast<uint8_t>(t + 1));
        info->setU32(at + R::kTrackStart, k.start);
        info->setU32(at + R::kTrackLength, k.length);
        info->setU8(at + R::kTrackControl, k.control);
        info->setU8(at + R::kTrackMode, k.mode);
        info->setU8(at + R::kTrackForm, k.form);
        info->setU8(at + R::kTrackFlags, k.control & 0x0F);
        info->setText(at + R::kTrackIsrc, R::kTrackIsrcWidth, k.isrc);
        info->setU32(at + R::kTrackPregap, k.pregap);
        info->setU16(at + R::kTrackBlockSize, k.blockSize);
        // The last row decides the lead-out's start: rows {0, 10} and {160, 5} leave end at 165.
        // Pre-gaps play no part in the sum.
        end = k.start + k.length;
    }
    return info;
}

}  // namespace discimage::testing
