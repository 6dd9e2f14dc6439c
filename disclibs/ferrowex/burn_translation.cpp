/*
 * Turns the recorder's requests into libburn terms, and libburn's answers into the status codes
 * and records that the recorder reports. On the way out, WriteSettingsFor picks the write options
 * and PlanFromCueSheet reduces a cue sheet to track plans, whose mode flags come from BurnModeOf.
 * On the way back, SenseFromMessage pulls sense bytes out of a message for SenseStatus to map, and
 * table-of-contents entries become a DiscToc from which both disc records are filled. No state is
 * kept between calls, and a translation that fails returns false with its result untouched.
 */
#include "disclibs/ferrowex/burn_translation.h"

#include <array>
#include <algorithm>
#include <cstdio>
#include <cstring>

namespace ferrowex {

namespace {

constexpr uint8_t kControlPreEmphasis = 0x01;
constexpr uint8_t kControlCopy = 0x02;
constexpr uint8_t kControlFourChannels = 0x08;

constexpr uint8_t kAscMediumNotPresent = 0x3A;
constexpr double kKbsPerSpeed = 176.4;

// Data forms of an MMC cue sheet entry that we send.
constexpr uint8_t kFormAudio = 0x00;
constexpr uint8_t kFormMode1 = 0x10;
constexpr uint8_t kFormMode1Raw = 0x11;

struct SenseCode {
    uint8_t key;
    uint32_t status;
};
constexpr std::array<SenseCode, 11> kSenseCodes = {{{0x1, 1001},
                                                   {0x2, 1002},
                                                   {0x3, 1003},
                                                   {0x4, 1004},
                                                   {0x5, 1005},
                                                   {0x6, 1006},
                                                   {0x8, 1007},
                                                   {0x9, 1008},
                                                   {0xB, 1009},
                                                   {0xD, 1010},
                                                   {0xE, 1011}}};

}  // namespace

// Only the low four bits count, so a sense byte of 0x73 is looked up as 3 and gives 1003. Keys
// absent from the table, such as 0 and 7, end in kWriteError.
uint32_t SenseKeyStatus(uint8_t senseKey) {
    for (const SenseCode& c : kSenseCodes)
        if (c.key == (senseKey & 0x0F)) return c.status;
    return kWriteError;
}

uint32_t SenseStatus(uint8_t senseKey, uint8_t asc, uint8_t ascq) {
    // Tested before the key because the additional code is more specific: key 2 with 0x3A gives
    // kNoMedium, where the key alone would give 1002.
    if (asc == kAscMediumNotPresent) return kNoMedium;
    if ((asc == 0x0C && ascq == 0x09) || (asc == 0x3B && ascq == 0x0F)) return kBufferUnderrun;
    return SenseKeyStatus(senseKey);
}

bool WriteSettingsFor(int method, bool test, int speedFactor, bool underrunProtection,
                      bool closeDisc, bool audio, BurnWriteSettings* settings) {
    BurnWriteSettings s;
    switch (method) {
        case 0:
            s.writeType = burn::BURN_WRITE_TAO;
            s.multi = !closeDisc;
            break;
        // Methods 3 and 4 share one write type and differ only in multi: method 3 never leaves the
        // disc open, whatever closeDisc says.
        case 3:
            s.writeType = burn::BURN_WRITE_SAO;
            s.multi = false;
            break;
        case 4:
            s.writeType = burn::BURN_WRITE_SAO;
            s.multi = !closeDisc;
            break;
        default:
            return false;
    }
    s.blockType = audio ? burn::BURN_BLOCK_SAO : burn::BURN_BLOCK_MODE1;
    // Replaces the choice just made, since in track-at-once audio goes out as RAW0 blocks.
    if (s.writeType == burn::BURN_WRITE_TAO) s.blockType = audio ? burn::BURN_BLOCK_RAW0 : burn::BURN_BLOCK_MODE1;
    s.simulate = test;
    s.underrunProof = underrunProtection;
    // Adding 0.5 before the cast rounds to the nearest kB/s: factor 4 is 705.6 and becomes 706.
    s.speedKbs = speedFactor > 0 ? static_cast<int>(speedFactor * kKbsPerSpeed + 0.5) : 0;
    *settings = s;
    return true;
}

// An empty plan gives false without reaching front(), because the loop body never runs.
bool BurnSessionPlan::MixesModes() const {
    for (const BurnTrackPlan& t : tracks)
        if (t.audio != tracks.front().audio) return true;
    return false;
}

bool PlanFromCueSheet(const std::vector<CueEntry>& cue, BurnSessionPlan* plan, std::string* why) {
    BurnSessionPlan p;
    // The first and last entries are the lead-in and lead-out, which both loops skip, so one more
    // is needed for a track. This also guarantees that front() below finds one.
    if (cue.size() < 3) {
        *why = "a cue sheet without tracks";
        return false;
    }
    const uint32_t leadOut = cue.back().address;
    for (size_t i = 1; i + 1 < cue.size(); ++i) {
        const CueEntry& e = cue[i];
        // A change of number starts a new track, so control and data form are taken from the first
        // entry of each track.
        if (p.tracks.empty() || p.tracks.back().number != e.track) {
            BurnTrackPlan t;
            t.number = e.track;
            // The control bits are the upper half of the byte: 0x41 gives 4, a data track.
            t.control = static_cast<uint8_t>(e.control >> 4);
            if (e.dataForm == kFormAudio) {
                t.audio = true;
                t.blockSize = 2352;
            } else if (e.dataForm == kFormMode1 || e.dataForm == kFormMode1Raw) {
                t.audio = false;
                t.blockSize = e.dataForm == kFormMode1 ? 2048 : 2352;
            } else {
                *why = "track " + std::to_string(e.track) + ": data form " +
                       std::to_string(e.dataForm) + " is not written through libburn";
                return false;
            }
            p.tracks.push_back(t);
        }
    }
    // Index 0 and index 1 of each track, and where the next one starts.
    for (size_t n = 0; n < p.tracks.size(); ++n) {
        BurnTrackPlan& t = p.tracks[n];
        // The last track ends at the lead-out, any other at the first entry of the following
        // track, so a pre-gap there is not counted here. With index 0 at 9850, index 1 at 10000
        // and the next track's first entry at 20000, the pregap is 150 and the length 10000
        // blocks.
        int64_t index0 = -1, index1 = -1, next = leadOut;
        bool after = false;
        for (size_t i = 1; i + 1 < cue.size(); ++i) {
            const CueEntry& e = cue[i];
            if (e.track == t.number) {
                if (e.index == 0 && index0 < 0) index0 = e.address;
                if (e.index == 1 && index1 < 0) index1 = e.address;
                after = true;
            } else if (after) {
                next = e.address;
                break;
            }
        }
        // The signed values let -1 stand for an index not seen, and testing next here keeps the
        // unsigned block count from wrapping.
        if (index1 < 0 || next < index1) {
            *why = "track " + std::to_string(t.number) + " has no index 1 inside the sheet";
            return false;
        }
        t.pregap = index0 >= 0 ? static_cast<uint32_t>(index1 - index0) : 0;
        t.blocks = static_cast<uint32_t>(next - index1);
    }
    p.firstTrack = p.tracks.front().number;
    *plan = std::move(p);
    return true;
}

int BurnModeOf(const BurnTrackPlan& track) {
    // Data tracks leave here, so their copy bit is not passed on.
    if (!track.audio) return BURN_MODE1;
    int mode = BURN_AUDIO;
    if (track.control & kControlPreEmphasis) mode |= BURN_PREEMPHASIS;
    if (track.control & kControlCopy) mode |= BURN_COPY;
    if (track.control & kControlFourChannels) mode |= BURN_4CH;
    return mode;
}

bool SenseFromMessage(const std::string& text, uint8_t* key, uint8_t* asc, uint8_t* ascq) {
    // libburn reports a failed command as "... [k aa qq] ...", in hex.
    for (size_t open = text.find('['); open != std::string::npos; open = text.find('[', open + 1)) {
        unsigned k = 0, a = 0, q = 0;
        char close = 0;
        // The fourth conversion must be the closing bracket, so other bracketed text is passed
        // over: "[12]" stops after one number and the search goes on at the next bracket.
        if (std::sscanf(text.c_str() + open, "[%x %x %x%c", &k, &a, &q, &close) == 4 &&
            close == ']' && k <= 0xF && a <= 0xFF && q <= 0xFF) {
            *key = static_cast<uint8_t>(k);
            *asc = static_cast<uint8_t>(a);
            *ascq = static_cast<uint8_t>(q);
            return true;
        }
    }
    return false;
}

}  // namespace ferrowex

namespace ferrowex {

namespace {

constexpr uint8_t kLastSessionEmpty = 0;
constexpr uint8_t kLastSessionIncomplete = 1;
constexpr uint8_t kLastSessionComplete = 3;
constexpr uint8_t kLastSessionShift = 2;
constexpr uint8_t kErasableBit = 0x10;
constexpr uint8_t kTocDataControl = 0x04;
constexpr uint8_t kMaxTrackPoint = 99;
// Block 0 lies at 00:02:00, which is 150 frames at 75 a second.
constexpr int kMsfOffset = 150;
// Speeds of the write-speed mask bits (bit 0 = 1x); 0 = bit not used.
void writeMsf(uint8_t* p, uint32_t address) {
    const platform::bytes::Msf msf = platform::bytes::FramesToMsf(address + kMsfOffset);
    p[0] = 0;
    p[1] = msf.minute;
    p[2] = msf.second;
    p[3] = msf.frame;
}

// The index is the bit number. SpeedMaskOfKbs keeps the last entry that fits, so the speeds in use
// must stay in ascending order.
constexpr std::array<int, 27> kMaskSpeeds = {1,  2, 4,  6, 8,  10, 12, 0,  16, 0,  20, 0,  24, 0,
                                             28, 0, 32, 0, 36, 0,  40, 0,  44, 0,  48, 50, 52};

}  // namespace

uint32_t BurnEntryStart(const burn::burn_toc_entry& entry) {
    const int lba = (entry.extensions_valid & 1)
                        ? entry.start_lba
                        : static_cast<int>(platform::bytes::MsfToFrames(
                              {entry.pmin, entry.psec, entry.pframe})) -
                              kMsfOffset;
    // A negative address would become a huge one in the unsigned result, so 00:00:00, which gives
    // -150, is raised to 0.
    return static_cast<uint32_t>(std::max(lba, 0));
}

void AddBurnTocEntry(const burn::burn_toc_entry& entry, uint8_t session, ferrow::DiscToc* toc) {
    if (entry.point < 1 || entry.point > kMaxTrackPoint) return;
    ferrow::TocTrack track;
    track.number = entry.point;
    track.session = session;
    track.start = BurnEntryStart(entry);
    // Without the extended fields the length keeps its TocTrack default.
    if (entry.extensions_valid & 1)
        track.length = static_cast<uint32_t>(std::max(entry.track_blocks, 0));
    track.control = entry.control & 0x0F;
    if (entry.control & kTocDataControl) {
        track.mode = 1;
        track.blockSize = 2048;
    } else {
        track.mode = 15;
        track.blockSize = 2352;
    }
    toc->tracks.push_back(track);
}

// A status other than appendable or full leaves both states 0. An appendable disc whose last
// session is closed gives 1 | 3 << 2 = 0x0D, or 0x1D when erasable; with that session open it is
// 0x05.
uint8_t BurnStatusByte(const BurnDiscFacts& facts) {
    uint8_t disc = 0, last = kLastSessionEmpty;
    switch (facts.status) {
        case burn::BURN_DISC_APPENDABLE:
            disc = 1;
            last = facts.openSession ? kLastSessionIncomplete : kLastSessionComplete;
            break;
        case burn::BURN_DISC_FULL:
            disc = 2;
            last = kLastSessionComplete;
            break;
        default:
            break;
    }
    return static_cast<uint8_t>(disc | (last << kLastSessionShift) |
                                (facts.erasable ? kErasableBit : 0));
}

void FillBurnDiscInfo(const BurnDiscFacts& facts, MMC_DISC_INFO* info) {
    using R = MMC_DISC_INFO;
    *info = R{};
    const ferrow::DiscToc& toc = facts.toc;
    info->setBe16(R::kLength, R::kSize - 2);
    info->setU8(R::kStatus, BurnStatusByte(facts));
    info->setU8(R::kFirstTrack, toc.tracks.empty() ? 1 : toc.tracks.front().number);
    const uint8_t sessions = static_cast<uint8_t>(toc.sessions.size() + (facts.openSession ? 1 : 0));
    info->setU8(R::kSessionCount, std::max<uint8_t>(sessions, 1));
    // The last session's tracks; on a disc that takes more, the next track.
    uint8_t first = 1, last = 1;
    // On an appendable disc both numbers name the track to be written next: after tracks 1 to 3
    // both are 4. Taking the last track from back() relies on the table being in track order.
    if (!toc.tracks.empty()) {
        const uint8_t lastSession = toc.tracks.back().session;
        first = toc.tracks.back().number;
        for (const ferrow::TocTrack& t : toc.tracks)
            if (t.session == lastSession) first = std::min(first, t.number);
        last = toc.tracks.back().number;
        if (facts.status == burn::BURN_DISC_APPENDABLE) first = last = static_cast<uint8_t>(last + 1);
    }
    info->setU8(R::kFirstTrackOfLastSession, first);
    info->setU8(R::kLastTrackOfLastSession, last);
    info->setU8(R::kDiscType, toc.sessions.empty() ? 0 : toc.sessions.front().format);
    if (facts.status == burn::BURN_DISC_FULL) {
        // Eight bytes cover the lead-in address and the four-byte address after it; in MMC, FF
        // here means that a complete disc takes no further session.
        std::memset(&info->bytes[R::kLastLeadInStart], 0xFF, 8);
    } else {
        writeMsf(&info->bytes[R::kLastLeadInStart], facts.nextWritable);
        writeMsf(&info->bytes[R::kLastLeadOutStart], facts.capacityBlocks);
    }
}

void FillBurnDiscTocInfo(const BurnDiscFacts& facts, MMC_DISC_TOC_INFO* info) {
    using R = MMC_DISC_TOC_INFO;
    *info = R{};
    const ferrow::DiscToc& toc = facts.toc;
    info->setBe16(0, MMC_DISC_INFO::kSize - 2);
    info->setU8(R::kStatus, BurnStatusByte(facts));
    info->setU8(R::kFirstTrack, toc.tracks.empty() ? 0 : toc.tracks.front().number);
    info->setU8(R::kLastTrack, toc.tracks.empty() ? 0 : toc.tracks.back().number);
    info->setU32(R::kCapacityBlocks, facts.capacityBlocks);
    info->setU32(R::kTrackCountTotal, static_cast<uint32_t>(toc.tracks.size()));
    info->setU32(R::kRecordedBlocks, toc.leadOutStart);
}

void DriveInfoFromBurn(const burn::burn_drive_info& found, DRIVE_INFO* info) {
    const auto text = [](const char* field, size_t width) {
        // Bounded by the width, so a text that fills its array needs no terminator. An all-blank
        // field ends up empty, and the name below then drops it along with the separating space.
        std::string s(field, strnlen(field, width));
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    };
    const std::string vendor = text(found.vendor, sizeof found.vendor);
    const std::string product = text(found.product, sizeof found.product);
    info->setText(DRIVE_INFO::kName, DRIVE_INFO::kNameWidth,
                  vendor.empty() ? product : product.empty() ? vendor : vendor + " " + product);
    info->setText(DRIVE_INFO::kVendorId, DRIVE_INFO::kVendorIdWidth, vendor);
    info->setText(DRIVE_INFO::kProductId, DRIVE_INFO::kProductIdWidth, product);
    info->setText(DRIVE_INFO::kFirmware, DRIVE_INFO::kFirmwareWidth,
                  text(found.revision, sizeof found.revision));
    info->setU16(DRIVE_INFO::kDriveType, 1);
    info->setU8(DRIVE_INFO::kWritesCdRw, found.write_cdrw ? 1 : 0);
    // libburn writes disc-at-once and session-at-once through the same
    // write type; raw disc-at-once blocks are never sent.
    const bool sao = found.sao_block_types != 0;
    info->setU8(DRIVE_INFO::kDiscAtOnce, sao ? 1 : 0);
    info->setU8(DRIVE_INFO::kSessionAtOnce, sao ? 1 : 0);
    info->setU8(DRIVE_INFO::kPacketWriting, found.packet_block_types != 0 ? 1 : 0);
    info->setU8(DRIVE_INFO::kCdText, sao ? 1 : 0);
    info->setU8(DRIVE_INFO::kUnderrunProtection, 1);
}

uint32_t SpeedMaskOfKbs(const std::vector<int>& speedsKbs) {
    uint32_t mask = 0;
    for (int kbs : speedsKbs) {
        // The added 0.5 absorbs rounding in the reported figure: 705 kB/s is just under 4x, yet
        // sets bit 2 for 4x instead of falling to 2x. Below half of 1x no bit is set.
        const double factor = kbs / kKbsPerSpeed + 0.5;
        int bit = -1;
        for (size_t b = 0; b < kMaskSpeeds.size(); ++b)
            if (kMaskSpeeds[b] && kMaskSpeeds[b] <= factor) bit = static_cast<int>(b);
        if (bit >= 0) mask |= 1u << bit;
    }
    return mask;
}

}  // namespace ferrowex
