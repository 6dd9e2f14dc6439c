/*
 * Drives the live-recording form, whose track list shows either the disc in a real recorder or,
 * for the image-file recorder, a play list kept in the program directory. The play list is loaded
 * by followRecorder and written back when a modified project changes recorder, after a recorded
 * file is added, and on destroy. For a real recorder, OnTimer compares the disc id around the base
 * class's poll and refills the rows from the disc information when it differs.
 */
#include "brislex/views/live_audio_form.h"

#include <system_error>

#include "brislex/document/app.h"
#include "brislex/document/string_table.h"
#include "brislex/views/explorer.h"

namespace brislex {

CLiveAudioCDView::CLiveAudioCDView(CBrislexApp& app, CBrislexDoc& doc, ProjectFormPort& port,
                                   LiveAudioFormPort& live)
    : CProjectForm(app, doc, port, kProjectLiveAudio), live_(live) {}

CLiveAudioCDView::~CLiveAudioCDView() = default;

std::filesystem::path CLiveAudioCDView::LiveImageList() const {
    return std::filesystem::path(app_.m_programDirectory) / kLiveImageListName;
}

bool CLiveAudioCDView::imageRecorderCurrent() const {
    // Also false when no recorder is current, so callers that treat that case like the image
    // recorder test the pointer themselves.
    return app_.m_currentWriter &&
           app_.m_currentWriter->m_DriveInfo.DriveType() == DRIVE_INFO::kImageFileRecorder;
}

void CLiveAudioCDView::CreatePanes() {
    ShowStep1();
}

void CLiveAudioCDView::OnInitialUpdate() {
    sources_ = {{LoadString(IDS_MIXER_SOURCE), kMixerImage, 0}};
    live_.SetSourceItems(sources_, 0);
    OnSelchangeSource(0);
    // The common frame chooses the recorder and starts polling; the pane
    // then follows the recorder chosen.
    CProjectForm::OnInitialUpdate();
    followRecorder();
}

void CLiveAudioCDView::OnSelchangeSource(int index) {
    // An index outside the list, such as -1, keeps the earlier source.
    if (index >= 0 && size_t(index) < sources_.size()) source_ = sources_[size_t(index)].data;
}

void CLiveAudioCDView::OnSelchangeRecorder(int index) {
    // Comes before the base call, while the current recorder and the rows are still those being
    // left.
    if (imageRecorderCurrent() && doc_.IsModified()) SaveLiveImageList();
    CProjectForm::OnSelchangeRecorder(index);
    followRecorder();
}

void CLiveAudioCDView::followRecorder() {
    // Goes on for the image recorder and also with no recorder at all; a real recorder's rows are
    // left to OnTimer.
    if (app_.m_currentWriter && !imageRecorderCurrent()) return;  // the status line and Eject show
    doc_.m_audioList.RemoveFreeAll();
    doc_.m_sizeToWrite = 0;
    doc_.m_previousSessionsSize = 0;
    std::error_code ec;
    // On first use there is no list yet.
    if (list() && std::filesystem::exists(LiveImageList(), ec)) (void)list()->AddAudioFile(LiveImageList().string());
    if (list()) list()->Refresh(true);
}

void CLiveAudioCDView::SaveLiveImageList() {
    std::vector<std::string> waves;
    for (CAudioNode* node : doc_.m_audioList.Nodes()) waves.push_back(node->GetSourceFileName());
    // Writes whatever rows exist at this moment, so a call after the layout has been emptied would
    // replace the stored list with an empty one.
    if (!WritePlayList(LiveImageList(), waves)) ShowMessageId(IDS_LIST_FILE_IO_ERROR);
}

void CLiveAudioCDView::ShowStep1() {
    ShowStepPanes(0);
    if (MainFramePort* frame = CurrentPorts().frame) (void)frame->replaceMenuPopup(LoadString(198), kLiveTrackMenu);
}

void CLiveAudioCDView::OnStep2() {
    (void)Record();
}

RecordOutcome CLiveAudioCDView::Record() {
    LiveAudioPorts ports;
    ports.soundRecorderSetting = [this] { return app_.ReadSettingText(kSoundRecorderSetting); };
    ports.addAudioFile = [this](const std::string& path) {
        if (!list()) return;
        (void)list()->AddAudioFile(path);
        // Kept at once: closing the project empties the layout before the
        // form goes.
        SaveLiveImageList();
    };
    RecordLiveAudio(app_, ports);
    return {};
}

void CLiveAudioCDView::OnTimer(int id) {
    if (id != kPollTimer) return;
    const bool polling = app_.m_discPolling != 0;
    // Read before the base call, like the polling flag, so that an id changed during that call
    // shows up as a difference below.
    const int32_t before = app_.m_recorderDiscId;
    CProjectForm::OnTimer(id);
    CAudioTrackListView* tracks = list();
    if (!tracks || !polling) return;
    if (imageRecorderCurrent() || !app_.m_currentWriter) {
        if (pane_) pane_->UpdateTrackSummary();
        return;
    }
    const int32_t after = app_.m_recorderDiscId;
    if (after == -1) {
        tracks->AddTracksFromDisc(nullptr);  // no disc information
    } else if (after == before) {
        // With the same disc, existing rows stay untouched; only an empty list is filled.
        if (doc_.m_audioList.Nodes().empty()) tracks->AddTracksFromDisc(&app_.m_recorderDiscInfo);
        return;
    } else {
        tracks->AddTracksFromDisc(&app_.m_recorderDiscInfo);
    }
    if (pane_) pane_->UpdateTrackSummary();
}

void CLiveAudioCDView::OnDestroy() {
    CProjectForm::OnDestroy();
    // A layout already emptied (the project closed) would wipe the list.
    if (imageRecorderCurrent() && doc_.m_layoutType == kLayoutLiveAudio) SaveLiveImageList();
    pane_ = nullptr;
}

}  // namespace brislex
