#pragma once
// Playing 16-bit PCM: whole wave files to their end (the programs' sounds),
// and streams of samples written piece by piece (media playback, which
// stops between pieces). Each on ALSA, with a fake for tests. A machine
// without a sound device gives the error "no device", never a crash.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/riff.h"

namespace platform::audio {

// A wave file's format and its sample bytes.
struct PcmWave {
    PcmWaveFormat format;
    std::vector<uint8_t> samples;
};
// Reads a PCM wave file with 16-bit samples; nullopt with the reason when
// the file is missing, is no wave file or holds another kind of samples.
std::optional<PcmWave> ReadPcmWave(const std::filesystem::path& file, std::string& why);

// One stream of samples on its way to a device; used by one thread.
class PlaybackStream {
  public:
    virtual ~PlaybackStream() = default;
    // Plays whole frames; blocks while the device is busy. False with the
    // reason when the device fails.
    [[nodiscard]] virtual bool write(const uint8_t* data, size_t size, std::string& why) = 0;
    // Waits until everything written has been played.
    virtual void drain() = 0;
    // Drops what has not been played yet.
    virtual void drop() = 0;
};

// A sound output: a stream per playback. Open from any thread.
class SoundOutput {
  public:
    virtual ~SoundOutput() = default;
    // Null with the reason ("no device", a refused format) when it cannot.
    virtual std::unique_ptr<PlaybackStream> open(const PcmWaveFormat& format, std::string& why) = 0;
};

// Streams to an ALSA PCM ("default" unless named), opened per stream.
class AlsaSoundOutput : public SoundOutput {
  public:
    explicit AlsaSoundOutput(std::string device = "default") : device_(std::move(device)) {}
    std::unique_ptr<PlaybackStream> open(const PcmWaveFormat& format, std::string& why) override;

  private:
    std::string device_;
};

// Records every stream it was given: the format, the bytes and how it
// ended. Each write takes `pace` (a stand-in for the device's time).
// Thread-safe.
class FakeSoundOutput : public SoundOutput {
  public:
    struct Played {
        PcmWaveFormat format;
        std::vector<uint8_t> bytes;
        bool ended = false;    // drained, dropped or destroyed
        bool dropped = false;  // stopped before its end
    };
    std::unique_ptr<PlaybackStream> open(const PcmWaveFormat& format, std::string& why) override;

    void setHasDevice(bool has);
    void setPace(std::chrono::microseconds pace);
    std::vector<Played> played() const;
    // Waits until `count` streams have ended; false when `limit` passes first.
    bool waitForEnded(size_t count, std::chrono::milliseconds limit) const;

  private:
    class Stream;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<Played> played_;
    bool hasDevice_ = true;
    std::chrono::microseconds pace_{0};
};

class WavePlayer {
  public:
    virtual ~WavePlayer() = default;
    // Plays the file and returns once it has been played; false with the
    // reason ("no device", a bad file) when it cannot.
    [[nodiscard]] virtual bool play(const std::filesystem::path& file, std::string& why) = 0;
};

// Plays on an ALSA device ("default" unless named), opened for each file.
class AlsaWavePlayer : public WavePlayer {
  public:
    explicit AlsaWavePlayer(std::string device = "default") : output_(std::move(device)) {}
    bool play(const std::filesystem::path& file, std::string& why) override;

  private:
    AlsaSoundOutput output_;
};

// Records the files it was given; plays nothing. Without a device every
// play fails with "no device".
class FakeWavePlayer : public WavePlayer {
  public:
    bool play(const std::filesystem::path& file, std::string& why) override;
    std::vector<std::filesystem::path> played;
    bool hasDevice = true;
};

}  // namespace platform::audio
