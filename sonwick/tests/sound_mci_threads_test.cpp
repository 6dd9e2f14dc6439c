// Playback through the media port on a sound output: wave files and tracks
// of audio discs, played on a thread until their end or a stop.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "disclibs/ferrow/drive_list.h"
#include "platform/audio/riff.h"
#include "platform/audio/wave_player.h"
#include "platform/ports/ports.h"
#include "platform/testing/testing.h"
#include "sonwick/sonwick.h"
#include "sonwick/tests/test_util.h"

namespace {

using platform::audio::FakeSoundOutput;
using testutil::pcmFormat;

// The i * 13 pattern repeats after 256 bytes, so i / 4096 is added to make equal-looking blocks
// differ. With seed 1, byte 0 is 1 and byte 4096 is 2, which lets a comparison notice a lost or
// repeated block.
std::vector<uint8_t> samples(size_t bytes, uint8_t seed) {
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i) v[i] = uint8_t(seed + i * 13 + i / 4096);
    return v;
}

class SoundMciTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Sonwick_SetMessageBoxPort(&boxes_);
        Sonwick_SetMciPort(&mci_);
    }
    void TearDown() override {
        Sonwick_SetMciPort(nullptr);
        Sonwick_SetMessageBoxPort(nullptr);
    }
    // Writes a stereo 44.1 kHz PCM wave into the test's directory and returns its path. Only the
    // bit depth can be varied, which the error cases use to get a well-formed file that is still
    // refused.
    CString wave(const std::string& name, const std::vector<uint8_t>& data, uint16_t bits = 16) {
        const auto bytes = platform::audio::buildRiff(
            "WAVE", {{"fmt ", pcmFormat(1, 2, 44100, bits)}, {"data", data}});
        testutil::writeFile(testutil::FileIn(dir_, name), bytes);
        return testutil::FileIn(dir_, name);
    }

    testutil::TempDir dir_;
    platform::ports::RecordingMessageBoxes boxes_;
    FakeSoundOutput output_;
    // Built over output_, so it must be declared after it: it is constructed later and destroyed
    // first.
    SoundMci mci_{output_};
};

TEST_F(SoundMciTest, AWaveFilePlaysToItsEndOrUntilStopped) {
    const auto first = samples(50000, 1);
    CString path = wave("a.wav", first);
    CWaveFile file;
    ASSERT_EQ(file.PlayWaveFile(path), 0u);
    EXPECT_NE(file.m_deviceId, 0);
    // A successful start shows a box as well, with the text of code 0.
    ASSERT_EQ(boxes_.shown().size(), 1u);
    EXPECT_EQ(boxes_.shown()[0].text, "The specified command was carried out.");
    // PlayWaveFile returns while the thread is still playing, so the bytes can be compared only
    // after this wait.
    ASSERT_TRUE(output_.waitForEnded(1, std::chrono::seconds(60)));
    auto played = output_.played();
    EXPECT_EQ(played[0].bytes, first);
    EXPECT_FALSE(played[0].dropped);
    EXPECT_EQ(played[0].format.samplesPerSec, 44100u);
    EXPECT_EQ(played[0].format.channels, 2);
    // Stopping after the natural end still succeeds, and it is this call that resets the device id
    // to 0.
    EXPECT_EQ(file.StopWaveFile(), 0u);
    EXPECT_EQ(file.m_deviceId, 0);

    // A long file stopped while it plays: the stop returns once the
    // playback has ended, with only part of it played.
    output_.setPace(std::chrono::milliseconds(5));
    CString longer = wave("b.wav", samples(2000000, 2));
    ASSERT_EQ(file.PlayWaveFile(longer), 0u);
    EXPECT_EQ(file.StopWaveFile(), 0u);
    // No wait is needed here, because StopWaveFile has already seen the playback end.
    played = output_.played();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_TRUE(played[1].ended);
    EXPECT_TRUE(played[1].dropped);
    EXPECT_LT(played[1].bytes.size(), 2000000u);
    EXPECT_EQ(mci_.Stop(file.m_deviceId), MciPort::ErrInvalidDeviceId);  // closed
}

TEST_F(SoundMciTest, ErrorsOfOpeningAreShown) {
    struct Case {
        const char* name;
        CString path;
        bool device;
        uint32_t code;
        const char* text;
    };
    // Two bytes are too short even for a RIFF header.
    testutil::writeFile(testutil::FileIn(dir_, "text.wav"), {'n', 'o'});
    const Case cases[] = {
        {"missing file", testutil::FileIn(dir_, "missing.wav"), true, MciPort::ErrFileNotFound,
         "Cannot find the specified file. Make sure the path and filename are correct."},
        {"no wave", testutil::FileIn(dir_, "text.wav"), true, MciPort::ErrInvalidFile,
         "The specified file cannot be played on the specified device."},
        {"8-bit samples", wave("eight.wav", samples(100, 3), 8), true, MciPort::ErrInvalidFile,
         "The specified file cannot be played on the specified device."},
        {"no device", wave("ok.wav", samples(100, 4)), false, MciPort::ErrDeviceNotInstalled,
         "No audio playback device is available."},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.name);
        boxes_.clear();
        // Set anew for each case; the last one has a playable file and lacks only the device.
        output_.setHasDevice(c.device);
        CWaveFile file;
        EXPECT_EQ(file.PlayWaveFile(c.path), c.code);
        EXPECT_EQ(file.m_deviceId, 0);
        // A failed open shows exactly one box, and the device id stays 0.
        ASSERT_EQ(boxes_.shown().size(), 1u);
        EXPECT_EQ(boxes_.shown()[0].text, c.text);
    }
    EXPECT_TRUE(output_.played().empty());
    // Ids that were never handed out are refused with an error code.
    EXPECT_EQ(mci_.Play(999), MciPort::ErrInvalidDeviceId);
    EXPECT_EQ(mci_.Close(999), MciPort::ErrInvalidDeviceId);
}

// A ".cda" path of a virtual reader's disc plays exactly that track.
TEST_F(SoundMciTest, ACdaTrackPlaysFromItsDisc) {
    auto& list = ferrow::DriveList::instance();
    list.ResetForTesting();
    ferrow::SetLogHandler([](const std::string&) {});
    list.SetConfigurationPath(dir_.path() / "drives.ini");
    // With no disc source installed, the track has to come from the virtual reader in the drive
    // list.
    Sonwick_SetCdaDiscSource(nullptr);
    // 700 sectors of 2352 bytes. At 75 sectors a second, the cue sheet's 00:03:00 is sector 225
    // and 00:06:00 is sector 450, so track 3 runs from there to the end of the file.
    const auto bin = samples(700 * 2352, 5);
    testutil::writeFile(testutil::FileIn(dir_, "a.bin"), bin);
    platform::testing::WriteFile(dir_ / "a.cue",
                                 "FILE \"a.bin\" BINARY\nTRACK 01 AUDIO\nINDEX 01 00:00:00\n"
                                 "TRACK 02 AUDIO\nINDEX 01 00:03:00\n"
                                 "TRACK 03 AUDIO\nINDEX 01 00:06:00\n");
    // The letter X is what ties the reader to the "X:\" paths played below.
    platform::testing::WriteFile(dir_ / "drives.ini",
                                 "[Virtual]\nKind=ImageReader\nLetter=X\nHolds=a.cue\n");

    CCdaFile cda;
    CString track = "X:\\Track02.cda";
    ASSERT_EQ(cda.PlayCDAudioFile(track), 0u);
    ASSERT_TRUE(output_.waitForEnded(1, std::chrono::seconds(60)));
    const auto played = output_.played();
    ASSERT_EQ(played.size(), 1u);
    // Track 2: sectors 225 to 450.
    EXPECT_EQ(played[0].bytes,
              std::vector<uint8_t>(bin.begin() + 225 * 2352, bin.begin() + 450 * 2352));
    EXPECT_EQ(cda.StopCDAudioFile(), 0u);
    // The drive list opened for the playback is let go with it.
    EXPECT_EQ(list.References(), 0);

    boxes_.clear();
    // The disc has three tracks, so track 9 is reported like a missing file.
    CString none = "X:\\Track09.cda";
    EXPECT_EQ(cda.PlayCDAudioFile(none), MciPort::ErrFileNotFound);
    while (list.References() > 0) ReleaseCDDrives();
    list.ResetForTesting();
    ferrow::SetLogHandler(nullptr);
}

}  // namespace
