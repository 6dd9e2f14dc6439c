#pragma once
// WMA library: the encoder object that writes 16-bit PCM as a WMA (version
// 2) stream in an ASF file. The file is written to a temporary file beside
// the target and takes the target's name only at EndEncode, so a failed or
// abandoned encoding never leaves a partial file under that name.
#include <cstdint>
#include <memory>
#include <string>

namespace osgood {

class CWmaEnc {
  public:
    // `window` is the owner window of the caller's dialog; null for none.
    explicit CWmaEnc(void* window = nullptr);
    ~CWmaEnc();
    CWmaEnc(const CWmaEnc&) = delete;
    CWmaEnc& operator=(const CWmaEnc&) = delete;

    // Opens `path` for PCM described by `waveFormat` (the 16-byte PCM wave
    // format record: tag 1, 1 or 2 channels, 16 bits, a rate the codec
    // takes) at `bitRate` kbit/s. 1 on success, 0 when the format, the bit
    // rate or the file is refused (nothing is left behind).
    int Initialize(const uint8_t* waveFormat, int bitRate, const std::string& path);
    // Encodes `bytes` bytes of PCM (whole sample frames) and writes what is
    // ready; 1, or 0 on a failure (which sticks: EndEncode then discards the
    // file).
    int EncodeAndWriteBuffer(const void* pcm, uint32_t bytes);
    // Flushes the encoder, completes the file and gives it the target's
    // name; 1 on success, 0 when anything failed (no file is left). Safe to
    // call after a failed Initialize or twice.
    int EndEncode();

  private:
    struct Encoder;
    std::unique_ptr<Encoder> encoder_;
};

}  // namespace osgood
