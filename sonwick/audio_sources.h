#pragma once
// The readers of a track's source, shared by the track writers and the
// source-speed measurement so that what is measured is what is written.
// Each delivers 44,100 Hz, 2-channel, 16-bit little-endian audio.
#include <cstdint>
#include <memory>
#include <string>

#include "disclibs/corvel/mp3_decoder.h"
#include "disclibs/osgood/wma_player.h"
#include "platform/audio/riff.h"
#include "sonwick/sonwick.h"

namespace sonwick {

// The "data" chunk of a wave file, read from its start and never past its
// end (nor past the bytes the file holds).
class WaveSource {
  public:
    // 0, 9 (cannot be opened) or 10 (no "WAVE" form or no "data" chunk).
    uint32_t Open(const std::string& path);
    // Up to `bytes` bytes; 0 when the chunk is exhausted.
    uint32_t Read(void* buffer, uint32_t bytes);
    uint32_t DataBytes() const { return size_; }

  private:
    platform::audio::RiffReader riff_;
    uint64_t offset_ = 0;
    uint32_t size_ = 0;
    uint32_t done_ = 0;
};

// A raw file of 2,352-byte sectors, read from its start.
class RawSource {
  public:
    ~RawSource();
    uint32_t Open(const std::string& path);  // 0 or 9
    uint32_t Read(void* buffer, uint32_t bytes);

  private:
    int fd_ = -1;
};

class Mp3Source {
  public:
    static constexpr bool kOneMeansNoData = false;
    ~Mp3Source();
    uint32_t Open(const std::string& path);  // 0 or 9
    uint32_t Read(void* buffer, uint32_t bytes) {
        return corvel::GetNextBuffer(handle_, buffer, bytes);
    }

  private:
    corvel::Mp3Handle handle_ = nullptr;
};

class WmaSource {
  public:
    static constexpr bool kOneMeansNoData = true;
    uint32_t Open(const std::string& path);  // 0 or 9
    // 0 at the end, 1 when nothing was ready this round, else the bytes.
    uint32_t Read(void* buffer, uint32_t bytes) { return player_.GetNextBuffer(buffer, bytes); }

  private:
    osgood::CWmaPlayer player_{nullptr};
};

// The file a wave node is read from: its temporary wave when a filter
// applies and one was made, else its source.
std::string WaveNodePath(const CAudioNode& node);

}  // namespace sonwick
