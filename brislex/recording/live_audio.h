#pragma once
// Live Audio: the sound input recorded as audio tracks, straight onto a
// disc at 1x (one track per recording) or, with the image-file recorder,
// into wave files.
//
// CDlgLiveAudioNotice (32562): the notice before recording, whose Test
// button starts the desktop's sound recorder program.
// CDlgRecordLiveAudio (206): starts and stops Sonwick's wave recorder and
// shows the recorded time. The recorder's status callback runs on the
// capture thread for its progress, errors and the end it wants: it only
// stores values in atomics and posts Stop to the user-interface thread,
// never waits for it (Stop joins the capture thread) and never touches a
// window.
// RecordLiveAudio: the form's Record step.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brislex/document/ui_ports.h"
#include "brislex/recording/digital_clock.h"
#include "platform/ports/ports.h"

class CWaveRecorder;
class CDriveEx;

namespace brislex {

class CBrislexApp;

inline constexpr uint32_t IDS_RECORDING_STOPPED = 194;
inline constexpr uint32_t IDS_RECORDING_FINISHED = 195;
inline constexpr uint32_t IDS_LIVE_WAVE_FILTER = 245;
inline constexpr uint32_t IDS_NO_1X_WRITING = 373;
inline constexpr uint32_t IDS_CLOSE_SESSION_NOW = 674;
inline constexpr uint32_t IDS_INSERT_RECORDABLE_CD = 675;
inline constexpr uint32_t IDS_RECORDED_OF = 676;
inline constexpr uint32_t IDS_NO_SOUND_RECORDER = 901;
inline constexpr uint32_t IDS_SOUND_RECORDER_FAILED = 902;

// The sound recorder programs looked for on PATH when no program is set,
// in this order.
inline constexpr const char* kSoundRecorders[] = {"gnome-sound-recorder", "audio-recorder", "krecorder",
                                                  "audacity"};
// The setting that names the sound recorder program.
inline constexpr const char* kSoundRecorderSetting = "SoundRecorder";

// Starts the sound recorder: the program `setting` names (a name without
// "/" is looked up on PATH), or the first of kSoundRecorders on PATH, with
// no arguments and detached. Says in a box why when none can start.
// True when one started.
bool LaunchSoundRecorder(const std::string& setting);

class CDlgLiveAudioNotice : public DialogController {
  public:
    static constexpr int IDD = 32562;
    static constexpr int kTest = 1020;
    // `setting` reads the SoundRecorder setting at each click.
    explicit CDlgLiveAudioNotice(std::function<std::string()> setting) : setting_(std::move(setting)) {}
    int dialogId() const override { return IDD; }
    void onInitDialog(DialogView&) override {}
    void onCommand(int control, int notification) override;

  private:
    std::function<std::string()> setting_;
};

class CDlgRecordLiveAudio : public DialogController {
  public:
    static constexpr int IDD = 206;
    static constexpr int kStart = 1066;
    static constexpr int kStop = 1054;
    static constexpr int kStatusText = 1033;
    static constexpr int kClockPlace = 1076;
    static constexpr int kRefreshTimer = 100;
    static constexpr int kRefreshesPerSecond = 20;
    static constexpr uint32_t kClockColour = 255;
    static constexpr int kClockSegmentWidth = 3;
    static constexpr uint32_t kBlocksPerSecond = 75;
    static constexpr uint32_t kMaxTracksBeforeStart = 98;
    static constexpr int kStatusContextStart = 105;
    // Help pairs.
    static constexpr uint32_t kStartHelp = 144100, kStopHelp = 144200, kCloseHelp = 144000;

    // Records onto the application's current recorder; `capacity` in blocks.
    CDlgRecordLiveAudio(CBrislexApp& app, uint32_t capacity);
    ~CDlgRecordLiveAudio() override;
    CDlgRecordLiveAudio(const CDlgRecordLiveAudio&) = delete;
    CDlgRecordLiveAudio& operator=(const CDlgRecordLiveAudio&) = delete;

    int dialogId() const override { return IDD; }
    void onInitDialog(DialogView& view) override { OnInitDialog(view); }
    void onCommand(int control, int notification) override;
    void onTimer(int timer) override;
    void onPaint() override { RedrawClock(true); }
    void onOk() override { OnOK(); }

    void OnInitDialog(DialogView& view);
    void OnStart();
    void OnStop();
    void OnRefresh();
    void OnOK();
    // The window is going: a running recording is stopped first.
    void OnDestroy();
    void RedrawClock(bool full);
    // The help context of a control (0 for none).
    static uint32_t HelpContextOf(int control);

    // The wave recorder's status procedure; it works on the one open
    // recording dialog.
    static uint32_t LiveRecordCallback(uint16_t code, void* item, uint32_t value1, uint32_t value2);
    // The open recording dialog, or null.
    static CDlgRecordLiveAudio* OpenDialog();

    // --- What it shows ------------------------------------------------------
    uint32_t Capacity() const { return capacity_; }
    uint32_t RecordedBlocks() const { return recorded_.load(); }
    uint32_t ErrorStatus() const { return error_.load(); }
    bool Recording() const { return recording_; }
    bool RecordedOnDisc() const { return recordedOnDisc_; }
    const CDigitalClock* Clock() const { return clock_.get(); }
    int StartCount() const { return startCount_; }

  private:
    void endDisplay();
    void closeSession();
    bool imageRecorder() const;

    CBrislexApp& app_;
    uint32_t capacity_;
    std::unique_ptr<CWaveRecorder> recorder_;
    std::unique_ptr<CDigitalClock> clock_;
    std::atomic<uint32_t> recorded_{0};
    std::atomic<uint32_t> error_{0};
    std::atomic<bool> started_{false};
    std::atomic<bool> stopped_{true};
    // User-interface thread only.
    bool recording_ = false;        // from a Start that worked to its Stop
    bool inStop_ = false;           // Stop runs the end display itself
    bool endShown_ = true;          // the end display of this recording ran
    bool recordedOnDisc_ = false;   // a recording went onto a disc
    bool imageTakeDone_ = false;    // the chosen wave file holds a take
    std::atomic<uint32_t> generation_{0};  // recordings started, for posted Stops
    int lastMinutes_ = -1, lastSeconds_ = -1;
    uint32_t shownSeconds_ = 0;
    int startCount_ = 0;
    std::chrono::steady_clock::time_point startTick_{};
    bool destroyed_ = false;
};

// The Record step of the Live Audio form. `addAudioFile` appends the
// recorded wave to the track list (the image recorder); `notice` and the
// dialog run through the dialog host.
struct LiveAudioPorts {
    std::function<std::string()> soundRecorderSetting;
    std::function<void(const std::string&)> addAudioFile;
};
void RecordLiveAudio(CBrislexApp& app, const LiveAudioPorts& ports);

}  // namespace brislex
