#include "platform/audio/wave_player.h"

#include <alsa/asoundlib.h>

#include <memory>

namespace platform::audio {
namespace {

constexpr uint16_t kPcmFormatTag = 1;
constexpr uint16_t kBitsPerSample = 16;
constexpr size_t kFormatRecordSize = 16;
// The most a sound file of ours may hold (ten minutes of CD audio).
constexpr uint32_t kMaxSampleBytes = 100u * 1024 * 1024;
constexpr unsigned kLatencyMicroseconds = 100000;

struct PcmCloser {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};

}  // namespace

std::optional<PcmWave> ReadPcmWave(const std::filesystem::path& file, std::string& why) {
    RiffReader reader;
    if (!reader.open(file)) {
        why = "cannot open " + file.string();
        return std::nullopt;
    }
    if (reader.formType() != "WAVE") {
        why = file.string() + " is no wave file";
        return std::nullopt;
    }
    const auto fmt = reader.findChunk("fmt ");
    const auto data = reader.findChunk("data");
    if (!fmt || fmt->size < kFormatRecordSize || !data) {
        why = file.string() + " has no wave format or no samples";
        return std::nullopt;
    }
    uint8_t record[kFormatRecordSize];
    if (reader.read(fmt->offset, record, sizeof record) != sizeof record) {
        why = "cannot read " + file.string();
        return std::nullopt;
    }
    PcmWave wave;
    wave.format = PcmWaveFormat::fromBytes(record);
    const auto& f = wave.format;
    if (f.formatTag != kPcmFormatTag || f.bitsPerSample != kBitsPerSample || f.channels == 0 ||
        f.samplesPerSec == 0 || data->size > kMaxSampleBytes) {
        why = file.string() + " holds no 16-bit PCM samples";
        return std::nullopt;
    }
    wave.samples.resize(data->size);
    if (reader.read(data->offset, wave.samples.data(), data->size) != data->size) {
        why = "cannot read " + file.string();
        return std::nullopt;
    }
    return wave;
}

bool AlsaWavePlayer::play(const std::filesystem::path& file, std::string& why) {
    const auto wave = ReadPcmWave(file, why);
    if (!wave) return false;
    snd_pcm_t* raw = nullptr;
    if (snd_pcm_open(&raw, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) {
        why = "no device";
        return false;
    }
    std::unique_ptr<snd_pcm_t, PcmCloser> pcm(raw);
    const auto& f = wave->format;
    int err = snd_pcm_set_params(pcm.get(), SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                 f.channels, f.samplesPerSec, 1, kLatencyMicroseconds);
    if (err < 0) {
        why = std::string("the device refuses the format: ") + snd_strerror(err);
        return false;
    }
    const size_t frameBytes = static_cast<size_t>(f.channels) * 2;
    const uint8_t* at = wave->samples.data();
    snd_pcm_uframes_t left = wave->samples.size() / frameBytes;
    while (left > 0) {
        snd_pcm_sframes_t n = snd_pcm_writei(pcm.get(), at, left);
        if (n < 0) n = snd_pcm_recover(pcm.get(), static_cast<int>(n), 1);
        if (n < 0) {
            why = std::string("playback failed: ") + snd_strerror(static_cast<int>(n));
            return false;
        }
        at += static_cast<size_t>(n) * frameBytes;
        left -= static_cast<snd_pcm_uframes_t>(n);
    }
    snd_pcm_drain(pcm.get());
    return true;
}

bool FakeWavePlayer::play(const std::filesystem::path& file, std::string& why) {
    played.push_back(file);
    if (!hasDevice) {
        why = "no device";
        return false;
    }
    return true;
}

}  // namespace platform::audio
