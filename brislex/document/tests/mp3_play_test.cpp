// MP3 playback on a fake output and on ALSA's file plugin, checked against
// the mpg123 player; files made by sox and lame.
#include "brislex/document/mp3_play.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "brislex/document/system_utils.h"
#include "brislex/document/testing/fakes.h"
#include "platform/testing/testing.h"

namespace brislex {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::testing::RunProgram;
using platform::testing::TempDir;

// The MP3 files are made once for the whole suite and only read by the tests. A failure of the
// tools is kept as text in skip_, and SetUp() then skips every test with that reason.
class Mp3PlayTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir("mp3-play");
        for (auto [name, seconds] : {std::pair{"short.mp3", "1"}, std::pair{"long.mp3", "4"}}) {
            // The same WAV file is overwritten for each MP3 file, so only the two encoded files
            // remain of use after the loop.
            fs::path wav = *dir_ / "in.wav", mp3 = *dir_ / name;
            std::string out;
            if (RunProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(),
                            "synth", seconds, "sine", "440"},
                           &out) != 0 ||
                RunProgram({"lame", "--quiet", wav.string(), mp3.string()}, &out) != 0) {
                skip_ = "sox or lame did not make an MP3 file: " + out;
                return;
            }
        }
    }
    static void TearDownTestSuite() {
        delete dir_;
        dir_ = nullptr;
    }
    void SetUp() override {
        if (!skip_.empty()) GTEST_SKIP() << skip_;
    }
    static fs::path file(const char* name) { return *dir_ / name; }

    static TempDir* dir_;
    static std::string skip_;
};
TempDir* Mp3PlayTest::dir_ = nullptr;
std::string Mp3PlayTest::skip_;

TEST_F(Mp3PlayTest, ANewFileStopsTheOneBefore) {
    platform::audio::FakeSoundOutput output;
    // Without the pace the long file could be finished before the second play() arrives, and
    // nothing would be dropped.
    output.setPace(2ms);  // a piece takes a while, as on a device
    {
        // The player uses the output by reference, so it lives in an inner block and is gone
        // before the results are read.
        Mp3Player player(output);
        player.play(file("long.mp3"));
        player.play(file("short.mp3"));
        player.waitForEnd();
    }
    auto played = output.played();
    ASSERT_EQ(played.size(), 2u);
    EXPECT_TRUE(played[0].dropped);
    EXPECT_TRUE(played[1].ended);
    EXPECT_FALSE(played[1].dropped);
    // One second at 44100 samples, two channels and two bytes each is 176,400 bytes, so the limit
    // below leaves a little room.
    EXPECT_EQ(played[1].format.samplesPerSec, 44100u);
    EXPECT_EQ(played[1].format.channels, 2);
    // About one second of CD audio.
    EXPECT_GT(played[1].bytes.size(), 170'000u);
}

TEST_F(Mp3PlayTest, AlsaReceivesTheSamplesOfTheMpg123Player) {
    TempDir alsa;
    const fs::path out = alsa / "played.raw";
    // The device name "recorded" is the one given to AlsaSoundOutput below. Its file plugin writes
    // the raw samples to played.raw and passes them on to the null device, so no sound hardware is
    // needed.
    platform::testing::WriteFile(alsa / "asound.conf",
                                 "pcm.recorded {\n  type file\n  slave.pcm { type null }\n"
                                 "  file \"" +
                                     out.string() + "\"\n  format raw\n}\n");
    ::setenv("ALSA_CONFIG_PATH", (alsa / "asound.conf").c_str(), 1);
    {
        // The block destroys the player first and then the output, both before played.raw is read.
        platform::audio::AlsaSoundOutput output("recorded");
        Mp3Player player(output);
        player.play(file("short.mp3"));
        player.waitForEnd();
    }
    ::unsetenv("ALSA_CONFIG_PATH");

    const fs::path reference = alsa / "mpg123.raw";
    std::string log;
    // With -s the mpg123 player writes its decoded samples to standard output instead of a device;
    // the shell is there for the redirection.
    ASSERT_EQ(RunProgram({"sh", "-c",
                          "mpg123 -q -s '" + file("short.mp3").string() + "' > '" +
                              reference.string() + "'"},
                         &log),
              0)
        << log;
    const std::string expected = platform::testing::ReadFile(reference);
    const std::string played = platform::testing::ReadFile(out);
    // Two empty files would compare as equal, so the reference must first prove to hold real
    // samples.
    ASSERT_GT(expected.size(), 100'000u);
    EXPECT_EQ(played.size(), expected.size());
    EXPECT_TRUE(played == expected) << "the samples differ";
}

TEST_F(Mp3PlayTest, LaunchMediaPlayerOpensThenPlaysMp3FilesItself) {
    platform::audio::FakeSoundOutput output;
    // The library keeps a pointer to this local object, so it is set back to null before the
    // object goes out of scope.
    SetMp3SoundOutput(&output);
    {
        // The desktop opens the file: nothing else happens.
        testing::FakeBrislexDesktop desktop;
        EXPECT_EQ(PlayMediaFile(file("short.mp3").string(), kMediaTypeMp3, 0), kLaunchStarted);
        EXPECT_EQ(desktop.opener.opened.size(), 1u);
    }
    {
        // No application for it: an MP3 file plays here.
        testing::FakeBrislexDesktop desktop;
        desktop.opener.opens = false;
        EXPECT_EQ(LaunchMediaPlayer(file("short.mp3").c_str(), kMediaTypeMp3, 7), kLaunchStarted);
        // Playback is stopped at once, yet it still counts as one entry in played().
        Mp3Stop();
        EXPECT_EQ(output.played().size(), 1u);
    }
    {
        // A wave file without an application: message 319.
        testing::FakeBrislexDesktop desktop;
        desktop.opener.opens = false;
        desktop.boxes.expect(platform::ports::MsgIcon::None,
                             "Windows' Media Player was not found!\nPlease install the player "
                             "and try again.");
        // Any result below kLaunchStarted means failure, so the test does not tie itself to one
        // error value.
        EXPECT_LT(LaunchMediaPlayer("/music/track.wav", 2, 0), kLaunchStarted);
    }
    SetMp3SoundOutput(nullptr);
    // The count is still the one from the MP3 file: the wave file was not sent to this output.
    EXPECT_EQ(output.played().size(), 1u);
}

}  // namespace
}  // namespace brislex
