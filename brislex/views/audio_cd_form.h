#pragma once
// The Audio CD form CAudioCDView without its widgets: the common frame of
// the project forms with the Explorer over the audio track pane, Step 1
// with the Track menu, Step 2 recording the layout's tracks through the
// Audio CD Record routine, and the files named on the command line.
#include <string>

#include "brislex/recording/project_form.h"
#include "brislex/views/audio_tracks.h"

namespace brislex {

class CAudioCDView : public CProjectForm {
  public:
    CAudioCDView(CBrislexApp& app, CBrislexDoc& doc, ProjectFormPort& port);
    ~CAudioCDView() override;

    // The pane in splitter row 1 (its widgets make it).
    void SetTrackPane(CAudioTrackView* pane) { pane_ = pane; }
    CAudioTrackView* TrackPane() const { return pane_; }

    // Only the form's own first update runs, then Step 1.
    void CreatePanes();
    // Step 0, the panes shown, the Edit menu replaced by the Track menu.
    void ShowStep1();
    // A path named on the command line goes to the track pane.
    CAudioNode* AddAudioFile(const std::string& path);
    RecordOutcome Record() override;

  private:
    CAudioTrackView* pane_ = nullptr;
};

}  // namespace brislex
