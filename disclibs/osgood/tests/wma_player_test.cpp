// Peer tests: WMA files made by ffmpeg, other files made by sox and lame.
#include "disclibs/osgood/wma_player.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/testing/testing.h"

namespace fs = std::filesystem;

namespace {

using platform::testing::TempDir;

// ASSERT_EQ needs a function that returns void and, when it fails, leaves just this function, not
// the test that called it.
void sh(const std::string& cmd) {
    ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0) << cmd;
}

}  // namespace

TEST(WmaPlayer, ProbesWmaAndItsTrackHeader) {
    TempDir dir;
    const auto wma = dir.path() / "a.wma";
    sh("ffmpeg -nostdin -f lavfi -i sine=frequency=440:sample_rate=44100:duration=2 -ac 2 "
       "-c:a wmav2 -b:a 128k '" +
       wma.string() + "'");
    osgood::CWmaPlayer player;
    EXPECT_FALSE(player.IsWmaFile(wma.string()));  // not before Init
    ASSERT_TRUE(player.Init());
    ASSERT_TRUE(player.IsWmaFile(wma.string()));
    // Two seconds are 150 sectors; the container may round up a little.
    EXPECT_GE(player.Sectors(), 149u);
    EXPECT_LE(player.Sectors(), 155u);
    const auto& f = player.TrackWaveFormat();
    EXPECT_EQ(f[0] | f[1] << 8, 0x0161);
    EXPECT_EQ(f[2] | f[3] << 8, 2);
    // The record is little-endian; the fourth byte of the rate is left out because 44100 fits in
    // fewer.
    EXPECT_EQ(f[4] | f[5] << 8 | f[6] << 16, 44100);
    EXPECT_EQ(f[8] | f[9] << 8 | f[10] << 16, 16000);  // 128 kbit/s
    EXPECT_NE(f[12] | f[13] << 8, 0);                  // block alignment
}

// Both audio files carry the .wma ending, so a check by name alone would accept them; the contents
// have to decide.
TEST(WmaPlayer, OtherFilesAreNotWma) {
    TempDir dir;
    const auto wav = dir.path() / "a.wma";
    const auto mp3 = dir.path() / "b.wma";
    sh("sox -n -r 44100 -c 2 -b 16 '" + dir.path().string() + "/in.wav' synth 1 sine 440");
    fs::copy_file(dir.path() / "in.wav", wav);
    sh("lame --quiet '" + dir.path().string() + "/in.wav' '" + mp3.string() + "'");
    osgood::CWmaPlayer player;
    ASSERT_TRUE(player.Init());
    for (const auto& p : {wav, mp3, dir.path() / "missing.wma", dir.path()}) {
        EXPECT_FALSE(player.IsWmaFile(p.string())) << p;
        // A refused probe clears what an earlier one found, so the count is 0.
        EXPECT_EQ(player.Sectors(), 0u);
    }
}
