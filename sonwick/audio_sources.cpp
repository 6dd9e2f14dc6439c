/*
 * Feeds audio bytes from wave, raw, MP3 and WMA files to the track writers. Open returns 0 or a
 * result code and has to succeed before Read is called; Read then continues from where the last
 * call stopped.
 */
#include "sonwick/audio_sources.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace sonwick {

uint32_t WaveSource::Open(const std::string& path) {
    if (!riff_.open(path)) return cdwr::OpenFailed;
    if (riff_.formType() != "WAVE") return cdwr::NoWaveOrData;
    const auto data = riff_.findChunk("data");
    if (!data) return cdwr::NoWaveOrData;
    offset_ = data->offset;
    size_ = data->size;
    done_ = 0;
    return 0;
}

// Stops at the end of the chunk: 5,000 data bytes read 2,352 at a time come as 2,352, 2,352, 296
// and then 0.
uint32_t WaveSource::Read(void* buffer, uint32_t bytes) {
    const uint32_t left = size_ - done_;
    const uint32_t n = bytes < left ? bytes : left;
    if (n == 0) return 0;
    const size_t got = riff_.read(offset_ + done_, buffer, n);
    done_ += uint32_t(got);
    return uint32_t(got);
}

RawSource::~RawSource() {
    if (fd_ >= 0) ::close(fd_);
}

uint32_t RawSource::Open(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    return fd_ >= 0 ? 0 : cdwr::OpenFailed;
}

uint32_t RawSource::Read(void* buffer, uint32_t bytes) {
    auto* out = static_cast<char*>(buffer);
    uint32_t got = 0;
    // A single read may deliver less than asked, so it repeats until the request is filled, the
    // file ends or an error occurs.
    while (got < bytes) {
        const ssize_t r = ::read(fd_, out + got, bytes - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += uint32_t(r);
    }
    return got;
}

Mp3Source::~Mp3Source() {
    corvel::Mp3Close(handle_);
}

uint32_t Mp3Source::Open(const std::string& path) {
    handle_ = corvel::Mp3Open(path.c_str());
    return handle_ ? 0 : cdwr::OpenFailed;
}

uint32_t WmaSource::Open(const std::string& path) {
    return player_.OpenWmaFile(path) ? 0 : cdwr::OpenFailed;
}

// Without a filtered copy the unfiltered source is used.
std::string WaveNodePath(const CAudioNode& node) {
    if (node.NeedFilter() && !node.m_tempWavePath.empty()) return node.m_tempWavePath;
    return node.m_sourceFileName;
}

}  // namespace sonwick
