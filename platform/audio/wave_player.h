#pragma once
// Playing 16-bit PCM wave files to their end: the interface the programs'
// sounds use, a player on ALSA and a fake for tests. A machine without a
// sound device gives the error "no device", never a crash.
#include <cstdint>
#include <filesystem>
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

class WavePlayer {
  public:
    virtual ~WavePlayer() = default;
    // Plays the file and returns once it has been played; false with the
    // reason ("no device", a bad file) when it cannot.
    virtual bool play(const std::filesystem::path& file, std::string& why) = 0;
};

// Plays on an ALSA device ("default" unless named), opened for each file.
class AlsaWavePlayer : public WavePlayer {
  public:
    explicit AlsaWavePlayer(std::string device = "default") : device_(std::move(device)) {}
    bool play(const std::filesystem::path& file, std::string& why) override;

  private:
    std::string device_;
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
