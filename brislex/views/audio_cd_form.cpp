/*
 * Hands the Audio CD form's work on: step 1 puts the Track menu in the main frame, audio files
 * named to the form go to its track pane, and recording goes to RecordAudioCD with the form's
 * document and ports.
 */
#include "brislex/views/audio_cd_form.h"

#include "brislex/document/string_table.h"

namespace brislex {

namespace {
constexpr uint32_t kAudioFormEditPopup = 198;
}  // namespace

CAudioCDView::CAudioCDView(CBrislexApp& app, CBrislexDoc& doc, ProjectFormPort& port)
    : CProjectForm(app, doc, port, kProjectAudio) {
    doc_.AddView(ViewClass::AudioForm, this);
}

CAudioCDView::~CAudioCDView() = default;

void CAudioCDView::CreatePanes() {
    OnInitialUpdate();
    ShowStep1();
}

void CAudioCDView::ShowStep1() {
    OnStep1();
    if (MainFramePort* frame = CurrentPorts().frame)
        (void)frame->replaceMenuPopup(LoadString(kAudioFormEditPopup), IDR_TRACK_MENU);
}

// Null, with nothing added, while no pane is set.
CAudioNode* CAudioCDView::AddAudioFile(const std::string& path) {
    return pane_ ? pane_->AddAudioFile(path) : nullptr;
}

RecordOutcome CAudioCDView::Record() {
    return RecordAudioCD(app_, &doc_, recordPorts_);
}

}  // namespace brislex
