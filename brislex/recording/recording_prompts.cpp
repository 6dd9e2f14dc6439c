/*
 * Runs the modal prompts of a recording. A timer tick, or OK after closing the tray, leads to
 * poll(), which ends Insert Disc with IDOK once the loaded disc fits and opens the tray when it
 * does not. The application's polling flag is shared state: poll() does nothing while it is off,
 * and turns it off around its own drive commands. The ports build their dialog on the stack and
 * return RunModal's result.
 */
#include "brislex/recording/recording_prompts.h"

#include "brislex/document/app.h"
#include "brislex/document/main_frame.h"
#include "brislex/document/status_texts.h"
#include "brislex/document/string_table.h"

namespace brislex {

// Kinds 10 and 11 put `number` into the text and the others ignore it; an unknown kind gets the
// text of kind 2.
std::string InsertDiscText(uint32_t kind, uint32_t number) {
    switch (kind) {
        case 1: return LoadString(200);
        case 2: return LoadString(201);
        case 3: return LoadString(213);
        case 4: return LoadString(214);
        case 10: return FormatString(202, {std::to_string(number)});
        case 11: return FormatString(203, {std::to_string(number)});
        case 20: return LoadString(274);
        case 21: return LoadString(390);
        default: return LoadString(201);
    }
}

CDlgInsertDisc::CDlgInsertDisc(CBrislexApp& app, CDrive* drive, uint32_t kind, uint32_t numberOrId)
    : app_(app), drive_(drive), kind_(kind), numberOrId_(numberOrId) {
    app_.EnableDiscPolling(true);
}

void CDlgInsertDisc::onInitDialog(DialogView& view) {
    view.setText(IDC_INSERT_DISC_TEXT, InsertDiscText(kind_, numberOrId_));
    if (kind_ == 20) view.setIcon(IDC_INSERT_DISC_ICON, IDI_MUSIC_CD);
    view.setTimer(kInsertDiscTimer, kInsertDiscTickMs);
}

void CDlgInsertDisc::onTimer(int timer) {
    if (timer == kInsertDiscTimer) poll();
}

void CDlgInsertDisc::poll() {
    // Another part of the program is asking the drive: stay quiet.
    if (!app_.m_discPolling || !drive_) return;
    WaitCursor wait(CurrentPorts().ui);
    // Both ways out below turn polling on again; a return without that would stop later calls at
    // the guard above.
    app_.EnableDiscPolling(false);
    uint16_t status = 0;
    int rewritable = 0;
    // A nonzero status leaves the tray alone, and the next tick tries again.
    if (drive_->GetDiscStatus(&status, &rewritable) == 0) {
        if (DiscFitsKind(kind_, LookAtDisc(*drive_, kind_), numberOrId_)) {
            app_.EnableDiscPolling(true);
            if (DialogView* v = view()) {
                v->killTimer(kInsertDiscTimer);
                v->endDialog(IDOK);
            }
            return;
        }
        (void)drive_->OpenTray(kind_ == 1 || kind_ == 10 ? 0 : 1);
    }
    app_.EnableDiscPolling(true);
}

void CDlgInsertDisc::onOk() {
    if (drive_) (void)drive_->CloseTray(1);
    poll();
}

void CDlgInsertDisc::onCancel() {
    if (DialogView* v = view()) {
        v->killTimer(kInsertDiscTimer);
        v->endDialog(IDCANCEL);
    }
}

void CDlgRecordError::onInitDialog(DialogView& view) {
    view.setText(IDC_RECORD_ERROR_TEXT, GetStatusMessage(status_, 101));
    view.setIcon(IDC_RECORD_ERROR_ICON, IDI_RECORD_ERROR);
}

void CDlgRecordError::onCommand(int control, int) {
    // An empty std::function throws when called, hence the test of send_.
    if (control == IDC_VIEW_ERROR_LOG && send_) send_(ID_VIEW_LOG);
}

int DialogInsertDisc::RunInsertDisc(CDrive* drive, uint32_t kind, uint32_t id) {
    CDlgInsertDisc dialog(app_, drive, kind, id);
    return RunModal(dialog);
}

int DialogOverburn::RunOverburn() {
    CDlgOverburn dialog;
    return RunModal(dialog);
}

}  // namespace brislex
