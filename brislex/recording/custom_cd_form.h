#pragma once
// The Custom CD form's controller (CAdvancedCDView) on the forms' common
// frame: the Explorer pane over the Custom CD track pane, Step 1 without
// menu changes (the pane swaps in its own menu), Step 2 records the custom
// layout.
#include "brislex/recording/project_form.h"

namespace brislex {

class CAdvancedCDView : public CProjectForm {
  public:
    CAdvancedCDView(CBrislexApp& app, CBrislexDoc& doc, ProjectFormPort& port);
    ~CAdvancedCDView() override;
    // Only the form's own initial update, then Step 1.
    void CreatePanes();
    void OnStep1() override { ShowStepPanes(0); }
    RecordOutcome Record() override;
};

}  // namespace brislex
