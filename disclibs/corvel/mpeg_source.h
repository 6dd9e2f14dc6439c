#pragma once
// MP3 decoding library: the MPEG source descriptor, which reads a file's
// first frame header when it is opened.
#include <cstdint>
#include <functional>
#include <string>

namespace corvel {

struct MpegHeader {
    std::string version;  // "MPEG1", "MPEG2" or "MPEG2.5"
    std::string layer;    // "1", "2" or "3"
    uint32_t sampleRate = 0;
    uint16_t channels = 0;
    uint32_t bitrateKbps = 0;
    // "Stereo", "Joint Stereo", "Dual Channel" or "Single Channel".
    std::string mode;
};

class CMpegSource {
  public:
    // Told the text of a failure that the user should see.
    using ErrorSink = std::function<void(const std::string& text)>;

    // Opens `path` and reads its first frame header; when that fails the
    // sink gets "Error getting header".
    CMpegSource(const std::string& path, ErrorSink onError = {});
    ~CMpegSource();
    CMpegSource(const CMpegSource&) = delete;
    CMpegSource& operator=(const CMpegSource&) = delete;

    bool HeaderValid() const { return headerValid_; }
    const MpegHeader& Header() const { return header_; }

    // Length of the decoded audio as CD sectors (44,100 Hz, 2 channels,
    // 16 bits; 2352 bytes each), rounded up; 0 when unknown.
    uint32_t Sectors();

  private:
    void* handle_ = nullptr;
    bool headerValid_ = false;
    MpegHeader header_;
};

}  // namespace corvel
