/*
 * Registers the custom-layout form with its document, opens its panes at step 1 and hands the
 * recording to RecordCustomCD with the form's ports.
 */
#include "brislex/recording/custom_cd_form.h"

namespace brislex {

CAdvancedCDView::CAdvancedCDView(CBrislexApp& app, CBrislexDoc& doc, ProjectFormPort& port)
    : CProjectForm(app, doc, port, kProjectCustom) {
    doc_.AddView(ViewClass::CustomForm, this);
}

CAdvancedCDView::~CAdvancedCDView() = default;

void CAdvancedCDView::CreatePanes() {
    OnInitialUpdate();
    OnStep1();
}

RecordOutcome CAdvancedCDView::Record() {
    return RecordCustomCD(app_, &doc_, recordPorts_);
}

}  // namespace brislex
