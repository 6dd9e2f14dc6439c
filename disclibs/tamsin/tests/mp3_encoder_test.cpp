// Peer tests: our MP3 streams decoded by mpg123 and measured by sox and
// ffprobe.
#include "disclibs/tamsin/mp3_encoder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <memory>

#include "disclibs/tamsin/tests/audio_tools.h"
#include "platform/audio/riff.h"
#include "platform/testing/testing.h"

namespace fs = std::filesystem;

namespace {

using platform::testing::TempDir;

// Encodes a generated wave to MP3, decodes it back and compares loudness, channel count and length
// with the source. readWave supplies the samples and encodeFile drives the encoder in its required
// order: IniEncoder, EncodeBuffer for the data, EncodeBuffer with no input until nothing comes
// out, CloseEncodeJob, CleanEncoder. No handle passes between those calls, so the encodings run
// one after another. The last test covers settings that IniEncoder has to turn down.
struct Pcm {
    platform::audio::PcmWaveFormat format;
    std::vector<uint8_t> data;
};

// A wave without a format or data chunk records a failure and gives back an empty Pcm, so callers
// must cope with zero bytes of data.
Pcm readWave(const fs::path& wav) {
    platform::audio::RiffReader r;
    Pcm pcm;
    EXPECT_TRUE(r.open(wav));
    const auto fmt = r.findChunk("fmt ");
    const auto data = r.findChunk("data");
    if (!fmt || !data) {
        ADD_FAILURE() << "no wave";
        return pcm;
    }
    uint8_t f[16];
    EXPECT_EQ(r.read(fmt->offset, f, 16), 16u);
    pcm.format = platform::audio::PcmWaveFormat::fromBytes(f);
    pcm.data.resize(data->size);
    EXPECT_EQ(r.read(data->offset, pcm.data.data(), data->size), data->size);
    return pcm;
}

// Encodes `pcm` in chunks of `chunk` bytes into an output buffer of exactly
// `capacity` bytes (a fresh heap block each call, so AddressSanitizer sees
// any write past it), flushing at the end.
void encodeFile(const Pcm& pcm, int bitRate, int mode, uint32_t chunk, uint32_t capacity,
                const fs::path& mp3) {
    uint8_t format[16];
    pcm.format.toBytes(format);
    // ASSERT leaves only this function, so after a refused format the calling test goes on without
    // a finished MP3 file.
    ASSERT_EQ(tamsin::IniEncoder(format, bitRate, mode, nullptr), 1);
    std::ofstream out(mp3, std::ios::binary);
    auto put = [&](const uint8_t* p, uint32_t n) {
        auto room = std::make_unique<uint8_t[]>(capacity);
        const uint32_t got = tamsin::EncodeBuffer(p, room.get(), capacity, n);
        EXPECT_LE(got, capacity);
        out.write(reinterpret_cast<const char*>(room.get()), got);
        return got;
    };
    // The last chunk is cut to what remains, so the reads never pass the end of the data.
    for (size_t at = 0; at < pcm.data.size(); at += chunk) {
        const uint32_t n = uint32_t(std::min<size_t>(chunk, pcm.data.size() - at));
        put(pcm.data.data() + at, n);
    }
    // One flush call may not empty the encoder when the room is small, so this repeats until a
    // call yields nothing. Stopping earlier would lose the end of the sound.
    while (put(nullptr, 0) > 0) {
    }
    tamsin::CloseEncodeJob();
    tamsin::CleanEncoder();
}

}  // namespace

TEST(Mp3Encoder, ChannelModesShapeTheChannels) {
    TempDir dir;
    const fs::path wav = dir / "tones.wav";
    audio_tools::TwoToneWave(wav, "1");
    const Pcm pcm = readWave(wav);
    const double left = audio_tools::ChannelRms(wav, 1), right = audio_tools::ChannelRms(wav, 2);
    // The channels must differ clearly in loudness, or a swapped pair would still pass the
    // tolerances below.
    ASSERT_GT(left, 3 * right);
    struct Case {
        int mode;
        int channels;
        double first, second;  // expected RMS per channel (second unused for mono)
    };
    // Averaging two unrelated tones gives (L+R)/2, whose power is a quarter of the summed powers.
    // With 0.4 and 0.1 that is sqrt(0.17 / 4), about 0.206.
    const double mixed = std::sqrt((left * left + right * right) / 4);
    const Case cases[] = {
        {tamsin::kStereo, 2, left, right},   {tamsin::kSwapStereo, 2, right, left},
        {tamsin::kMonoDownMix, 1, mixed, 0}, {tamsin::kLeftOnly, 1, left, 0},
        {tamsin::kRightOnly, 1, right, 0},
    };
    for (const auto& c : cases) {
        const fs::path mp3 = dir / ("mode" + std::to_string(c.mode) + ".mp3");
        const fs::path back = dir / ("mode" + std::to_string(c.mode) + ".wav");
        // 63,504 bytes are 15,876 stereo frames, or 0.36 s at 44,100 Hz. At 192 kbit/s that makes
        // about 8,640 bytes of MP3, which fits the room of 9,408.
        encodeFile(pcm, 192, c.mode, 63504, 9408, mp3);
        const auto probe = audio_tools::ProbeAudio(mp3);
        EXPECT_EQ(probe.codec, "mp3") << c.mode;
        EXPECT_EQ(probe.rate, 44100) << c.mode;
        EXPECT_EQ(probe.channels, c.channels) << c.mode;
        audio_tools::Mpg123ToWave(mp3, back);
        // The fixed 0.01 keeps the limit usable for a quiet channel, where five percent alone
        // would be very tight.
        EXPECT_NEAR(audio_tools::ChannelRms(back, 1), c.first, 0.05 * c.first + 0.01) << c.mode;
        if (c.channels == 2) {
            EXPECT_NEAR(audio_tools::ChannelRms(back, 2), c.second, 0.05 * c.second + 0.01)
                << c.mode;
        }
    }
}

TEST(Mp3Encoder, HighBitRateChunksStayInsideTheirRoomAndTheFlushKeepsTheEnd) {
    TempDir dir;
    const fs::path wav = dir / "tones.wav";
    audio_tools::TwoToneWave(wav, "2.5");
    const Pcm pcm = readWave(wav);
    // One frame is two channels of two bytes, hence the division by 4.
    const uint32_t sourceFrames = uint32_t(pcm.data.size() / 4);
    // Room for the largest chunk at once, and a room far too small, which
    // the encoder fills over several calls.
    for (uint32_t capacity : {tamsin::OutputBound(63504), 1000u}) {
        const fs::path mp3 = dir / "out.mp3";
        const fs::path back = dir / "back.wav";
        encodeFile(pcm, 320, tamsin::kStereo, 63504, capacity, mp3);
        audio_tools::Mpg123ToWave(mp3, back);
        const Pcm decoded = readWave(back);
        const uint32_t frames = uint32_t(decoded.data.size() / 4);
        // Every source sample comes back, after the encoder's delay (at most
        // 1,105 samples) and within one MP3 frame (1,152 samples) of padding.
        EXPECT_GE(frames, sourceFrames) << capacity;
        // For 44,100 source frames the upper limit is 46,357.
        EXPECT_LE(frames, sourceFrames + 1105 + 1152) << capacity;
        EXPECT_NEAR(audio_tools::ChannelRms(back, 1), audio_tools::ChannelRms(wav, 1), 0.03);
    }
}

TEST(Mp3Encoder, RefusesWhatItCannotEncode) {
    platform::audio::PcmWaveFormat good;
    uint8_t f[16];
    struct Case {
        const char* name;
        uint16_t tag, channels, bits;
        int bitRate, mode;
    };
    const Case cases[] = {
        {"float", 3, 2, 32, 128, 0},        {"eight bits", 1, 2, 8, 128, 0},
        {"six channels", 1, 6, 16, 128, 0}, {"bit rate", 1, 2, 16, 1000, 0},
        {"mode", 1, 2, 16, 128, 5},
    };
    for (const auto& c : cases) {
        // Each row starts from the default format, which is accepted at the end of this test, and
        // replaces just the tag, channel count and sample size.
        auto fmt = good;
        fmt.formatTag = c.tag;
        fmt.channels = c.channels;
        fmt.bitsPerSample = c.bits;
        fmt.toBytes(f);
        EXPECT_EQ(tamsin::IniEncoder(f, c.bitRate, c.mode, nullptr), 0) << c.name;
        uint8_t out[16];
        // After a refusal there must be no job left that could still hand out data.
        EXPECT_EQ(tamsin::EncodeBuffer(nullptr, out, sizeof out, 0), 0u) << c.name;
    }
    good.toBytes(f);
    // A valid format must still be accepted after all the refusals, so a failed start may not
    // block the next one.
    EXPECT_EQ(tamsin::IniEncoder(f, 128, 0, nullptr), 1);
    tamsin::CloseEncodeJob();
}
