#pragma once
// A disc held in memory behind a drive object: 2,048-byte blocks from
// address 0, the sessions starting where the test says. Reads past the
// image fail with 1016, other block sizes with 404; every block asked for
// is counted. For tests and fuzz targets of readers of disc data.
#include <cstdint>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "disclibs/ferrow/drive.h"
#include "disclibs/ferrow/drive_backend.h"

namespace brislex::testing {

class MemoryDiscBackend : public DriveBackend {
  public:
    static constexpr uint32_t kBlock = 2048;
    static constexpr uint32_t kReadError = 1016;
    static constexpr uint32_t kBadBlockSize = 404;

    MemoryDiscBackend(std::vector<uint8_t> image, std::vector<uint32_t> sessionStarts)
        : image_(std::move(image)), starts_(std::move(sessionStarts)) {}

    uint32_t SetBlockSize(uint32_t, int) override { return 0; }
    uint32_t Read(uint32_t address, void* buffer, uint32_t count, uint32_t blockSize, void*, int) override {
        if (blockSize != kBlock) return kBadBlockSize;
        blocksRead += count;
        const uint64_t end = (uint64_t{address} + count) * kBlock;
        if (end > image_.size()) return kReadError;
        std::memcpy(buffer, image_.data() + size_t{address} * kBlock, size_t{count} * kBlock);
        return 0;
    }
    uint32_t GetDiscSessionTrackInfo(DISC_SESSION_TRACK_INFO* info, void*, void*, int&, int) override {
        *info = Info();
        return 0;
    }
    // The disc information: one data track per session.
    DISC_SESSION_TRACK_INFO Info() const {
        DISC_SESSION_TRACK_INFO info;
        info.setU8(DISC_SESSION_TRACK_INFO::kSessionCount, uint8_t(starts_.size()));
        info.setU8(DISC_SESSION_TRACK_INFO::kLastSession, uint8_t(starts_.size()));
        for (size_t s = 0; s < starts_.size(); ++s) {
            const size_t at = DISC_SESSION_TRACK_INFO::SessionOffset(s);
            info.setU8(at + DISC_SESSION_TRACK_INFO::kSessionNumber, uint8_t(s + 1));
            info.setU8(at + DISC_SESSION_TRACK_INFO::kSessionFirstTrack, uint8_t(s + 1));
            info.setU8(at + DISC_SESSION_TRACK_INFO::kSessionLastTrack, uint8_t(s + 1));
            info.setU32(at + DISC_SESSION_TRACK_INFO::kSessionStart, starts_[s]);
        }
        return info;
    }

    uint64_t blocksRead = 0;

  private:
    std::vector<uint8_t> image_;
    std::vector<uint32_t> starts_;
};

// A drive object over a memory disc (not in any drive list).
struct MemoryDisc {
    MemoryDisc(std::vector<uint8_t> image, std::vector<uint32_t> sessionStarts = {0}) {
        auto backend = std::make_unique<MemoryDiscBackend>(std::move(image), std::move(sessionStarts));
        disc = backend.get();
        drive = std::make_unique<CDrive>("memory", std::move(backend), DRIVE_INFO{}, false);
        disc->Attach(drive.get(), {});
        info = disc->Info();
    }
    MemoryDiscBackend* disc = nullptr;
    std::unique_ptr<CDrive> drive;
    DISC_SESSION_TRACK_INFO info;
};

}  // namespace brislex::testing
