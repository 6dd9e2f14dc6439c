/*
 * Drives a form with a data and an audio part, one shown at a time. The project type decides which
 * part comes first, which help table is used and which recording function runs. Each of the first
 * two steps ends in showPart, which brings the stored part, the document's active part, the panes
 * and the menu bar into line. CreatePanes has to run first, since it makes the panes the steps
 * switch between.
 */
#include "brislex/recording/two_part_forms.h"

#include <array>

#include "brislex/document/app.h"

namespace brislex {

namespace {

// Help contexts by the current-part value 0, 1, 2.
constexpr std::array<uint32_t, 3> kMixedHelp{160050, 160150, 160250};
constexpr std::array<uint32_t, 3> kCDExtraHelp{170150, 170050, 170250};

}  // namespace

CTwoPartForm::CTwoPartForm(CBrislexApp& app, CBrislexDoc& doc, ProjectFormPort& port, TwoPartPanesPort& panes,
                           int projectType)
    : CProjectForm(app, doc, port, projectType), panes_(panes) {
    doc_.AddView(mixed() ? ViewClass::MixedForm : ViewClass::CDExtraForm, this);
}

CTwoPartForm::~CTwoPartForm() = default;

int CTwoPartForm::CreatePanes() {
    // Set before the panes are made, so that code run by their creation finds the matching part
    // active.
    doc_.m_activePart = kActiveData;
    if (!panes_.CreateDataPanes()) return -1;
    doc_.m_activePart = kActiveAudio;
    if (!panes_.CreateAudioPanes()) return -1;
    OnInitialUpdate();
    OnStep1();
    return 0;
}

void CTwoPartForm::showPart(int part) {
    part_ = part;
    doc_.m_activePart = part == kDataPart ? kActiveData : kActiveAudio;
    panes_.ShowPart(part);
    MainFramePort* frame = CurrentPorts().frame;
    if (!frame) return;
    if (part == kDataPart) {
        // Falls back to the "&Edit" popup when the menu bar has no "&Track" one to replace.
        if (!frame->replaceMenuPopup("&Track", IDR_DATA_EDIT_MENU)) (void)frame->replaceMenuPopup("&Edit", IDR_DATA_EDIT_MENU);
    } else {
        (void)frame->replaceMenuPopup("&Edit", IDR_AUDIO_TRACK_MENU);
    }
}

void CTwoPartForm::OnStep1() {
    ShowStepPanes(0);
    // Part 0 for Mixed-Mode, 1 - 0 = 1 (audio) for CD Extra.
    showPart(partOfStep(0));
}

void CTwoPartForm::OnStep2() {
    ShowStepPanes(1);
    showPart(partOfStep(1));
}

void CTwoPartForm::OnStep3() {
    app_.EnableDiscPolling(false);
    (void)Record();
    app_.EnableDiscPolling(true);
}

void CTwoPartForm::OnHelp() {
    const auto& table = mixed() ? kMixedHelp : kCDExtraHelp;
    port_.ShowHelp(size_t(part_) < table.size() ? table[size_t(part_)] : kHelpContextDefault);
}

RecordOutcome CTwoPartForm::Record() {
    return mixed() ? RecordMixedModeCD(app_, &doc_, recordPorts_) : RecordCDExtra(app_, &doc_, recordPorts_);
}

}  // namespace brislex
