/*
 * Plays a CD recorder whose disc is a folder of files, answering status, read, erase and write
 * calls from a model held in memory. A recording arrives through the hooks in the order BeginDisc,
 * BeginTrack, StoreBlocks, EndTrack, EndSession, FinishDisc; sectors go into BINs under temporary
 * names, and commit puts them in place, saves the model and rebuilds the reader. Reads go through
 * that reader, which maps disc addresses to stretches of the BINs. mutex_ guards the shared state,
 * so helpers such as loadLocked, poll, readBlocks and writeRaw expect the caller to hold it, and
 * user callbacks run after it is released.
 */
#include "disclibs/ferrowex/virtual_recorder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>

#include "disclibs/ferrow/cd_sector.h"
#include "platform/bytes/byte_order.h"
#include "platform/files/save_file.h"

namespace fs = std::filesystem;

namespace ferrowex {

namespace {

constexpr size_t kRaw = ferrow::kRawSectorBytes;
// A recording writes session-2.bin.new and the like; the plain name appears when commit renames
// the file, so an abandoned recording leaves the earlier BIN untouched.
constexpr const char* kNewSuffix = ".new";
// Must stay in rising order: the last entry is reported as the maximum and chosen for the factor
// 255.
constexpr int kReadSpeeds[] = {4, 8, 16, 24, 32, 40};
constexpr uint8_t kDataControl = 0x04;

fs::path newFile(const fs::path& file) {
    fs::path p = file;
    p += kNewSuffix;
    return p;
}

// Translates the core's track mode to the model's: 0 becomes 15 (audio), 1 stays 1, and every
// other value becomes 2.
uint8_t modelMode(const RecorderCore::Track& t) {
    return t.mode == 0 ? 15 : t.mode == 1 ? 1 : 2;
}
// Mode 4 counts as Form 2 whatever its block size, modes 2 and 5 only with 2,324-byte blocks.
// Everything else is 1, audio and Mode 1 included, where the form has no meaning.
uint8_t modelForm(const RecorderCore::Track& t) {
    return t.mode == 4 || ((t.mode == 2 || t.mode == 5) && t.blockSize == 2324) ? 2 : 1;
}

// Writes four bytes: a zero, then minute, second and frame at 75 frames a second and 4,500 a
// minute. If the address with its offset comes to 4,650, the result is 1:02:00.
void putMsf(uint8_t* p, uint32_t address) {
    const uint32_t a = address + ferrow::kAbsoluteOffset;
    p[0] = 0;
    p[1] = static_cast<uint8_t>(a / 4500);
    p[2] = static_cast<uint8_t>(a / 75 % 60);
    p[3] = static_cast<uint8_t>(a % 75);
}

// The chain stops at the first failure, so commit is not reached after a failed open or write.
[[nodiscard]] bool saveText(const fs::path& path, const void* data, size_t size) {
    platform::files::SaveFile file(path, 0644);
    return file.open() && file.write(data, size) && file.commit();
}

}  // namespace

// Drive types 101 and 102 take the second form whatever their chipset; types 1, 2 and the image
// file recorder take it only with chipsets 51 to 53. Without drive information the sheet is left
// in the first form.
bool UsesSecondCueForm(const DRIVE_INFO* info) {
    if (!info) return false;
    const uint16_t type = info->DriveType(), chipset = info->ChipsetId();
    if (type == 101 || type == 102) return true;
    return (type == 1 || type == 2 || type == DRIVE_INFO::kImageFileRecorder) && chipset >= 51 &&
           chipset <= 53;
}

// Turns records of 20 or 24 bytes with big-endian fields into 8-byte cue entries, framed by a
// lead-in entry (track 0) and a lead-out entry (track 0xAA). A single 20-byte record for track 1
// running from 0 to 1,000 gives four entries, 32 bytes: lead-in, index 0, index 1, lead-out. When
// it returns false, `out` may hold the entries made so far and must not be used.
bool SecondFormToFirst(const void* sheet, uint32_t bytes, uint16_t firstTrack,
                       std::vector<uint8_t>* out) {
    constexpr uint32_t kShort = 20, kLong = 24;
    constexpr uint8_t kAdr = 0x01;
    // First address whose minute would need three digits: 100 minutes of 4,500 frames, 450,000.
    // The limit is exclusive.
    constexpr uint64_t kLargestAbsolute = 100u * 4500u;
    out->clear();
    if (!sheet || bytes == 0) return false;
    const auto* p = static_cast<const uint8_t*>(sheet);
    // Takes the address in 64 bits so that a 32-bit field plus the offset cannot wrap round and
    // slip under the limit.
    auto entry = [&](uint8_t track, uint8_t index, uint8_t form, uint64_t absolute) {
        if (absolute >= kLargestAbsolute) return false;
        const uint8_t e[8] = {kAdr,
                              track,
                              index,
                              form,
                              0,
                              static_cast<uint8_t>(absolute / 4500),
                              static_cast<uint8_t>(absolute / 75 % 60),
                              static_cast<uint8_t>(absolute % 75)};
        out->insert(out->end(), e, e + 8);
        return true;
    };
    entry(0, 0, kAdr, 0);
    uint32_t at = 0;
    uint32_t track = firstTrack;
    // Exclusive end of the record before; the next record must start exactly there, and after the
    // loop it is the lead-out.
    uint64_t end = 0;
    while (at < bytes) {
        // At least 20 bytes must remain before the fields are read, and the track number must be
        // in range before it is narrowed to a byte.
        if (bytes - at < kShort || track > kMaxDiscTracks) return false;
        const uint16_t length = platform::bytes::GetBe16(p + at);
        // The second size test covers a record that claims 24 bytes when only 20 to 23 are left.
        if ((length != kShort && length != kLong) || bytes - at < length) return false;
        const uint64_t first = platform::bytes::GetBe32(p + at + 12);
        const uint64_t second = platform::bytes::GetBe32(p + at + 16);
        const auto t = static_cast<uint8_t>(track);
        if (at > 0 && first != end) return false;  // entries follow one another
        // A long record carries pre-gap start, index 1 and end. With 1,000, 1,150 and 5,000 it
        // yields index 0 at 1,000 and index 1 at 1,150, both plus the offset, and the next record
        // has to begin at 5,000. The pre-gap may be empty, the track may not.
        if (length == kLong) {
            end = platform::bytes::GetBe32(p + at + 20);
            if (!(first <= second && second < end) || !entry(t, 0, 0, first + kCueAddressOffset) ||
                !entry(t, 1, 0, second + kCueAddressOffset))
                return false;
        } else {
            // A short record has no pre-gap: its two addresses are index 1 and the end.
            end = second;
            if (first >= end) return false;
            // The disc's first track has the standard two-second pre-gap
            // before address 0, which the sheet leaves out.
            if (first == 0 && t == 1) entry(t, 0, 0, 0);
            if (!entry(t, 1, 0, first + kCueAddressOffset)) return false;
        }
        at += length;
        ++track;
    }
    return entry(0xAA, 1, kAdr, end + kCueAddressOffset);
}

// home_ keeps the folder given here for InsertBlank, while folder_ follows the disc inserted last.
// folder_ is initialised from home_, so home_ has to be declared first in the class.
VirtualRecorderBackend::VirtualRecorderBackend(fs::path folder)
    : home_(std::move(folder)), folder_(home_) {
    Lock lock(mutex_);
    loadLocked();
}

// The erase thread uses this object's members, so it is joined before anything is torn down; then
// the temporary BINs of an unfinished recording are deleted.
VirtualRecorderBackend::~VirtualRecorderBackend() {
    WaitForBlank();
    AbandonDisc();
}

// --- test interface

uint32_t VirtualRecorderBackend::InsertBlank(Medium medium, uint32_t capacity) {
    // Comes before the lock because the erase thread takes the same mutex to finish; waiting for
    // it with the mutex held would deadlock.
    WaitForBlank();
    Lock lock(mutex_);
    // The blank disc is made in the original folder, so a folder brought in by Insert or a swap
    // keeps its files.
    folder_ = home_;
    std::error_code ec;
    fs::create_directories(folder_, ec);
    for (const auto& entry : fs::directory_iterator(folder_, ec))
        if (entry.path().filename().string().rfind("session-", 0) == 0) fs::remove(entry, ec);
    VirtualDisc blank;
    blank.medium = medium;
    blank.capacity = capacity;
    if (!SaveVirtualDisc(folder_, blank)) return kWriteError;
    inserted_ = true;
    // Reads back what was just written, so the returned status is that of the stored disc and the
    // reader is emptied with it.
    loadLocked();
    ReportDiscChange(true);
    return loadStatus_;
}

// Clears the flag but keeps disc_ and folder_, so a later Insert with an empty path brings the
// same folder back.
void VirtualRecorderBackend::Eject() {
    Lock lock(mutex_);
    inserted_ = false;
    changed_ = true;
    ReportDiscChange(false);
}

uint32_t VirtualRecorderBackend::Insert(const fs::path& folder) {
    Lock lock(mutex_);
    return insertLocked(folder);
}

// An empty path reloads the current folder. The disc counts as inserted, and the change is
// reported, even when loading fails; the failure shows in the returned status and in discReady.
uint32_t VirtualRecorderBackend::insertLocked(const fs::path& folder) {
    if (!folder.empty()) folder_ = folder;
    inserted_ = true;
    loadLocked();
    ReportDiscChange(true);
    return loadStatus_;
}

// With polls = 2, two polls still see the old disc and the third one swaps and already answers for
// the new disc. A swap set earlier, for the tray or for polls, is replaced.
void VirtualRecorderBackend::SwapAfterPolls(uint32_t polls, const fs::path& folder) {
    Lock lock(mutex_);
    swapFolder_ = folder;
    swapPolls_ = polls;
    swapOnTray_ = false;
}

void VirtualRecorderBackend::SwapWhenTrayOpens(const fs::path& folder) {
    Lock lock(mutex_);
    swapFolder_ = folder;
    swapOnTray_ = true;
}

// Counts down a pending swap, then gives the drive's readiness. The status, session, disc ID and
// unit-ready calls come through here; the others ask discReady directly and leave the countdown
// alone.
uint32_t VirtualRecorderBackend::poll() {
    if (swapFolder_ && !swapOnTray_) {
        if (swapPolls_ == 0) {
            // Copied first, because reset destroys the path that the optional holds.
            const fs::path folder = *swapFolder_;
            swapFolder_.reset();
            insertLocked(folder);
        } else {
            --swapPolls_;
        }
    }
    return discReady();
}

// With no swap waiting for the tray this does nothing and reports success; the present disc stays
// inserted.
uint32_t VirtualRecorderBackend::OpenTray(int) {
    Lock lock(mutex_);
    if (swapFolder_ && swapOnTray_) {
        // The user takes the disc out and puts the next one in.
        const fs::path folder = *swapFolder_;
        swapFolder_.reset();
        swapOnTray_ = false;
        insertLocked(folder);
    }
    return 0;
}

void VirtualRecorderBackend::SetBlankTime(std::chrono::milliseconds time) {
    Lock lock(mutex_);
    blankTime_ = time;
}

// Armed for one erase: Blank takes the flag and clears it once its checks have passed, so a
// refused Blank leaves it set.
void VirtualRecorderBackend::FailNextBlank() {
    Lock lock(mutex_);
    failBlank_ = true;
}

void VirtualRecorderBackend::SetSessionCloseDelay(std::chrono::milliseconds delay) {
    Lock lock(mutex_);
    closeDelay_ = delay;
}

void VirtualRecorderBackend::WaitForBlank() {
    std::thread finished;
    {
        // The thread object is moved out under the lock but joined outside it, since blankThread
        // needs the mutex to finish. The move leaves blank_ not joinable, so it can be assigned
        // again.
        Lock lock(mutex_);
        finished = std::move(blank_);
    }
    if (finished.joinable()) finished.join();
}

fs::path VirtualRecorderBackend::Folder() {
    Lock lock(mutex_);
    return folder_;
}

// --- the disc

void VirtualRecorderBackend::loadLocked() {
    std::string why;
    loadStatus_ = LoadVirtualDisc(folder_, &disc_, &why);
    if (loadStatus_ == kMediumError)
        ferrow::LogLine("virtual recorder: damaged disc in " + folder_.string() + ": " + why);
    changed_ = true;
    rebuildReader();
}

// Derives the reader from disc_, folder_ and loadStatus_, so it has to run again whenever one of
// them changes. A disc that failed to load gets an empty reader.
void VirtualRecorderBackend::rebuildReader() {
    reader_ = ferrow::ImageDisc{};
    if (loadStatus_ != 0) return;
    reader_.discType = disc_.sessions.empty() ? 0 : disc_.sessions.front().format;
    reader_.catalogue = disc_.catalogue;
    for (const VirtualSession& s : disc_.sessions) {
        const fs::path bin = SessionFile(folder_, s.number, ".bin");
        // A session's BIN covers its blocks from binStart up to the lead-out; for 0 and 1,000 that
        // is 2,352,000 bytes. The lead-out must not lie below binStart, as the subtraction is
        // unsigned.
        reader_.files.push_back({bin, 0, uint64_t{s.leadOut - s.binStart} * kRaw});
        for (const VirtualTrack& t : disc_.tracks) {
            if (t.session != s.number) continue;
            ferrow::ImageTrack it;
            it.number = static_cast<uint8_t>(t.number);
            it.mode = t.mode;
            it.form = t.form;
            it.blockSize = static_cast<uint16_t>(kRaw);
            it.control = t.control;
            it.isrc = t.isrc;
            const bool first = t.number == s.firstTrack;
            // Nothing lies before address 0; a session's first pre-gap is
            // not held in its BIN and reads as zeros.
            const uint32_t pregap = std::min(t.pregap, t.start);
            // The reader's track begins at its pre-gap, the model's at index 1: start 1,150 with a
            // pre-gap of 150 becomes start 1,000. For a track at address 0 the pre-gap is cut to
            // nothing, so the subtraction cannot go below zero.
            it.start = t.start - pregap;
            it.pregap = pregap;
            it.blocks = pregap + t.length;
            const int file = static_cast<int>(reader_.files.size() - 1);
            if (first) {
                // File index -1 stands for a run with no file behind it. The track's own blocks
                // then start at byte 0 of the BIN.
                if (pregap) it.runs.push_back({uint64_t{pregap} * kRaw, -1, 0, false});
                it.runs.push_back({uint64_t{t.length} * kRaw, file, 0, false});
            } else {
                // Pre-gap and content lie together in the BIN, so one run holds both. With
                // binStart 0 and a pre-gap starting at 1,000, it begins at byte 2,352,000.
                it.runs.push_back({uint64_t{it.blocks} * kRaw, file, uint64_t{it.start - s.binStart} * kRaw, false});
            }
            reader_.tracks.push_back(std::move(it));
        }
    }
    reader_.leadOut = disc_.sessions.empty() ? 0 : disc_.sessions.back().leadOut;
}

// An empty drive is reported ahead of a running erase, and both ahead of the load result. Callers
// hold mutex_ and go on to disc_ only when this returns 0.
uint32_t VirtualRecorderBackend::discReady() const {
    if (!inserted_) return kMediumNotPresent;
    if (blanking_) return kDriveNotReady;
    return loadStatus_;
}

// The status is the DiscState value plus one (blank 1, appendable 2, complete 3), so the order of
// that enum matters. The pointers are checked after poll, so even a call with a null one counts
// towards a swap.
uint32_t VirtualRecorderBackend::GetDiscStatus(uint16_t* status, int* rewritable) {
    Lock lock(mutex_);
    if (const uint32_t r = poll()) return r;
    if (!status || !rewritable) return kInvalidParameter;
    *status = static_cast<uint16_t>(static_cast<int>(disc_.state) + 1);
    *rewritable = disc_.medium == Medium::CdRw ? 1 : 0;
    return 0;
}

uint32_t VirtualRecorderBackend::GetDiscSessionTrackInfo(DISC_SESSION_TRACK_INFO* info, void*,
                                                         void*, int& discChanged, int) {
    Lock lock(mutex_);
    if (const uint32_t r = poll()) return r;
    if (!info) return kInvalidParameter;
    if (!ferrow::FillDiscSessionTrackInfo(disc_.Toc(), info)) return kMediumError;
    // The change flag is handed out once and then cleared. A call that fails earlier leaves it set
    // for the next one.
    discChanged = changed_ ? 1 : 0;
    changed_ = false;
    return 0;
}

uint32_t VirtualRecorderBackend::GetDiscID(uint32_t* id) {
    Lock lock(mutex_);
    if (const uint32_t r = poll()) return r;
    if (!id) return kInvalidParameter;
    *id = ferrow::ComputeDiscId(disc_.Toc());
    return 0;
}

uint32_t VirtualRecorderBackend::TestUnitReady(int) {
    Lock lock(mutex_);
    return poll();
}

int VirtualRecorderBackend::CDTextSupport() {
    const DRIVE_INFO* info = Info();
    return info && info->CdText() ? 1 : 0;
}

int VirtualRecorderBackend::IsCdrwDiscPresent() {
    Lock lock(mutex_);
    return discReady() == 0 && disc_.medium == Medium::CdRw ? 1 : 0;
}

uint32_t VirtualRecorderBackend::ReadDiscInfo(MMC_DISC_INFO* info) {
    Lock lock(mutex_);
    if (const uint32_t r = discReady()) return r;
    if (!info) return kInvalidParameter;
    using R = MMC_DISC_INFO;
    const ferrow::DiscToc toc = disc_.Toc();
    *info = R{};
    // The length field does not count its own two bytes.
    info->setBe16(R::kLength, R::kSize - 2);
    info->setU8(R::kStatus, toc.status);
    info->setU8(R::kFirstTrack, 1);
    const bool blank = disc_.sessions.empty();
    info->setU8(R::kSessionCount, static_cast<uint8_t>(disc_.sessions.size()));
    // Tracks are numbered from 1 without gaps, so the count plus one is the next number: 4 on a
    // disc with three tracks.
    const uint16_t nextTrack = static_cast<uint16_t>(disc_.tracks.size() + 1);
    info->setU8(R::kFirstTrackOfLastSession,
                static_cast<uint8_t>(blank ? 1 : disc_.sessions.back().firstTrack));
    // While the disc can still be appended to, the last track reported is the one yet to be
    // written, not the last one recorded.
    info->setU8(
        R::kLastTrackOfLastSession,
        static_cast<uint8_t>(blank                                ? 1
                             : disc_.state == DiscState::Complete ? disc_.sessions.back().lastTrack
                                                                  : nextTrack));
    info->setU8(R::kValidFlags, 0x80);
    info->setU8(R::kDiscType, toc.sessions.empty() ? 0 : toc.sessions.front().format);
    info->setBe32(R::kDiscId, ferrow::ComputeDiscId(toc));
    // A complete disc has no place for another session, so both addresses are filled with 0xFF
    // instead of a time.
    if (disc_.state == DiscState::Complete) {
        std::memset(&info->bytes[R::kLastLeadInStart], 0xFF, 8);
    } else {
        putMsf(&info->bytes[R::kLastLeadInStart], disc_.NextWritableAddress());
        putMsf(&info->bytes[R::kLastLeadOutStart], disc_.capacity);
    }
    return 0;
}

uint32_t VirtualRecorderBackend::GetDiscTocInfo(MMC_DISC_TOC_INFO* info) {
    Lock lock(mutex_);
    if (const uint32_t r = discReady()) return r;
    if (!info) return kInvalidParameter;
    using R = MMC_DISC_TOC_INFO;
    const ferrow::DiscToc toc = disc_.Toc();
    *info = R{};
    info->setBe16(0, MMC_DISC_INFO::kSize - 2);
    info->setU8(R::kStatus, toc.status);
    // A blank disc gives 0 for first and last track here, whereas ReadDiscInfo gives 1.
    info->setU8(R::kFirstTrack, toc.tracks.empty() ? 0 : toc.tracks.front().number);
    info->setU8(R::kLastTrack, toc.tracks.empty() ? 0 : toc.tracks.back().number);
    info->setU32(R::kCapacityBlocks, disc_.capacity);
    info->setU32(R::kTrackCountTotal, static_cast<uint32_t>(toc.tracks.size()));
    info->setU32(R::kRecordedBlocks, toc.leadOutStart);
    return 0;
}

// Merges the text of all sessions into one table. Empty texts are skipped, so a later session
// replaces an entry only where it has something to say. If no session has CD-Text the call fails,
// though `info` has been reset and holds the track count.
uint32_t VirtualRecorderBackend::ReadCDTextInfo(CD_TEXT_INFO* info) {
    Lock lock(mutex_);
    if (const uint32_t r = discReady()) return r;
    if (!info) return kInvalidParameter;
    bool any = false;
    *info = CD_TEXT_INFO{};
    info->setU8(CD_TEXT_INFO::kTrackCount, static_cast<uint8_t>(disc_.tracks.size()));
    for (const VirtualSession& s : disc_.sessions) {
        if (s.cdText.empty()) continue;
        any = true;
        const CdTextTable table = DecodeCdTextPacks(s.cdText);
        for (size_t entry = 0; entry < table.size() && entry < CD_TEXT_INFO::kMaxEntries; ++entry)
            for (size_t k = 0; k < CD_TEXT_INFO::kTextsPerEntry; ++k)
                if (!table[entry][k].empty())
                    info->SetText(entry, static_cast<CD_TEXT_INFO::TextKind>(k), table[entry][k]);
    }
    return any ? 0 : kIllegalRequest;
}

// --- reading

uint32_t VirtualRecorderBackend::GetReadSpeed(int* maximum, int* current) {
    if (!maximum || !current) return kInvalidParameter;
    Lock lock(mutex_);
    *maximum = kReadSpeeds[std::size(kReadSpeeds) - 1];
    *current = readSpeed_;
    return 0;
}

// 255 asks for the fastest speed and becomes 40. Other factors must match the list exactly: 10 is
// refused and the speed in force stays.
uint32_t VirtualRecorderBackend::SetReadSpeed(int factor) {
    Lock lock(mutex_);
    if (factor == 255) factor = kReadSpeeds[std::size(kReadSpeeds) - 1];
    for (int s : kReadSpeeds)
        if (s == factor) {
            readSpeed_ = s;
            return 0;
        }
    return kReadSpeedNotSupported;
}

uint32_t VirtualRecorderBackend::SetBlockSize(uint32_t bytes, int) {
    if (bytes != 2048 && bytes != 2324 && bytes != 2336 && bytes != 2352)
        return ferrow::kInvalidBlockSize;
    Lock lock(mutex_);
    // Used by readBlocks when a caller passes a block size of 0.
    blockSize_ = bytes;
    return 0;
}

uint32_t VirtualRecorderBackend::readBlocks(uint32_t address, void* buffer, uint32_t count,
                                            uint32_t blockSize) {
    if (const uint32_t r = discReady()) return r;
    if (!buffer) return kInvalidParameter;
    if (blockSize == 0) blockSize = blockSize_;
    // Added in 64 bits, so an address near the 32-bit limit plus the count cannot wrap.
    const uint64_t end = uint64_t{address} + count;
    // One run-out block in the range fails the whole read. For a track at 0 with 1,000 blocks and
    // a run-out of 2, reading block 997 alone works, while two blocks from 997 reach 998 and fail.
    for (const VirtualTrack& t : disc_.tracks)
        if (t.runOut && end > t.End() - t.runOut && address < t.End()) return ferrow::kReadError;
    return ferrow::ReadImageBlocks(reader_, address, count, blockSize,
                                   static_cast<uint8_t*>(buffer));
}

uint32_t VirtualRecorderBackend::Read(uint32_t address, void* buffer, uint32_t count,
                                      uint32_t blockSize, void*, int) {
    Lock lock(mutex_);
    return readBlocks(address, buffer, count, blockSize);
}

uint32_t VirtualRecorderBackend::ReadCDDA(uint32_t address, void* buffer, uint32_t count,
                                          uint32_t blockSize, int, void*, int) {
    Lock lock(mutex_);
    return readBlocks(address, buffer, count, blockSize);
}

uint32_t VirtualRecorderBackend::Seek(uint32_t address, int) {
    Lock lock(mutex_);
    if (const uint32_t r = discReady()) return r;
    // A blank disc has its lead-out at 0, so every seek on it is refused.
    return address < reader_.leadOut ? 0 : kIllegalRequest;
}

// --- tools

uint32_t VirtualRecorderBackend::Blank(uint8_t type, uint32_t, int, uint8_t,
                                       BlankProgressProc progress) {
    // Asked before WaitForBlank, which would otherwise make the caller sit through a running erase
    // instead of hearing that the drive is busy.
    if (blanking_) return kDriveNotReady;
    WaitForBlank();  // an erase that has ended
    Lock lock(mutex_);
    if (const uint32_t r = discReady()) return r;
    if (disc_.medium != Medium::CdRw) return kIllegalRequest;
    if (Recording()) return kOutOfSequence;
    const bool fail = failBlank_;
    failBlank_ = false;
    // Set before the thread starts, so the drive is already busy when this call returns.
    blanking_ = true;
    // The previous thread must have been joined by now: assigning to a thread object that is still
    // joinable ends the program.
    blank_ = std::thread([this, type, progress, fail] { blankThread(type, progress, fail); });
    return 0;
}

void VirtualRecorderBackend::blankThread(uint8_t type, BlankProgressProc progress, bool fail) {
    std::chrono::milliseconds time;
    {
        Lock lock(mutex_);
        time = blankTime_;
    }
    // Sleeps without the lock, so other calls get through meanwhile and are told the drive is not
    // ready.
    Environment().sleeper->sleepFor(time);
    auto record = BlankRecord(fail);
    if (!fail) {
        Lock lock(mutex_);
        std::error_code ec;
        for (const VirtualSession& s : disc_.sessions) {
            fs::remove(SessionFile(folder_, s.number, ".cue"), ec);
            fs::remove(SessionFile(folder_, s.number, ".cdt"), ec);
        }
        // disc_ still describes the old sessions until loadLocked below; the loops over its files
        // depend on that.
        VirtualDisc blank;
        blank.medium = disc_.medium;
        blank.capacity = disc_.capacity;
        // A quick erase leaves the sectors where they were; only the table
        // of contents goes. A full erase drops them too.
        const bool saved = SaveVirtualDisc(folder_, blank);
        // Type 0 is the full erase. The BINs go only after the blank state is saved, because the
        // old disc.ini would still refer to them if saving failed.
        if (saved && type == 0)
            for (const VirtualSession& s : disc_.sessions)
                fs::remove(SessionFile(folder_, s.number, ".bin"), ec);
        if (!saved) record = BlankRecord(true);
        loadLocked();
    }
    // The drive stays busy until the callback has returned.
    if (progress) progress(record.data());
    blanking_ = false;
}

// Works on a copy that replaces disc_ once it is saved, so a failed save leaves the model in
// memory as it was. If the last session is already closed, the call still succeeds and can
// complete the disc.
uint32_t VirtualRecorderBackend::CloseSession(int, int closeDisc, BlankProgressProc progress) {
    uint32_t result = 0;
    {
        Lock lock(mutex_);
        if (const uint32_t r = discReady()) return r;
        if (Recording()) return kOutOfSequence;
        if (disc_.state == DiscState::Blank) return kIllegalRequest;
        if (disc_.state == DiscState::Complete) return kDiscClosed;
        VirtualDisc next = disc_;
        if (next.LastSessionOpen()) {
            next.sessions.back().complete = true;
            // Starts the delay that IsCurrentSessionClosed waits out.
            sessionClosedAt_ = Environment().clock->monotonic();
        }
        if (closeDisc) next.state = DiscState::Complete;
        if (!SaveVirtualDisc(folder_, next)) return kWriteError;
        disc_ = std::move(next);
        changed_ = true;
    }
    // mutex_ has been released by here, so the callback may call back into this object. With a
    // drive attached, the drive's own lock is stepped out of as well.
    if (progress) {
        auto record = BlankRecord(false);
        if (Drive())
            Drive()->OutsideLock([&] { return progress(record.data()); });
        else
            progress(record.data());
    }
    return result;
}

// --- writing

uint32_t VirtualRecorderBackend::CreateCD(int test, int speed, int method, int sessions,
                                          uint32_t totalBlocks, int closeDisc,
                                          int underrunProtection, CDWriterStatusProc status,
                                          CDWriterNotifyProc notify, void* context,
                                          const void* cueSheet, uint32_t cueSheetBytes, int flag) {
    {
        Lock lock(mutex_);
        if (Recording()) return kOutOfSequence;
        if (const uint32_t r = discReady()) return r;
        if (disc_.state == DiscState::Complete) return kDiscClosed;
        const DRIVE_INFO* info = Info();
        // Method 3 writes a whole disc at once, so it needs a blank one as well as a drive that
        // can do it.
        if (method == 3 && (!info || !info->DiscAtOnce() || disc_.state != DiscState::Blank))
            return kMethodNotSupported;
        // Method 4 writes whole sessions and cannot carry on one that was left open.
        if (method == 4 && (!info || !info->SessionAtOnce() || disc_.LastSessionOpen()))
            return kMethodNotSupported;
        // Kept for FinishDisc, which decides there whether the disc becomes complete.
        closeDisc_ = closeDisc;
    }
    return RecorderCore::CreateCD(test, speed, method, sessions, totalBlocks, closeDisc,
                                  underrunProtection, status, notify, context, cueSheet,
                                  cueSheetBytes, flag);
}

// The core has to agree first, then the delay must have passed: closed at 10.0 s with a delay of
// 500 ms, the answer is 0 until 10.5 s.
int VirtualRecorderBackend::IsCurrentSessionClosed() {
    if (!RecorderCore::IsCurrentSessionClosed()) return 0;
    Lock lock(mutex_);
    return Environment().clock->monotonic() >= sessionClosedAt_ + closeDelay_ ? 1 : 0;
}

uint32_t VirtualRecorderBackend::CreateSession(int format, int trackMode, uint32_t blockSize,
                                               int v1, int v2, int v3, int v4, int v5,
                                               const char* t1, const char* t2, const char* t3,
                                               uint32_t start, const void* cueSheet,
                                               uint32_t cueSheetBytes, const void* cdText,
                                               uint32_t cdTextBytes, int closeSession) {
    if (Recording() && Method() != 0) {
        uint8_t track = 0;
        uint32_t expected = 0;
        // Outside method 0 the session must start exactly where the core would write next. If the
        // core cannot name an address, the check is left out and the core judges the call itself.
        if (RecorderCore::GetNextWritableAddress(&track, &expected) == 0 && start != expected)
            return kInvalidParameter;
    }
    // Lives to the end of the function because cueSheet points into it during the core's call.
    std::vector<uint8_t> converted;
    if (cueSheet && cueSheetBytes && UsesSecondCueForm(Info())) {
        uint16_t firstTrack;
        {
            Lock lock(mutex_);
            firstTrack = static_cast<uint16_t>(disc_.tracks.size() + 1);
        }
        if (!SecondFormToFirst(cueSheet, cueSheetBytes, firstTrack, &converted))
            return kInvalidParameter;
        cueSheet = converted.data();
        cueSheetBytes = static_cast<uint32_t>(converted.size());
    }
    const uint32_t r = RecorderCore::CreateSession(format, trackMode, blockSize, v1, v2, v3, v4, v5,
                                                   t1, t2, t3, start, cueSheet, cueSheetBytes,
                                                   cdText, cdTextBytes, closeSession);
    if (r != 0) return r;
    // The bookkeeping below follows the core's success, so a refused session is not counted.
    Lock lock(mutex_);
    // Only the first session of a recording can continue one already on the disc, and only with
    // method 0.
    const bool continued = sessionsInRecording_ == 0 && disc_.LastSessionOpen() && Method() == 0;
    if (continued) firstContinued_ = true;
    current_.continued = continued;
    current_.firstPending = !continued;
    // A new session's number follows those on the disc and in this recording. With one closed
    // session on the disc, the new ones are 1+0+1 = 2 and 1+1+1 = 3. If session 2 was open and is
    // continued it keeps 2, and the next is 2+1+0 = 3, as the continued one is already in the
    // disc's count.
    current_.number = continued
                          ? disc_.sessions.back().number
                          : static_cast<uint16_t>(disc_.sessions.size() + sessionsInRecording_ +
                                                  (firstContinued_ ? 0 : 1));
    ++sessionsInRecording_;
    return 0;
}

uint32_t VirtualRecorderBackend::CreateTrack(int v1, int trackMode, uint32_t blockSize, int v2,
                                             int v3, int v4, int v5, uint32_t pregap,
                                             const char* catalogue, const char* isrc,
                                             const void* reserved) {
    const uint32_t r = RecorderCore::CreateTrack(v1, trackMode, blockSize, v2, v3, v4, v5, pregap,
                                                 catalogue, isrc, reserved);
    // The first non-empty catalogue number of a recording wins, cut to 13 characters; later ones
    // are ignored.
    if (r == 0 && catalogue && *catalogue && catalogue_.empty())
        catalogue_ = std::string(catalogue).substr(0, 13);
    return r;
}

uint32_t VirtualRecorderBackend::GetWritableCapacity(uint32_t* blocks) {
    if (Recording()) return RecorderCore::GetWritableCapacity(blocks);
    if (!blocks) return kInvalidParameter;
    Lock lock(mutex_);
    if (const uint32_t r = discReady()) return r;
    *blocks = disc_.FreeBlocks();
    return 0;
}

// During a recording the core knows the position; otherwise it comes from the model. discByte
// receives the number of the next track.
uint32_t VirtualRecorderBackend::GetNextWritableAddress(uint8_t* discByte, uint32_t* address) {
    if (Recording()) return RecorderCore::GetNextWritableAddress(discByte, address);
    if (!discByte || !address) return kInvalidParameter;
    Lock lock(mutex_);
    if (const uint32_t r = discReady()) return r;
    if (disc_.state == DiscState::Complete) return kDiscClosed;
    *discByte = static_cast<uint8_t>(disc_.tracks.size() + 1);
    *address = disc_.NextWritableAddress();
    return 0;
}

// --- the medium hooks (called by the core with no lock of ours held)

uint32_t VirtualRecorderBackend::CapacityBlocks() {
    Lock lock(mutex_);
    return discReady() == 0 ? disc_.capacity : 0;
}

// Clears what the previous recording left behind, so that session numbers, BIN starts and the
// catalogue number are counted afresh.
uint32_t VirtualRecorderBackend::BeginDisc(bool) {
    Lock lock(mutex_);
    if (const uint32_t r = discReady()) return r;
    catalogue_.clear();
    binSession_ = 0;
    binSessions_.clear();
    current_ = {};
    sessionsInRecording_ = 0;
    firstContinued_ = false;
    binStart_.clear();
    return 0;
}

// Tells the core where the disc stands, so that its numbers and addresses go on from there. An
// open session is continued at its present lead-out.
RecorderCore::Origin VirtualRecorderBackend::RecordingOrigin() {
    Lock lock(mutex_);
    Origin o;
    o.sessions = static_cast<uint16_t>(disc_.sessions.size());
    o.tracks = static_cast<uint16_t>(disc_.tracks.size());
    o.nextSessionStart = disc_.NextSessionStart();
    o.openSession = disc_.LastSessionOpen();
    o.openSessionNext = o.openSession ? disc_.sessions.back().leadOut : 0;
    return o;
}

// Only data tracks written with method 0 have a run-out. EndTrack and FinishDisc both ask here,
// which keeps the BIN and the model in agreement.
uint32_t VirtualRecorderBackend::RunOutBlocks(const Track& track) {
    return Method() == 0 && track.mode != 0 ? kRunOutBlocks : 0;
}

void VirtualRecorderBackend::closeBin() {
    if (bin_) std::fclose(bin_);
    bin_ = nullptr;
}

uint32_t VirtualRecorderBackend::BeginTrack(const Track& track) {
    if (TestWrite()) return 0;
    Lock lock(mutex_);
    // A session's BIN begins at its first track's index 1: the pre-gap
    // before it is not held (it reads as zeros). Any other pre-gap is held
    // with the content it was given, else as silence.
    const uint32_t stored = current_.firstPending ? 0 : track.pregapFilled;
    // A null pointer makes writeRaw produce empty sectors in the track's own mode.
    const uint8_t* gap = stored && !track.pregapData.empty() ? track.pregapData.data() : nullptr;
    if (binSession_ != current_.number || !bin_) {
        closeBin();
        const fs::path bin = SessionFile(folder_, current_.number, ".bin");
        const fs::path fresh = newFile(bin);
        std::error_code ec;
        // copy_file fails if the target exists, so a leftover temporary file must go first.
        fs::remove(fresh, ec);
        // A continued session is appended to a copy, leaving the committed BIN as it was until
        // commit.
        if (current_.continued) {
            fs::copy_file(bin, fresh, ec);
            if (ec) return kWriteError;
            bin_ = std::fopen(fresh.c_str(), "ab");
        } else {
            bin_ = std::fopen(fresh.c_str(), "wb");
        }
        if (!bin_) return kWriteError;
        binSession_ = current_.number;
        // Lists the temporary files that commit must rename or AbandonDisc must delete; a session
        // enters once its file is open.
        binSessions_.push_back(current_.number);
    }
    // Cleared after `stored` was worked out from it above, so only the session's first track loses
    // its pre-gap.
    if (current_.firstPending) {
        binStart_[current_.number] = track.start;
        current_.firstPending = false;
    }
    // The pre-gap lies just before index 1: with start 1,150 and 150 blocks stored, it is written
    // for address 1,000. A count of 0 writes nothing.
    return writeRaw(track, gap, stored, track.start - stored);
}

// Builds full 2,352-byte sectors from blocks of the track's size and appends them to the open BIN.
// The file position is not derived from `address`, which goes only into sector headers, so calls
// must come in disc order. Null data gives silence for audio and empty encoded sectors for the
// data modes.
uint32_t VirtualRecorderBackend::writeRaw(const Track& t, const uint8_t* data, uint32_t count,
                                          uint32_t address) {
    if (!bin_) return kWriteError;
    std::vector<uint8_t> raw(size_t{count} * kRaw, 0);
    // One raw sector long, so that it can serve as an empty block of any smaller size.
    static const std::vector<uint8_t> zeros(kRaw, 0);
    const bool audio = t.mode == 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t* out = raw.data() + size_t{i} * kRaw;
        const uint8_t* in = data ? data + size_t{i} * t.blockSize : zeros.data();
        const uint32_t a = address + i;
        // Blocks that are already raw are copied unchanged. Without data, a raw-sized data track
        // goes on to the encoders below, since all-zero sectors would lack their sync and header.
        if (audio || (data && t.blockSize == kRaw)) {
            if (data) std::memcpy(out, in, kRaw);
            continue;
        }
        if (t.mode == 1) {
            // Blocks of 2,336 bytes bring their own subheader, so only the 16 bytes of sync and
            // header are added: 16 + 2,336 = 2,352. This is tested before the forms, because mode
            // 4 may use the size too.
            ferrow::EncodeSector(ferrow::SectorKind::Mode1, a, in, out);
        } else if (data && t.blockSize == ferrow::kMode2DataBytes) {
            ferrow::EncodeSectorHeader(a, 2, out);
            std::memcpy(out + 16, in, ferrow::kMode2DataBytes);
        } else if (t.mode == 4 || t.blockSize == ferrow::kForm2DataBytes) {
            ferrow::EncodeSector(ferrow::SectorKind::Mode2Form2, a, in, out);
        } else {
            ferrow::EncodeSector(ferrow::SectorKind::Mode2Form1, a, in, out);
        }
    }
    if (count && std::fwrite(raw.data(), 1, raw.size(), bin_) != raw.size()) return kWriteError;
    return 0;
}

uint32_t VirtualRecorderBackend::StoreBlocks(const Track& track, const uint8_t* data,
                                             uint32_t count) {
    if (TestWrite()) return 0;
    Lock lock(mutex_);
    // dataBlocks must still be the count before this batch, so the core may add `count` only after
    // the call.
    return writeRaw(track, data, count, track.start + track.dataBlocks);
}

uint32_t VirtualRecorderBackend::EndTrack(const Track& track) {
    if (TestWrite()) return 0;
    const uint32_t runOut = RunOutBlocks(track);
    Lock lock(mutex_);
    // Here dataBlocks already includes the run-out. For a track at 0 with 1,002 blocks and a
    // run-out of 2, the empty sectors get the addresses 1,000 and 1,001.
    return writeRaw(track, nullptr, runOut, track.start + track.dataBlocks - runOut);
}

// Notes the closing time only; the BIN stays open until a track of another session begins or
// FinishDisc closes it.
uint32_t VirtualRecorderBackend::EndSession(const Session&) {
    Lock lock(mutex_);
    sessionClosedAt_ = Environment().clock->monotonic();
    return 0;
}

uint32_t VirtualRecorderBackend::FinishDisc(const std::vector<Session>& sessions, uint16_t,
                                            const std::vector<uint8_t>& cdTextPacks) {
    if (TestWrite()) return 0;
    Lock lock(mutex_);
    // Closing flushes the buffered sectors to the file before commit renames it.
    closeBin();
    VirtualDisc next = disc_;
    // The packs go to the first new session of the recording. A continued session keeps the
    // CD-Text it had.
    bool textGiven = false;
    for (const Session& s : sessions) {
        if (s.continued && !next.sessions.empty()) {
            // Only the end of a continued session moves; its number, first track and BIN start
            // stay, as the old blocks remain in front.
            VirtualSession& open = next.sessions.back();
            open.lastTrack = s.lastTrack;
            open.leadOut = s.leadOut;
            open.complete = s.closeSession;
        } else {
            VirtualSession v;
            v.number = s.number;
            v.format = static_cast<uint8_t>(std::clamp(s.format, 0, 3));
            v.firstTrack = s.firstTrack;
            v.lastTrack = s.lastTrack;
            // Falls back on the session's start when BeginTrack noted no address for it.
            v.binStart = binStart_.count(s.number) ? binStart_[s.number] : s.start;
            v.leadOut = s.leadOut;
            v.complete = s.closeSession;
            if (!textGiven) v.cdText = cdTextPacks;
            textGiven = true;
            next.sessions.push_back(std::move(v));
        }
        for (const Track& t : s.tracks) {
            VirtualTrack v;
            v.number = t.number;
            v.session = s.number;
            v.start = t.start;
            v.length = t.dataBlocks;
            v.pregap = t.pregapFilled;
            v.mode = modelMode(t);
            v.form = modelForm(t);
            v.control = t.mode == 0 ? 0 : kDataControl;
            v.runOut = RunOutBlocks(t);
            v.isrc = t.isrc.substr(0, 12);
            next.tracks.push_back(std::move(v));
        }
    }
    // A number already on the disc is kept; the recording's own fills an empty one.
    if (next.catalogue.empty()) next.catalogue = catalogue_;
    // Asking to close the disc is not enough: if the last session was left open, the disc stays
    // appendable.
    next.state =
        closeDisc_ && !next.LastSessionOpen() ? DiscState::Complete : DiscState::Appendable;
    const uint32_t result = commit(std::move(next));
    // The recorded disc is new to everyone who reads the drive.
    if (result == 0) ReportDiscChange(true);
    return result;
}

// Puts the BINs in place, then the sheets, then disc.ini, and changes the model in memory last.
// disc.ini defines the disc, so it is written after the files it describes. Any failure returns
// early with disc_ unchanged.
uint32_t VirtualRecorderBackend::commit(VirtualDisc next) {
    std::error_code ec;
    for (uint16_t n : binSessions_) {
        const fs::path bin = SessionFile(folder_, n, ".bin");
        fs::rename(newFile(bin), bin, ec);
        if (ec) return kWriteError;
    }
    for (const VirtualSession& s : next.sessions) {
        // Sessions this recording did not write keep the sheets they have.
        if (std::find(binSessions_.begin(), binSessions_.end(), s.number) == binSessions_.end())
            continue;
        const std::string cue = SessionCueSheet(next, s);
        if (!saveText(SessionFile(folder_, s.number, ".cue"), cue.data(), cue.size()))
            return kWriteError;
        const fs::path cdt = SessionFile(folder_, s.number, ".cdt");
        if (!s.cdText.empty() && !saveText(cdt, s.cdText.data(), s.cdText.size()))
            return kWriteError;
    }
    if (!SaveVirtualDisc(folder_, next)) return kWriteError;
    // The temporary files are gone now, so a later AbandonDisc finds nothing to delete.
    binSessions_.clear();
    disc_ = std::move(next);
    changed_ = true;
    rebuildReader();
    return 0;
}

// Deletes only the temporary BINs, so the disc stays as last committed. Sessions are numbered from
// 1, so 0 makes the next BeginTrack open a new file.
void VirtualRecorderBackend::AbandonDisc() {
    Lock lock(mutex_);
    closeBin();
    std::error_code ec;
    for (uint16_t n : binSessions_) fs::remove(newFile(SessionFile(folder_, n, ".bin")), ec);
    binSessions_.clear();
    binSession_ = 0;
}

// Null for a null drive and for a drive with any other kind of backend.
VirtualRecorderBackend* VirtualRecorderOf(CDrive* drive) {
    return drive ? dynamic_cast<VirtualRecorderBackend*>(&drive->Backend()) : nullptr;
}

void RegisterVirtualRecorderKind(ferrow::DriveList& list) {
    ferrow::DriveKind kind;
    kind.canRead = true;
    kind.canRecord = true;
    kind.make = [](const ferrow::ConfiguredDrive& c) -> std::unique_ptr<DriveBackend> {
        fs::path folder(c.holds);
        // A relative folder is taken from the configuration's folder, not from the process's
        // working directory.
        if (folder.is_relative()) folder = c.configFolder / folder;
        return std::make_unique<VirtualRecorderBackend>(folder);
    };
    list.RegisterKind(kVirtualRecorderKind, std::move(kind));
}

}  // namespace ferrowex
