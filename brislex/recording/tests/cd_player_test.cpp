// The CD player over a virtual reader holding an audio disc, with the
// drive's and the player's time on one fake clock: what the drive is told,
// the seconds counted from the clock's whole-second changes, the captions
// and the clock's drawing.
#include "brislex/recording/cd_player.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "brislex/document/testing/fakes.h"
#include "brislex/recording/testing/recording_surface.h"
#include "disclibs/ferrow/tests/image_fixtures.h"

namespace brislex {
namespace {

using PlayState = ferrow::ImageReaderBackend::PlayState;
using State = CDlgCDPlayer::State;
using std::chrono::milliseconds;

// Fixture for the player tests. The drive, the player and the sleeper share one fake clock, so a
// test moves the disc position and the shown time together by advancing clock_.
class CDPlayer : public image_test::ImageDriveTest {
  protected:
    void SetUp() override {
        ImageDriveTest::SetUp();
        // Done before Drive() opens the image, so that playback positions come from the fake clock
        // and not from real time.
        ferrow::DriveList::instance().SetEnvironment({&clock_, &sleeper_});
        // Two audio tracks: 100 blocks (one second and a third), then 300.
        platform::testing::WriteFile(dir_ / "disc.bin", std::string(400 * 2352, '\0'));
        // INDEX times count minutes, seconds and frames at 75 frames a second, so 00:01:25 is
        // block 75 + 25 = 100, where the 300 blocks of track 2 start.
        platform::testing::WriteFile(dir_ / "disc.cue",
                                     "FILE \"disc.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                     "  TRACK 02 AUDIO\n    INDEX 01 00:01:25\n");
        drive_ = Drive((dir_ / "disc.cue").string());
    }

    // Opens the player on `view` for the track at `start`.
    std::unique_ptr<CDlgCDPlayer> Open(uint32_t start, uint32_t count) {
        auto player = std::make_unique<CDlgCDPlayer>(drive_, "Track 02", start, count, &clock_);
        // No desktop runs the dialog here, so the two opening steps are made by hand. The view is
        // a member of the fixture and outlives the player a test holds.
        player->attach(&view_);
        player->OnInitDialog(view_);
        return player;
    }
    // Time passing with the player's 50 ms timer ticking.
    void Run(CDlgCDPlayer& player, milliseconds span) {
        // The clock moves before the tick, so a tick sees the new time. A span that is no multiple
        // of 50 ms is rounded up to the next tick.
        for (milliseconds t{0}; t < span; t += milliseconds(CDlgCDPlayer::kPlayTimerMs)) {
            clock_.advance(milliseconds(CDlgCDPlayer::kPlayTimerMs));
            // Looked up with count, because the index operator would add an entry for a missing
            // timer. Once the player has killed its timer, time still passes but no tick arrives.
            if (view_.timers.count(CDlgCDPlayer::kPlayTimer)) player.OnTimer(CDlgCDPlayer::kPlayTimer);
        }
    }
    std::string Shown(const CDlgCDPlayer& player) const {
        const CDigitalClock& c = *player.Clock();
        return fmt::format("{:02}:{:02}", c.Minutes(), c.Seconds());
    }

    // Starts 400 ms into a second, so the first change of the whole second comes after 600 ms and
    // not after 1000. The expected times in the tests below depend on this offset.
    platform::ports::FakeClock clock_{std::chrono::system_clock::time_point{} + milliseconds(400)};
    // Refers to clock_, so it has to be declared after it.
    platform::ports::FakeSleeper sleeper_{clock_};
    testing::SurfaceDialogView view_{CDlgCDPlayer::kClockPlace, 160, 60};
    CDrive* drive_ = nullptr;
};

TEST_F(CDPlayer, OpensPlayingWithItsCaptionBitmapsAndClock) {
    auto player = Open(100, 300);
    EXPECT_EQ(view_.caption(), "Live Audio Player - Track 02: Playing");
    EXPECT_EQ(view_.controls[CDlgCDPlayer::kPlay].bitmap, CDlgCDPlayer::kPlayBitmap);
    EXPECT_EQ(view_.controls[CDlgCDPlayer::kStop].bitmap, CDlgCDPlayer::kStopBitmap);
    EXPECT_EQ(view_.controls[CDlgCDPlayer::kPause].bitmap, CDlgCDPlayer::kPauseBitmap);
    EXPECT_TRUE(view_.isEnabled(CDlgCDPlayer::kPause));
    EXPECT_EQ(view_.timers[CDlgCDPlayer::kPlayTimer], 50);
    // 300 blocks at 75 a second are exactly 4 seconds.
    EXPECT_EQ(player->LengthSeconds(), 4u);

    const CDigitalClock& clock = *player->Clock();
    EXPECT_FALSE(clock.ShowHours());
    EXPECT_EQ(clock.Bounds(), (SurfaceRect{0, 0, 160, 60}));
    EXPECT_EQ(clock.Colour(), ColorRef(0, 255, 255));
    EXPECT_EQ(clock.SegmentWidth(), 3);
    EXPECT_EQ(Shown(*player), "00:00");
    // Reset and drawn in full: the frame, and the colon lit.
    ASSERT_EQ(view_.canvas.frames.size(), 1u);
    EXPECT_TRUE(clock.ColonOn());
    EXPECT_EQ(view_.canvas.flushes, 1);

    EXPECT_EQ(Reader(drive_).Play().state, PlayState::Playing);
    clock_.advance(std::chrono::seconds(2));
    // Two seconds are 150 blocks on from start block 100. The drive gets there without a timer
    // tick, as its position follows the clock and not the player.
    EXPECT_EQ(Reader(drive_).Play().position, 250u);
}

// 100 blocks last 1.33 seconds but count as 1 whole second. The player therefore goes on until its
// counter passes that length, at 2, and never shows the 2.
TEST_F(CDPlayer, AHundredBlockTrackShowsOneSecondAndStopsWhenTheCounterReachesTwo) {
    auto player = Open(0, 100);
    EXPECT_EQ(player->LengthSeconds(), 1u);
    // The first whole second changes after 600 ms.
    Run(*player, milliseconds(550));
    EXPECT_EQ(player->SecondCounter(), 0u);
    view_.canvas.clear();
    Run(*player, milliseconds(50));
    EXPECT_EQ(player->SecondCounter(), 1u);
    EXPECT_EQ(Shown(*player), "00:01");
    EXPECT_TRUE(view_.canvas.frames.empty());  // a partial draw
    EXPECT_EQ(view_.canvas.flushes, 1);

    // Reaches 1950 ms, one tick short of the next whole second, so the player must still be
    // playing.
    Run(*player, milliseconds(950));
    EXPECT_EQ(player->GetState(), State::Playing);
    Run(*player, milliseconds(50));
    EXPECT_EQ(player->SecondCounter(), 2u);
    EXPECT_EQ(player->GetState(), State::Stopped);
    // Checked with count, which leaves the map unchanged. A stopped player has to kill its timer,
    // or it would go on counting.
    EXPECT_EQ(view_.timers.count(CDlgCDPlayer::kPlayTimer), 0u);
    EXPECT_FALSE(view_.isEnabled(CDlgCDPlayer::kPause));
    // The counter is at 2 here, but the clock keeps the last second that belongs to the track.
    EXPECT_EQ(Shown(*player), "00:01");
    // The drive ends its playback by itself.
    EXPECT_EQ(Reader(drive_).Play().state, PlayState::Stopped);
}

// The counter follows changes of the whole second, not elapsed time. After a jump of 3 seconds the
// first tick sees one change and adds 1; the second tick, in the same second, adds nothing.
TEST_F(CDPlayer, EachTickCountsAtMostOneSecond) {
    auto player = Open(100, 300);
    clock_.advance(std::chrono::seconds(3));
    player->OnTimer(CDlgCDPlayer::kPlayTimer);
    player->OnTimer(CDlgCDPlayer::kPlayTimer);
    EXPECT_EQ(player->SecondCounter(), 1u);
    EXPECT_EQ(Shown(*player), "00:01");
}

TEST_F(CDPlayer, PauseKeepsTheTimeAndPlayResumes) {
    auto player = Open(100, 300);
    Run(*player, milliseconds(1000));
    EXPECT_EQ(Shown(*player), "00:01");

    player->onCommand(CDlgCDPlayer::kPause, 0);
    EXPECT_EQ(view_.caption(), "Live Audio Player - Track 02: Paused");
    EXPECT_EQ(Reader(drive_).Play().state, PlayState::Paused);
    // The fake clock goes from 1400 ms to 6400 ms, crossing five whole seconds that must not be
    // counted.
    Run(*player, milliseconds(5000));
    EXPECT_EQ(Shown(*player), "00:01");
    EXPECT_EQ(player->SecondCounter(), 1u);

    player->onCommand(CDlgCDPlayer::kPlay, 0);
    EXPECT_EQ(view_.caption(), "Live Audio Player - Track 02: Playing");
    EXPECT_EQ(Reader(drive_).Play().state, PlayState::Playing);
    EXPECT_EQ(Reader(drive_).Play().position, 175u);  // one second in, still
    // Runs from 6400 ms to 7400 ms and crosses one whole second, at 7000 ms. If the second seen
    // before the pause were still remembered, the first tick would count too and the clock would
    // show 00:03.
    Run(*player, milliseconds(1000));
    EXPECT_EQ(Shown(*player), "00:02");
}

TEST_F(CDPlayer, StopTellsTheDriveAndPlayStartsAgainFromZero) {
    auto player = Open(100, 300);
    // From 400 ms to 2400 ms the whole second changes twice, at 1000 and 2000 ms.
    Run(*player, milliseconds(2000));
    EXPECT_EQ(Shown(*player), "00:02");

    player->onCommand(CDlgCDPlayer::kStop, 0);
    EXPECT_EQ(view_.caption(), "Live Audio Player - Track 02: Stopped");
    EXPECT_EQ(Reader(drive_).Play().state, PlayState::Stopped);
    EXPECT_EQ(view_.timers.count(CDlgCDPlayer::kPlayTimer), 0u);
    EXPECT_FALSE(view_.isEnabled(CDlgCDPlayer::kPause));

    view_.canvas.clear();
    player->onCommand(CDlgCDPlayer::kPlay, 0);
    EXPECT_EQ(Shown(*player), "00:00");
    EXPECT_EQ(view_.canvas.frames.size(), 1u);  // drawn in full
    // After a stop, playing starts at the track's first block again, where resuming from a pause
    // keeps the position.
    EXPECT_EQ(Reader(drive_).Play().position, 100u);
    Run(*player, milliseconds(1000));
    EXPECT_EQ(Shown(*player), "00:01");
}

// Painting only starts a 10 ms timer and draws nothing itself. The timer's tick kills the timer
// and then the clock is drawn in full, frame included, so one paint gives one redraw.
TEST_F(CDPlayer, APaintRedrawsTheWholeClockShortlyAfter) {
    auto player = Open(100, 300);
    view_.canvas.clear();
    player->onPaint();
    EXPECT_EQ(view_.timers[CDlgCDPlayer::kRedrawTimer], 10);
    EXPECT_EQ(view_.canvas.flushes, 0);
    player->OnTimer(CDlgCDPlayer::kRedrawTimer);
    EXPECT_EQ(view_.timers.count(CDlgCDPlayer::kRedrawTimer), 0u);
    EXPECT_EQ(view_.canvas.frames.size(), 1u);
    EXPECT_EQ(view_.canvas.flushes, 1);
}

TEST_F(CDPlayer, OpeningRunsTheDialogAndClosingStopsTheDrive) {
    testing::FakeBrislexDesktop desktop;
    std::string caption;
    // The handler runs while the dialog is open, which is the only time the playing state can be
    // seen. The caption is copied out to be checked after the dialog has closed.
    desktop.dialogs.expect(CDlgCDPlayer::IDD, [&](DialogController& c, testing::FakeDialogView& v) {
        auto& player = dynamic_cast<CDlgCDPlayer&>(c);
        EXPECT_EQ(player.TrackName(), "Track 02");
        EXPECT_EQ(player.StartBlock(), 100u);
        EXPECT_EQ(player.BlockCount(), 300u);
        caption = v.caption();
        EXPECT_EQ(Reader(drive_).Play().state, PlayState::Playing);
        c.onCancel();
    });
    OpenCDPlayer(drive_, "Track 02", 100, 300, &clock_);
    desktop.dialogs.verifyAllShown();
    EXPECT_EQ(caption, "Live Audio Player - Track 02: Playing");
    // Nobody pressed Stop, so it is the closing of the dialog that ended playback.
    EXPECT_EQ(Reader(drive_).Play().state, PlayState::Stopped);
}

}  // namespace
}  // namespace brislex
