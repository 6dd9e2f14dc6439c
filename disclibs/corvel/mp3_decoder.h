#pragma once
// MP3 decoding to CD audio: 44,100 Hz, 2 channels, 16-bit little-endian
// samples, whatever the file's own rate and channels (the same audio that
// CMpegSource::Sectors measures). Another rate is converted by a
// band-limited resampler, the one the mpg123 player uses for a forced rate,
// so the audio equals that player's at 44,100 Hz.
#include <cstdint>

namespace corvel {

using Mp3Handle = void*;

// A decoder for `path`, or null when the file cannot be opened as MPEG audio.
Mp3Handle Mp3Open(const char* path);
// Fills up to `bytes` bytes of `buffer` with decoded audio; the count
// delivered, 0 at the end of the audio or on an error. Only the last answer
// before the end may be short.
uint32_t GetNextBuffer(Mp3Handle handle, void* buffer, uint32_t bytes);
void Mp3Close(Mp3Handle handle);

// The decoder object's own operations (MPEG_Args in the library's terms).
namespace MPEG_Args {
// The 16-byte PCM wave format record of what GetNextBuffer delivers:
// always CD audio (tag 1, 2 channels, 44,100 Hz, 176,400 bytes/s, block
// align 4, 16 bits). Nothing is written for a null handle.
void GetHeaderInfo(Mp3Handle handle, uint8_t* waveFormat);
// How much of the source file has been decoded, 0 to 100 (by the input
// read so far; 100 once the audio has ended).
uint32_t GetPercentPos(Mp3Handle handle);
}  // namespace MPEG_Args

}  // namespace corvel
