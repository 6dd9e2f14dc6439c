/*
 * Runs a recording as a state machine (Idle, Disc, Session, Track, Stopped) and leaves the medium
 * to virtual hooks, from BeginDisc to FinishDisc. The Create calls go one level in and the Close
 * calls one level out; creating or writing in the wrong state gives kOutOfSequence. Block calls
 * meet in addBlocks, which moves two counters: address_, the position on the disc, and written_,
 * the blocks taken so far. A hook that fails while a session is open, or a cancelling callback,
 * leads through stopFor to Stopped, which only CloseCD leaves. Callbacks may re-enter the
 * recorder, so the state is tested again after them.
 */
#include "disclibs/ferrowex/recorder_core.h"

#include <algorithm>
#include <array>

#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrowex/recorder_test_control.h"
#include "platform/bytes/byte_order.h"

namespace ferrowex {

namespace {

constexpr uint32_t kCueEntryBytes = 8;
constexpr uint8_t kLeadOut = 0xAA;
constexpr uint32_t kPackBytes = 18;
constexpr uint32_t kSixBitPackBytes = 24;
// Speeds of the write-speed masks, bit by bit (bit 0 = 1x); 0 = bit ignored.
constexpr std::array<int, 32> kSpeedOfBit = {1, 2,  4,  6,  8,  10, 12, 0,  16, 0,  20,
                                             0, 24, 0,  28, 0,  32, 0,  36, 0,  40, 0,
                                             0, 0,  48, 50, 52, 0,  0,  0,  0,  0};
constexpr uint32_t kCacheBufferBytes = 4u << 20;

// CRC-16 with polynomial 0x1021, high bit first, starting from 0; DecodeCdText compares its
// complement with the value stored in the pack.
uint16_t PackCrc(const uint8_t* data, size_t length) {
    uint16_t crc = 0;
    for (size_t i = 0; i < length; ++i) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<uint16_t>((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

}  // namespace

// An unknown mode fits no size, so CreateTrack turns it away with kInvalidBlockSize.
bool BlockSizeFitsMode(int trackMode, uint32_t blockSize) {
    switch (trackMode) {
        case 0:
            return blockSize == 2352;
        case 1:
            return blockSize == 2048 || blockSize == 2352;
        case 2:
        case 5:
            return blockSize == 2048 || blockSize == 2324 || blockSize == 2336 || blockSize == 2352;
        case 3:
            return blockSize == 2048 || blockSize == 2336 || blockSize == 2352;
        case 4:
            return blockSize == 2324 || blockSize == 2336 || blockSize == 2352;
        default:
            return false;
    }
}

// The smallest valid sheet is a lead-in and a lead-out entry, 16 bytes. On failure `entries` may
// hold the part read so far, so callers must drop it.
bool ParseCueSheet(const void* sheet, uint32_t bytes, std::vector<CueEntry>* entries) {
    entries->clear();
    if (!sheet || bytes < 2 * kCueEntryBytes || bytes % kCueEntryBytes != 0) return false;
    const auto* p = static_cast<const uint8_t*>(sheet);
    for (uint32_t at = 0; at < bytes; at += kCueEntryBytes) {
        const uint8_t* e = p + at;
        if (e[6] >= 60 || e[7] >= 75) return false;
        // Minute, second and frame become one block count at 75 frames a second: 00:02:00 gives 2
        // * 75 = 150, and 01:00:00 gives 4,500. Byte 4 is not kept.
        entries->push_back({e[0], e[1], e[2], e[3], e[5] * 4500u + e[6] * 75u + e[7]});
    }
    if (entries->front().track != 0 || entries->back().track != kLeadOut) return false;
    // Entries between the two ends must name a track from 1 to 99; their order is left to
    // checkSession.
    for (size_t i = 1; i + 1 < entries->size(); ++i) {
        const uint8_t t = (*entries)[i].track;
        if (t == 0 || t == kLeadOut || t > 99) return false;
    }
    return true;
}

// Each input byte carries six bits, so four bytes make three and 24 make one 18-byte pack: 20 08
// 04 01 (hex) gives 80 81 01. A bit set in the upper two places shows that the text is not in this
// form.
bool DecodeCdText(const void* data, uint32_t bytes, std::vector<uint8_t>* packs) {
    packs->clear();
    if (!data || bytes == 0 || bytes % kSixBitPackBytes != 0) return false;
    const auto* p = static_cast<const uint8_t*>(data);
    packs->reserve(bytes / 4 * 3);
    for (uint32_t at = 0; at < bytes; at += 4) {
        const uint8_t a = p[at], b = p[at + 1], c = p[at + 2], d = p[at + 3];
        if ((a | b | c | d) & 0xC0) return false;
        packs->push_back(static_cast<uint8_t>((a << 2) | (b >> 4)));
        packs->push_back(static_cast<uint8_t>(((b & 0x0F) << 4) | (c >> 2)));
        packs->push_back(static_cast<uint8_t>(((c & 0x03) << 6) | d));
    }
    for (size_t at = 0; at < packs->size(); at += kPackBytes) {
        // The last two bytes hold the complement of the checksum over the first 16, high byte
        // first; one bad pack rejects the whole text.
        const uint8_t* pack = packs->data() + at;
        const uint16_t stored = platform::bytes::GetBe16(pack + 16);
        if (static_cast<uint16_t>(~PackCrc(pack, 16)) != stored) return false;
    }
    return true;
}

// --- the recorder side of CDrive

const DRIVE_INFO* RecorderCore::Info() const {
    return Drive() ? &Drive()->m_DriveInfo : nullptr;
}

// Without a drive the mask is 0, which the speed functions below read as no speed offered.
uint32_t RecorderCore::speedMask(int kind) const {
    const DRIVE_INFO* info = Info();
    if (!info) return 0;
    switch (kind) {
        case 2:
            return info->CdrwSpeedMask();
        case 3:
            return info->DvdSpeedMask();
        default:
            return info->CdrSpeedMask();
    }
}

namespace {
int HighestSpeed(uint32_t mask) {
    int best = 0;
    for (size_t bit = 0; bit < kSpeedOfBit.size(); ++bit)
        if ((mask >> bit) & 1) best = std::max(best, kSpeedOfBit[bit]);
    return best;
}
int LowestSpeed(uint32_t mask) {
    // The first hit is the lowest only because the speeds in kSpeedOfBit rise with the bit number;
    // new entries must keep that order.
    for (size_t bit = 0; bit < kSpeedOfBit.size(); ++bit)
        if (((mask >> bit) & 1) && kSpeedOfBit[bit]) return kSpeedOfBit[bit];
    return 0;
}
}  // namespace

uint32_t RecorderCore::SetWriteSpeed(int factor) {
    const uint32_t mask = speedMask(1);
    if (factor < 1) return kInvalidParameter;
    // The fastest offered speed that is not above the one asked for.
    int chosen = 0;
    for (size_t bit = 0; bit < kSpeedOfBit.size(); ++bit)
        if (((mask >> bit) & 1) && kSpeedOfBit[bit] && kSpeedOfBit[bit] <= factor)
            chosen = std::max(chosen, kSpeedOfBit[bit]);
    // With 4x and 8x offered, asking for 6 gives 4, while asking for 2 finds nothing and falls
    // back to the lowest, 4. With an empty mask the speed becomes 0.
    if (!chosen) chosen = LowestSpeed(mask);
    writeSpeed_ = chosen;
    return 0;
}

uint32_t RecorderCore::GetWriteSpeed(int* first, int* current) {
    if (!first || !current) return kInvalidParameter;
    *first = HighestSpeed(speedMask(1));
    *current = writeSpeed_;
    return 0;
}

uint32_t RecorderCore::GetMaxWriteSpeed(int kind, int* speed) {
    if (!speed) return kInvalidParameter;
    *speed = HighestSpeed(speedMask(kind));
    return 0;
}

uint32_t RecorderCore::GetCLVRecSpeed(int* lowest, int* highest) {
    if (!lowest || !highest) return kInvalidParameter;
    const uint32_t mask = speedMask(2);
    if (!mask) return kIllegalRequest;
    *lowest = LowestSpeed(mask);
    *highest = HighestSpeed(mask);
    return 0;
}

int RecorderCore::GetNextLowerWriteSpeed(int factor) {
    const uint32_t mask = speedMask(1);
    int lower = 0;
    for (size_t bit = 0; bit < kSpeedOfBit.size(); ++bit)
        if (((mask >> bit) & 1) && kSpeedOfBit[bit] && kSpeedOfBit[bit] < factor)
            lower = std::max(lower, kSpeedOfBit[bit]);
    // At the bottom the factor comes back unchanged, so a caller stepping down must stop when the
    // value no longer falls.
    return lower ? lower : factor;
}

int RecorderCore::GetWriteBlockSize(int method, int trackMode) {
    const DRIVE_INFO* info = Info();
    if ((method == 3 || method == 4) && info && info->RawDiscAtOnce()) return 2352;
    if (trackMode == 0) return 2352;
    if (trackMode == 1) return 2048;
    return 2336;
}

int RecorderCore::GetWriteBlockSize(int method, int control, int mode, int) {
    // Bit 0x04 of the control field marks a data track; without it the track is audio and `mode`
    // is not looked at.
    if ((control & 0x04) == 0) return GetWriteBlockSize(method, 0);
    return GetWriteBlockSize(method, mode == 1 ? 1 : 2);
}

uint32_t RecorderCore::ModeSelectTestMode(int test) {
    testMode_ = test;
    return 0;
}

int RecorderCore::SessionAtOnceValid(const DISC_SESSION_TRACK_INFO*, int) {
    const DRIVE_INFO* info = Info();
    return info && info->SessionAtOnce() ? 1 : 0;
}

uint32_t RecorderCore::ReadCacheBufferCapacity(uint32_t* total, uint32_t* free) {
    if (!total || !free) return kInvalidParameter;
    // Blocks go straight to the medium: the buffer never fills.
    *total = kCacheBufferBytes;
    *free = kCacheBufferBytes;
    return 0;
}

// --- callbacks

uint32_t RecorderCore::statusCallback(uint16_t code, uint32_t value1, uint32_t value2) {
    if (!status_) return 0;
    // The pointer is copied first because the callback may call CloseCD, whose reset() clears
    // status_.
    CDWriterStatusProc status = status_;
    if (!Drive()) return status(code, nullptr, value1, value2);
    return Drive()->OutsideLock([&] { return status(code, nullptr, value1, value2); });
}

void RecorderCore::notifyCallback() {
    if (!notify_) return;
    CDWriterNotifyProc notify = notify_;
    void* context = context_;
    if (!Drive()) {
        notify(context);
        return;
    }
    Drive()->OutsideLock([&] { return notify(context); });
}

// --- writing

void RecorderCore::reset() {
    // Clears what belongs to one recording; the write speed and the test mode set beforehand stay.
    state_ = State::Idle;
    test_ = false;
    method_ = 0;
    declaredSessions_ = 0;
    totalBlocks_ = 0;
    status_ = nullptr;
    notify_ = nullptr;
    context_ = nullptr;
    discCue_.clear();
    cdTextPacks_.clear();
    sessions_.clear();
    track_ = Track{};
    tracksOnDisc_ = 0;
    address_ = 0;
    written_ = 0;
    capacity_ = 0;
    origin_ = Origin{};
}

// Hands the result through so that callers can return it directly. A recorder already stopped or
// idle is left alone, so repeated calls abandon the disc once.
uint32_t RecorderCore::stopFor(uint32_t result) {
    if (state_ != State::Idle && state_ != State::Stopped) {
        AbandonDisc();
        state_ = State::Stopped;
    }
    return result;
}

uint32_t RecorderCore::CreateCD(int test, int, int method, int sessions, uint32_t totalBlocks, int,
                                int, CDWriterStatusProc status, CDWriterNotifyProc notify,
                                void* context, const void* cueSheet, uint32_t cueSheetBytes, int) {
    // A stopped recording also bars a new one: CloseCD must clear it first.
    if (state_ != State::Idle) return kOutOfSequence;
    if (method != 0 && method != 3 && method != 4) return kInvalidParameter;
    // Only disc-at-once and session-at-once send a cue sheet to the drive;
    // under track-at-once whatever is passed is not looked at.
    const bool cueMethod = method == 3 || method == 4;
    std::vector<CueEntry> cue;
    if (cueMethod && cueSheet && cueSheetBytes && !ParseCueSheet(cueSheet, cueSheetBytes, &cue))
        return kInvalidParameter;
    reset();
    test_ = test != 0;
    method_ = method;
    declaredSessions_ = sessions;
    totalBlocks_ = totalBlocks;
    status_ = status;
    notify_ = notify;
    context_ = context;
    discCue_ = std::move(cue);
    capacity_ = CapacityBlocks();
    // AbandonDisc is not called when this fails, so an override has to undo its own partial work.
    // The recorder is Idle again and CreateCD may be repeated.
    const uint32_t r = BeginDisc(test_);
    if (r != 0) {
        reset();
        return r;
    }
    // Tracks already on the disc count, so numbering goes on from them: after 3 tracks the next is
    // 4.
    origin_ = RecordingOrigin();
    tracksOnDisc_ = origin_.tracks;
    state_ = State::Disc;
    return 0;
}

int RecorderCore::IsCurrentSessionClosed() {
    return state_ == State::Session || state_ == State::Track ? 0 : 1;
}

// Relies on the last session's leadOut, which CloseSession fills in.
uint32_t RecorderCore::nextSessionStart() const {
    if (sessions_.empty()) return origin_.nextSessionStart;
    const Session& last = sessions_.back();
    return last.leadOut + (last.number == 1 ? kFirstSessionGap : kLaterSessionGap);
}

uint32_t RecorderCore::CreateSession(int format, int, uint32_t, int, int, int, int, int,
                                     const char*, const char*, const char*, uint32_t,
                                     const void* cueSheet, uint32_t cueSheetBytes,
                                     const void* cdText, uint32_t cdTextBytes, int closeSession) {
    if (state_ != State::Disc) return kOutOfSequence;
    Session s;
    const bool cueMethod = method_ == 3 || method_ == 4;
    if (cueMethod && cueSheet && cueSheetBytes) {
        if (!ParseCueSheet(cueSheet, cueSheetBytes, &s.cue)) return kInvalidParameter;
    } else if (sessions_.empty()) {
        // The sheet given to CreateCD describes the first session only; a later one without its
        // own sheet gets an empty cue, which checkSession passes unchecked.
        s.cue = discCue_;
    }
    if (cdText && cdTextBytes) {
        if (cueMethod) {
            // Decoded aside first, so that a bad text leaves packs accepted earlier untouched; a
            // good one replaces them.
            std::vector<uint8_t> packs;
            if (!DecodeCdText(cdText, cdTextBytes, &packs)) return kInvalidParameter;
            cdTextPacks_ = std::move(packs);
        } else {
            ferrow::LogLine("recorder " + (Drive() ? Drive()->Id() : std::string()) +
                            ": CD-Text is not written under track-at-once; ignored");
        }
    }
    s.number = static_cast<uint16_t>(origin_.sessions + sessions_.size() + 1);
    s.format = format;
    s.start = nextSessionStart();
    // Track-at-once can add to a session left open on the disc. It keeps that session's number and
    // starts at its next free block. `continued` then tells beginData and addBlocks to treat the
    // first track added like any later one, with a pre-gap that takes up addresses.
    if (sessions_.empty() && origin_.openSession && method_ == 0) {
        s.number = origin_.sessions;
        s.start = origin_.openSessionNext;
        s.continued = true;
    }
    s.closeSession = closeSession != 0;
    if (s.start > capacity_) return kVolumeOverflow;
    sessions_.push_back(std::move(s));
    address_ = sessions_.back().start;
    state_ = State::Session;
    return 0;
}

uint32_t RecorderCore::CreateTrack(int, int trackMode, uint32_t blockSize, int, int, int, int,
                                   uint32_t pregap, const char*, const char* isrc, const void*) {
    if (state_ != State::Session) return kOutOfSequence;
    if (!BlockSizeFitsMode(trackMode, blockSize)) return kInvalidBlockSize;
    if (tracksOnDisc_ >= kMaxDiscTracks) return kTooManyTracks;
    track_ = Track{};
    track_.number = static_cast<uint16_t>(tracksOnDisc_ + 1);
    track_.mode = trackMode;
    track_.blockSize = blockSize;
    // Only noted here: the gap that checkSession compares with the cue sheet is the one really
    // filled through addBlocks.
    track_.declaredPregap = pregap;
    if (isrc) track_.isrc = std::string(isrc).substr(0, 15);
    ++tracksOnDisc_;
    Session& s = sessions_.back();
    // 0 stands for no track yet, which is how CloseSession recognises an empty session and refuses
    // it.
    if (!s.firstTrack) s.firstTrack = track_.number;
    s.lastTrack = track_.number;
    state_ = State::Track;
    return 0;
}

// Runs at the first block of data, or from CloseTrack when none came, so that BeginTrack goes
// before EndTrack and sees the complete pre-gap.
uint32_t RecorderCore::beginData() {
    if (track_.dataBegun) return 0;
    const Session& s = sessions_.back();
    // A session's first track starts at the session's start, its pre-gap
    // before it; any other track after its pre-gap.
    track_.start = track_.number == s.firstTrack && !s.continued ? s.start : address_;
    track_.dataBegun = true;
    const uint32_t r = BeginTrack(track_);
    // The held gap content was needed for BeginTrack alone; its memory is given back before the
    // data piles up.
    track_.pregapData.clear();
    track_.pregapData.shrink_to_fit();
    return r;
}

// The common path for silence, gaps and data. Null data with `store` set means silence, so a
// StoreBlocks override must accept a null pointer.
uint32_t RecorderCore::addBlocks(const uint8_t* data, uint32_t count, bool store,
                                 bool pregapContent) {
    const bool pregap = pregapContent || (!track_.dataBegun && data == nullptr && !store);
    const bool firstOfSession =
        track_.number == sessions_.back().firstTrack && !sessions_.back().continued;
    // The first track's pre-gap lies before the session's start.
    const bool moves = !(pregap && firstOfSession);
    // Subtracting instead of adding keeps a huge count from wrapping past the limit. With a
    // capacity of 1,000 and address 990, 10 blocks fit and 11 are refused.
    if (moves && (address_ > capacity_ || count > capacity_ - address_)) return kVolumeOverflow;

    const std::string id = Drive() ? Drive()->Id() : std::string();
    auto& control = RecorderTestControl::instance();
    uint32_t result = 0;
    uint32_t take = count;
    bool notify = false;
    // Takes the events planned for this run of blocks: code 0 asks for one notify callback once
    // the blocks are in, while another code ends the run early.
    while (auto event = control.take(id, written_, written_ + count)) {
        if (event->code == 0) {
            notify = true;
            continue;
        }
        // Event blocks count from 1, and those before the failing one are still taken: with 100
        // written and an event at 111, 10 go in. The code is returned without stopping the
        // recording.
        take = event->block - written_ - 1;
        result = event->code;
        break;
    }

    if (const auto delay = control.writeDelay(id); delay.count() > 0 && take > 0) {
        // Rounded up once for the whole run; rounding each block would add up to a longer wait.
        const auto total = std::chrono::ceil<std::chrono::milliseconds>(delay * take);
        ferrow::Sleeper* sleeper = Environment().sleeper;
        if (Drive())
            Drive()->OutsideLock([&] { sleeper->sleepFor(total); });
        else
            sleeper->sleepFor(total);
        // StopCD may have come in while the lock was released for the sleep; nothing may be stored
        // after that.
        if (state_ != State::Track) return kCancelled;
    }

    if (take > 0) {
        if (pregap) {
            // Content once given keeps the gap's blocks in step: silence
            // before or after it is held as zeros.
            std::vector<uint8_t>& held = track_.pregapData;
            const size_t block = track_.blockSize;
            if (pregapContent || !held.empty()) {
                // Makes up for silence counted before content came: 100 silent blocks and then 50
                // given ones make 150 held blocks, the first 100 of them zeros. A gap of silence
                // alone is only counted and takes no memory.
                held.resize(size_t{track_.pregapFilled} * block, 0);
                if (pregapContent)
                    held.insert(held.end(), data, data + size_t{take} * block);
                else
                    held.resize(held.size() + size_t{take} * block, 0);
            }
            track_.pregapFilled += take;
        } else {
            if (uint32_t r = beginData(); r != 0) return stopFor(r);
            if (store || data) {
                if (uint32_t r = StoreBlocks(track_, data, take); r != 0) return stopFor(r);
            }
            track_.dataBlocks += take;
        }
        if (moves) address_ += take;
        // Also counts the first gap, which address_ leaves out: 150 gap blocks and 1,000 of data
        // give 1,150 here but move the address by 1,000. CloseSession compares this sum with the
        // declared total.
        written_ += take;
    }
    if (notify) notifyCallback();
    if (state_ != State::Track) return kCancelled;
    return result;
}

uint32_t RecorderCore::WriteCDEmptySectors(void*, uint32_t, uint32_t count, uint32_t blockSize) {
    if (state_ != State::Track) return kOutOfSequence;
    if (blockSize != track_.blockSize) return kInvalidBlockSize;
    // Before the data, silence belongs to the pre-gap; after it, it is stored as part of the
    // track.
    if (!track_.dataBegun) return addBlocks(nullptr, count, false);
    // The difference gives the blocks really taken, which may be fewer than asked when an event
    // cuts the run short.
    const uint32_t before = track_.dataBlocks;
    const uint32_t r = addBlocks(nullptr, count, true);
    track_.trailingSilence += track_.dataBlocks - before;
    return r;
}

uint32_t RecorderCore::AddCurWrittenBlks(uint32_t count) {
    if (state_ != State::Track) return kOutOfSequence;
    if (!track_.dataBegun) return addBlocks(nullptr, count, false);
    // After the data the drive fills the blocks with silence itself.
    const uint32_t before = track_.dataBlocks;
    const uint32_t r = addBlocks(nullptr, count, true);
    track_.trailingSilence += track_.dataBlocks - before;
    return r;
}

uint32_t RecorderCore::WriteCDPregap(const void* data, uint32_t count, uint32_t blockSize) {
    if (state_ != State::Track) return kOutOfSequence;
    if (blockSize != track_.blockSize) return kInvalidBlockSize;
    // A gap lies before the data; once the data has begun it is too late.
    if (track_.dataBegun) return kOutOfSequence;
    if (count == 0) return 0;
    if (!data) return kInvalidParameter;
    return addBlocks(static_cast<const uint8_t*>(data), count, false, true);
}

uint32_t RecorderCore::WriteCD(const void* data, uint32_t count, uint32_t blockSize) {
    if (state_ != State::Track) return kOutOfSequence;
    if (blockSize != track_.blockSize) return kInvalidBlockSize;
    if (count == 0) return 0;
    if (!data) return kInvalidParameter;
    const uint32_t r = addBlocks(static_cast<const uint8_t*>(data), count, true);
    if (r != 0) return r;
    const uint16_t code = track_.mode == 0   ? kStatusWritingAudio
                          : track_.mode == 1 ? kStatusWritingMode1
                                             : kStatusWritingMode2;
    // Reported after the blocks are stored, so written_ already includes them.
    if (statusCallback(code, written_, totalBlocks_) == kCancelled) return stopFor(kCancelled);
    if (state_ != State::Track) return kCancelled;  // stopped from inside the callback
    return 0;
}

uint32_t RecorderCore::CloseTrack() {
    if (state_ != State::Track) return kOutOfSequence;
    // A cancel answered here is held until the second callback has been made, so the track is
    // still ended first.
    const uint32_t closing = statusCallback(kStatusClosingTrack, 0, 0);
    uint32_t result = 0;
    if (state_ == State::Track) {
        result = beginData();
        // Run-out blocks come from the recorder, not the caller: they lengthen the track and move
        // the next address but are not added to written_.
        if (const uint32_t runOut = result == 0 ? RunOutBlocks(track_) : 0; runOut > 0) {
            if (address_ > capacity_ || runOut > capacity_ - address_) {
                result = kVolumeOverflow;
            } else {
                track_.dataBlocks += runOut;
                address_ += runOut;
            }
        }
        if (result == 0) result = EndTrack(track_);
        // A short track is reported but kept, and the recording goes on; other errors here stop
        // it.
        if (result == 0 && track_.dataBlocks < kMinTrackBlocks) result = kTrackTooSmall;
        if (state_ == State::Track) {
            sessions_.back().tracks.push_back(track_);
            state_ = State::Session;
        }
        if (result != 0 && result != kTrackTooSmall) stopFor(result);
    } else {
        result = kCancelled;
    }
    const uint32_t closed = statusCallback(kStatusTrackClosed, 0, 0);
    if (closing == kCancelled || closed == kCancelled) return stopFor(kCancelled);
    if (state_ == State::Stopped && result == 0) return kCancelled;
    return result;
}

// Walks the cue sheet and the recorded tracks side by side. `e` only moves forward, so each track
// must find its entries together and in track order; an absent or left-over entry gives a
// mismatch.
uint32_t RecorderCore::checkSession(const Session& s) const {
    if (s.cue.empty()) return 0;
    const std::vector<CueEntry>& cue = s.cue;
    // Absolute addresses: block address + 150; the first pre-gap of the
    // disc lies at absolute 0.
    auto absolute = [](int64_t block) { return block + kCueAddressOffset; };
    size_t e = 1;  // after the lead-in
    const size_t leadOut = cue.size() - 1;
    for (const Track& t : s.tracks) {
        bool index0 = false, index1 = false;
        int64_t previous = -1;
        for (; e < leadOut && cue[e].track == t.number; ++e) {
            const CueEntry& c = cue[e];
            if (static_cast<int64_t>(c.address) <= previous) return kTocMismatch;
            previous = c.address;
            if (c.index == 0) {
                if (index0 || index1) return kTocMismatch;
                // Signed arithmetic, because the first gap lies below block 0: start 0 with 150
                // gap blocks gives -150, which is absolute 0, and index 1 then belongs at absolute
                // 150.
                if (c.address != absolute(int64_t{t.start} - t.pregapFilled)) return kTocMismatch;
                index0 = true;
            } else if (c.index == 1) {
                if (index1 || c.address != absolute(t.start)) return kTocMismatch;
                index1 = true;
            } else if (!index1 || c.address >= absolute(int64_t{t.start} + t.dataBlocks)) {
                return kTocMismatch;
            }
        }
        // Index 1 is required; index 0 may be left out only where no gap was filled.
        if (!index1 || (!index0 && t.pregapFilled != 0)) return kTocMismatch;
    }
    if (e != leadOut || cue[leadOut].address != absolute(s.leadOut)) return kTocMismatch;
    return 0;
}

uint32_t RecorderCore::CloseSession() {
    if (state_ != State::Session) return kOutOfSequence;
    Session& s = sessions_.back();
    if (!s.firstTrack) return kOutOfSequence;
    s.leadOut = address_;
    uint32_t result = 0;
    if (method_ == 3 || method_ == 4) {
        result = checkSession(s);
        // The total covers the whole recording, so it is compared only at the last declared
        // session: with 1 session already on the disc and 2 declared, that is number 3.
        if (result == 0 && s.number == origin_.sessions + declaredSessions_ &&
            written_ != totalBlocks_)
            result = kTocMismatch;
    }
    // A mismatch found above does not keep the session from being ended; it is returned at the
    // end, and the recording can still be closed.
    if (uint32_t r = EndSession(s); r != 0) return stopFor(r);
    state_ = State::Disc;
    if (statusCallback(kStatusSessionClosed, 0, 0) == kCancelled) return stopFor(kCancelled);
    if (state_ != State::Disc) return kCancelled;
    return result;
}

uint32_t RecorderCore::CloseCD() {
    switch (state_) {
        case State::Idle:
            return 0;
        case State::Stopped:
            // Closing a stopped recording only clears it; the disc was already abandoned in
            // stopFor.
            reset();
            return 0;
        case State::Disc:
            break;
        default:
            stopFor(0);
            reset();
            return kOutOfSequence;
    }
    if (sessions_.empty()) {
        stopFor(0);
        reset();
        return kOutOfSequence;
    }
    const uint32_t r = FinishDisc(sessions_, tracksOnDisc_, cdTextPacks_);
    if (r != 0) AbandonDisc();
    // Whether finishing worked or not, the recorder is Idle afterwards and can take a new
    // CreateCD.
    reset();
    return r;
}

// Succeeds in every state. A write that is waiting or inside a callback finds the changed state
// and returns kCancelled.
uint32_t RecorderCore::StopCD(uint32_t) {
    stopFor(0);
    return 0;
}

uint32_t RecorderCore::StartWriteCD() {
    return state_ == State::Idle || state_ == State::Stopped ? kOutOfSequence : 0;
}

uint32_t RecorderCore::GetWritableCapacity(uint32_t* blocks) {
    if (!blocks) return kInvalidParameter;
    if (state_ == State::Idle) {
        *blocks = CapacityBlocks();
    } else {
        // Between sessions the gap before the next one already counts as used. That can pass the
        // end: 1,200 used of 1,000 gives 0 instead of a wrapped number.
        const uint32_t used = state_ == State::Disc ? nextSessionStart() : address_;
        *blocks = used < capacity_ ? capacity_ - used : 0;
    }
    return 0;
}

uint32_t RecorderCore::GetNextWritableAddress(uint8_t* discByte, uint32_t* address) {
    if (!discByte || !address) return kInvalidParameter;
    *discByte = static_cast<uint8_t>(tracksOnDisc_ + 1);
    *address = state_ == State::Idle ? 0 : nextSessionStart();
    return 0;
}

// A stopped recording still counts as writing until CloseCD clears it.
uint32_t RecorderCore::WriteState() {
    return state_ == State::Idle ? 0 : 1;
}

}  // namespace ferrowex
