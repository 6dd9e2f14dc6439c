#pragma once
// A drive whose answers a test sets: for the tests of the library and of
// the libraries that call drives. Not for programs.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "disclibs/ferrow/disc_toc.h"
#include "disclibs/ferrow/drive_backend.h"
#include "disclibs/ferrow/drive_list.h"

namespace ferrow {

// Answers from a table of contents; reads give each block filled with the
// low byte of its address. Blank waits `blankTime` through the sleeper and
// then reports its end (second byte of the record 0) to the callback.
class ScriptedDriveBackend : public RecorderBackend {
  public:
    // Settings; change them only while no other thread calls the drive.
    DiscToc toc;
    bool discPresent = true;
    bool rewritable = false;
    uint32_t driveInfoResult = 0;
    std::chrono::milliseconds blankTime{0};
    int readSpeed = 24;
    int maxReadSpeed = 40;
    uint32_t writableBlocks = 359849;

    uint32_t GetDriveInfo(DRIVE_INFO* info, const DRIVE_INFO& held) override;
    uint32_t GetDiscStatus(uint16_t* status, int* isRewritable) override;
    uint32_t GetDiscSessionTrackInfo(DISC_SESSION_TRACK_INFO* info, void*, void*, int& discChanged,
                                     int) override;
    uint32_t GetDiscID(uint32_t* id) override;
    uint32_t TestUnitReady(int) override;
    uint32_t Seek(uint32_t address, int) override;
    uint32_t SetBlockSize(uint32_t bytes, int) override;
    uint32_t SetReadSpeed(int factor) override;
    uint32_t GetReadSpeed(int* maximum, int* current) override;
    uint32_t Read(uint32_t address, void* buffer, uint32_t count, uint32_t blockSize, void*,
                  int) override;
    uint32_t ReadCDDA(uint32_t address, void* buffer, uint32_t count, uint32_t blockSize, int,
                      void*, int) override;
    uint32_t OpenTray(int) override;
    uint32_t CloseTray(int) override;
    uint32_t Blank(uint8_t type, uint32_t start, int speed, uint8_t minutes,
                   BlankProgressProc progress) override;
    uint32_t GetWritableCapacity(uint32_t* blocks) override;
    uint32_t GetNextWritableAddress(uint8_t* discByte, uint32_t* address) override;

    // What the drive saw.
    uint32_t lastSeek = 0;
    uint32_t blockSize = 2048;
    bool trayOpen = false;

  private:
    uint32_t fill(uint32_t address, void* buffer, uint32_t count, uint32_t size);
};

// A source of drives that a test lists; the backends it makes are
// ScriptedDriveBackends, reachable through Backend() of each drive.
class ScriptedDriveSource : public DriveSource {
  public:
    // Adds a drive reported from the next scan on.
    void add(const std::string& id, LetterRule rule, char letter, bool canRead, bool canRecord,
             const std::string& name = "Scripted", const std::filesystem::path& folder = {});
    void clear();
    std::vector<FoundDrive> Discover() override;

  private:
    std::mutex mutex_;
    std::vector<FoundDrive> specs_;
};

}  // namespace ferrow
