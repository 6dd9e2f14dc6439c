/*
 * Runs the frame shared by the project forms and adds the Data CD form on top of it. Choosing a
 * recorder stores its index and drive in the application object and forgets the remembered disc,
 * so the next timer tick reads the disc in the new drive and sends a status text through the port.
 * Ticks obey the application's polling flag, which step 2 turns off while Record runs. CreatePanes
 * fills the chooser and starts the timer before it shows step 1; OnDestroy stops the timer and
 * saves the splitter position.
 */
#include "brislex/recording/project_form.h"

#include <cmath>

#include "brislex/document/app.h"
#include "brislex/document/log.h"
#include "brislex/document/view_helpers.h"

namespace brislex {

namespace {

// FormKindOf searches by projectType, but the first row is also the fallback the CProjectForm
// constructor takes for an unknown type, so its place matters.
const FormKind kForms[] = {
    {"CCDCopyView", 148, "CD Copy", kProjectCDCopy, 2, {119050, 119150}, {119000, 119100}, kHelpContextDefault,
     kHelpContextDefault, 119900, kHelpContextDefault, kHelpContextDefault},
    {"CCDROMView", 152, "Data CD", kProjectData, 2, {129050, 129150}, {129000, 129100}, 120300, 120200, 129900,
     121000, 121500},
    {"CAudioCDView", 153, "Audio CD", kProjectAudio, 2, {139050, 139150}, {139000, 139100}, 130300, 130200,
     139900, 131000, 132000},
    {"CAdvancedCDView", 178, "Custom CD", kProjectCustom, 2, {189050, 189100}, {189000, 189100}, 180300, 180200,
     189900, 181000, 182000},
    {"CVideoCDView", 159, "Video CD\nSuper VCD", kProjectVideo, 2, {159050, 159150}, {159000, 159100}, 150300,
     150200, 159900, 151000, 152000},
    {"CMixedCDView", 165, "Mixed Mode", kProjectMixedMode, 3, {160050, 160150, 160250},
     {169000, 169100, 169200}, 160300, 160200, 169900, 121000, 121500},
    {"CCDExtraView", 166, "CD Extra", kProjectCDExtra, 3, {170050, 170150, 170250}, {179000, 179100, 179200},
     170300, 170200, 179900, 121000, 121500},
    {"CLiveAudioCDView", 175, "Live Audio", kProjectLiveAudio, 2, {149050, 149150}, {149000, 149100}, 142300,
     142200, 149900, 143000, 143000},
};

bool isImageRecorder(CDrive* drive) {
    return drive && drive->m_DriveInfo.DriveType() == DRIVE_INFO::kImageFileRecorder;
}

}  // namespace

const FormKind* FormKindOf(int projectType) {
    for (const FormKind& k : kForms)
        if (k.projectType == projectType) return &k;
    return nullptr;
}

// With a client of 0, 0, 640, 480 the result is 99, 68, 642, 482, and top 208 for Live Audio; the
// client's own left and top are not used.
FormRect GetPaneRect(const FormRect& client, bool liveAudio) {
    FormRect r = client;
    r.top = liveAudio ? 210 : 70;
    r.left = kPaneLeft;
    r.left -= kPaneMargin;
    r.top -= kPaneMargin;
    r.right += kPaneMargin;
    r.bottom += kPaneMargin;
    return r;
}

// A share p from 1 to 99 is scaled by 0.9375: p 50 and h 400 give 46.875 * 4 = 187.5, cut to 187.
// Outside that range the pane takes 37.5 percent of h, the same as p 40 would give, so 150 of 400.
int TopPaneHeight(int h, uint32_t p) {
    if (p > 0 && p < 100) {
        const double share = double(p) - double(p) * 0.0625;
        return int(share * (double(h) * 0.01));
    }
    return int(double(h) * 0.125 * 3);
}

std::vector<RecorderItem> RecorderItems(const std::vector<CDriveEx*>& recorders) {
    std::vector<RecorderItem> items;
    for (CDriveEx* drive : recorders) {
        DRIVE_INFO info;
        (void)drive->GetDriveInfo(&info);
        RecorderItem item;
        item.drive = drive;
        if (info.DriveType() == DRIVE_INFO::kImageFileRecorder) {
            item.text = info.Name();
            item.image = 2;
        } else {
            item.text = DriveItemText(*drive);
            item.image = 3;
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::string DriveItemText(CDrive& drive) {
    DRIVE_INFO info;
    (void)drive.GetDriveInfo(&info);
    // A drive without a letter is shown by its description.
    std::string text = DriveDescription(info.Name(), info.Firmware());
    if (drive.DriveLetter()) text += std::string(" (") + drive.DriveLetter() + ":)";
    return text;
}

void PollDisc(CBrislexApp& app, CDrive* drive, int32_t& lastDiscId, DISC_SESSION_TRACK_INFO& info,
              const std::function<void(const std::string&)>& setStatus, bool recorder) {
    if (!app.m_discPolling) return;
    if (!drive || isImageRecorder(drive)) {
        setStatus("");
        return;
    }
    // The flag doubles as a lock: a tick that arrives while the drive is being asked returns at
    // the first test. Each path below must reach the line that sets it to 1 again, or later ticks
    // do nothing.
    app.m_discPolling = 0;
    uint32_t id = 0;
    const uint32_t status = drive->GetDiscID(&id);
    std::string text;
    if (status != 0) {
        GetDiscStatusText(status, text);
        // -1 makes the next readable disc count as new, even when it is the same one put back.
        lastDiscId = -1;
    } else if (int32_t(id) == lastDiscId && (id != 0 || !recorder || info.FreeBlocks() != 0)) {
        FormatDiscInfoText(&info, text);
    } else {
        lastDiscId = int32_t(id);
        WaitCursor wait(CurrentPorts().ui);
        int changed = 0;
        const uint32_t read = drive->GetDiscSessionTrackInfo(&info, nullptr, nullptr, changed, 1);
        if (read != 0) {
            GetDiscStatusText(read, text);
            lastDiscId = -1;
            // Zeroed so the space of the disc read before does not stay in the shared record.
            info.setU32(DISC_SESSION_TRACK_INFO::kFreeBlocks, 0);
        } else {
            FormatDiscInfoText(&info, text);
        }
    }
    setStatus(text);
    app.m_discPolling = 1;
}

// --- The form ------------------------------------------------------------------------------

CProjectForm::CProjectForm(CBrislexApp& app, CBrislexDoc& doc, ProjectFormPort& port, int projectType)
    : app_(app), doc_(doc), port_(port), kind_(FormKindOf(projectType)) {
    // Kind() dereferences this pointer unchecked, so it must never be null.
    if (!kind_) kind_ = &kForms[0];
    app_.EnableDiscPolling(true);
}

CProjectForm::~CProjectForm() {
    doc_.RemoveView(this);
}

void CProjectForm::OnInitialUpdate() {
    items_ = RecorderItems(app_.m_writers);
    int selected = 0;
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].drive == app_.m_currentWriter) selected = int(i);
    // -1 makes OnSelchangeRecorder hide the drive controls and leave the current writer as it is.
    // With recorders present but the current writer not among them, index 0 is chosen and becomes
    // the current writer.
    if (items_.empty()) selected = -1;
    port_.SetRecorderItems(items_, selected);
    OnSelchangeRecorder(selected);
    port_.SetTimer(kPollTimer, kPollMilliseconds);
    timer_ = true;
}

void CProjectForm::OnSelchangeRecorder(int index) {
    if (index < 0 || size_t(index) >= items_.size()) {
        port_.ShowDriveControls(false);
        return;
    }
    selected_ = index;
    app_.m_settings.DefaultCDWriter = uint32_t(index);
    app_.m_currentWriter = items_[size_t(index)].drive;
    app_.m_recorderDiscId = -1;
    port_.ShowDriveControls(app_.m_currentWriter && !isImageRecorder(app_.m_currentWriter));
}

void CProjectForm::OnEject() {
    // selected_ stays -1 until a valid choice, so Eject does nothing with an empty chooser.
    if (selected_ < 0 || size_t(selected_) >= items_.size()) return;
    if (CDriveEx* drive = items_[size_t(selected_)].drive) (void)drive->OpenTray(1);
}

void CProjectForm::OnTimer(int id) {
    if (id != kPollTimer) return;
    PollDisc(app_, app_.m_currentWriter, app_.m_recorderDiscId, app_.m_recorderDiscInfo,
             [this](const std::string& text) { port_.SetStatusLine(text); });
}

void CProjectForm::ShowStepPanes(int step) {
    port_.CheckStep(ID_STEP1 + uint32_t(step));
    step_ = step;
    port_.ShowPanes(true);
}

void CProjectForm::OnStep1() {
    ShowStepPanes(0);
    if (MainFramePort* frame = CurrentPorts().frame) frame->restoreEditMenu();
}

void CProjectForm::OnStep2() {
    // Polling is switched on again whatever Record returns, and also if it was off before.
    app_.EnableDiscPolling(false);
    (void)Record();
    app_.EnableDiscPolling(true);
}

void CProjectForm::OnHelp() {
    // step_ counts from 0, so step 1 reads stepHelp[0]: 129050 on the Data CD form.
    port_.ShowHelp(size_t(step_) < kind_->stepHelp.size() ? kind_->stepHelp[size_t(step_)] : kHelpContextDefault);
}

uint32_t CProjectForm::HelpContextAt(FormRegion region, int index) const {
    switch (region) {
        case FormRegion::StepButton:
            return index >= 0 && size_t(index) < kind_->buttonHelp.size() ? kind_->buttonHelp[size_t(index)]
                                                                          : kHelpContextDefault;
        case FormRegion::Eject: return kind_->ejectHelp;
        case FormRegion::Chooser: return kind_->chooserHelp;
        case FormRegion::HelpButton: return kind_->helpButtonHelp;
        case FormRegion::TopPane: return kind_->topPaneHelp;
        case FormRegion::BottomPane: return kind_->bottomPaneHelp;
        default: return kHelpContextDefault;
    }
}

void CProjectForm::OnDestroy() {
    if (timer_) port_.KillTimer(kPollTimer);
    timer_ = false;
    // An empty answer keeps the stored size; a value comes back as p in TopPaneHeight.
    if (const std::optional<int> percent = port_.TopPanePercent()) app_.m_settings.TopWindowSize = uint32_t(*percent);
    if (MainFramePort* frame = CurrentPorts().frame) frame->restoreEditMenu();
}

// --- The Data CD form ---------------------------------------------------------------------------

CCDROMView::CCDROMView(CBrislexApp& app, CBrislexDoc& doc, ProjectFormPort& port)
    : CProjectForm(app, doc, port, kProjectData) {
    // The matching RemoveView is in the base class destructor.
    doc_.AddView(ViewClass::DataForm, this);
}

CCDROMView::~CCDROMView() = default;

void CCDROMView::CreatePanes() {
    OnInitialUpdate();
    OnStep1();
}

RecordOutcome CCDROMView::Record() {
    return RecordDataCD(app_, &doc_, recordPorts_);
}

}  // namespace brislex
