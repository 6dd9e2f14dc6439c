#pragma once
// The Live Audio form CLiveAudioCDView without its widgets: the common
// frame of the project forms with the audio source chooser (its one item,
// the mixer) over a single audio track pane, which shows the audio tracks
// on the recorder's disc, or, with the image-file recorder, the recorded
// waves kept in "KarskLvImg.m3u" in the program folder. Step 2 records
// live audio.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "brislex/recording/live_audio.h"
#include "brislex/recording/project_form.h"
#include "brislex/views/audio_tracks.h"

namespace brislex {

inline constexpr uint32_t IDS_MIXER_SOURCE = 155;
inline constexpr uint32_t IDS_LIST_FILE_IO_ERROR = 370;
inline constexpr const char* kLiveImageListName = "KarskLvImg.m3u";
inline constexpr int IDC_AUDIO_SOURCE = 1053;
inline constexpr int IDC_SOURCE_EJECT = 1011;
inline constexpr int IDC_SOURCE_TEXT = 1013;
inline constexpr int IDC_LIVE_TRACK_PANE = 158;
inline constexpr int kMixerImage = 4;
inline constexpr uint32_t kSourceChooserHelp = 141200;
inline constexpr uint32_t kLiveTrackMenu = 173;

// One item of the audio source chooser.
struct AudioSourceItem {
    std::string text;
    int image = 0;
    uint32_t data = 0;
};

// The widgets beside the common frame's.
class LiveAudioFormPort {
  public:
    virtual ~LiveAudioFormPort() = default;
    virtual void SetSourceItems(const std::vector<AudioSourceItem>& items, int selected) = 0;
};

class CLiveAudioCDView : public CProjectForm {
  public:
    CLiveAudioCDView(CBrislexApp& app, CBrislexDoc& doc, ProjectFormPort& port, LiveAudioFormPort& live);
    ~CLiveAudioCDView() override;

    // The pane its widgets made (created directly, no splitter).
    void SetTrackPane(CAudioTrackView* pane) { pane_ = pane; }
    CAudioTrackView* TrackPane() const { return pane_; }

    // Step 1 shown (the form's first update follows from the main view).
    void CreatePanes();
    void OnInitialUpdate();
    void OnSelchangeSource(int index);
    void OnSelchangeRecorder(int index);
    // Writes the recorded waves' list; a failure says 370.
    void SaveLiveImageList();
    void ShowStep1();
    void OnStep2() override;
    void OnTimer(int id);
    void OnDestroy();
    RecordOutcome Record() override;

    std::filesystem::path LiveImageList() const;
    uint32_t LiveAudioSource() const { return source_; }

  private:
    bool imageRecorderCurrent() const;
    void followRecorder();
    CAudioTrackListView* list() const { return pane_ ? pane_->List() : nullptr; }

    LiveAudioFormPort& live_;
    CAudioTrackView* pane_ = nullptr;
    std::vector<AudioSourceItem> sources_;
    uint32_t source_ = 0;
};

}  // namespace brislex
