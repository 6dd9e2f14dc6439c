#include "disclibs/corvel/mp3_decoder.h"

#include <mpg123.h>

#include <cstring>

namespace corvel {

Mp3Handle Mp3Open(const char* path) {
    if (!path) return nullptr;
    int err = MPG123_OK;
    mpg123_handle* mh = mpg123_new(nullptr, &err);
    if (!mh) return nullptr;
    mpg123_param(mh, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_FORCE_STEREO, 0.0);
    mpg123_param(mh, MPG123_FORCE_RATE, 44100, 0.0);
    bool ok = mpg123_format_none(mh) == MPG123_OK &&
              mpg123_format(mh, 44100, MPG123_STEREO, MPG123_ENC_SIGNED_16) == MPG123_OK &&
              mpg123_open(mh, path) == MPG123_OK;
    long rate = 0;
    int channels = 0, encoding = 0;
    ok = ok && mpg123_getformat(mh, &rate, &channels, &encoding) == MPG123_OK &&
         rate == 44100 && channels == 2 && encoding == MPG123_ENC_SIGNED_16;
    if (!ok) {
        mpg123_close(mh);
        mpg123_delete(mh);
        return nullptr;
    }
    return mh;
}

uint32_t GetNextBuffer(Mp3Handle handle, void* buffer, uint32_t bytes) {
    if (!handle || !buffer) return 0;
    auto* mh = static_cast<mpg123_handle*>(handle);
    auto* out = static_cast<unsigned char*>(buffer);
    uint32_t filled = 0;
    while (filled < bytes) {
        size_t done = 0;
        const int r = mpg123_read(mh, out + filled, bytes - filled, &done);
        filled += uint32_t(done);
        if (r == MPG123_NEW_FORMAT || (r == MPG123_OK && done > 0)) continue;
        if (r == MPG123_OK) continue;  // nothing this round, but no end either
        break;                         // MPG123_DONE or an error
    }
    return filled;
}

void Mp3Close(Mp3Handle handle) {
    if (!handle) return;
    auto* mh = static_cast<mpg123_handle*>(handle);
    mpg123_close(mh);
    mpg123_delete(mh);
}

}  // namespace corvel
