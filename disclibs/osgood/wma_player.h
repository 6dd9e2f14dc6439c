#pragma once
// WMA library: the player object that probes a file for WMA audio.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace osgood {

class CWmaPlayer {
  public:
    // `window` is the owner window of a visible player; null for none.
    explicit CWmaPlayer(void* window = nullptr);
    ~CWmaPlayer();
    CWmaPlayer(const CWmaPlayer&) = delete;
    CWmaPlayer& operator=(const CWmaPlayer&) = delete;

    // Prepares the decoding layer; false when it cannot be used.
    bool Init();

    // True when `path` holds WMA audio in an ASF container; then the probe's
    // length and track header are kept.
    bool IsWmaFile(const std::string& path);

    // Length of the probed track as CD sectors (44,100 Hz, 2 channels,
    // 16 bits; 2352 bytes each), rounded up: the audio OpenWmaFile and
    // GetNextBuffer deliver, counted by decoding the track once on the first
    // call (the container's duration when it cannot be decoded).
    uint32_t Sectors() const;

    // The probed track's wave format record, 32 bytes: format tag,
    // channels, samples per second, average bytes per second, block
    // alignment, bits per sample, extra size (little-endian), then zeros.
    const std::array<uint8_t, 32>& TrackWaveFormat() const { return waveFormat_; }

    // Length of the probed track in milliseconds, from its container (0
    // when it gives none or nothing was probed).
    uint32_t GetTotalDuration() const { return durationMs_; }
    // The 16-byte PCM wave format record of the audio GetNextBuffer
    // delivers: CD audio (tag 1, 2 channels, 44,100 Hz, 176,400 bytes/s,
    // block align 4, 16 bits). False (nothing written) when no WMA track
    // was probed or opened.
    bool GetTrackHeaderInfo(uint8_t* waveFormat) const;

    // Opens `path` for decoding to CD audio (44,100 Hz, 2 channels, 16-bit
    // little-endian, the audio Sectors measures); 0 when it cannot be
    // decoded, else 1.
    int OpenWmaFile(const std::string& path);
    // Fills up to `bytes` bytes of `buffer`: 0 at the end of the audio (or
    // on an error), 1 when no audio was ready this round, otherwise the
    // bytes delivered (whole sample frames; only the last answer before the
    // end is short).
    uint32_t GetNextBuffer(void* buffer, uint32_t bytes);
    // How much of the open file has been decoded, 0 to 100 (by the input
    // read so far; 100 once the audio has ended); 0 when none is open.
    uint32_t GetPercentPos() const;
    void Close();

  private:
    struct Decoder;
    void* window_;
    std::unique_ptr<Decoder> decoder_;
    bool initialised_ = false;
    std::string probed_;             // the WMA file last probed
    uint32_t headerSectors_ = 0;     // from the container's duration
    uint32_t durationMs_ = 0;        // likewise
    mutable std::optional<uint32_t> sectors_;
    std::array<uint8_t, 32> waveFormat_{};
};

}  // namespace osgood
