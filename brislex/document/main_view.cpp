/*
 * Moves the main window between the project chooser and a project form. Menu commands,
 * command-line starts and opened layouts meet in startProject, which closes the old form, records
 * the project type and step, then has the factory build the new form. Step, Help and file-adding
 * requests go to the form found through the slot array, so an empty slot must be expected.
 * OnFileClose reverses this once the document agrees to be closed. The document pointer may be
 * null, and the application, factory and window are held by reference and must outlive the view.
 */
#include "brislex/document/main_view.h"

#include <atomic>
#include <chrono>

#include "brislex/document/app_settings.h"
#include "brislex/document/layout_kinds.h"
#include "brislex/document/log.h"
#include "brislex/document/string_table.h"
#include "platform/shell/shell.h"

namespace brislex {
namespace {

// Shared by the whole process; atomic, so a read on one thread during a write on another is well
// defined.
std::atomic<bool> gSuperVideo{false};

constexpr int kLogoTop = 10;
constexpr int kLogoClickWidth = 87;

bool isRecordingStepType(int projectType) {
    return (projectType >= kProjectCDCopy && projectType <= kProjectVideo) ||
           projectType == kProjectLiveAudio;
}

bool hasStepThree(int projectType) {
    return projectType == kProjectMixedMode || projectType == kProjectCDExtra;
}

// Does nothing when no frame port is registered.
void updateInfoBar() {
    if (MainFramePort* frame = CurrentPorts().frame) frame->updateCDInfoBar();
}

}  // namespace

bool IsSuperVideo() {
    return gSuperVideo.load();
}
void SetSuperVideo(bool on) {
    gSuperVideo = on;
}

// Returns a reference into `settings`, so it must not outlive them. Any hour outside the three
// ranges, even an invalid one, gives the night picture.
const std::string& BackgroundPictureFor(const BrislexSettings& settings, int hour) {
    if (hour >= 5 && hour <= 7) return settings.MorningBitmap;
    if (hour >= 8 && hour <= 16) return settings.DayTimeBitmap;
    if (hour >= 17 && hour <= 19) return settings.EveningBitmap;
    return settings.NightTimeBitmap;
}

// Adds the UTC offset before cutting off whole days, so the date may change: 23:30 UTC at +120
// minutes becomes 01:30 and gives 1. Flooring keeps the remainder non-negative for times before
// the epoch too.
int LocalHourAt(const platform::ports::Clock& clock) {
    const auto now = clock.now();
    const auto local = now + std::chrono::minutes(clock.utcOffsetMinutes(now));
    const auto sinceMidnight = local - std::chrono::floor<std::chrono::days>(local);
    return int(std::chrono::duration_cast<std::chrono::hours>(sinceMidnight).count());
}

ViewRect LogoRect(int clientWidth, int logoWidth, int logoHeight) {
    // Taking the absolute difference keeps x from going negative: client 800 and logo 300 give
    // 500, client 200 and logo 300 give 100.
    const int x = clientWidth > logoWidth ? clientWidth - logoWidth : logoWidth - clientWidth;
    return {x, kLogoTop, x + kLogoClickWidth, logoHeight};
}

std::optional<int> HoverClipFor(int controlId) {
    static constexpr std::pair<int, int> table[] = {
        {1001, 133}, {1002, 134}, {1003, 135}, {1004, 136}, {1005, 137},
        {1006, 138}, {1007, 139}, {1008, 135}, {1608, 229},
    };
    for (const auto& [id, clip] : table)
        if (id == controlId) return clip;
    return std::nullopt;
}

CBrislexView::CBrislexView(MainViewApplication& app, FormFactory& forms, MainViewWindow& window)
    : app_(app), forms_(forms), window_(window) {}

// Passes false so the window is not asked for focus during destruction; the factory is still
// called, so it must be alive here.
CBrislexView::~CBrislexView() {
    CloseAllForms(false);
}

// Types count from 1 and slots from 0, so type 9 is the last slot; 0 or 10 gives null instead of
// reading outside the array.
ProjectForm* CBrislexView::FormSlot(int projectType) const {
    return projectType >= 1 && projectType <= int(m_forms.size()) ? m_forms[size_t(projectType - 1)]
                                                                  : nullptr;
}

ProjectForm* CBrislexView::CurrentForm() const {
    return FormSlot(m_projectType);
}

// 0 means either the data part or no form at all; callers cannot tell these apart.
int CBrislexView::GetCurrentPart() {
    ProjectForm* form = CurrentForm();
    return form ? form->CurrentPart() : 0;
}

void CBrislexView::CloseAllForms(bool focusView) {
    // Focus moves to the view first, while the form windows still exist.
    if (focusView) window_.SetFocusToView();
    for (ProjectForm*& form : m_forms) {
        if (form) forms_.DestroyForm(form);
        // Destroying the window also ends the form, so the pointer must be cleared or later
        // lookups would return a dead object.
        form = nullptr;
    }
}

void CBrislexView::startProject(uint32_t command, bool newLayout) {
    const LayoutKind* kind = KindOfCommand(command);
    if (!kind) return;
    // NewLayout returns nothing, so a layout type still set afterwards is the sign of a cancel.
    // Nothing in the view has changed by then, and the current form stays.
    if (newLayout) {
        app_.NewLayout(false);
        if (doc_ && doc_->m_layoutType != kLayoutNone) return;  // the save question was cancelled
    }
    window_.ShowChooser(false);
    CloseAllForms(true);

    // Type and step are set before the form is created, so code that asks the view during creation
    // sees the new project.
    m_projectType = kind->projectType;
    m_currentStep = 1;
    if (newLayout && doc_) doc_->InitNewLayout(kind->layoutType);

    const bool explorer = kind->projectType == kProjectSessionExplorer;
    const int childId = explorer ? kSessionExplorerChildId : kind->projectType;
    ProjectForm* form = forms_.CreateForm(kind->projectType, childId, app_.CreateContext());
    // A form without a window is discarded, except for Session Explorer, which is kept and merely
    // not shown.
    if (form && !explorer && !form->HasWindow()) {
        forms_.DestroyForm(form);
        form = nullptr;
    }
    m_forms[size_t(kind->projectType - 1)] = form;
    if (form) {
        form->CreatePanes();
        if (kind->projectType == kProjectLiveAudio) form->OnInitialUpdate();
        if (explorer && form->HasWindow()) form->Show();
    } else {
        LogLine("main view: the form of project type " + std::to_string(kind->projectType) +
                " could not be created");
    }
    updateInfoBar();
}

bool CBrislexView::OpenLayoutForm(uint8_t layoutType) {
    // The range check comes first because the table lookup below is dereferenced without a null
    // test.
    if (layoutType < kLayoutData || layoutType > kLayoutCustom) {
        ShowMessageId(IDS_INVALID_LAYOUT);
        return false;
    }
    // Passing false keeps the document as it is; true would ask for a new layout and reinitialise
    // it.
    startProject(KindOfLayoutType(layoutType)->command, false);
    return true;
}

void CBrislexView::StartProject(uint32_t command, const std::vector<std::string>& files,
                                bool superVideo) {
    switch (command) {
        case ID_PROJECT_CD_COPY:
        case ID_PROJECT_DATA:
        case ID_PROJECT_MIXED:
        case ID_PROJECT_LIVE_AUDIO:
            startProject(command, true);
            break;
        case ID_PROJECT_AUDIO:
        case ID_PROJECT_VIDEO: {
            const bool audio = command == ID_PROJECT_AUDIO;
            // Set before the form is created, so the form can already read the new value while
            // being built.
            if (!audio) SetSuperVideo(superVideo);
            startProject(command, true);
            const int type = audio ? kProjectAudio : kProjectVideo;
            for (const std::string& file : files) {
                // Looked up again for every file, so the loop stops as soon as the slot is empty,
                // for instance after a failed creation.
                ProjectForm* form = FormSlot(type);
                if (!form) break;
                if (file.empty()) continue;
                if (audio)
                    form->AddAudioFile(file);
                else
                    form->AddVideoFile(file);
            }
            break;
        }
        default:
            break;
    }
}

void CBrislexView::OnFileClose() {
    if (doc_) {
        // A refused or failed save leaves the document, form and chooser untouched.
        if (doc_->IsModified() && !doc_->SaveModified()) return;
        doc_->SetModifiedFlag(false);
        doc_->DeleteContents();
        doc_->SetPathName({});  // the title no longer names the closed layout
    }
    window_.ShowChooser(true);
    m_projectType = kProjectNone;
    CloseAllForms(true);
    updateInfoBar();
}

// The step is set before the form is called, so the form sees the new number while it runs. Step 3
// then falls back: from step 1, the value is 3 during Step3() and 1 afterwards. Step 2 falls back
// the same way for the types in isRecordingStepType and stays for others.
void CBrislexView::step(uint32_t command) {
    const int previous = m_currentStep;
    ProjectForm* form = CurrentForm();
    const bool stepping = m_projectType >= kProjectCDCopy && m_projectType <= kProjectLiveAudio;
    switch (command) {
        case ID_STEP1:
            m_currentStep = 1;
            if (stepping && form) form->Step1();
            break;
        case ID_STEP2:
            m_currentStep = 2;
            if (stepping && form) form->Step2();
            if (isRecordingStepType(m_projectType)) m_currentStep = previous;
            break;
        case ID_STEP3:
            m_currentStep = 3;
            if (hasStepThree(m_projectType) && form) form->Step3();
            m_currentStep = previous;
            break;
        default:
            break;
    }
}

StepState CBrislexView::GetStepState(uint32_t command) const {
    switch (command) {
        case ID_STEP1:
        case ID_STEP2: {
            const int number = command == ID_STEP1 ? 1 : 2;
            if (m_projectType == kProjectNone) return {};
            return {true, m_currentStep == number};
        }
        case ID_STEP3:
            if (!hasStepThree(m_projectType)) return {};
            return {true, m_currentStep == 3};
        default:
            return {};
    }
}

// The capture window gets the first chance, then the current form; the general contents are the
// last resort.
void CBrislexView::help() {
    if (window_.OfferHelpToCapture()) return;
    if (ProjectForm* form = CurrentForm())
        form->Help();
    else
        window_.OpenHelpContents();
}

void CBrislexView::launch(const std::string& program, uint32_t failureString) {
    // An empty path counts as a failure without trying a launch; a negative result is the shell's
    // failure. Both are logged and shown to the user.
    if (program.empty() || platform::shell::launchDetached(program, {}) < 0) {
        LogLine("main view: " + (program.empty() ? std::string("no program") : program) +
                " could not be started");
        ShowMessageId(failureString);
    }
}

// True means the command belongs to the view, even if the start was cancelled, refused or failed.
bool CBrislexView::OnCommand(uint32_t command) {
    switch (command) {
        case ID_PROJECT_CD_COPY:
        case ID_PROJECT_DATA:
        case ID_PROJECT_AUDIO:
        case ID_PROJECT_VIDEO:
        case ID_PROJECT_MIXED:
        case ID_PROJECT_CD_EXTRA:
        case ID_PROJECT_LIVE_AUDIO:
        case ID_PROJECT_CUSTOM:
            startProject(command, true);
            return true;
        case ID_SESSION_EXPLORER:
            if (!app_.HasReaders())
                ShowMessageId(IDS_NO_READER, platform::ports::MsgButtons::Ok,
                              platform::ports::MsgIcon::Warning);
            else
                startProject(command, true);
            return true;
        case ID_FILE_CLOSE:
            OnFileClose();
            return true;
        case ID_STEP1:
        case ID_STEP2:
        case ID_STEP3:
            step(command);
            return true;
        case ID_HELP:
            help();
            return true;
        case ID_BACKUP_PROGRAM:
            launch(app_.BackupProgram(), IDS_BACKUP_NOT_STARTED);
            return true;
        case ID_PACKET_WRITER: {
            const std::string dir = app_.ProgramDirectory();
            // An unknown folder yields an empty path, which launch reports; joining it would leave
            // a bare file name to be started.
            launch(dir.empty() ? std::string()
                               : (std::filesystem::path(dir) / kPacketWriterName).string(),
                   IDS_PACKET_WRITER_NOT_STARTED);
            return true;
        }
        default:
            return false;
    }
}

void CBrislexView::ReloadBackground(std::optional<int> hour) {
    const int h = hour ? *hour : LocalHourAt(platform::ports::SystemClock::instance());
    window_.ReloadBackground(BackgroundPictureFor(app_.Settings(), h));
}

// Slots and type are both tested because they can disagree: OnFileClose clears the type before the
// forms go, and a failed creation leaves a type with an empty slot.
bool CBrislexView::IsLogoHit(int x, int y, int clientWidth, int logoWidth, int logoHeight) const {
    // The logo is live only while the chooser is shown.
    for (ProjectForm* form : m_forms)
        if (form) return false;
    return m_projectType == kProjectNone &&
           LogoRect(clientWidth, logoWidth, logoHeight).Contains(x, y);
}

}  // namespace brislex
