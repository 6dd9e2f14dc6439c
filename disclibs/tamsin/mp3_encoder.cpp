/*
 * Turns 16-bit PCM into a constant bit rate MP3 stream through one process-wide LAME job.
 * IniEncoder builds the job, and EncodeBuffer splits the samples by channel mode, encodes them and
 * passes the result through a byte queue, so input size and output room need not match. The public
 * calls that touch the job take the same mutex, so calls from several threads run one after
 * another, but they all share that one job.
 */
#include "disclibs/tamsin/mp3_encoder.h"

#include <lame/lame.h>

#include <memory>
#include <mutex>
#include <vector>

#include "platform/audio/riff.h"
#include "platform/bytes/byte_queue.h"

namespace tamsin {

namespace {

constexpr uint16_t kPcmTag = 1;
constexpr int kMinBitRate = 32;
constexpr int kMaxBitRate = 320;

struct Job {
    lame_global_flags* lame = nullptr;
    int channels = 2;  // of the PCM fed in
    int mode = kStereo;
    // When set, LAME gets one channel, taken from `left`, and `right` is not passed to it.
    bool monoOut = false;
    bool flushed = false;
    std::vector<int16_t> left, right;
    std::vector<uint8_t> encoded;
    platform::bytes::ByteQueue pending;  // MP3 bytes not yet placed

    ~Job() {
        if (lame) lame_close(lame);
    }
};

std::mutex jobMutex;
Job* job = nullptr;

// The caller must hold `jobMutex`. Calling it without a job is harmless, since deleting null does
// nothing.
void endJob() {
    delete job;
    job = nullptr;
}

int16_t sampleAt(const uint8_t* p) {
    return int16_t(uint16_t(p[0]) | uint16_t(p[1]) << 8);
}

// Splits interleaved little-endian frames into the channels the encoder
// takes, applying the job's channel mode.
size_t splitChannels(Job& j, const uint8_t* pcm, uint32_t bytes) {
    const size_t frameBytes = size_t(j.channels) * 2;
    const size_t frames = bytes / frameBytes;
    j.left.resize(frames);
    j.right.resize(frames);
    for (size_t i = 0; i < frames; ++i) {
        const uint8_t* f = pcm + i * frameBytes;
        const int16_t l = sampleAt(f);
        // A mono source stands in for both sides, so `left` gets the same sample whichever mode
        // was asked for.
        const int16_t r = j.channels == 2 ? sampleAt(f + 2) : l;
        switch (j.mode) {
            case kSwapStereo:
                j.left[i] = r;
                j.right[i] = l;
                break;
            case kMonoDownMix:
                // The sum is made in int because it can exceed 16 bits: 30000 and 30000 give
                // 60000, then 30000.
                j.left[i] = int16_t((int(l) + int(r)) / 2);
                break;
            case kLeftOnly:
                j.left[i] = l;
                break;
            case kRightOnly:
                j.left[i] = r;
                break;
            default:
                j.left[i] = l;
                j.right[i] = r;
                break;
        }
    }
    return frames;
}

}  // namespace

uint32_t OutputBound(uint32_t bytes) {
    // For example, 4096 bytes are 2048 samples, giving 2048 + 512 + 7200 = 9760.
    const uint64_t samples = bytes / 2;
    return uint32_t(samples + samples / 4 + 7200);
}

int IniEncoder(const uint8_t* waveFormat, int bitRate, int channelMode, void* reserved) {
    std::lock_guard lock(jobMutex);
    endJob();
    if (!waveFormat || reserved) return 0;
    const auto format = platform::audio::PcmWaveFormat::fromBytes(waveFormat);
    if (format.formatTag != kPcmTag || format.bitsPerSample != 16 ||
        (format.channels != 1 && format.channels != 2) || format.samplesPerSec == 0)
        return 0;
    if (bitRate < kMinBitRate || bitRate > kMaxBitRate) return 0;
    if (channelMode < kStereo || channelMode > kRightOnly) return 0;
    auto j = std::make_unique<Job>();
    j->channels = format.channels;
    j->mode = channelMode;
    j->monoOut = format.channels == 1 || channelMode >= kMonoDownMix;
    j->lame = lame_init();
    if (!j->lame) return 0;
    lame_set_in_samplerate(j->lame, int(format.samplesPerSec));
    lame_set_out_samplerate(j->lame, int(format.samplesPerSec));
    lame_set_num_channels(j->lame, j->monoOut ? 1 : 2);
    lame_set_mode(j->lame, j->monoOut ? MONO : STEREO);
    lame_set_brate(j->lame, bitRate);
    lame_set_VBR(j->lame, vbr_off);
    lame_set_bWriteVbrTag(j->lame, 0);
    // An early return destroys `j`, which closes the LAME handle; `job` stays null until setup has
    // fully succeeded.
    if (lame_init_params(j->lame) < 0) return 0;
    job = j.release();
    return 1;
}

uint32_t EncodeBuffer(const void* pcm, uint8_t* output, uint32_t capacity, uint32_t bytes) {
    std::lock_guard lock(jobMutex);
    if (!job) return 0;
    Job& j = *job;
    if (bytes > 0 && pcm) {
        const size_t frames = splitChannels(j, static_cast<const uint8_t*>(pcm), bytes);
        // Four bytes a frame counts two channels even for mono, so the room is never below the
        // bound.
        j.encoded.resize(OutputBound(uint32_t(frames * 4)));
        const int n =
            lame_encode_buffer(j.lame, j.left.data(), j.monoOut ? nullptr : j.right.data(),
                               int(frames), j.encoded.data(), int(j.encoded.size()));
        if (n > 0) j.pending.Add(j.encoded.data(), size_t(n));
    } else if (bytes == 0 && !j.flushed) {
        // The encoder is flushed once; further calls with 0 only drain `pending`.
        j.flushed = true;
        j.encoded.resize(7200);
        const int n = lame_encode_flush(j.lame, j.encoded.data(), int(j.encoded.size()));
        if (n > 0) j.pending.Add(j.encoded.data(), size_t(n));
    }
    // Without an output buffer the encoded bytes stay queued for a later call.
    if (!output) return 0;
    return uint32_t(j.pending.Take(output, capacity));
}

void CloseEncodeJob() {
    std::lock_guard lock(jobMutex);
    endJob();
}

void CleanEncoder() {
    std::lock_guard lock(jobMutex);
    endJob();
}

}  // namespace tamsin
