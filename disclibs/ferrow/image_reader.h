#pragma once
// A virtual reader: a drive that holds one image file (CUE sheet, cdrdao
// TOC file or ISO) as its disc and answers every reading operation from
// it. An image disc is complete, has no free blocks and is not rewritable.
// Writing operations answer kIllegalRequest.
//
// The drive configuration declares one with Kind=ImageReader and
// Holds=<image> (a relative name is taken from the configuration's
// folder); an empty Holds is an empty drive.
//
// Tests reach the reader through ImageReaderOf(drive) to insert and eject
// images, script disc swaps and inject faults; these calls are safe from
// any thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

#include "disclibs/ferrow/drive_backend.h"
#include "disclibs/ferrow/drive_list.h"
#include "disclibs/ferrow/image_disc.h"

namespace ferrow {

inline constexpr const char* kImageReaderKind = "ImageReader";

// The read speeds a virtual reader lists (factors of 176.4 KB/s); the
// last is its fastest.
inline constexpr int kImageReaderSpeeds[] = {4, 8, 16, 24, 32, 40};

class ImageReaderBackend : public DriveBackend {
  public:
    ImageReaderBackend() = default;
    // Holds `image` from the start (see Insert).
    explicit ImageReaderBackend(const std::filesystem::path& image);

    // --- test interface
    // Puts an image in: 0, or the reason it cannot be read (405 for a
    // format we do not read, 1003 for a refused or damaged one); a refused
    // image stays in and every disc query answers that reason.
    uint32_t Insert(const std::filesystem::path& image);
    void Eject();
    // The disc becomes `image` after `polls` more status polls
    // (GetDiscStatus, GetDiscID, TestUnitReady, GetDiscSessionTrackInfo),
    // or when the tray is next opened.
    void SwapAfterPolls(uint32_t polls, const std::filesystem::path& image);
    void SwapWhenTrayOpens(const std::filesystem::path& image);
    // A read or a CD-DA read that covers `sector` fails with 1016.
    void FailReadAt(uint32_t sector);
    // The next `calls` disc operations answer 1002 (not ready).
    void NotReadyFor(uint32_t calls);
    // Each block read takes `perBlock` through the drive's sleeper.
    void SlowReads(std::chrono::milliseconds perBlock);
    void ClearFaults();

    enum class PlayState { Stopped, Playing, Paused };
    struct PlayStatus {
        PlayState state = PlayState::Stopped;
        uint32_t position = 0;  // the address being played
    };
    // Play state and position on the drive's clock.
    PlayStatus Play();
    bool TrayOpen();
    bool Locked();
    uint32_t CurrentBlockSize();
    uint32_t LastSeek();

    // --- drive operations
    uint32_t GetDiscStatus(uint16_t* status, int* rewritable) override;
    uint32_t GetDiscSessionTrackInfo(DISC_SESSION_TRACK_INFO* info, void*, void*, int& discChanged,
                                     int) override;
    uint32_t GetDiscID(uint32_t* id) override;
    uint32_t TestUnitReady(int) override;
    int CDTextSupport() override;
    int IsJustLinkSupported() override;
    int IsJustLinkTestModeSupported() override;
    int IsLiteOnMediaTekChipsetDrive() override;

    uint32_t GetReadSpeed(int* maximum, int* current) override;
    uint32_t SetReadSpeed(int factor) override;

    uint32_t SetBlockSize(uint32_t bytes, int data) override;
    uint32_t Read(uint32_t address, void* buffer, uint32_t count, uint32_t blockSize, void*,
                  int) override;
    uint32_t ReadCDDA(uint32_t address, void* buffer, uint32_t count, uint32_t blockSize, int,
                      void*, int) override;
    uint32_t Seek(uint32_t address, int) override;
    uint32_t LockUnit() override;
    uint32_t UnlockUnit() override;
    uint32_t ReadCacheBufferCapacity(uint32_t* total, uint32_t* free) override;

    uint32_t OpenTray(int) override;
    uint32_t CloseTray(int) override;
    uint32_t OpenCloseTrayToRefreshDiscTOC() override;
    uint32_t ReadDiscInfo(MMC_DISC_INFO* info) override;
    uint32_t GetDiscTocInfo(MMC_DISC_TOC_INFO* info) override;
    uint32_t ReadCDTextInfo(CD_TEXT_INFO* info) override;
    uint32_t ModeSensePage(uint8_t page, uint8_t* buffer, uint32_t length) override;
    uint32_t OpenDevice() override { return 0; }
    uint32_t CloseDevice() override { return 0; }
    uint32_t PlayAudio12(uint32_t start, uint32_t length) override;
    uint32_t PauseResume(int resume) override;
    uint32_t StopPlay() override;

  private:
    // Called with mutex_ held.
    uint32_t insertLocked(const std::filesystem::path& image);
    uint32_t discReady();  // 0, or why the disc cannot be used now
    uint32_t poll();       // a status poll: counts toward a scripted swap
    uint32_t readBlocks(uint32_t address, void* buffer, uint32_t count, uint32_t blockSize,
                        bool audio);
    void updatePlay();
    int readSpeedMax() const;

    std::mutex mutex_;
    bool hasDisc_ = false;
    uint32_t loadStatus_ = 0;
    ImageDisc disc_;
    bool changed_ = false;  // since the last track information

    std::optional<std::filesystem::path> swapImage_;
    uint32_t swapPolls_ = 0;
    bool swapOnTray_ = false;

    std::optional<uint32_t> failSector_;
    uint32_t notReadyCalls_ = 0;
    std::chrono::milliseconds perBlock_{0};

    bool trayOpen_ = false;
    bool locked_ = false;
    uint32_t blockSize_ = 2048;
    uint32_t lastSeek_ = 0;
    int readSpeed_ = 40;

    PlayState playState_ = PlayState::Stopped;
    uint32_t playStart_ = 0, playLength_ = 0;
    std::chrono::milliseconds playedBefore_{0};
    std::chrono::steady_clock::time_point playSince_{};
};

// The virtual reader behind a drive, or null for another kind of drive.
ImageReaderBackend* ImageReaderOf(CDrive* drive);

// Registers Kind=ImageReader with the list (the list does so itself).
void RegisterImageReaderKind(DriveList& list);

}  // namespace ferrow
