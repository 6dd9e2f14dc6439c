/*
 * Plays one range of blocks through the drive and shows the elapsed time by counting seconds
 * itself, without asking the drive for its position. OnInitDialog builds the clock and starts
 * playback at once; after that the buttons move the state between stopped, playing and paused, and
 * play ticks count only while playing. OnDestroy stops the drive and frees the clock, and both
 * OpenCDPlayer and the destructor call it.
 */
#include "brislex/recording/cd_player.h"

#include <chrono>

#include "brislex/document/log.h"
#include "brislex/document/string_table.h"
#include "disclibs/ferrow/drive.h"

namespace brislex {

namespace {

// Drive errors are only logged; the caller changes its state and caption regardless.
void logDriveResult(const char* operation, uint32_t result) {
    if (result != 0) LogLine(std::string("CD player: ") + operation + " gave " + std::to_string(result));
}

}  // namespace

// The length is rounded down to whole seconds: 1000 blocks at 75 per second give 13. An injected
// clock is kept by reference and must outlive the dialog.
CDlgCDPlayer::CDlgCDPlayer(CDrive* drive, std::string trackName, uint32_t start, uint32_t count,
                           const platform::ports::Clock* clock)
    : drive_(drive),
      trackName_(std::move(trackName)),
      start_(start),
      count_(count),
      lengthSeconds_(count / kBlocksPerSecond),
      time_(clock ? *clock : platform::ports::SystemClock::instance()) {}

CDlgCDPlayer::~CDlgCDPlayer() {
    OnDestroy();
}

void CDlgCDPlayer::OnInitDialog(DialogView& view) {
    view.setBitmap(kPlay, kPlayBitmap);
    view.setBitmap(kStop, kStopBitmap);
    view.setBitmap(kPause, kPauseBitmap);
    title_ = LoadString(IDS_PLAYER_TITLE) + " - " + trackName_;
    view.setCaption(title_);
    SurfaceRect place;
    if (const DrawSurface* surface = view.surface(kClockPlace))
        place = {0, 0, surface->width(), surface->height()};
    clock_ = std::make_unique<CDigitalClock>(place.left, place.top, place.right, place.bottom, false);
    clock_->SetColor(kClockColour);
    (void)clock_->SetSegmentWidth(kClockSegmentWidth);
    // Comes last because it resets clock_ and builds its caption from title_.
    OnPlay();
}

void CDlgCDPlayer::onCommand(int control, int) {
    switch (control) {
        case kPlay: OnPlay(); break;
        case kPause: OnPause(); break;
        case kStop: OnStop(); break;
        default: break;
    }
}

// Only changes of this value matter, so the clock's epoch plays no part.
int64_t CDlgCDPlayer::wholeSecondNow() const {
    return std::chrono::duration_cast<std::chrono::seconds>(time_.now().time_since_epoch()).count();
}

void CDlgCDPlayer::setCaption(uint32_t stateText) {
    if (DialogView* v = view()) v->setCaption(title_ + ": " + LoadString(stateText));
}

void CDlgCDPlayer::OnPlay() {
    // Only a start from Stopped clears the display; a resume keeps the time reached.
    if (state_ == State::Stopped && clock_) {
        clock_->Reset();
        RedrawClock(true);
    }
    // Play pressed during playback takes the second branch and restarts the track from start_.
    if (state_ == State::Paused) {
        if (drive_) logDriveResult("PauseResume(1)", drive_->PauseResume(1));
    } else {
        counter_ = 0;
        if (drive_) logDriveResult("PlayAudio12", drive_->PlayAudio12(start_, count_));
    }
    // Ticks within the current second must not count, so the first count comes at the next change
    // of second, which can be less than a second away.
    lastSecond_ = wholeSecondNow();
    state_ = State::Playing;
    setCaption(IDS_PLAYER_PLAYING);
    if (DialogView* v = view()) {
        v->setEnabled(kPause, true);
        v->setTimer(kPlayTimer, kPlayTimerMs);
    }
}

// The play timer keeps running; OnTimer ignores its ticks while the state is Paused.
void CDlgCDPlayer::OnPause() {
    if (drive_) logDriveResult("PauseResume(0)", drive_->PauseResume(0));
    state_ = State::Paused;
    setCaption(IDS_PLAYER_PAUSED);
}

void CDlgCDPlayer::OnStop() {
    if (drive_) logDriveResult("StopPlay", drive_->StopPlay());
    state_ = State::Stopped;
    setCaption(IDS_PLAYER_STOPPED);
    if (DialogView* v = view()) {
        v->killTimer(kPlayTimer);
        v->setEnabled(kPause, false);
    }
}

void CDlgCDPlayer::OnTimer(int timer) {
    DialogView* v = view();
    // Killed on its first tick, so each request from OnPaint leads to one full redraw.
    if (timer == kRedrawTimer) {
        if (v) v->killTimer(kRedrawTimer);
        RedrawClock(true);
        return;
    }
    if (timer != kPlayTimer || state_ != State::Playing) return;
    const int64_t now = wholeSecondNow();
    if (now == lastSecond_) return;
    lastSecond_ = now;
    // With a length of 13, counts 1 to 13 are shown and the fourteenth ends the run.
    if (++counter_ > lengthSeconds_) {
        // The drive ends its playback by itself.
        if (v) {
            v->killTimer(kPlayTimer);
            v->setEnabled(kPause, false);
        }
        state_ = State::Stopped;
        return;
    }
    if (clock_) clock_->SetTime(counter_);
    RedrawClock(false);
}

void CDlgCDPlayer::OnPaint() {
    if (DialogView* v = view()) v->setTimer(kRedrawTimer, kRedrawTimerMs);
}

// Draw takes the opposite flag, hence the negation. Without a surface or a clock nothing is drawn,
// so a late tick after OnDestroy does no harm.
void CDlgCDPlayer::RedrawClock(bool full) {
    DialogView* v = view();
    DrawSurface* surface = v ? v->surface(kClockPlace) : nullptr;
    if (!surface || !clock_) return;
    clock_->Draw(*surface, !full);
    surface->flush();
}

// An existing clock_ also marks that the dialog was initialised, so a player that was never shown
// sends the drive no stop command.
void CDlgCDPlayer::OnDestroy() {
    if (destroyed_ || !clock_) return;  // never shown, or gone already
    destroyed_ = true;
    OnStop();
    clock_.reset();
}

void OpenCDPlayer(CDrive* drive, const std::string& trackName, uint32_t start, uint32_t count,
                  const platform::ports::Clock* clock) {
    CDlgCDPlayer player(drive, trackName, start, count, clock);
    (void)RunModal(player);
    player.OnDestroy();
}

}  // namespace brislex
