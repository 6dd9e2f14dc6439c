#include "disclibs/ferrowex/burn_translation.h"

#include <array>
#include <cstdio>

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

uint32_t SenseKeyStatus(uint8_t senseKey) {
    for (const SenseCode& c : kSenseCodes)
        if (c.key == (senseKey & 0x0F)) return c.status;
    return kWriteError;
}

uint32_t SenseStatus(uint8_t senseKey, uint8_t asc, uint8_t ascq) {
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
    if (s.writeType == burn::BURN_WRITE_TAO) s.blockType = audio ? burn::BURN_BLOCK_RAW0 : burn::BURN_BLOCK_MODE1;
    s.simulate = test;
    s.underrunProof = underrunProtection;
    s.speedKbs = speedFactor > 0 ? static_cast<int>(speedFactor * kKbsPerSpeed + 0.5) : 0;
    *settings = s;
    return true;
}

bool BurnSessionPlan::MixesModes() const {
    for (const BurnTrackPlan& t : tracks)
        if (t.audio != tracks.front().audio) return true;
    return false;
}

bool PlanFromCueSheet(const std::vector<CueEntry>& cue, BurnSessionPlan* plan, std::string* why) {
    BurnSessionPlan p;
    if (cue.size() < 3) {
        *why = "a cue sheet without tracks";
        return false;
    }
    const uint32_t leadOut = cue.back().address;
    for (size_t i = 1; i + 1 < cue.size(); ++i) {
        const CueEntry& e = cue[i];
        if (p.tracks.empty() || p.tracks.back().number != e.track) {
            BurnTrackPlan t;
            t.number = e.track;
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
