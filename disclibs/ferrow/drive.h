#pragma once
// Drive objects of the drive access library and the drive description
// record. A drive object is created and owned by the drive list
// (drive_list.h); callers keep pointers and never delete them. Every
// operation returns a 32-bit status, 0 for success; an operation the drive's
// backend does not offer answers kIllegalRequest.
//
// Threads: a drive may be called from several threads. Each drive has one
// lock, held for the length of an operation; callbacks into the caller are
// never made while it is held (backends call them through OutsideLock).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "disclibs/ferrow/records.h"

// Status codes the library itself gives.
inline constexpr uint32_t kDriveNotReady = 1002;
inline constexpr uint32_t kMediumError = 1003;
inline constexpr uint32_t kIllegalRequest = 1005;
inline constexpr uint32_t kMediumNotPresent = 1015;
inline constexpr uint32_t kReadSpeedNotSupported = 417;

// The log argument of the reading operations: a log-file handle or none.
inline constexpr int kNoLog = -1;

// Callbacks handed through the library (plain functions).
using CDWriterStatusProc = uint32_t (*)(uint16_t code, void* item, uint32_t value1,
                                        uint32_t value2);
using CDWriterNotifyProc = uint32_t (*)(void* context);
using BlankProgressProc = uint32_t (*)(void* record);

// The 129-byte drive description, read and written by byte offset. Bytes
// without a name here are carried unchanged (the drive table writes them
// back).
struct DRIVE_INFO : ByteRecord<129> {
    // Offsets of the fields; single bytes unless stated.
    static constexpr size_t kName = 0;  // text
    static constexpr size_t kNameWidth = 33;
    static constexpr size_t kVendorId = 33;  // 9 bytes
    static constexpr size_t kVendorIdWidth = 9;
    static constexpr size_t kProductId = 42;  // 17 bytes
    static constexpr size_t kProductIdWidth = 17;
    static constexpr size_t kFirmware = 59;  // 5 bytes
    static constexpr size_t kFirmwareWidth = 5;
    static constexpr size_t kExtraText = 64;  // 9 bytes
    static constexpr size_t kExtraTextWidth = 9;
    static constexpr size_t kDriveType = 76;  // 16 bits: 1, 2 recorders; 10 image file
    static constexpr size_t kChipset = 78;    // 16 bits
    static constexpr size_t kWritesCdRw = 84;
    static constexpr size_t kDiscAtOnce = 86;
    static constexpr size_t kPacketWriting = 87;
    static constexpr size_t kPacketWriting2 = 88;
    static constexpr size_t kRawDiscAtOnce = 89;  // takes 2368-byte blocks
    static constexpr size_t kSessionAtOnce = 90;  // the flag after the raw one
    static constexpr size_t kCdrSpeedMask = 91;   // 32 bits, bit 0 = 1x
    static constexpr size_t kCdrwSpeedMask = 95;  // 32 bits
    static constexpr size_t kUnderrunProtection = 100;
    static constexpr size_t kDvdSpeedMask = 109;  // 32 bits
    static constexpr size_t kJustSpeedOff = 119;  // 16 bits
    static constexpr size_t kOverburn = 121;      // 16 bits, not 0 = yes
    static constexpr size_t kCdText = 125;
    static constexpr size_t kUpcIsrcWriting = 126;
    static constexpr size_t kAudioReadSpeed = 127;  // 0 = leave the speed alone
    // Not 0: before a later session the recorder's next writable address is
    // asked again after its disc information was read afresh.
    static constexpr size_t kRefreshAddressBeforeSession = 128;

    static constexpr uint16_t kImageFileRecorder = 10;

    std::string Name() const { return text(kName, kNameWidth); }
    std::string VendorId() const { return text(kVendorId, kVendorIdWidth); }
    std::string ProductId() const { return text(kProductId, kProductIdWidth); }
    std::string Firmware() const { return text(kFirmware, kFirmwareWidth); }
    std::string ExtraText() const { return text(kExtraText, kExtraTextWidth); }
    uint16_t DriveType() const { return u16(kDriveType); }
    uint16_t ChipsetId() const { return u16(kChipset); }
    bool WritesCdRw() const { return u8(kWritesCdRw) != 0; }
    bool DiscAtOnce() const { return u8(kDiscAtOnce) != 0; }
    bool PacketWriting() const { return u8(kPacketWriting) != 0; }
    bool PacketWriting2() const { return u8(kPacketWriting2) != 0; }
    bool RawDiscAtOnce() const { return u8(kRawDiscAtOnce) != 0; }
    bool FlagAfterRawDiscAtOnce() const { return u8(kSessionAtOnce) != 0; }
    bool SessionAtOnce() const { return u8(kSessionAtOnce) != 0; }
    uint32_t CdrSpeedMask() const { return u32(kCdrSpeedMask); }
    uint32_t CdrwSpeedMask() const { return u32(kCdrwSpeedMask); }
    uint32_t DvdSpeedMask() const { return u32(kDvdSpeedMask); }
    bool UnderrunProtection() const { return u8(kUnderrunProtection) != 0; }
    uint16_t JustSpeedOff() const { return u16(kJustSpeedOff); }
    bool Overburn() const { return u16(kOverburn) != 0; }
    bool CdText() const { return u8(kCdText) != 0; }
    bool UpcIsrcWriting() const { return u8(kUpcIsrcWriting) != 0; }
    uint8_t AudioReadSpeed() const { return u8(kAudioReadSpeed); }
    bool RefreshAddressBeforeSession() const { return u8(kRefreshAddressBeforeSession) != 0; }
};

class DriveBackend;
namespace ferrow {
class DriveList;
}

// A drive of the drive access library: its description, its letter (0 for
// none), the folder where its disc's files appear (empty for none), and
// every reading and tool operation, carried out by its backend.
class CDrive {
  public:
    CDrive(std::string id, std::unique_ptr<DriveBackend> backend, const DRIVE_INFO& info,
           bool canRecord);
    virtual ~CDrive();
    CDrive(const CDrive&) = delete;
    CDrive& operator=(const CDrive&) = delete;

    // --- disc and drive state
    uint32_t GetDriveInfo(DRIVE_INFO* info);
    uint32_t SetDriveInfo(const DRIVE_INFO* info);
    uint32_t GetDiscStatus(uint16_t* status, int* rewritable);
    uint32_t GetDiscSessionTrackInfo(DISC_SESSION_TRACK_INFO* info, void* window, void* callback,
                                     int& discChanged, int refresh);
    uint32_t GetDiscID(uint32_t* id);
    int SessionAtOnceValid(const DISC_SESSION_TRACK_INFO* info, int kind);
    uint32_t TestUnitReady(int wait);
    int CDTextSupport();
    int IsJustLinkSupported();
    int IsJustLinkTestModeSupported();
    int IsLiteOnMediaTekChipsetDrive();
    int NeedToSpinSourceCDInDAO();
    int NeedXAMode2TocForCDExtra();
    int IsTheSamePhysicalDrive(CDrive* other);
    int IsCdrwDiscPresent();
    int IsJustSpeedSupported();

    // --- speeds
    uint32_t SetWriteSpeed(int factor);
    uint32_t GetWriteSpeed(int* first, int* current);
    uint32_t GetMaxWriteSpeed(int kind, int* speed);
    uint32_t GetCLVRecSpeed(int* lowest, int* highest);
    int GetNextLowerWriteSpeed(int factor);
    uint32_t GetReadSpeed(int* maximum, int* current);
    uint32_t SetReadSpeed(int factor);
    int GetWriteBlockSize(int method, int trackMode);
    int GetWriteBlockSize(int method, int control, int mode, int form);

    // --- reading
    uint32_t SetBlockSize(uint32_t bytes, int data);
    uint32_t Read(uint32_t address, void* buffer, uint32_t count, uint32_t blockSize,
                  void* reserved, int log = kNoLog);
    uint32_t ReadCDDA(uint32_t address, void* buffer, uint32_t count, uint32_t blockSize,
                      int subchannel, void* reserved, int log = kNoLog);
    uint32_t Seek(uint32_t address, int log = kNoLog);
    uint32_t LockUnit();
    uint32_t UnlockUnit();
    uint32_t ReadCacheBufferCapacity(uint32_t* total, uint32_t* free);

    // --- tray and tools
    uint32_t OpenTray(int wait);
    uint32_t CloseTray(int wait);
    uint32_t OpenCloseTrayToRefreshDiscTOC();
    uint32_t ModeSelectTestMode(int test);
    uint32_t Blank(uint8_t type, uint32_t start, int speed, uint8_t minutes,
                   BlankProgressProc progress);
    uint32_t CloseSession(int kind, int closeDisc, BlankProgressProc progress);
    uint32_t ReadDiscInfo(MMC_DISC_INFO* info);
    uint32_t GetDiscTocInfo(MMC_DISC_TOC_INFO* info);
    uint32_t ReadCDTextInfo(CD_TEXT_INFO* info);
    uint32_t ModeSensePage(uint8_t page, uint8_t* buffer, uint32_t length);
    uint32_t OpenDevice();
    uint32_t CloseDevice();
    uint32_t PlayAudio12(uint32_t start, uint32_t length);
    uint32_t PauseResume(int resume);
    uint32_t StopPlay();

    // --- what the system tells of a drive elsewhere
    // Whether another program holds the drive (journaled; a test fault on
    // "IsDeviceBusy" makes it busy). False when the backend cannot tell.
    bool IsDeviceBusy();
    // The volume name of the disc's last data session, in UTF-8: the Joliet
    // descriptor's when there is one, else the primary descriptor's,
    // trailing blanks cut and cut at its first control character. Read
    // through the drive's own operations (each journaled and faultable);
    // empty with no disc, an audio-only disc or no readable descriptor.
    std::string GetVolumeName();

    // --- what the object carries
    // The description, read and written in place by the program (the
    // audio-extraction speed and the Just-Speed-off value).
    DRIVE_INFO m_DriveInfo;
    char DriveLetter() const { return m_driveLetter; }
    bool CanRecord() const { return m_canRecord; }
    // False for a recorder that only writes (the image-file recorder).
    bool CanRead() const { return canRead_; }
    // The list's key of this drive (a configuration section or a device).
    const std::string& Id() const { return id_; }
    // Where the disc's files appear; empty when nowhere. A real drive's
    // folder follows its disc being mounted and unmounted.
    std::filesystem::path Folder() const;

    // Runs `fn` with this drive's lock released when the calling thread
    // holds it (inside an operation), else as it is. Backends make every
    // callback through it.
    template <typename F>
    auto OutsideLock(F&& fn) -> decltype(fn());

    DriveBackend& Backend() { return *backend_; }

  protected:
    // Runs one operation: the lock, the test faults, the journal.
    template <typename F>
    uint32_t Call(const char* operation, const std::string& arguments, F&& fn);
    // Operations whose result is not a status (BOOL tests, speeds, sizes)
    // are journaled but never failed by a test fault.
    template <typename F>
    int Query(const char* operation, const std::string& arguments, F&& fn);

    char m_driveLetter = 0;
    bool m_canRecord = false;

  private:
    friend class ferrow::DriveList;
    void setFolder(std::filesystem::path folder);
    void record(const char* operation, const std::string& arguments, uint32_t result);

    std::string id_;
    bool canRead_ = true;
    mutable std::mutex folderMutex_;
    std::filesystem::path folder_;
    std::unique_ptr<DriveBackend> backend_;
    std::mutex mutex_;
    std::atomic<std::thread::id> owner_;
};

// A drive that can write: a CDrive whose CDrive part comes first. The
// writing operations are carried out by a RecorderBackend.
class CDriveEx : public CDrive {
  public:
    using CDrive::CDrive;
    using CDrive::CloseSession;

    uint32_t SetCDImageFileName(const char* path);
    uint32_t CreateCD(int test, int speed, int method, int sessions, uint32_t totalBlocks,
                      int closeDisc, int underrunProtection, CDWriterStatusProc status,
                      CDWriterNotifyProc notify, void* context, const void* cueSheet,
                      uint32_t cueSheetBytes, int flag);
    int IsCurrentSessionClosed();
    uint32_t CreateSession(int format, int trackMode, uint32_t blockSize, int v1, int v2, int v3,
                           int v4, int v5, const char* text1, const char* text2, const char* text3,
                           uint32_t start, const void* cueSheet, uint32_t cueSheetBytes,
                           const void* cdText, uint32_t cdTextBytes, int closeSession);
    uint32_t CreateTrack(int v1, int trackMode, uint32_t blockSize, int v2, int v3, int v4, int v5,
                         uint32_t pregap, const char* catalogue, const char* isrc,
                         const void* reserved);
    uint32_t WriteCDEmptySectors(void* buffer, uint32_t bufferBytes, uint32_t count,
                                 uint32_t blockSize);
    uint32_t AddCurWrittenBlks(uint32_t count);
    // Blocks of the open track's pre-gap with their content (audio that
    // runs through a gap, a hidden track), before any of the track's data;
    // like WriteCDEmptySectors otherwise.
    uint32_t WriteCDPregap(const void* data, uint32_t count, uint32_t blockSize);
    uint32_t WriteCD(const void* data, uint32_t count, uint32_t blockSize);
    uint32_t CloseTrack();
    uint32_t CloseSession();
    uint32_t CloseCD();
    uint32_t StopCD(uint32_t reason = 0);
    uint32_t StartWriteCD();
    // The writable-capacity query (blocks) and the next-writable-address
    // query (a byte passed on unchanged, and the address; 0 = empty disc).
    uint32_t GetWritableCapacity(uint32_t* blocks);
    uint32_t GetNextWritableAddress(uint8_t* discByte, uint32_t* address);
    // The write-state value; 0 when no write is in progress.
    uint32_t WriteState();
};

template <typename F>
auto CDrive::OutsideLock(F&& fn) -> decltype(fn()) {
    if (owner_.load() != std::this_thread::get_id()) return fn();
    owner_.store(std::thread::id());
    mutex_.unlock();
    struct Relock {
        CDrive* d;
        ~Relock() {
            d->mutex_.lock();
            d->owner_.store(std::this_thread::get_id());
        }
    } relock{this};
    return fn();
}
