/*
 * Holds the ports and settings a host can swap at run time, and the locked memory that the cue
 * sheet and CD-Text code use. The Sonwick_Set functions store into atomics, and the getters in
 * namespace sonwick load them on each call, so a change takes effect from the next call on. Mci
 * and DiscSource fall back to a default when nothing is set, the latter to a source that reads the
 * drive list.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "disclibs/ferrow/drive_list.h"
#include "sonwick/internal.h"

namespace sonwick {

namespace {

// The default ".cda" view: the discs in the drives of the drive list. A
// drive answers while it holds a disc with audio tracks, with the disc
// identifier as serial number.
class DriveListCdaSource : public CdaDiscSource {
  public:
    std::optional<CdaDisc> DiscIn(char driveLetter) override {
        CDrive* drive = CDReader_GetDriveFromDriveLetter(driveLetter);
        if (drive) return discOf(drive);
        // No enumeration is open: one for this look.
        InitCDDrives(0x80);
        drive = CDReader_GetDriveFromDriveLetter(driveLetter);
        // discOf has to run while the enumeration is open; its result holds copied values, so it
        // can be returned after the release.
        std::optional<CdaDisc> disc = drive ? discOf(drive) : std::nullopt;
        ReleaseCDDrives();
        return disc;
    }

  private:
    static std::optional<CdaDisc> discOf(CDrive* drive) {
        uint32_t id = 0;
        if (drive->GetDiscID(&id) != 0) return std::nullopt;
        auto info = std::make_unique<DISC_SESSION_TRACK_INFO>();
        int changed = 0;
        if (drive->GetDiscSessionTrackInfo(info.get(), nullptr, nullptr, changed, 1) != 0)
            return std::nullopt;
        CdaDisc disc;
        disc.serial = info->DiscId();
        for (size_t e = 0; e < DISC_SESSION_TRACK_INFO::kMaxEntries; ++e) {
            const uint8_t number = info->TrackNumber(e);
            if (number == DISC_SESSION_TRACK_INFO::kLeadOut) break;
            if (number == 0) continue;
            const uint8_t mode = info->TrackMode(e);
            if (mode != 3 && mode != 15) continue;
            disc.tracks.push_back({number, info->TrackStart(e), info->TrackLength(e)});
        }
        // A disc without one accepted track is reported like an empty drive.
        if (disc.tracks.empty()) return std::nullopt;
        return disc;
    }
};

DriveListCdaSource gDriveListSource;
// These pointers are not owned: the host keeps each object alive until it is replaced and no call
// still uses it.
std::atomic<platform::ports::MessageBoxPort*> gMessageBoxes{nullptr};
std::atomic<MciPort*> gMci{nullptr};
std::atomic<CdaDiscSource*> gDiscSource{nullptr};
std::atomic<platform::audio::WaveInput*> gWaveInput{nullptr};
std::atomic<int64_t> gCdaRetryTotalMs{2000};
std::atomic<int64_t> gCdaRetryIntervalMs{50};
}  // namespace

platform::ports::MsgResult ShowMessage(const std::string& text, platform::ports::MsgButtons buttons,
                                       platform::ports::MsgIcon icon) {
    // Loaded once, so the null test and the call see the same port even if the host swaps it
    // meanwhile. Without a port the answer is Ok, whatever buttons were asked for.
    platform::ports::MessageBoxPort* port = gMessageBoxes.load();
    if (!port) return platform::ports::MsgResult::Ok;
    platform::ports::MessageBoxRequest r;
    r.text = text;
    r.buttons = buttons;
    r.icon = icon;  // the caption is the host program's own
    return port->show(r);
}

MciPort& Mci() {
    MciPort* p = gMci.load();
    return p ? *p : DefaultMci();
}

// Null passes through here, unlike in Mci and DiscSource, so the caller has to handle an unset
// input.
platform::audio::WaveInput* WaveInputPort() {
    return gWaveInput.load();
}

CdaDiscSource* DiscSource() {
    CdaDiscSource* source = gDiscSource.load();
    return source ? source : &gDriveListSource;
}
std::chrono::milliseconds CdaRetryTotal() {
    return std::chrono::milliseconds(gCdaRetryTotalMs);
}
std::chrono::milliseconds CdaRetryInterval() {
    return std::chrono::milliseconds(gCdaRetryIntervalMs);
}

void* AllocLocked(size_t size) {
    // A size of 0 still asks for one byte, so a null result means only that the allocation failed.
    void* p = std::calloc(size ? size : 1, 1);
    if (p && size) mlock(p, size);
    return p;
}

void FreeLocked(void* p, size_t size) {
    if (!p) return;
    // Unlocks before freeing, while the range still belongs to this block; size must be the one
    // given to AllocLocked.
    if (size) munlock(p, size);
    std::free(p);
}

}  // namespace sonwick

void Sonwick_SetMessageBoxPort(platform::ports::MessageBoxPort* port) {
    sonwick::gMessageBoxes = port;
}
void Sonwick_SetMciPort(MciPort* port) {
    sonwick::gMci = port;
}
void Sonwick_SetWaveInput(platform::audio::WaveInput* input) {
    sonwick::gWaveInput = input;
}
void Sonwick_SetCdaDiscSource(CdaDiscSource* source) {
    sonwick::gDiscSource = source;
}
void Sonwick_SetCdaOpenRetry(std::chrono::milliseconds total, std::chrono::milliseconds interval) {
    sonwick::gCdaRetryTotalMs = total.count();
    // An interval of 0 or less becomes 1 ms, while the total is stored as given.
    sonwick::gCdaRetryIntervalMs = interval.count() > 0 ? interval.count() : 1;
}

CdaDiscSource::~CdaDiscSource() = default;

uint32_t NoDeviceMci::Open(uint16_t, const std::string&, uint16_t& deviceId) {
    deviceId = 0;
    return ErrDeviceNotInstalled;
}

std::string NoDeviceMci::ErrorText(uint32_t code) {
    return sonwick::MciErrorText(code);
}

// --- Directory entries --------------------------------------------------------

bool Sonwick_FindFileData(const char* path, WIN32_FIND_DATAA* entry) {
    return platform::findfile::FillFindData(path, entry);
}
