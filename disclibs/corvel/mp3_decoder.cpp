#include "disclibs/corvel/mp3_decoder.h"

#include <mpg123.h>
#include <syn123.h>

#include <sys/stat.h>

#include <vector>

#include "platform/audio/riff.h"

#include "platform/bytes/byte_queue.h"

namespace corvel {

namespace {

constexpr long kCdRate = 44100;
constexpr size_t kFrameBytesS16 = 4;    // two 16-bit samples
constexpr size_t kFrameBytesF32 = 8;    // two 32-bit floats
constexpr size_t kReadFrames = 4608;    // four MPEG frames a round

// Audio at the CD rate is decoded straight to 16-bit samples. Any other
// rate is decoded to floating point and brought to the CD rate by the
// band-limited resampler of syn123 (not the decoder's own sample-dropping
// one), then converted to 16 bits without dither.
struct Decoder {
    mpg123_handle* mh = nullptr;
    syn123_handle* sh = nullptr;
    long rate = 0;
    bool resampling = false;
    bool ended = false;
    off_t fileSize = 0;
    std::vector<unsigned char> decoded;
    std::vector<float> resampled;
    platform::bytes::ByteQueue pending;  // CD audio not yet delivered

    ~Decoder() {
        if (sh) syn123_del(sh);
        if (mh) {
            mpg123_close(mh);
            mpg123_delete(mh);
        }
    }

    bool configure() {
        int channels = 0, encoding = 0;
        if (mpg123_getformat(mh, &rate, &channels, &encoding) != MPG123_OK || channels != 2)
            return false;
        resampling = rate != kCdRate;
        if (!resampling) return encoding == MPG123_ENC_SIGNED_16;
        if (encoding != MPG123_ENC_FLOAT_32) return false;
        int err = SYN123_OK;
        if (!sh) sh = syn123_new(kCdRate, 1, MPG123_ENC_SIGNED_16, 0, &err);
        return sh && syn123_setup_resample(sh, rate, kCdRate, 2, 0, 0) == SYN123_OK;
    }

    bool open(const char* path) {
        int err = MPG123_OK;
        mh = mpg123_new(nullptr, &err);
        if (!mh) return false;
        mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_STEREO, 0.0);
        if (mpg123_format_none(mh) != MPG123_OK) return false;
        const long* rates = nullptr;
        size_t count = 0;
        mpg123_rates(&rates, &count);
        for (size_t i = 0; i < count; ++i)
            mpg123_format(mh, rates[i], MPG123_STEREO,
                          rates[i] == kCdRate ? MPG123_ENC_SIGNED_16 : MPG123_ENC_FLOAT_32);
        struct stat st {};
        if (::stat(path, &st) == 0) fileSize = st.st_size;
        return mpg123_open(mh, path) == MPG123_OK && configure();
    }

    // Appends the CD audio of one decoded piece.
    bool append(size_t bytes) {
        if (!resampling) {
            pending.Add(decoded.data(), bytes);
            return true;
        }
        const size_t frames = bytes / kFrameBytesF32;
        if (frames == 0) return true;
        resampled.resize(syn123_resample_count(rate, kCdRate, frames) * 2);
        const size_t out = syn123_resample(sh, resampled.data(),
                                           reinterpret_cast<float*>(decoded.data()), frames);
        uint8_t* room = pending.Add(out * kFrameBytesS16);
        size_t converted = 0;
        if (syn123_conv(room, MPG123_ENC_SIGNED_16, out * kFrameBytesS16, resampled.data(),
                        MPG123_ENC_FLOAT_32, out * kFrameBytesF32, &converted, nullptr,
                        sh) != SYN123_OK)
            converted = 0;
        pending.Unadd(out * kFrameBytesS16 - converted);
        return converted == out * kFrameBytesS16;
    }

    // Decodes one round; false at the end of the audio or on an error.
    bool decodeMore() {
        decoded.resize(kReadFrames * kFrameBytesF32);
        size_t done = 0;
        const int r = mpg123_read(mh, decoded.data(), decoded.size(), &done);
        if (r == MPG123_NEW_FORMAT) {
            // A stream may change its rate between frames.
            return configure() && append(done);
        }
        if (done && !append(done)) return false;
        return r == MPG123_OK;
    }
};

}  // namespace

Mp3Handle Mp3Open(const char* path) {
    if (!path) return nullptr;
    auto* d = new Decoder;
    if (!d->open(path)) {
        delete d;
        return nullptr;
    }
    return d;
}

uint32_t GetNextBuffer(Mp3Handle handle, void* buffer, uint32_t bytes) {
    if (!handle || !buffer) return 0;
    auto& d = *static_cast<Decoder*>(handle);
    while (d.pending.size() < bytes && !d.ended)
        if (!d.decodeMore()) d.ended = true;
    return uint32_t(d.pending.Take(buffer, bytes));
}

void Mp3Close(Mp3Handle handle) {
    delete static_cast<Decoder*>(handle);
}

namespace MPEG_Args {

void GetHeaderInfo(Mp3Handle handle, uint8_t* waveFormat) {
    if (!handle || !waveFormat) return;
    platform::audio::PcmWaveFormat{}.toBytes(waveFormat);
}

uint32_t GetPercentPos(Mp3Handle handle) {
    if (!handle) return 0;
    auto& d = *static_cast<Decoder*>(handle);
    if (d.ended && d.pending.empty()) return 100;
    const off_t at = mpg123_tell_stream(d.mh);
    if (at <= 0 || d.fileSize <= 0) return 0;
    return at >= d.fileSize ? 100 : uint32_t(uint64_t(at) * 100 / uint64_t(d.fileSize));
}

}  // namespace MPEG_Args

}  // namespace corvel
