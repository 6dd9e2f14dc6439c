#pragma once
// The CD Player dialog (177): plays one audio track of a disc through the
// drive's own audio playback (the sound leaves the drive, not the program)
// and shows the elapsed minutes and seconds on a digital clock. The time
// counts changes of the whole second of the injected clock, at most one
// per 50 ms tick, and stops past the track's length; the drive ends its
// playback by itself.
#include <cstdint>
#include <memory>
#include <string>

#include "brislex/document/ui_ports.h"
#include "brislex/recording/digital_clock.h"
#include "platform/ports/ports.h"

class CDrive;

namespace brislex {

inline constexpr uint32_t IDS_PLAYER_TITLE = 157;
inline constexpr uint32_t IDS_PLAYER_STOPPED = 158;
inline constexpr uint32_t IDS_PLAYER_PLAYING = 159;
inline constexpr uint32_t IDS_PLAYER_PAUSED = 160;

class CDlgCDPlayer : public DialogController {
  public:
    static constexpr int IDD = 177;
    // Controls of dialog 177.
    static constexpr int kPlay = 32804;
    static constexpr int kStop = 32796;
    static constexpr int kPause = 1060;
    static constexpr int kClockPlace = 1112;
    // The application's button bitmaps on them.
    static constexpr int kPlayBitmap = 8037;
    static constexpr int kStopBitmap = 8038;
    static constexpr int kPauseBitmap = 8036;
    static constexpr int kPlayTimer = 1;
    static constexpr int kPlayTimerMs = 50;
    static constexpr int kRedrawTimer = 2;
    static constexpr int kRedrawTimerMs = 10;
    static constexpr uint32_t kClockColour = ColorRef(0, 255, 255);
    static constexpr int kClockSegmentWidth = 3;
    static constexpr uint32_t kBlocksPerSecond = 75;

    enum class State { Stopped, Playing, Paused };

    // The track `count` blocks long from `start` on `drive`; time from
    // `clock` (null: the system's).
    CDlgCDPlayer(CDrive* drive, std::string trackName, uint32_t start, uint32_t count,
                 const platform::ports::Clock* clock = nullptr);
    ~CDlgCDPlayer() override;
    CDlgCDPlayer(const CDlgCDPlayer&) = delete;
    CDlgCDPlayer& operator=(const CDlgCDPlayer&) = delete;

    int dialogId() const override { return IDD; }
    void onInitDialog(DialogView& view) override { OnInitDialog(view); }
    void onCommand(int control, int notification) override;
    void onTimer(int timer) override { OnTimer(timer); }
    void onPaint() override { OnPaint(); }

    void OnInitDialog(DialogView& view);
    void OnPlay();
    void OnPause();
    void OnStop();
    void OnTimer(int timer);
    void OnPaint();
    void RedrawClock(bool full);
    // Stops the drive and lets the clock go; the dialog's window is gone
    // or going.
    void OnDestroy();

    // --- What it shows ------------------------------------------------------
    State GetState() const { return state_; }
    const std::string& TrackName() const { return trackName_; }
    uint32_t StartBlock() const { return start_; }
    uint32_t BlockCount() const { return count_; }
    uint32_t LengthSeconds() const { return lengthSeconds_; }
    uint32_t SecondCounter() const { return counter_; }
    const CDigitalClock* Clock() const { return clock_.get(); }

  private:
    void setCaption(uint32_t stateText);
    int64_t wholeSecondNow() const;

    CDrive* drive_;
    std::string trackName_, title_;
    uint32_t start_, count_, lengthSeconds_;
    const platform::ports::Clock& time_;
    State state_ = State::Stopped;
    uint32_t counter_ = 0;
    int64_t lastSecond_ = 0;
    std::unique_ptr<CDigitalClock> clock_;
    bool destroyed_ = false;
};

// Runs the CD player for one track (modal); the drive is stopped when it
// closes.
void OpenCDPlayer(CDrive* drive, const std::string& trackName, uint32_t start, uint32_t count,
                  const platform::ports::Clock* clock = nullptr);

}  // namespace brislex
