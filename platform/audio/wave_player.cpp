/*
 * Loads 16-bit PCM wave files and plays sample streams through ALSA, with fakes that record what
 * they were given. AlsaWavePlayer::play() reads the whole file with ReadPcmWave(), opens a stream
 * in the file's format, writes the samples and drains it. Failures come back as false or an empty
 * result, with the reason in `why`. An ALSA stream owns its device handle and closes it when
 * destroyed. A fake stream writes into the record list of the output that opened it, under that
 * output's mutex, so the output must outlive its streams.
 */
#include "platform/audio/wave_player.h"

#include <alsa/asoundlib.h>

#include <memory>
#include <thread>

namespace platform::audio {
namespace {

constexpr uint16_t kPcmFormatTag = 1;
constexpr uint16_t kBitsPerSample = 16;
constexpr size_t kFormatRecordSize = 16;
// The most a sound file of ours may hold (ten minutes of CD audio).
constexpr uint32_t kMaxSampleBytes = 100u * 1024 * 1024;
constexpr unsigned kLatencyMicroseconds = 100000;

// Lets a unique_ptr close the handle on every way out, including a failed setup.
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
    // A longer format chunk is accepted, but only its first 16 bytes are read.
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
    // The size limit is checked before the resize below, so a chunk header claiming a huge size
    // cannot cause a huge allocation.
    if (f.formatTag != kPcmFormatTag || f.bitsPerSample != kBitsPerSample || f.channels == 0 ||
        f.samplesPerSec == 0 || data->size > kMaxSampleBytes) {
        why = file.string() + " holds no 16-bit PCM samples";
        return std::nullopt;
    }
    wave.samples.resize(data->size);
    // A file cut off inside its samples is an error; no partial wave is returned.
    if (reader.read(data->offset, wave.samples.data(), data->size) != data->size) {
        why = "cannot read " + file.string();
        return std::nullopt;
    }
    return wave;
}

namespace {

class AlsaStream : public PlaybackStream {
  public:
    // Takes ownership of the open handle.
    AlsaStream(snd_pcm_t* pcm, size_t frameBytes) : pcm_(pcm), frameBytes_(frameBytes) {}
    bool write(const uint8_t* data, size_t size, std::string& why) override {
        // Counts in frames: 1000 bytes of mono are 500 frames. Callers should pass whole frames,
        // as a trailing part of one is not written.
        snd_pcm_uframes_t left = size / frameBytes_;
        while (left > 0) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm_.get(), data, left);
            // A recovered underrun yields 0, so data and left stay put and the same samples are
            // written again.
            if (n < 0) n = snd_pcm_recover(pcm_.get(), static_cast<int>(n), 1);
            if (n < 0) {
                why = std::string("playback failed: ") + snd_strerror(static_cast<int>(n));
                return false;
            }
            // ALSA may take fewer frames than offered, so the loop moves on by what it accepted.
            data += static_cast<size_t>(n) * frameBytes_;
            left -= static_cast<snd_pcm_uframes_t>(n);
        }
        return true;
    }
    // Waits until the frames already written have been played, whereas drop() discards them.
    void drain() override { snd_pcm_drain(pcm_.get()); }
    void drop() override { snd_pcm_drop(pcm_.get()); }

  private:
    std::unique_ptr<snd_pcm_t, PcmCloser> pcm_;
    size_t frameBytes_;
};

}  // namespace

std::unique_ptr<PlaybackStream> AlsaSoundOutput::open(const PcmWaveFormat& f, std::string& why) {
    // Zero channels must be refused here, because the frame size would be 0 and write() divides by
    // it.
    if (f.formatTag != kPcmFormatTag || f.bitsPerSample != kBitsPerSample || f.channels == 0 ||
        f.samplesPerSec == 0) {
        why = "the output takes 16-bit PCM only";
        return nullptr;
    }
    snd_pcm_t* raw = nullptr;
    // Mode 0 opens the device in blocking mode, so a write waits for room and needs no polling.
    if (snd_pcm_open(&raw, device_.c_str(), SND_PCM_STREAM_PLAYBACK, 0) < 0) {
        why = "no device";
        return nullptr;
    }
    // Wrapped before the format is set, so the handle is closed if the device refuses it.
    auto stream = std::make_unique<AlsaStream>(raw, static_cast<size_t>(f.channels) * 2);
    int err = snd_pcm_set_params(raw, SND_PCM_FORMAT_S16_LE, SND_PCM_ACCESS_RW_INTERLEAVED,
                                 f.channels, f.samplesPerSec, 1, kLatencyMicroseconds);
    if (err < 0) {
        why = std::string("the device refuses the format: ") + snd_strerror(err);
        return nullptr;
    }
    return stream;
}

bool AlsaWavePlayer::play(const std::filesystem::path& file, std::string& why) {
    const auto wave = ReadPcmWave(file, why);
    if (!wave) return false;
    auto stream = output_.open(wave->format, why);
    if (!stream) return false;
    if (!stream->write(wave->samples.data(), wave->samples.size(), why)) return false;
    // Without this, closing the stream could cut off the samples still in the device's buffer. It
    // also means play() returns only after the sound has ended.
    stream->drain();
    return true;
}

// --- fake output ----------------------------------------------------------------

class FakeSoundOutput::Stream : public PlaybackStream {
  public:
    // Keeps an index and not a pointer, because a later open() may move the elements of played_.
    Stream(FakeSoundOutput& owner, size_t index) : owner_(owner), index_(index) {}
    // Ends a stream that was neither drained nor dropped, so that waitForEnded() still counts it.
    ~Stream() override { end(false); }
    bool write(const uint8_t* data, size_t size, std::string&) override {
        std::chrono::microseconds pace;
        {
            std::lock_guard lock(owner_.mutex_);
            auto& bytes = owner_.played_[index_].bytes;
            bytes.insert(bytes.end(), data, data + size);
            pace = owner_.pace_;
        }
        // Sleeps after the lock is released, so the test can read the records and other streams
        // can write meanwhile.
        if (pace.count() > 0) std::this_thread::sleep_for(pace);
        return true;
    }
    void drain() override { end(false); }
    void drop() override { end(true); }

  private:
    void end(bool dropped) {
        std::lock_guard lock(owner_.mutex_);
        auto& p = owner_.played_[index_];
        // The first ending decides: after drop(), a later drain() or the destructor leaves dropped
        // set.
        if (p.ended) return;
        p.ended = true;
        p.dropped = dropped;
        owner_.changed_.notify_all();
    }
    FakeSoundOutput& owner_;
    size_t index_;
};

std::unique_ptr<PlaybackStream> FakeSoundOutput::open(const PcmWaveFormat& format,
                                                      std::string& why) {
    std::lock_guard lock(mutex_);
    if (!hasDevice_) {
        why = "no device";
        return nullptr;
    }
    // The record exists from open() on, so a stream that never wrote still shows up, with no
    // bytes.
    played_.push_back({format, {}, false, false});
    return std::make_unique<Stream>(*this, played_.size() - 1);
}

void FakeSoundOutput::setHasDevice(bool has) {
    // Checked in open() only, so streams already open carry on.
    std::lock_guard lock(mutex_);
    hasDevice_ = has;
}

void FakeSoundOutput::setPace(std::chrono::microseconds pace) {
    // Each write reads the pace afresh, so a change also reaches streams that are already open.
    std::lock_guard lock(mutex_);
    pace_ = pace;
}

std::vector<FakeSoundOutput::Played> FakeSoundOutput::played() const {
    std::lock_guard lock(mutex_);
    // Hands out a copy, which later writes do not change.
    return played_;
}

bool FakeSoundOutput::waitForEnded(size_t count, std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] {
        // Dropped streams count as ended too. A count of 0 succeeds at once, and false means the
        // limit passed first.
        size_t ended = 0;
        for (const auto& p : played_) ended += p.ended ? 1 : 0;
        return ended >= count;
    });
}

bool FakeWavePlayer::play(const std::filesystem::path& file, std::string& why) {
    // The request is noted even when the device is missing. The file itself is not opened, so a
    // path that does not exist also succeeds.
    played.push_back(file);
    if (!hasDevice) {
        why = "no device";
        return false;
    }
    return true;
}

}  // namespace platform::audio
