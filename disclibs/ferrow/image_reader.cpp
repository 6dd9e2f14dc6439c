/*
 * Answers a drive's commands from an image file instead of hardware: disc status, table of
 * contents, CD-Text, block reads, tray, lock and audio play. Insertion loads the image once and
 * keeps its load status, which later disc calls return until the disc is replaced or ejected.
 * Entry points that touch changing state take mutex_, and the lower-case helpers expect it to be
 * held already. Status queries go through poll(), which can also carry out a scheduled disc swap;
 * reads and the other disc commands go through discReady(), which cannot. Play moves no samples:
 * its position is worked out from the monotonic clock. Test hooks can delay reads, fail a sector
 * or report the drive as not ready.
 */
#include "disclibs/ferrow/image_reader.h"

#include <algorithm>
#include <cstring>

#include "platform/bytes/byte_order.h"

namespace ferrow {

namespace fs = std::filesystem;

namespace {

constexpr uint16_t kCompleteDisc = 3;
constexpr uint32_t kCacheBytes = 2048 * 1024;
// One speed factor is 75 blocks of 2,352 bytes a second, 176,400 bytes, so 176 in units of 1,000
// bytes.
constexpr uint16_t kKBytesPerSpeed = 176;
constexpr uint8_t kBlocksPerSecond = 75;

using Lock = std::lock_guard<std::mutex>;

}  // namespace

// Calls insertLocked without the lock, as no other thread can hold the object while it is being
// built. An empty path leaves the drive without a disc.
ImageReaderBackend::ImageReaderBackend(const fs::path& image) {
    if (!image.empty()) insertLocked(image);
}

// Needs mutex_ held, except from the constructor. An image that fails to load still counts as an
// inserted disc: hasDisc_ is set and discReady() then returns the load error rather than
// kMediumNotPresent. The drive is left with its tray closed and play stopped.
uint32_t ImageReaderBackend::insertLocked(const fs::path& image) {
    std::string why;
    loadStatus_ = LoadImageDisc(image, &disc_, &why);
    hasDisc_ = true;
    changed_ = true;
    trayOpen_ = false;
    playState_ = PlayState::Stopped;
    ReportDiscChange(true);
    return loadStatus_;
}

uint32_t ImageReaderBackend::Insert(const fs::path& image) {
    Lock lock(mutex_);
    return insertLocked(image);
}

// Works even when the unit is locked, and leaves a pending swap in place, so a later poll or tray
// opening can still insert that image.
void ImageReaderBackend::Eject() {
    Lock lock(mutex_);
    hasDisc_ = false;
    loadStatus_ = 0;
    disc_ = ImageDisc{};
    changed_ = true;
    playState_ = PlayState::Stopped;
    ReportDiscChange(false);
}

// With polls = 2, two status queries still see the old disc and the third inserts the new one
// before it answers. There is one pending swap at most: this call and SwapWhenTrayOpens replace
// each other's.
void ImageReaderBackend::SwapAfterPolls(uint32_t polls, const fs::path& image) {
    Lock lock(mutex_);
    swapImage_ = image;
    swapPolls_ = polls;
    swapOnTray_ = false;
}

void ImageReaderBackend::SwapWhenTrayOpens(const fs::path& image) {
    Lock lock(mutex_);
    swapImage_ = image;
    swapOnTray_ = true;
}

void ImageReaderBackend::FailReadAt(uint32_t sector) {
    Lock lock(mutex_);
    failSector_ = sector;
}

void ImageReaderBackend::NotReadyFor(uint32_t calls) {
    Lock lock(mutex_);
    notReadyCalls_ = calls;
}

void ImageReaderBackend::SlowReads(std::chrono::milliseconds perBlock) {
    Lock lock(mutex_);
    perBlock_ = perBlock;
}

void ImageReaderBackend::ClearFaults() {
    Lock lock(mutex_);
    failSector_.reset();
    notReadyCalls_ = 0;
    perBlock_ = std::chrono::milliseconds(0);
}

bool ImageReaderBackend::TrayOpen() {
    Lock lock(mutex_);
    return trayOpen_;
}
bool ImageReaderBackend::Locked() {
    Lock lock(mutex_);
    return locked_;
}
uint32_t ImageReaderBackend::CurrentBlockSize() {
    Lock lock(mutex_);
    return blockSize_;
}
uint32_t ImageReaderBackend::LastSeek() {
    Lock lock(mutex_);
    return lastSeek_;
}

// Gives 0 only when a loaded disc is in a closed tray, so callers may use disc_ after that. The
// not-ready count comes first and each call uses one up: after NotReadyFor(2), two calls get
// kDriveNotReady and the third sees the real state.
uint32_t ImageReaderBackend::discReady() {
    if (notReadyCalls_ > 0) {
        --notReadyCalls_;
        return kDriveNotReady;
    }
    if (trayOpen_ || !hasDisc_) return kMediumNotPresent;
    return loadStatus_;
}

uint32_t ImageReaderBackend::poll() {
    if (swapImage_ && !swapOnTray_) {
        if (swapPolls_ == 0) {
            // The path is copied out because reset() destroys the one held in swapImage_.
            const fs::path image = *swapImage_;
            swapImage_.reset();
            insertLocked(image);
        } else {
            --swapPolls_;
        }
    }
    return discReady();
}

uint32_t ImageReaderBackend::GetDiscStatus(uint16_t* status, int* rewritable) {
    Lock lock(mutex_);
    if (const uint32_t r = poll()) return r;
    if (status) *status = kCompleteDisc;
    if (rewritable) *rewritable = 0;
    return 0;
}

uint32_t ImageReaderBackend::GetDiscSessionTrackInfo(DISC_SESSION_TRACK_INFO* info, void*, void*,
                                                     int& discChanged, int) {
    Lock lock(mutex_);
    if (const uint32_t r = poll()) return r;
    if (!info) return kIllegalRequest;
    if (!FillDiscSessionTrackInfo(disc_.Toc(), info)) return kMediumError;
    // The change flag is handed over and cleared only on success, so a call that failed earlier
    // leaves it for the next one.
    discChanged = changed_ ? 1 : 0;
    changed_ = false;
    return 0;
}

uint32_t ImageReaderBackend::GetDiscID(uint32_t* id) {
    Lock lock(mutex_);
    if (const uint32_t r = poll()) return r;
    if (id) *id = ComputeDiscId(disc_.Toc());
    return 0;
}

uint32_t ImageReaderBackend::TestUnitReady(int) {
    Lock lock(mutex_);
    return poll();
}

int ImageReaderBackend::CDTextSupport() {
    return Drive() && Drive()->m_DriveInfo.CdText() ? 1 : 0;
}
int ImageReaderBackend::IsJustLinkSupported() {
    return Drive() && Drive()->m_DriveInfo.UnderrunProtection() ? 1 : 0;
}
int ImageReaderBackend::IsJustLinkTestModeSupported() {
    return IsJustLinkSupported();
}
int ImageReaderBackend::IsLiteOnMediaTekChipsetDrive() {
    const uint16_t chipset = Drive() ? Drive()->m_DriveInfo.ChipsetId() : 0;
    return chipset >= 51 && chipset <= 55 ? 1 : 0;
}

int ImageReaderBackend::readSpeedMax() const {
    // Takes the last entry, so kImageReaderSpeeds must keep its highest speed at the end.
    return kImageReaderSpeeds[std::size(kImageReaderSpeeds) - 1];
}

uint32_t ImageReaderBackend::GetReadSpeed(int* maximum, int* current) {
    Lock lock(mutex_);
    if (maximum) *maximum = readSpeedMax();
    if (current) *current = readSpeed_;
    return 0;
}

uint32_t ImageReaderBackend::SetReadSpeed(int factor) {
    Lock lock(mutex_);
    // 255 asks for the highest speed. Any other factor must be in the table, or the current speed
    // stays.
    if (factor == 255) {
        readSpeed_ = readSpeedMax();
        return 0;
    }
    for (int s : kImageReaderSpeeds) {
        if (s == factor) {
            readSpeed_ = factor;
            return 0;
        }
    }
    return kReadSpeedNotSupported;
}

uint32_t ImageReaderBackend::SetBlockSize(uint32_t bytes, int) {
    Lock lock(mutex_);
    if (bytes != 2048 && bytes != 2336 && bytes != 2352) return kInvalidBlockSize;
    // Without a usable disc any of the three sizes is accepted, as there are no tracks to compare
    // with.
    if (hasDisc_ && loadStatus_ == 0) {
        // Only a size some track of the disc can give.
        bool fits = false;
        // An audio track gives only its stored size. A data track stored as 2,352 allows all three
        // sizes, one stored as 2,336 allows 2,336 and 2,048, and one stored as 2,048 only that.
        for (const ImageTrack& t : disc_.tracks)
            fits = fits || bytes == t.blockSize ||
                   (!t.IsAudio() && bytes < t.blockSize && (bytes == 2048 || t.blockSize == 2352));
        if (!fits) return kInvalidBlockSize;
    }
    blockSize_ = bytes;
    return 0;
}

// Shared by Read and ReadCDDA, with mutex_ held. A blockSize of 0 means the size set by
// SetBlockSize, and a count of 0 succeeds without checking the address or moving lastSeek_.
uint32_t ImageReaderBackend::readBlocks(uint32_t address, void* buffer, uint32_t count,
                                        uint32_t blockSize, bool audio) {
    if (const uint32_t r = discReady()) return r;
    if (!buffer) return kIllegalRequest;
    if (blockSize == 0) blockSize = blockSize_;
    if (count == 0) return 0;
    // Added in 64 bits, since in 32 bits address 0xFFFFFFFF plus 2 would wrap to 1 and pass.
    if (uint64_t{address} + count > disc_.leadOut) return kIllegalRequest;
    if (audio) {
        if (blockSize != 2352) return kInvalidBlockSize;
        // Checks every block, so an audio read that runs from an audio track into a data track is
        // refused as a whole.
        for (uint32_t i = 0; i < count; ++i) {
            const ImageTrack* t = disc_.TrackAt(address + i);
            if (!t || !t->IsAudio()) return kIllegalRequest;
        }
    }
    // With address 100 and count 10, a fail sector of 105 gives 5 < 10 and fails the whole read
    // before the buffer is touched; 110 gives 10 and does not.
    if (failSector_ && *failSector_ >= address && *failSector_ - address < count) return kReadError;
    // Sleeps with mutex_ held, so other locked calls wait as well. Ten blocks at 5 ms each take 50
    // ms.
    if (perBlock_.count() > 0) Environment().sleeper->sleepFor(perBlock_ * count);
    const uint32_t r =
        ReadImageBlocks(disc_, address, count, blockSize, static_cast<uint8_t*>(buffer));
    // Holds the block after the last one read, which can equal the lead-out, an address that Seek
    // itself refuses.
    if (r == 0) lastSeek_ = address + count;
    return r;
}

uint32_t ImageReaderBackend::Read(uint32_t address, void* buffer, uint32_t count,
                                  uint32_t blockSize, void*, int) {
    Lock lock(mutex_);
    return readBlocks(address, buffer, count, blockSize, false);
}

uint32_t ImageReaderBackend::ReadCDDA(uint32_t address, void* buffer, uint32_t count,
                                      uint32_t blockSize, int, void*, int) {
    Lock lock(mutex_);
    return readBlocks(address, buffer, count, blockSize, true);
}

uint32_t ImageReaderBackend::Seek(uint32_t address, int) {
    Lock lock(mutex_);
    if (const uint32_t r = discReady()) return r;
    if (address >= disc_.leadOut) return kIllegalRequest;
    lastSeek_ = address;
    return 0;
}

// The lock only stops OpenTray and OpenCloseTrayToRefreshDiscTOC; Insert, Eject and a swap by
// polls ignore it.
uint32_t ImageReaderBackend::LockUnit() {
    Lock lock(mutex_);
    locked_ = true;
    return 0;
}

uint32_t ImageReaderBackend::UnlockUnit() {
    Lock lock(mutex_);
    locked_ = false;
    return 0;
}

uint32_t ImageReaderBackend::ReadCacheBufferCapacity(uint32_t* total, uint32_t* free) {
    if (total) *total = kCacheBytes;
    if (free) *free = kCacheBytes;
    return 0;
}

uint32_t ImageReaderBackend::OpenTray(int) {
    Lock lock(mutex_);
    // Refused before the swap is looked at, so a swap waiting for the tray stays pending while the
    // unit is locked.
    if (locked_) return kIllegalRequest;
    playState_ = PlayState::Stopped;
    if (swapImage_ && swapOnTray_) {
        // The user takes the disc out and puts the next one in.
        const fs::path image = *swapImage_;
        swapImage_.reset();
        swapOnTray_ = false;
        // Leaves the tray closed, so the next status query meets the new disc instead of
        // kMediumNotPresent.
        insertLocked(image);
        return 0;
    }
    trayOpen_ = true;
    return 0;
}

uint32_t ImageReaderBackend::CloseTray(int) {
    Lock lock(mutex_);
    // Closing a tray that is already closed does not count as a disc change.
    if (trayOpen_) changed_ = true;
    trayOpen_ = false;
    return 0;
}

uint32_t ImageReaderBackend::OpenCloseTrayToRefreshDiscTOC() {
    Lock lock(mutex_);
    if (locked_) return kIllegalRequest;
    // Only marks the disc as changed; the tray, the loaded image and play stay as they are.
    changed_ = true;
    return 0;
}

uint32_t ImageReaderBackend::ReadDiscInfo(MMC_DISC_INFO* info) {
    Lock lock(mutex_);
    if (const uint32_t r = discReady()) return r;
    if (!info) return kIllegalRequest;
    FillCompleteDiscInfo(disc_.Toc(), info);
    return 0;
}

uint32_t ImageReaderBackend::GetDiscTocInfo(MMC_DISC_TOC_INFO* info) {
    Lock lock(mutex_);
    if (const uint32_t r = discReady()) return r;
    if (!info) return kIllegalRequest;
    using R = MMC_DISC_TOC_INFO;
    const DiscToc toc = disc_.Toc();
    *info = R{};
    // The length field does not count its own two bytes.
    info->setBe16(0, MMC_DISC_INFO::kSize - 2);
    info->setU8(R::kStatus, toc.status);
    // front() and back() rely on a loaded disc having at least one track.
    info->setU8(R::kFirstTrack, toc.tracks.front().number);
    info->setU8(R::kLastTrack, toc.tracks.back().number);
    info->setU32(R::kCapacityBlocks, disc_.leadOut);
    info->setU32(R::kTrackCountTotal, static_cast<uint32_t>(toc.tracks.size()));
    info->setU32(R::kRecordedBlocks, disc_.leadOut);
    return 0;
}

uint32_t ImageReaderBackend::ReadCDTextInfo(CD_TEXT_INFO* info) {
    Lock lock(mutex_);
    if (const uint32_t r = discReady()) return r;
    if (!info) return kIllegalRequest;
    if (!disc_.HasCdText()) return kIllegalRequest;
    *info = CD_TEXT_INFO{};
    info->setU8(CD_TEXT_INFO::kTrackCount, static_cast<uint8_t>(disc_.tracks.size()));
    // The same k picks the text and its TextKind, so that enum must keep the order of
    // ImageDisc::texts. Entry 0 is the disc, and tracks go in by their number.
    for (size_t k = 0; k < CD_TEXT_INFO::kTextsPerEntry; ++k) {
        const auto kind = static_cast<CD_TEXT_INFO::TextKind>(k);
        info->SetText(0, kind, disc_.texts[k]);
        for (const ImageTrack& t : disc_.tracks) info->SetText(t.number, kind, t.texts[k]);
    }
    return 0;
}

uint32_t ImageReaderBackend::ModeSensePage(uint8_t page, uint8_t* buffer, uint32_t length) {
    if (page != MODE_PAGE_2A::kPageCode || !buffer) return kIllegalRequest;
    Lock lock(mutex_);
    using P = MODE_PAGE_2A;
    // The page is built in full and then copied, so a short buffer gets just its first bytes and a
    // longer one keeps its tail unchanged.
    P p;
    p.setU8(P::kCode, P::kPageCode);
    p.setU8(P::kPageLength, P::kSize - 2);
    p.setU8(P::kReadCaps, 0x02 | 0x04);                 // reads CD-RW, Method 2
    p.setU8(P::kAudioCaps, 0x01 | 0x02 | 0x20 | 0x40);  // CD-DA, accurate, ISRC, UPC
    p.setBe16(P::kMaxReadSpeed, static_cast<uint16_t>(readSpeedMax() * kKBytesPerSpeed));
    p.setBe16(P::kBufferSize, kCacheBytes / 1024);
    p.setBe16(P::kCurrentReadSpeed, static_cast<uint16_t>(readSpeed_ * kKBytesPerSpeed));
    std::memcpy(buffer, p.bytes.data(), std::min<size_t>(length, P::kSize));
    return 0;
}

// Nothing runs in the background to end play, so methods that depend on the state call this first,
// with mutex_ held.
void ImageReaderBackend::updatePlay() {
    if (playState_ != PlayState::Playing) return;
    const auto now = Environment().clock->monotonic();
    const auto played =
        playedBefore_ + std::chrono::duration_cast<std::chrono::milliseconds>(now - playSince_);
    // At 75 blocks a second, a play of 150 blocks ends once 2,000 ms have passed: 2000 * 75 / 1000
    // = 150.
    if (played.count() * kBlocksPerSecond / 1000 >= playLength_) {
        playState_ = PlayState::Stopped;
        playedBefore_ = std::chrono::milliseconds(playLength_ * 1000 / kBlocksPerSecond);
        playSince_ = now;
    }
}

ImageReaderBackend::PlayStatus ImageReaderBackend::Play() {
    Lock lock(mutex_);
    updatePlay();
    std::chrono::milliseconds played = playedBefore_;
    if (playState_ == PlayState::Playing)
        played += std::chrono::duration_cast<std::chrono::milliseconds>(
            Environment().clock->monotonic() - playSince_);
    // The clock is read again after updatePlay(), so the cap keeps the position from running past
    // the requested length.
    const uint64_t blocks =
        std::min<uint64_t>(playLength_, played.count() * kBlocksPerSecond / 1000);
    return {playState_, playStart_ + static_cast<uint32_t>(blocks)};
}

uint32_t ImageReaderBackend::PlayAudio12(uint32_t start, uint32_t length) {
    Lock lock(mutex_);
    if (const uint32_t r = discReady()) return r;
    if (length == 0 || uint64_t{start} + length > disc_.leadOut) return kIllegalRequest;
    const ImageTrack* t = disc_.TrackAt(start);
    if (!t || !t->IsAudio()) return kIllegalRequest;
    playState_ = PlayState::Playing;
    playStart_ = start;
    playLength_ = length;
    playedBefore_ = std::chrono::milliseconds(0);
    playSince_ = Environment().clock->monotonic();
    return 0;
}

// Pausing adds the time since playSince_ to playedBefore_, and resuming restarts playSince_, so
// the pause itself is not counted. Playing 1,000 ms, pausing, then playing 500 ms gives 1,500 ms,
// or 112 blocks.
uint32_t ImageReaderBackend::PauseResume(int resume) {
    Lock lock(mutex_);
    updatePlay();
    const auto now = Environment().clock->monotonic();
    if (resume) {
        if (playState_ != PlayState::Paused) return kIllegalRequest;
        playSince_ = now;
        playState_ = PlayState::Playing;
    } else {
        if (playState_ != PlayState::Playing) return kIllegalRequest;
        playedBefore_ += std::chrono::duration_cast<std::chrono::milliseconds>(now - playSince_);
        playState_ = PlayState::Paused;
    }
    return 0;
}

// Keeps playStart_, so Play() then reports the start address of the last play.
uint32_t ImageReaderBackend::StopPlay() {
    Lock lock(mutex_);
    playState_ = PlayState::Stopped;
    playedBefore_ = std::chrono::milliseconds(0);
    playLength_ = 0;
    return 0;
}

// Null for a null drive and for one with another kind of backend.
ImageReaderBackend* ImageReaderOf(CDrive* drive) {
    return drive ? dynamic_cast<ImageReaderBackend*>(&drive->Backend()) : nullptr;
}

void RegisterImageReaderKind(DriveList& list) {
    DriveKind kind;
    kind.canRead = true;
    kind.canRecord = false;
    kind.make = [](const ConfiguredDrive& c) -> std::unique_ptr<DriveBackend> {
        if (c.holds.empty()) return std::make_unique<ImageReaderBackend>();
        fs::path image(c.holds);
        // A relative image path is taken from the configuration's folder, not from the process's
        // working directory.
        if (image.is_relative()) image = c.configFolder / image;
        // An image that fails to load still yields a backend; the error shows up in its disc
        // calls.
        return std::make_unique<ImageReaderBackend>(image);
    };
    list.RegisterKind(kImageReaderKind, std::move(kind));
}

}  // namespace ferrow
