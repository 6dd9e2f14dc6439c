// Peer tests: our WMA files checked by ffprobe and decoded by ffmpeg and
// sox; the decoder entries of the player on a file made by ffmpeg.
#include "disclibs/osgood/wma_encoder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "disclibs/osgood/wma_player.h"
#include "disclibs/tamsin/tests/audio_tools.h"
#include "platform/audio/riff.h"
#include "platform/testing/testing.h"

namespace fs = std::filesystem;

namespace {

using platform::testing::TempDir;

// Finds the two chunks by name and copies the data chunk whole. When either chunk is missing, the
// result is empty and the format is left as it was.
std::vector<uint8_t> waveData(const fs::path& wav, platform::audio::PcmWaveFormat* format) {
    platform::audio::RiffReader r;
    EXPECT_TRUE(r.open(wav));
    const auto fmt = r.findChunk("fmt ");
    const auto data = r.findChunk("data");
    std::vector<uint8_t> bytes;
    if (!fmt || !data) return bytes;
    uint8_t f[16];
    EXPECT_EQ(r.read(fmt->offset, f, 16), 16u);
    *format = platform::audio::PcmWaveFormat::fromBytes(f);
    bytes.resize(data->size);
    EXPECT_EQ(r.read(data->offset, bytes.data(), bytes.size()), bytes.size());
    return bytes;
}

}  // namespace

TEST(WmaEncoder, WritesWmaThatOutsideToolsReadLikeTheSource) {
    TempDir dir;
    const fs::path wav = dir / "tones.wav", wma = dir / "out.wma", back = dir / "back.wav";
    audio_tools::TwoToneWave(wav, "2");
    platform::audio::PcmWaveFormat format;
    const auto pcm = waveData(wav, &format);
    uint8_t f[16];
    format.toBytes(f);
    for (int bitRate : {96, 128}) {
        // The file of the previous bit rate must go first, or the check below that nothing exists
        // before EndEncode would fail.
        fs::remove(wma);
        osgood::CWmaEnc enc;
        ASSERT_EQ(enc.Initialize(f, bitRate, wma.string()), 1);
        EXPECT_FALSE(fs::exists(wma));  // only at the end
        // Pieces of 32000 bytes are 8000 stereo samples, which is no multiple of a 2048-sample
        // codec frame, so a remainder is carried from call to call. Two seconds make 352800 bytes:
        // eleven full pieces and one of 800.
        for (size_t at = 0; at < pcm.size(); at += 32000)
            ASSERT_EQ(enc.EncodeAndWriteBuffer(pcm.data() + at,
                                               uint32_t(std::min<size_t>(32000, pcm.size() - at))),
                      1);
        ASSERT_EQ(enc.EndEncode(), 1);
        const auto probe = audio_tools::ProbeAudio(wma);
        EXPECT_EQ(probe.codec, "wmav2");
        EXPECT_EQ(probe.rate, 44100);
        EXPECT_EQ(probe.channels, 2);
        // The codec works in whole frames, so the length may be off by one frame of 2048 samples,
        // about 0.046 s, plus 0.01 s.
        EXPECT_NEAR(probe.duration, 2.0, 2048.0 / 44100 + 0.01) << bitRate;
        audio_tools::Tool(
            {"ffmpeg", "-nostdin", "-v", "error", "-y", "-i", wma.string(), back.string()});
        // WMA is lossy, so the level of each channel is compared and not the samples.
        for (int ch : {1, 2})
            EXPECT_NEAR(audio_tools::ChannelRms(back, ch), audio_tools::ChannelRms(wav, ch), 0.03)
                << bitRate << " channel " << ch;
    }
}

TEST(WmaEncoder, RefusesFormatsAndFoldersItCannotUse) {
    TempDir dir;
    platform::audio::PcmWaveFormat pcm;
    auto floating = pcm;
    floating.formatTag = 3;
    floating.bitsPerSample = 32;
    uint8_t good[16], bad[16];
    pcm.toBytes(good);
    floating.toBytes(bad);
    struct Case {
        const char* name;
        const uint8_t* format;
        fs::path path;
    };
    const Case cases[] = {
        {"float samples", bad, dir / "a.wma"},
        {"missing folder", good, dir / "no" / "a.wma"},
    };
    for (const auto& c : cases) {
        osgood::CWmaEnc enc;
        EXPECT_EQ(enc.Initialize(c.format, 128, c.path.string()), 0) << c.name;
        // After a refused Initialize there is no encoder, so both calls return 0 before they look
        // at the data; the record merely serves as 16 readable bytes.
        EXPECT_EQ(enc.EncodeAndWriteBuffer(good, 16), 0) << c.name;
        EXPECT_EQ(enc.EndEncode(), 0) << c.name;
        // An empty folder shows that no temporary file stayed behind either.
        EXPECT_TRUE(fs::is_empty(dir.path())) << c.name;
    }
}

// The source is mono at 22050 Hz, yet the header must say 44100 Hz, stereo, 16 bits, because the
// player converts its output to that form.
TEST(WmaPlayer, GivesTheDecodersFormatDurationAndProgress) {
    TempDir dir;
    const fs::path wma = dir / "a.wma";
    audio_tools::Tool({"ffmpeg", "-nostdin", "-v", "error", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=22050:duration=3", "-ac", "1", "-c:a",
                       "wmav2", "-b:a", "64k", wma.string()});
    osgood::CWmaPlayer player;
    uint8_t format[16] = {};
    EXPECT_FALSE(player.GetTrackHeaderInfo(format));
    ASSERT_TRUE(player.Init());
    ASSERT_TRUE(player.IsWmaFile(wma.string()));
    EXPECT_NEAR(double(player.GetTotalDuration()), 3000.0, 100.0);
    ASSERT_TRUE(player.GetTrackHeaderInfo(format));
    const auto f = platform::audio::PcmWaveFormat::fromBytes(format);
    EXPECT_EQ(f.formatTag, 1);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.samplesPerSec, 44100u);
    EXPECT_EQ(f.bitsPerSample, 16);
    ASSERT_EQ(player.OpenWmaFile(wma.string()), 1);
    // 37632 bytes are 16 CD sectors of 2352 bytes. Three seconds of output are about 529200 bytes,
    // so the loop runs about 15 times.
    std::vector<uint8_t> buffer(37632);
    uint32_t last = 0, steps = 0;
    while (player.GetNextBuffer(buffer.data(), uint32_t(buffer.size())) > 0) {
        const uint32_t p = player.GetPercentPos();
        EXPECT_GE(p, last);
        EXPECT_LE(p, 100u);
        last = p;
        ++steps;
    }
    EXPECT_GT(steps, 3u);
    // The decoder has ended and its queue is empty, which counts as 100; Close then drops the
    // decoder, which puts the position back to 0.
    EXPECT_EQ(player.GetPercentPos(), 100u);
    player.Close();
    EXPECT_EQ(player.GetPercentPos(), 0u);
}
