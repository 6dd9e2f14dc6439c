#pragma once
// What carries out a drive's operations: a virtual drive over files, a real
// drive, or a scripted one in tests. Every operation has the drive object's
// arguments; one that a backend does not override answers kIllegalRequest
// (BOOL tests answer FALSE). Backends are called with the drive's lock held
// and make callbacks only through CDrive::OutsideLock; every wait goes
// through the Sleeper and every time through the Clock they are given.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "disclibs/ferrow/drive.h"
#include "platform/ports/ports.h"

namespace ferrow {

// The waits of the drive library (shared with the rest of the suite).
using platform::ports::FakeSleeper;
using platform::ports::Sleeper;
using platform::ports::SystemSleeper;

// What makes a drive one physical device: the device number of a device
// node, or the file system and inode of a file that stands in for one
// (image drivers, pseudo-drives).
struct DeviceIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;  // 0 for a device node
    bool operator==(const DeviceIdentity&) const = default;
};
// The identity of `path` (links followed), or none when it cannot be
// examined.
std::optional<DeviceIdentity> DeviceIdentityOf(const std::filesystem::path& path);

// The time sources a backend is given when it is created.
struct DriveEnvironment {
    const platform::ports::Clock* clock = &platform::ports::SystemClock::instance();
    Sleeper* sleeper = &SystemSleeper::instance();
};

}  // namespace ferrow

class DriveBackend {
  public:
    virtual ~DriveBackend() = default;

    // Set by the drive list before the first operation.
    void Attach(CDrive* drive, const ferrow::DriveEnvironment& environment) {
        drive_ = drive;
        environment_ = environment;
    }
    CDrive* Drive() const { return drive_; }
    const ferrow::DriveEnvironment& Environment() const { return environment_; }

    // The description the drive reports and applies; the default keeps the
    // drive object's own record.
    virtual uint32_t GetDriveInfo(DRIVE_INFO* info, const DRIVE_INFO& held) {
        *info = held;
        return 0;
    }
    virtual uint32_t SetDriveInfo(const DRIVE_INFO&) { return 0; }
    // The device behind the drive (IsTheSamePhysicalDrive); none for a
    // drive that is no device. Called without the drive's lock: it must
    // depend only on what the backend was made with.
    virtual std::optional<ferrow::DeviceIdentity> PhysicalDevice() const { return std::nullopt; }

    // Whether another program holds the device.
    virtual bool IsDeviceBusy() { return false; }

    virtual uint32_t GetDiscStatus(uint16_t*, int*) { return kIllegalRequest; }
    virtual uint32_t GetDiscSessionTrackInfo(DISC_SESSION_TRACK_INFO*, void*, void*, int&, int) {
        return kIllegalRequest;
    }
    virtual uint32_t GetDiscID(uint32_t*) { return kIllegalRequest; }
    virtual int SessionAtOnceValid(const DISC_SESSION_TRACK_INFO*, int) { return 0; }
    virtual uint32_t TestUnitReady(int) { return kIllegalRequest; }
    virtual int CDTextSupport() { return 0; }
    virtual int IsJustLinkSupported() { return 0; }
    virtual int IsJustLinkTestModeSupported() { return 0; }
    virtual int IsLiteOnMediaTekChipsetDrive() { return 0; }
    virtual int NeedToSpinSourceCDInDAO() { return 0; }
    virtual int NeedXAMode2TocForCDExtra() { return 0; }
    virtual int IsCdrwDiscPresent() { return 0; }
    virtual int IsJustSpeedSupported() { return 0; }

    virtual uint32_t SetWriteSpeed(int) { return kIllegalRequest; }
    virtual uint32_t GetWriteSpeed(int*, int*) { return kIllegalRequest; }
    virtual uint32_t GetMaxWriteSpeed(int, int*) { return kIllegalRequest; }
    virtual uint32_t GetCLVRecSpeed(int*, int*) { return kIllegalRequest; }
    // The same factor means "no lower speed".
    virtual int GetNextLowerWriteSpeed(int factor) { return factor; }
    virtual uint32_t GetReadSpeed(int*, int*) { return kIllegalRequest; }
    virtual uint32_t SetReadSpeed(int) { return kIllegalRequest; }
    virtual int GetWriteBlockSize(int, int) { return 0; }
    virtual int GetWriteBlockSize(int, int, int, int) { return 0; }

    virtual uint32_t SetBlockSize(uint32_t, int) { return kIllegalRequest; }
    virtual uint32_t Read(uint32_t, void*, uint32_t, uint32_t, void*, int) {
        return kIllegalRequest;
    }
    virtual uint32_t ReadCDDA(uint32_t, void*, uint32_t, uint32_t, int, void*, int) {
        return kIllegalRequest;
    }
    virtual uint32_t Seek(uint32_t, int) { return kIllegalRequest; }
    virtual uint32_t LockUnit() { return kIllegalRequest; }
    virtual uint32_t UnlockUnit() { return kIllegalRequest; }
    virtual uint32_t ReadCacheBufferCapacity(uint32_t*, uint32_t*) { return kIllegalRequest; }

    virtual uint32_t OpenTray(int) { return kIllegalRequest; }
    virtual uint32_t CloseTray(int) { return kIllegalRequest; }
    virtual uint32_t OpenCloseTrayToRefreshDiscTOC() { return kIllegalRequest; }
    virtual uint32_t ModeSelectTestMode(int) { return kIllegalRequest; }
    virtual uint32_t Blank(uint8_t, uint32_t, int, uint8_t, BlankProgressProc) {
        return kIllegalRequest;
    }
    virtual uint32_t CloseSession(int, int, BlankProgressProc) { return kIllegalRequest; }
    virtual uint32_t ReadDiscInfo(MMC_DISC_INFO*) { return kIllegalRequest; }
    virtual uint32_t GetDiscTocInfo(MMC_DISC_TOC_INFO*) { return kIllegalRequest; }
    virtual uint32_t ReadCDTextInfo(CD_TEXT_INFO*) { return kIllegalRequest; }
    virtual uint32_t ModeSensePage(uint8_t, uint8_t*, uint32_t) { return kIllegalRequest; }
    virtual uint32_t OpenDevice() { return kIllegalRequest; }
    virtual uint32_t CloseDevice() { return kIllegalRequest; }
    virtual uint32_t PlayAudio12(uint32_t, uint32_t) { return kIllegalRequest; }
    virtual uint32_t PauseResume(int) { return kIllegalRequest; }
    virtual uint32_t StopPlay() { return kIllegalRequest; }

  protected:
    // Tells the drive list's subscribers that this drive's disc arrived or
    // left (delivered later, on the list's thread; safe under any lock).
    void ReportDiscChange(bool discPresent) const;

  private:
    CDrive* drive_ = nullptr;
    ferrow::DriveEnvironment environment_;
};

// The writing side of a recorder.
class RecorderBackend : public DriveBackend {
  public:
    using DriveBackend::CloseSession;
    virtual uint32_t SetCDImageFileName(const char*) { return kIllegalRequest; }
    virtual uint32_t CreateCD(int, int, int, int, uint32_t, int, int, CDWriterStatusProc,
                              CDWriterNotifyProc, void*, const void*, uint32_t, int) {
        return kIllegalRequest;
    }
    virtual int IsCurrentSessionClosed() { return 1; }
    virtual uint32_t CreateSession(int, int, uint32_t, int, int, int, int, int, const char*,
                                   const char*, const char*, uint32_t, const void*, uint32_t,
                                   const void*, uint32_t, int) {
        return kIllegalRequest;
    }
    virtual uint32_t CreateTrack(int, int, uint32_t, int, int, int, int, uint32_t, const char*,
                                 const char*, const void*) {
        return kIllegalRequest;
    }
    virtual uint32_t WriteCDEmptySectors(void*, uint32_t, uint32_t, uint32_t) {
        return kIllegalRequest;
    }
    virtual uint32_t AddCurWrittenBlks(uint32_t) { return kIllegalRequest; }
    virtual uint32_t WriteCDPregap(const void*, uint32_t, uint32_t) { return kIllegalRequest; }
    virtual uint32_t WriteCD(const void*, uint32_t, uint32_t) { return kIllegalRequest; }
    virtual uint32_t CloseTrack() { return kIllegalRequest; }
    virtual uint32_t CloseSession() { return kIllegalRequest; }
    virtual uint32_t CloseCD() { return kIllegalRequest; }
    virtual uint32_t StopCD(uint32_t) { return kIllegalRequest; }
    virtual uint32_t StartWriteCD() { return kIllegalRequest; }
    virtual uint32_t GetWritableCapacity(uint32_t*) { return kIllegalRequest; }
    virtual uint32_t GetNextWritableAddress(uint8_t*, uint32_t*) { return kIllegalRequest; }
    virtual uint32_t WriteState() { return 0; }
};
