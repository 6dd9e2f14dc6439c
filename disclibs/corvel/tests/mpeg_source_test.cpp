// Peer tests: MP3 files made by lame, wave files made by sox.
#include "disclibs/corvel/mpeg_source.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "disclibs/corvel/mp3_decoder.h"
#include "platform/audio/riff.h"
#include "platform/testing/testing.h"

namespace fs = std::filesystem;
using corvel::CMpegSource;

namespace {

using platform::testing::TempDir;

// Runs a shell command with its error output discarded. A failed ASSERT leaves only this function,
// so the calling test still goes on.
void sh(const std::string& cmd) {
    ASSERT_EQ(std::system((cmd + " 2>/dev/null").c_str()), 0) << cmd;
}

}  // namespace

TEST(MpegSource, ReadsHeaderAndLengthOfLameFiles) {
    TempDir dir;
    struct Case {
        const char* rate;
        const char* lameArgs;
        const char* version;
        uint32_t sampleRate;
        uint16_t channels;
        const char* mode;
    };
    // The 22,050 Hz case yields MPEG2, as that rate is not part of MPEG1. In the last case an
    // ID3v2 tag stands before the audio, so the header has to be found behind it.
    const Case cases[] = {
        {"44100", "-m j", "MPEG1", 44100, 2, "Joint Stereo"},
        {"22050", "-m s", "MPEG2", 22050, 2, "Stereo"},
        {"44100", "-m m", "MPEG1", 44100, 1, "Single Channel"},
        {"44100", "-m d", "MPEG1", 44100, 2, "Dual Channel"},
        {"44100", "--add-id3v2 --tt Title -m s", "MPEG1", 44100, 2, "Stereo"},
    };
    for (const auto& c : cases) {
        const auto wav = dir.path() / "in.wav";
        const auto mp3 = dir.path() / "out.mp3";
        // The expected channel count also decides how many channels the wave file gets, so the
        // mono case starts from a mono source.
        sh("sox -n -r " + std::string(c.rate) + " -c " + (c.channels == 1 ? "1" : "2") +
           " -b 16 '" + wav.string() + "' synth 2 sine 440");
        sh("lame --quiet " + std::string(c.lameArgs) + " '" + wav.string() + "' '" + mp3.string() +
           "'");
        std::string error;
        CMpegSource src(mp3.string(), [&](const std::string& t) { error = t; });
        ASSERT_TRUE(src.HeaderValid()) << c.lameArgs;
        EXPECT_EQ(error, "");
        EXPECT_EQ(src.Header().version, c.version);
        EXPECT_EQ(src.Header().layer, "3");
        EXPECT_EQ(src.Header().sampleRate, c.sampleRate);
        EXPECT_EQ(src.Header().channels, c.channels);
        EXPECT_EQ(src.Header().mode, c.mode) << c.lameArgs;
        // Two seconds are 150 CD sectors; the encoder may add a frame of padding.
        EXPECT_GE(src.Sectors(), 150u) << c.rate << c.lameArgs;
        // Two seconds are 88,200 samples or 352,800 bytes, exactly 150 sectors. One more MPEG1
        // frame adds 1152 samples or 4608 bytes, which makes 151.96 and rounds up to 152.
        EXPECT_LE(src.Sectors(), 152u) << c.rate << c.lameArgs;
    }
}

TEST(MpegSource, NoHeaderIsReported) {
    TempDir dir;
    const auto text = dir.path() / "text.mp3";
    std::ofstream(text) << std::string(5000, 'a');
    // One file opens but holds no MPEG frame, the other does not open at all; both must give the
    // same message.
    for (const fs::path& p : {text, dir.path() / "missing.mp3"}) {
        std::string error;
        CMpegSource src(p.string(), [&](const std::string& t) { error = t; });
        EXPECT_FALSE(src.HeaderValid()) << p;
        EXPECT_EQ(error, "Error getting header") << p;
        EXPECT_EQ(src.Sectors(), 0u);
    }
}

TEST(Mp3Decoder, GivesCdFormatAndProgressToTheEnd) {
    TempDir dir;
    const auto wav = dir.path() / "in.wav";
    const auto mp3 = dir.path() / "in.mp3";
    // A mono source at half the CD rate makes the decoder both resample and double the channel,
    // while the reported format must stay that of CD audio.
    sh("sox -n -r 22050 -c 1 -b 16 '" + wav.string() + "' synth 3 sine 440");
    sh("lame --quiet '" + wav.string() + "' '" + mp3.string() + "'");
    corvel::Mp3Handle h = corvel::Mp3Open(mp3.string().c_str());
    ASSERT_NE(h, nullptr);
    uint8_t format[16] = {};
    corvel::MPEG_Args::GetHeaderInfo(h, format);
    const auto f = platform::audio::PcmWaveFormat::fromBytes(format);
    EXPECT_EQ(f.formatTag, 1);
    EXPECT_EQ(f.channels, 2);
    EXPECT_EQ(f.samplesPerSec, 44100u);
    EXPECT_EQ(f.avgBytesPerSec, 176400u);
    EXPECT_EQ(f.blockAlign, 4);
    EXPECT_EQ(f.bitsPerSample, 16);
    EXPECT_EQ(corvel::MPEG_Args::GetPercentPos(h), 0u);
    // The buffer holds 16 sectors of 2352 bytes. Three seconds are about 225 sectors, so the loop
    // takes some 15 rounds, well above the 3 asked for below.
    std::vector<uint8_t> buffer(37632);
    uint32_t last = 0, steps = 0;
    while (corvel::GetNextBuffer(h, buffer.data(), uint32_t(buffer.size())) > 0) {
        const uint32_t p = corvel::MPEG_Args::GetPercentPos(h);
        // Progress may stand still between two rounds but must not go back.
        EXPECT_GE(p, last);
        EXPECT_LE(p, 100u);
        last = p;
        ++steps;
    }
    EXPECT_GT(steps, 3u);
    // The last call delivered nothing, so the decoder has ended and its queue is empty; that gives
    // 100 whatever the position in the file.
    EXPECT_EQ(corvel::MPEG_Args::GetPercentPos(h), 100u);
    corvel::Mp3Close(h);
}
