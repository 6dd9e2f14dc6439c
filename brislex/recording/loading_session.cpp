/*
 * Continues a disc by merging its last session into the data layout. LoadingSessionRunner runs the
 * dialog modally; OnInitDialog ends it at once or starts a timer, and the first tick reads the
 * session tree into m_root, merges it and ends the dialog.
 */
#include "brislex/recording/loading_session.h"

#include "brislex/document/app.h"
#include "brislex/document/layout_document.h"
#include "brislex/document/log.h"

namespace brislex {

CDlgLoadingSession::CDlgLoadingSession(CBrislexDoc* doc, const DISC_SESSION_TRACK_INFO& info, CDrive* recorder,
                                       int* mergeAnswers)
    : m_doc(doc), m_discInfo(info), m_recorder(recorder), m_mergeAnswers(mergeAnswers) {}

void CDlgLoadingSession::end(int result) {
    if (DialogView* v = view()) v->endDialog(result);
}

void CDlgLoadingSession::OnInitDialog() {
    if (m_discInfo.SessionCount() == 0) return end(IDOK);
    if (!m_doc) return end(IDCANCEL);
    if (DialogView* v = view()) v->setTimer(kTimer, kTimerMilliseconds);
}

void CDlgLoadingSession::OnTimer(int timer) {
    if (timer != kTimer) return;
    // Killed first, so the read and the merge run once and a later tick cannot start them again.
    if (DialogView* v = view()) v->killTimer(kTimer);
    if (m_discInfo.SessionCount() == 0) return end(IDOK);
    if (!m_recorder) {
        LogLine("Loading session: no recorder");
        return end(IDCANCEL);
    }
    CSessionDirectoryReader reader(SessionReaderVariant::LoadingSession, *m_recorder, m_discInfo, m_doc);
    result_ = reader.ReadLastSession(&m_root);
    if (result_ != SessionRead::Ok) {
        m_root.DeleteNode();
        return end(IDCANCEL);
    }
    m_volumeLabel = reader.VolumeIdentifier();
    // A label the layout refuses is only logged; the files are still merged.
    if (!m_volumeLabel.empty() && m_doc->SetVolumeLabel(m_volumeLabel) != 0)
        LogLine("Loading session: the volume label " + m_volumeLabel + " does not fit the layout");
    const uint32_t merged = m_doc->MergePreviousSession(&m_root, m_mergeAnswers);
    // A failed merge is logged too, and the dialog still ends with IDOK: only a failed read or a
    // missing recorder or layout gives IDCANCEL.
    if (merged != 0) LogLine("Loading session: the merge ended with " + std::to_string(merged));
    end(IDOK);
}

int LoadingSessionRunner::RunLoadingSession(CBrislexDoc& doc, const DISC_SESSION_TRACK_INFO& info) {
    CDlgLoadingSession dialog(&doc, info, app_.m_currentWriter, app_.m_mergeAnswers);
    return RunModal(dialog);
}

}  // namespace brislex
