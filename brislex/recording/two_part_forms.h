#pragma once
// The Mixed-Mode and CD Extra forms' controllers (CMixedCDView,
// CCDExtraView) on the forms' common frame: two parts, each with its own
// splitter (the Explorer pane over the data track pane, or over the audio
// track pane), of which one is shown at a time; three steps (one per part,
// then Record). Both splitters live as long as the form, so each part
// keeps its selection and scroll position.
#include "brislex/recording/project_form.h"

namespace brislex {

// The parts (the form's current-part value).
inline constexpr int kDataPart = 0;
inline constexpr int kAudioPart = 1;
// The document's active part of each.
inline constexpr uint8_t kActiveData = 1;
inline constexpr uint8_t kActiveAudio = 2;
// The menus each part puts in the menu bar.
inline constexpr int IDR_DATA_EDIT_MENU = 207;
inline constexpr int IDR_AUDIO_TRACK_MENU = 173;

// The two splitters of the form's window.
class TwoPartPanesPort {
  public:
    virtual ~TwoPartPanesPort() = default;
    // Create a splitter with its panes (the data pane's initial update
    // included); false when it could not be made.
    virtual bool CreateDataPanes() = 0;
    virtual bool CreateAudioPanes() = 0;
    // One splitter shown and enabled, the other hidden and disabled.
    virtual void ShowPart(int part) = 0;
};

class CTwoPartForm : public CProjectForm {
  public:
    // `projectType`: kProjectMixedMode or kProjectCDExtra.
    CTwoPartForm(CBrislexApp& app, CBrislexDoc& doc, ProjectFormPort& port, TwoPartPanesPort& panes,
                 int projectType);
    ~CTwoPartForm() override;

    // The step toolbar exists; creates both parts' panes in order and shows
    // Step 1. -1 when a part's panes could not be made.
    int CreatePanes();
    void OnStep1() override;
    // Step 2 shows the second part (no recording).
    void OnStep2() override;
    // Step 3 records, with polling off.
    void OnStep3();
    int CurrentPart() const { return part_; }
    // Help by the part shown.
    void OnHelp() override;

    RecordOutcome Record() override;

  private:
    void showPart(int part);
    bool mixed() const { return Kind().projectType == kProjectMixedMode; }
    // The part of a step (0 or 1): Mixed-Mode data first, CD Extra audio first.
    int partOfStep(int step) const { return mixed() ? step : 1 - step; }

    TwoPartPanesPort& panes_;
    int part_ = kDataPart;
};

}  // namespace brislex
