/*
 * Keeps the source and target choice of a disc copy and hands the copy itself to CopyCD. The child
 * form holds the choice twice: as indexes into its two lists, and as the current reader and writer
 * in the app object, which polling and comparison read. A valid list change stores the drive
 * there, sets its disc id to -1 and then refreshes the controls. OnInitialUpdate has to come
 * first, because it fills the lists that the index checks rely on and starts the timer that
 * OnDestroy ends.
 */
#include "brislex/recording/cd_copy_form.h"

#include "brislex/document/app.h"
#include "brislex/document/string_table.h"
#include "brislex/recording/compare_tools.h"
#include "brislex/recording/disc_copy.h"

namespace brislex {

namespace {

constexpr int kImageReaderImage = 0;
constexpr int kReaderImage = 1;
constexpr int kRecordingReaderImage = 3;

// Help contexts of the child form.
constexpr uint32_t kHelpSourceList = 111200;
constexpr uint32_t kHelpSourceEject = 111300;
constexpr uint32_t kHelpTargetEject = 112300;
constexpr uint32_t kHelpTargetList = 112200;
constexpr uint32_t kHelpTempImageBox = 113000;

// A null drive gives false, so a caller that wants a real recorder has to test for null as well.
bool isImageFileRecorder(const CDrive* drive) {
    return drive && drive->m_DriveInfo.DriveType() == DRIVE_INFO::kImageFileRecorder;
}

uint32_t compareWithWindow(CBrislexApp& app, CDrive* reader, CDrive* recorder) {
    CDlgCompareCDs window(app);
    return brislex::CompareCDs(reader, recorder, window);
}

}  // namespace

// The image reader is item 0 even when there are no readers, so reader n of the vector sits at
// index n + 1.
std::vector<SourceItem> SourceItems(const std::vector<CDrive*>& readers) {
    std::vector<SourceItem> items;
    items.push_back({LoadString(IDS_IMAGE_READER_ITEM), kImageReaderImage, nullptr});
    for (CDrive* drive : readers)
        items.push_back({DriveItemText(*drive), drive->CanRecord() ? kRecordingReaderImage : kReaderImage, drive});
    return items;
}

// Both loops start at 1 because item 0 has no drive, and the second loop dereferences the drive.
// With the items image reader, recorder, plain reader and no current reader, the first loop finds
// nothing and the second returns 2.
int InitialSourceSelection(const std::vector<SourceItem>& items, const CDrive* currentReader) {
    for (size_t i = 1; i < items.size(); ++i)
        if (currentReader && items[i].drive == currentReader) return int(i);
    for (size_t i = 1; i < items.size(); ++i)
        if (!items[i].drive->CanRecord()) return int(i);
    return items.size() > 1 ? 1 : 0;
}

// The client's own left edge is dropped. With a pane left of 101 and a margin of 2, a client of 0,
// 0, 500, 300 gives 99, -2, 502, 302.
FormRect GetCopyPaneRect(const FormRect& client) {
    FormRect r = client;
    r.left = kPaneLeft;
    r.left -= kPaneMargin;
    r.top -= kPaneMargin;
    r.right += kPaneMargin;
    r.bottom += kPaneMargin;
    return r;
}

// --- The child form ---------------------------------------------------------------------------

CCDCopyMainView::CCDCopyMainView(CBrislexApp& app, CDCopyMainViewPort& port, CompareCDsRunner compare)
    : app_(app), port_(port), compare_(std::move(compare)) {
    // An empty runner is replaced here, so CompareCDs can call compare_ without a test. The lambda
    // holds app by reference, as app_ does, so the app must outlive the form.
    if (!compare_)
        compare_ = [&app](CDrive* reader, CDrive* recorder) { return compareWithWindow(app, reader, recorder); };
    app_.EnableDiscPolling(true);
}

CCDCopyMainView::~CCDCopyMainView() {
    // Covers a form that goes away without an OnDestroy call; after an earlier call this does
    // nothing. The port must still exist if the timer is running.
    OnDestroy();
}

void CCDCopyMainView::OnInitialUpdate() {
    sources_ = SourceItems(app_.m_readers);
    // Worked out before OnSourceChanged below, which overwrites m_currentReader.
    const int source = InitialSourceSelection(sources_, app_.m_currentReader);
    port_.SetSourceItems(sources_, source);
    targets_ = RecorderItems(app_.m_writers);
    // Without recorders the selection is -1; otherwise the first one stands unless the current
    // writer is in the list.
    int target = targets_.empty() ? -1 : 0;
    for (size_t i = 0; i < targets_.size(); ++i)
        if (targets_[i].drive == app_.m_currentWriter) target = int(i);
    port_.SetTargetItems(targets_, target);
    // The change handlers run directly, so that the app's current drives match what the lists show
    // from the start. A target of -1 only refreshes the controls.
    OnSourceChanged(source);
    OnTargetChanged(target);
    port_.SetTimer(kPollTimer, kPollMilliseconds);
    timer_ = true;
}

void CCDCopyMainView::OnSourceChanged(int index) {
    if (index < 0 || size_t(index) >= sources_.size()) return;
    source_ = index;
    // The image reader item stores a null drive, so a null current reader stands for a disc image
    // as the source.
    app_.m_currentReader = sources_[size_t(index)].drive;
    app_.m_readerDiscId = -1;
    showDriveControls();
}

void CCDCopyMainView::OnTargetChanged(int index) {
    // An invalid index keeps the earlier target, but unlike the source handler it still refreshes
    // the controls.
    if (index < 0 || size_t(index) >= targets_.size()) {
        showDriveControls();
        return;
    }
    target_ = index;
    // The setting holds the position in the target list, not anything that identifies the drive.
    app_.m_settings.DefaultCDWriter = uint32_t(index);
    app_.m_currentWriter = targets_[size_t(index)].drive;
    app_.m_recorderDiscId = -1;
    showDriveControls();
}

void CCDCopyMainView::showDriveControls() {
    CDrive* reader = app_.m_currentReader;
    // A writer already present in the app does not count until a target has been chosen in this
    // form.
    CDriveEx* recorder = target_ >= 0 ? app_.m_currentWriter : nullptr;
    const bool realRecorder = recorder && !isImageFileRecorder(recorder);
    port_.ShowControl(IDC_COPY_SOURCE_CONTENTS, reader != nullptr);
    port_.ShowControl(IDC_COPY_SOURCE_EJECT, reader != nullptr);
    port_.ShowControl(IDC_COPY_TARGET_CONTENTS, realRecorder);
    port_.ShowControl(IDC_COPY_TARGET_EJECT, realRecorder);
    // The box matters only for a copy from a drive onto a disc; one drive
    // as both always copies through the image.
    const bool box = reader && realRecorder;
    port_.ShowControl(IDC_COPY_TEMP_IMAGE, box);
    if (!box) return;
    // With one physical drive on both sides the box is forced on and locked, but the stored
    // setting is not touched. Choosing another recorder therefore brings the user's own choice
    // back.
    if (recorder->IsTheSamePhysicalDrive(reader))
        port_.SetTempImageBox(true, false);
    else
        port_.SetTempImageBox(app_.m_settings.CDCopyToHDD != 0, true);
}

void CCDCopyMainView::OnTempImageCheck(bool checked) {
    app_.m_settings.CDCopyToHDD = checked ? 1 : 0;
    (void)app_.SaveCDCopyToHDD();
}

void CCDCopyMainView::OnTimer(int id) {
    if (id != kPollTimer) return;
    PollDisc(app_, app_.m_currentReader, app_.m_readerDiscId, app_.m_readerDiscInfo,
             [this](const std::string& text) { port_.SetContents(IDC_COPY_SOURCE_CONTENTS, text); }, false);
    PollDisc(app_, app_.m_currentWriter, app_.m_recorderDiscId, app_.m_recorderDiscInfo,
             [this](const std::string& text) { port_.SetContents(IDC_COPY_TARGET_CONTENTS, text); });
}

void CCDCopyMainView::OnEjectSource() {
    // The image reader has no drive, so Eject does nothing for it.
    if (source_ >= 0 && size_t(source_) < sources_.size())
        if (CDrive* drive = sources_[size_t(source_)].drive) (void)drive->OpenTray(1);
}

void CCDCopyMainView::OnEjectTarget() {
    if (target_ >= 0 && size_t(target_) < targets_.size())
        if (CDriveEx* drive = targets_[size_t(target_)].drive) (void)drive->OpenTray(1);
}

// False for the image reader, whose drive is null. CompareCDs tests this again itself, so calling
// it without a full pair is harmless.
bool CCDCopyMainView::CanCompareCDs() const {
    return app_.m_currentReader && target_ >= 0 && app_.m_currentWriter;
}

void CCDCopyMainView::CompareCDs() {
    if (!CanCompareCDs()) return;
    // The comparison talks to both drives: no polling meanwhile.
    const bool polling = app_.m_discPolling != 0;
    app_.EnableDiscPolling(false);
    (void)compare_(app_.m_currentReader, app_.m_currentWriter);
    // Puts back the earlier state rather than switching polling on, so a comparison started with
    // polling off leaves it off.
    app_.EnableDiscPolling(polling);
}

uint32_t CCDCopyMainView::HelpContextAt(CopyFormRegion region) const {
    switch (region) {
        case CopyFormRegion::SourceList: return kHelpSourceList;
        case CopyFormRegion::SourceEject: return kHelpSourceEject;
        case CopyFormRegion::TargetEject: return kHelpTargetEject;
        case CopyFormRegion::TargetList: return kHelpTargetList;
        case CopyFormRegion::TempImageBox: return kHelpTempImageBox;
        default: return kHelpContextDefault;
    }
}

// The flag makes repeated calls harmless: the timer is killed only if OnInitialUpdate started it,
// and only once.
void CCDCopyMainView::OnDestroy() {
    if (timer_) port_.KillTimer(kPollTimer);
    timer_ = false;
}

// --- The form ----------------------------------------------------------------------------------

CCDCopyView::CCDCopyView(CBrislexApp& app, CBrislexDoc& doc, ProjectFormPort& port)
    : CProjectForm(app, doc, port, kProjectCDCopy) {
    doc_.AddView(ViewClass::CDCopyForm, this);
}

CCDCopyView::~CCDCopyView() = default;

void CCDCopyView::CreatePanes() {
    OnStep1();
}

void CCDCopyView::OnCompareCDs() {
    if (child_) child_->CompareCDs();
}

// No drives are passed along: the child form has already left the chosen pair in app_.
RecordOutcome CCDCopyView::Record() {
    return CopyCD(app_, doc_, recordPorts_);
}

}  // namespace brislex
