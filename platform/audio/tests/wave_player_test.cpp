/*
 * Writes small wave files into a temporary directory and checks that they are read back unchanged,
 * or refused with a reason. The playback test sends such a file through ALSA into a raw file and
 * compares the bytes, so it needs no sound hardware. Both tests build their input with tone() and
 * writeWave().
 */
#include "platform/audio/wave_player.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/testing/testing.h"

using namespace platform::audio;
using platform::testing::ReadFile;
using platform::testing::WriteFile;

namespace {

std::vector<uint8_t> tone(size_t frames) {
    std::vector<uint8_t> samples;
    // Each frame is one 16-bit sample, low byte first: frame 1 is 977, or 0x03D1, stored as D1 03.
    // The large step changes both bytes often, so swapped or shifted bytes are noticed.
    for (size_t i = 0; i < frames; ++i) {
        const auto v = static_cast<uint16_t>(i * 977);
        samples.push_back(static_cast<uint8_t>(v));
        samples.push_back(static_cast<uint8_t>(v >> 8));
    }
    return samples;
}

void writeWave(const std::filesystem::path& file, const PcmWaveFormat& f,
               const std::vector<uint8_t>& samples) {
    // The format record takes exactly 16 bytes, the smallest size ReadPcmWave() accepts.
    std::vector<uint8_t> fmt(16);
    f.toBytes(fmt.data());
    const auto bytes = buildRiff("WAVE", {{"fmt ", fmt}, {"data", samples}});
    WriteFile(file, std::string(bytes.begin(), bytes.end()));
}

PcmWaveFormat mono8k() {
    PcmWaveFormat f;
    f.channels = 1;
    f.samplesPerSec = 8000;
    f.avgBytesPerSec = 16000;
    f.blockAlign = 2;
    return f;
}

}  // namespace

TEST(WavePlayerTest, ReadsOnlySixteenBitPcmWaves) {
    platform::testing::TempDir dir("wave");
    const auto samples = tone(100);
    writeWave(dir / "ok.wav", mono8k(), samples);
    std::string why;
    const auto wave = ReadPcmWave(dir / "ok.wav", why);
    ASSERT_TRUE(wave) << why;
    EXPECT_EQ(wave->samples, samples);
    EXPECT_EQ(wave->format.samplesPerSec, 8000u);

    // Only the sample width differs from the good file, so the refusal must come from that check.
    PcmWaveFormat eight = mono8k();
    eight.bitsPerSample = 8;
    writeWave(dir / "eight.wav", eight, samples);
    EXPECT_FALSE(ReadPcmWave(dir / "eight.wav", why));
    EXPECT_NE(why.find("16-bit"), std::string::npos);
    WriteFile(dir / "text.wav", "not a wave");
    EXPECT_FALSE(ReadPcmWave(dir / "text.wav", why));
    EXPECT_FALSE(ReadPcmWave(dir / "missing.wav", why));
}

// ALSA's "file" plugin under a configuration of the test's own writes the
// samples it is given to a file; a device name that no configuration
// knows is no device.
TEST(WavePlayerTest, AlsaPlaysWholeFilesAndReportsMissingDevices) {
    platform::testing::TempDir dir("wave-alsa");
    const auto out = dir / "played.raw";
    WriteFile(dir / "asound.conf",
              "pcm.capture_file {\n  type file\n  slave.pcm { type null }\n"
              "  file \"" +
                  out.string() + "\"\n  format raw\n}\n");
    ::setenv("ALSA_CONFIG_PATH", (dir / "asound.conf").c_str(), 1);
    // 4000 frames are 8000 bytes, half a second at this format.
    const auto samples = tone(4000);
    writeWave(dir / "tone.wav", mono8k(), samples);

    std::string why;
    AlsaWavePlayer player("capture_file");
    ASSERT_TRUE(player.play(dir / "tone.wav", why)) << why;
    // The file is complete at this point because play() drains and closes its stream before it
    // returns.
    const std::string written = ReadFile(out);
    EXPECT_EQ(written, std::string(samples.begin(), samples.end()));

    // The wave file is the one that just played, so only the device can be at fault.
    AlsaWavePlayer nowhere("no_such_device_here");
    EXPECT_FALSE(nowhere.play(dir / "tone.wav", why));
    EXPECT_EQ(why, "no device");
    ::unsetenv("ALSA_CONFIG_PATH");
}
