#pragma once
// The Video CD form's controller (CVideoCDView, project type 5): the
// common frame of the project forms with the Explorer pane over the video
// track pane, Step 1 with the "&Track" menu 255, Step 2 recording the
// layout through RecordVideoCD with disc polling off, and the paths of the
// command line handed to the pane.
#include <string>

#include "brislex/recording/project_form.h"
#include "brislex/views/video_items.h"

namespace brislex {

class CVideoCDView : public CProjectForm {
  public:
    CVideoCDView(CBrislexApp& app, CBrislexDoc& doc, ProjectFormPort& port, CVideoTrackView& pane);
    ~CVideoCDView() override;
    // The form's and the pane's first updates, then Step 1.
    void CreatePanes();
    void ShowStep1();
    // A path from the command line ("/v", "/s") into the pane.
    int AddVideoFile(const std::string& path) { return pane_.AddVideoFile(path); }
    RecordOutcome Record() override;

  private:
    CVideoTrackView& pane_;
};

}  // namespace brislex
