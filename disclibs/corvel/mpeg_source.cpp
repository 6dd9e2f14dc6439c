/*
 * Reads the first frame header of an MPEG file with mpg123 and works out how many CD sectors its
 * audio fills. The constructor opens the file and fills the header; the same decoder handle then
 * stays open for Sectors and is released by the destructor.
 */
#include "disclibs/corvel/mpeg_source.h"

#include <mpg123.h>
#include <syn123.h>

#include <algorithm>

namespace corvel {

namespace {
mpg123_handle* H(void* p) {
    return static_cast<mpg123_handle*>(p);
}
const char* modeText(int mode) {
    switch (mode) {
        case MPG123_M_STEREO: return "Stereo";
        case MPG123_M_JOINT: return "Joint Stereo";
        case MPG123_M_DUAL: return "Dual Channel";
        case MPG123_M_MONO: return "Single Channel";
        default: return "";
    }
}
}  // namespace

// Each step runs only if the one before it succeeded, and headerValid_ is set last. A failure at
// any of them therefore ends in the single report below, and the object can still be used, with
// Sectors giving 0.
CMpegSource::CMpegSource(const std::string& path, ErrorSink onError) {
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    handle_ = mh;
    if (mh) {
        mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
        if (mpg123_open(mh, path.c_str()) == MPG123_OK) {
            long rate = 0;
            int channels = 0, encoding = 0;
            mpg123_frameinfo info{};
            if (mpg123_getformat(mh, &rate, &channels, &encoding) == MPG123_OK &&
                mpg123_info(mh, &info) == MPG123_OK) {
                static const char* const versions[] = {"MPEG1", "MPEG2", "MPEG2.5"};
                header_.version =
                    info.version >= 0 && info.version <= 2 ? versions[info.version] : "";
                header_.layer = std::to_string(info.layer);
                header_.sampleRate = uint32_t(info.rate);
                header_.channels = info.mode == MPG123_M_MONO ? 1 : 2;
                header_.bitrateKbps = uint32_t(info.bitrate);
                header_.mode = modeText(info.mode);
                headerValid_ = true;
            }
        }
    }
    if (!headerValid_ && onError) onError("Error getting header");
}

CMpegSource::~CMpegSource() {
    if (handle_) {
        mpg123_close(H(handle_));
        mpg123_delete(H(handle_));
    }
}

uint32_t CMpegSource::Sectors() {
    if (!headerValid_ || header_.sampleRate == 0) return 0;
    // The scan walks through the whole file, so that the length is counted from its frames and not
    // estimated.
    mpg123_scan(H(handle_));
    const off_t samples = mpg123_length(H(handle_));
    if (samples <= 0) return 0;
    // Samples at the CD rate, as many as the decoder's resampler delivers,
    // then bytes and sectors.
    const uint64_t cdSamples =
        header_.sampleRate == 44100
            ? uint64_t(samples)
            : uint64_t(std::max<off_t>(0, syn123_resample_total(long(header_.sampleRate), 44100,
                                                                 samples)));
    // A sample pair takes 4 bytes, and adding 2351 rounds up: 588 samples are 2352 bytes and give
    // 1 sector, 589 are 2356 bytes and give 2.
    const uint64_t sectors = (cdSamples * 4 + 2351) / 2352;
    return sectors > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(sectors);
}

}  // namespace corvel
