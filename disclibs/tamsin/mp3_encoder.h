#pragma once
// MP3 encoding of 16-bit PCM, one job at a time (the library keeps a single
// job, as its callers expect): IniEncoder starts it, EncodeBuffer feeds it
// and collects the MP3 bytes, CloseEncodeJob and CleanEncoder end it.
// Built on libmp3lame, constant bit rate, no VBR/info tag (every frame
// placed is audio, so nothing needs rewriting at the start of the file).
#include <cstddef>
#include <cstdint>

namespace tamsin {

// The channel modes of a job.
enum ChannelMode : int {
    kStereo = 0,
    kSwapStereo = 1,
    kMonoDownMix = 2,  // (left + right) / 2
    kLeftOnly = 3,
    kRightOnly = 4,
};

// Starts a job for PCM described by `waveFormat` (the 16-byte PCM wave
// format record: tag 1, 1 or 2 channels, the rate, 16 bits), `bitRate` in
// kbit/s (32 to 320) and `channelMode` (above; modes 2 to 4 and a mono
// source give a mono stream). `reserved` must be null. 1 on success, 0 when
// the format, the bit rate or the mode is not one the encoder takes (a job
// still running is ended first).
int IniEncoder(const uint8_t* waveFormat, int bitRate, int channelMode, void* reserved);

// Encodes `bytes` bytes of `pcm` (whole sample frames; a trailing partial
// frame is dropped) and places up to `capacity` MP3 bytes in `output`;
// returns the count placed. Bytes that do not fit are kept for the next
// call, never written past `capacity`. A byte count of 0 flushes the
// encoder: the rest of the stream is placed (as much as fits; call again
// with 0 for more). 0 without a job.
uint32_t EncodeBuffer(const void* pcm, uint8_t* output, uint32_t capacity, uint32_t bytes);

// The output room that holds what `bytes` bytes of 16-bit PCM encode to in
// one call (the encoder's bound: 1.25 x samples + 7,200 bytes).
uint32_t OutputBound(uint32_t bytes);

// Ends the job (bytes not collected are dropped).
void CloseEncodeJob();
// Releases what the library holds between jobs.
void CleanEncoder();

}  // namespace tamsin
