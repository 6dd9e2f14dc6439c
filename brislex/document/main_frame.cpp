/*
 * Runs the main window's side of the program: it routes commands, reports their state, and carries
 * out the file, disc tool, report and help commands. A command passes from web pages to the
 * frame's own handlers, then to the view, the document and the application, until one takes it.
 * View and document are fetched from the application at each use and may be null, as may the
 * ports, so handlers test them first. Opening or saving a layout also feeds the recent file list.
 * The free functions hold decisions that depend on their arguments alone, and the methods supply
 * the live state.
 */
#include "brislex/document/main_frame.h"

#include <cstdio>
#include <memory>

#include "brislex/document/app.h"
#include "brislex/document/log.h"
#include "brislex/document/string_table.h"
#include "brislex/document/system_utils.h"
#include "brislex/document/view_helpers.h"
#include <unistd.h>

#include "platform/files/save_file.h"

namespace brislex {

using platform::ports::MsgButtons;
using platform::ports::MsgIcon;

namespace {

constexpr int kMinimumWidth = 700;
constexpr int kMinimumHeight = 450;
constexpr size_t kMenuCaptionLength = 80;

// The template's filter and extension (string 131's fields 3 and 4).
const char* const kLayoutFilter = "CD Layout Files (*.brl)|*.brl|All Files (*.*)|*.*||";
const char* const kLayoutExtension = "brl";

// Makes the form in which menu captions are compared: at most 80 characters, in upper case, so
// "Edit" and "EDIT" match. The cast to unsigned char is needed because toupper is undefined for
// negative char values.
std::string captionKey(const std::string& caption) {
    std::string s = caption.substr(0, kMenuCaptionLength);
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

struct ProjectCommand {
    uint32_t command;
    int projectType;
};
// The second number is a project type, not the layout type stored in files: 32774 gives 5 here,
// while the same kind has layout type 6.
constexpr ProjectCommand kProjectCommands[] = {
    {32771, 1}, {32772, 2}, {32773, 3}, {32774, 5}, {32775, 6}, {32776, 7}, {32807, 8}, {32808, 4},
};

}  // namespace

// Null means the command is not a web page; OnCommand and GetCommandState both rely on that to go
// on to their other cases.
const char* WebPageOf(uint32_t command) {
    switch (command) {
        case ID_MAKER_HOME: return WebPages::kMakerHome;
        case ID_PRODUCT_HOME: return WebPages::kProductHome;
        case ID_FAQ_PAGE: return WebPages::kFaq;
        case ID_UPDATE_PAGE: return WebPages::kUpdates;
        case ID_SUPPORT_PAGE: return WebPages::kSupport;
        default: return nullptr;
    }
}

// Denies events 0 and 1 while a recording is active. Other events, and those two when nothing is
// recorded, are answered with 1.
uint32_t PowerBroadcastAnswer(uint32_t event, bool recordingActive) {
    if ((event == 0 || event == 1) && recordingActive) return BROADCAST_QUERY_DENY;
    return 1;
}

// Without a view the minimum is 700 by 450. The chooser brings its own size plus the logo's
// height, whatever the info bar does. CD Copy and Session Explorer keep the plain minimum, and the
// other projects add the bar when it is visible: a bar 60 high gives 700 by 510.
FrameSize MinimumFrameSize(bool haveView, int projectType, FrameSize chooser, int logoHeight,
                           bool infoBarVisible, int infoBarHeight) {
    FrameSize size{kMinimumWidth, kMinimumHeight};
    if (!haveView) return size;
    if (projectType == kProjectNone) return {chooser.width, chooser.height + logoHeight};
    if (projectType == kProjectCDCopy || projectType == kProjectSessionExplorer) return size;
    if (infoBarVisible) size.height += infoBarHeight;
    return size;
}

// Gives a letter only for the arrival of media in a volume; other device events yield nothing.
std::optional<char> ArrivalDriveLetter(uint32_t event, uint32_t deviceType, uint32_t unitMask, uint16_t flags) {
    if (event != DBT_DEVICEARRIVAL || deviceType != DBT_DEVTYP_VOLUME || !(flags & DBTF_MEDIA)) return std::nullopt;
    // The lowest set bit wins: mask 0x8 gives 'D', and 0xC, with bits 2 and 3 set, gives 'C'. Bits
    // above 25 have no letter and are ignored.
    for (int bit = 0; bit < 26; ++bit)
        if (unitMask & (uint32_t{1} << bit)) return char('A' + bit);
    return std::nullopt;
}

// Contexts 0 and -2 end without help and -1 asks for the default help. Any other value, further
// negative ones included, is taken as a popup topic.
ContextHelpEnd ContextHelpEndFor(int64_t context) {
    if (context == 0 || context == -2) return ContextHelpEnd::Nothing;
    if (context == -1) return ContextHelpEnd::DefaultHelp;
    return ContextHelpEnd::Popup;
}

// The callback captures this frame, so the subscription must not outlive it; the destructor ends
// it. Events of kinds other than Volume are dropped here.
CMainFrame::CMainFrame(CBrislexApp& app, const Ports& ports) : app_(app), ports_(ports) {
    if (ports_.devices)
        subscription_ = ports_.devices->subscribe([this](const DeviceEvent& e) {
            if (e.kind == DeviceEvent::Kind::Volume) OnDeviceChange(e.event, e.deviceType, e.unitMask, e.flags);
        });
}

CMainFrame::~CMainFrame() {
    if (ports_.devices && subscription_) ports_.devices->unsubscribe(subscription_);
}

CBrislexView* CMainFrame::view() const {
    return app_.View();
}
CBrislexDoc* CMainFrame::doc() const {
    return app_.Document();
}

// --- Commands ---------------------------------------------------------------------------------

bool CMainFrame::OnCommand(uint32_t command) {
    // True tells the caller that the command was taken, not that it succeeded: a page that fails
    // to open still ends the routing here.
    if (const char* page = WebPageOf(command)) {
        (void)OpenWebPage(page);
        return true;
    }
    switch (command) {
        case ID_FILE_OPEN: OnFileOpen(); return true;
        case ID_FILE_SAVE: OnFileSave(); return true;
        case ID_FILE_SAVE_AS: OnFileSaveAs(); return true;
        case ID_INFO_BAR:
            infoBarVisible_ = !infoBarVisible_;
            UpdateCDInfoBar();
            return true;
        case ID_ERASE: OnErase(); return true;
        case ID_DISC_INFO: OnDiscInfo(); return true;
        case ID_DRIVE_PROPERTIES: OnDriveProperties(); return true;
        case ID_COMPARE_FILES: OnCompareFiles(); return true;
        case ID_VIEW_LOG: OnViewLog(); return true;
        case ID_HELP:
            if (view()) (void)view()->OnCommand(ID_HELP);
            return true;
        case ID_HELP_INDEX:
        case ID_DEFAULT_HELP:
            if (ports_.help) ports_.help->ShowHelp(HelpPort::Mode::Contents, 0);
            return true;
        default: break;
    }
    // The offset from the first id is the index in the recent list, so the first id plus 3 opens
    // the fourth entry. Ids past the end of a shorter list are still taken here, and OnRecentFile
    // ignores them.
    if (command >= ID_FILE_MRU_FIRST && command < ID_FILE_MRU_FIRST + kRecentFileCount) {
        OnRecentFile(command - ID_FILE_MRU_FIRST);
        return true;
    }
    // The project commands, Close and the steps: synchronous, to the view.
    if (CBrislexView* v = view(); v && v->OnCommand(command)) return true;
    // The view has had its chance by now. The document gets the command only if it reports it
    // enabled; otherwise the application has the last word.
    if (CBrislexDoc* d = doc(); d && d->IsCommandEnabled(command) && d->OnCommand(command)) return true;
    return app_.OnCommand(command);
}

// Follows its own order of tests, not that of OnCommand: project commands, the frame's fixed
// cases, web pages, recent files, then the document. With neither a fixed case nor a document the
// command is disabled.
CommandState CMainFrame::GetCommandState(uint32_t command) const {
    CBrislexView* v = view();
    // No view counts as no project, which by itself turns off Close and the info bar below.
    const int type = v ? v->GetProjectType() : kProjectNone;
    for (const ProjectCommand& p : kProjectCommands)
        if (p.command == command) return {v != nullptr, type == p.projectType, true};
    switch (command) {
        case ID_FILE_CLOSE: return {v && type != kProjectNone};
        case ID_STEP1:
        case ID_STEP2:
        case ID_STEP3: {
            if (!v) return {false};
            const StepState s = v->GetStepState(command);
            return {s.enabled, s.pressed};
        }
        // Types 2 to 8 run from Data to Live Audio; the chooser, CD Copy and Session Explorer have
        // no info bar to switch.
        case ID_INFO_BAR: return {type >= 2 && type <= 8, infoBarVisible_};
        // Tells only whether the tool exists. The search for a suitable drive waits until OnErase,
        // which can then explain a missing one with a message.
        case ID_ERASE: return {ports_.tools && ports_.tools->Available(IDD_ERASE_DISC)};
        case ID_DISC_INFO: return {ports_.tools && ports_.tools->Available(IDD_DISC_INFO)};
        case ID_DRIVE_PROPERTIES: return {ports_.tools && ports_.tools->Available(IDD_DRIVE_PROPERTIES)};
        case ID_COMPARE_FILES:
            return {ports_.tools && ports_.tools->Available(IDD_COMPARE_FOLDERS) && bool(ports_.compare)};
        case ID_FILE_OPEN:
        case ID_FILE_NEW:
        case ID_VIEW_LOG:
        case ID_SESSION_EXPLORER:
        case ID_HELP:
        case ID_CONTEXT_HELP:
        case ID_HELP_INDEX:
        case ID_DEFAULT_HELP:
        case ID_APP_ABOUT:
        case ID_APP_EXIT:
        case ID_TOOLS_OPTIONS: return {true};
        default: break;
    }
    if (WebPageOf(command)) return {true};
    // An id is enabled only if the list reaches it: with two recent files, offsets 0 and 1 are
    // enabled and offset 2 is not.
    if (command >= ID_FILE_MRU_FIRST && command < ID_FILE_MRU_FIRST + kRecentFileCount)
        return {command - ID_FILE_MRU_FIRST < app_.RecentFiles().size()};
    if (CBrislexDoc* d = doc()) return {d->IsCommandEnabled(command)};
    return {false};
}

// Hands the window's last place and size to the application. A minimized window is skipped, so the
// values held before stay in force.
void CMainFrame::OnDestroy(int x, int y, int width, int height, bool minimized) {
    if (minimized) return;
    app_.m_windowX = x;
    app_.m_windowY = y;
    app_.m_windowWidth = width;
    app_.m_windowHeight = height;
}

// --- Frame calls ------------------------------------------------------------------------------

void CMainFrame::UpdateCDInfoBar() {
    if (!view() || !ports_.window) return;
    const CBrislexDoc* d = doc();
    ports_.window->UpdateInfoBar(InfoBarNumbersFor(view()->GetProjectType(), d != nullptr,
                                                   d ? d->m_layoutSize : 0, d ? d->m_previousSessionsSize : 0,
                                                   d ? d->m_videoBlocks : 0, infoBarVisible_));
}

// Replaces the first popup whose caption matches the title, found by text because its position may
// vary. False means no window, no menu or no match, which lets RestoreEditMenu try a second title.
bool CMainFrame::ReplaceMenuPopup(const std::string& popupTitle, int menuId) {
    if (!ports_.window) return false;
    const std::vector<std::string> captions = ports_.window->MenuCaptions();
    if (captions.empty()) return false;
    const std::string key = captionKey(popupTitle);
    for (size_t i = 0; i < captions.size(); ++i) {
        if (captionKey(captions[i]) != key) continue;
        ports_.window->ReplacePopup(i, menuId);
        return true;
    }
    return false;
}

// The popup may bear the Track title or already the Edit title, so both are tried in that order.
// The result is true even if neither is found.
bool CMainFrame::RestoreEditMenu() {
    if (!ReplaceMenuPopup(LoadString(IDS_TRACK_MENU), IDR_EDIT_MENU))
        (void)ReplaceMenuPopup(LoadString(IDS_EDIT_MENU), IDR_EDIT_MENU);
    return true;
}

void CMainFrame::EnableFrameMenu(bool enable) {
    if (ports_.window) ports_.window->EnableMenuBar(enable);
}

void CMainFrame::RefreshRecentFiles() {
    if (ports_.window) ports_.window->SetRecentFiles(app_.RecentFiles());
}

// --- Document commands --------------------------------------------------------------------------

std::optional<std::filesystem::path> CMainFrame::chooseLayout(bool save, const std::string& name) {
    FileChooser* chooser = CurrentPorts().chooser;
    if (!chooser) return std::nullopt;
    FileChoice choice;
    choice.save = save;
    choice.defaultExtension = kLayoutExtension;
    choice.fileName = name;
    choice.filterText = kLayoutFilter;
    choice.flags = save ? 0x6 : 0x1004;  // overwrite prompt, hide read-only; file must exist
    return chooser->chooseFile(choice);
}

void CMainFrame::OnFileOpen() {
    const auto path = chooseLayout(false, "");
    if (path) (void)OpenLayout(*path);
}

bool CMainFrame::OpenLayout(const std::filesystem::path& path) {
    CBrislexDoc* d = doc();
    if (!d) return false;
    // The answer is reset before SaveModified runs, so that one left from an earlier chain does
    // not carry over into this opening.
    app_.m_chain.LastAnswer = kAnswerContinue;
    // This has to come before OnOpenDocument, which empties the document before parsing the new
    // file. A false result leaves the current layout in place.
    if (!d->SaveModified()) return false;
    // False means that the file could not be read. A layout whose form the view refuses still
    // returns true and goes on below.
    if (!d->OnOpenDocument(path)) {
        // The framework's empty document after a file it cannot read.
        (void)d->OnNewDocument();
        // The forms showed the former layout, which has been replaced by an empty document, so
        // they are closed before the info bar is refreshed.
        if (view()) view()->CloseAllForms(true);
        UpdateCDInfoBar();
        return false;
    }
    app_.AddToRecentFileList(path.string());
    RefreshRecentFiles();
    UpdateCDInfoBar();
    return true;
}

void CMainFrame::OnFileSave() {
    CBrislexDoc* d = doc();
    if (!d || !d->IsCommandEnabled(ID_FILE_SAVE)) return;
    // An untitled layout has no path to write to, so it goes through Save As. The same holds after
    // a refused form, when OnOpenDocument has cleared the path.
    if (d->GetPathName().empty()) {
        OnFileSaveAs();
        return;
    }
    (void)d->OnSaveDocument(d->GetPathName());
}

void CMainFrame::OnFileSaveAs() {
    CBrislexDoc* d = doc();
    if (!d || !d->IsCommandEnabled(ID_FILE_SAVE_AS)) return;
    // A layout without a path offers its title as the file name; one with a path offers that full
    // path.
    const std::string name = d->GetPathName().empty() ? d->GetTitle() : d->GetPathName().string();
    const auto path = chooseLayout(true, name);
    if (!path) return;
    // OnSaveDocument reports its own failure and sets the path only on success, so a failed save
    // leaves both the path and the recent list as they were.
    if (!d->OnSaveDocument(*path)) return;
    app_.AddToRecentFileList(path->string());
    RefreshRecentFiles();
}

void CMainFrame::OnRecentFile(size_t index) {
    if (index >= app_.RecentFiles().size()) return;
    const std::string path = app_.RecentFiles()[index];
    (void)OpenLayout(path);
}

// --- Disc tools -------------------------------------------------------------------------------------

void CMainFrame::OnErase() {
    // One writer able to write CD-RW is enough to go on. The tool is then given the current
    // writer, which need not be the one found here.
    bool found = false;
    for (CDriveEx* drive : app_.m_writers) {
        DRIVE_INFO info;
        (void)drive->GetDriveInfo(&info);
        if (info.WritesCdRw()) {
            found = true;
            break;
        }
    }
    if (!found) {
        ShowMessageId(IDS_NO_CDRW_DRIVE, MsgButtons::Ok, MsgIcon::Warning);
        return;
    }
    if (!ports_.tools || !ports_.tools->Available(IDD_ERASE_DISC)) return;
    // Polling stays off while the tool uses the drive, and the recording state is set so that
    // OnPowerBroadcast can refuse suspension. Both are undone in reverse order whatever Run
    // returns, so a new early return must not be placed in between.
    app_.EnableDiscPolling(false);
    (void)SetRecordingActive(true);
    (void)ports_.tools->Run(IDD_ERASE_DISC, app_.m_currentWriter);
    (void)SetRecordingActive(false);
    app_.EnableDiscPolling(true);
}

void CMainFrame::OnDiscInfo() {
    // Needs at least one writer that is not the image file recorder; an empty list fails too. The
    // drive data already held is used, without asking the drives again as OnErase does.
    bool real = false;
    for (CDriveEx* drive : app_.m_writers)
        real = real || drive->m_DriveInfo.DriveType() != DRIVE_INFO::kImageFileRecorder;
    if (!real) {
        ShowMessageId(IDS_NO_RECORDER, MsgButtons::Ok, MsgIcon::Warning);
        return;
    }
    if (!ports_.tools || !ports_.tools->Available(IDD_DISC_INFO)) return;
    app_.EnableDiscPolling(false);
    (void)ports_.tools->Run(IDD_DISC_INFO, nullptr);
    app_.EnableDiscPolling(true);
}

void CMainFrame::OnDriveProperties() {
    if (app_.m_readers.empty()) {
        ShowMessageId(IDS_NO_READER, MsgButtons::Ok, MsgIcon::Warning);
        return;
    }
    if (ports_.tools && ports_.tools->Available(IDD_DRIVE_PROPERTIES))
        (void)ports_.tools->Run(IDD_DRIVE_PROPERTIES, nullptr);
}

void CMainFrame::OnCompareFiles() {
    if (!ports_.tools || !ports_.compare) return;
    const std::filesystem::path report = std::filesystem::path(app_.m_settings.Directory) / "CmpDir.txt";
    const auto folders = ports_.tools->ChooseFoldersToCompare();
    if (!folders) return;
    // The comparison appends to an open file: a temporary one beside the
    // report, committed once it has written.
    platform::files::SaveFile file(report, 0644);
    // The stream gets a duplicate of the descriptor, so fclose closes the duplicate and the save
    // file keeps its own handle for the commit.
    FILE* out = file.open() ? fdopen(dup(file.handle()), "wb") : nullptr;
    if (!out) {
        ShowMessageId(IDS_FILE_IO_ERROR);
        return;
    }
    const std::string head = "\r\n==== Begin of Comparison ====\r\nFile comparison in two folders:\r\n" +
                             folders->first + "\r\n" + folders->second +
                             "\r\n\r\nResult: (only differences are listed)\r\n";
    // The flush brings a write error to light before the comparison starts. On failure the
    // comparison is skipped and status stays 0.
    bool ok = std::fwrite(head.data(), 1, head.size(), out) == head.size() && std::fflush(out) == 0;
    const int status = ok ? ports_.compare(folders->first, folders->second, out) : 0;
    static const char kTail[] = "\r\n==== End of Comparison ====\r\n";
    // The size less one leaves the terminating zero of the literal out of the report.
    ok = ok && std::fwrite(kTail, 1, sizeof kTail - 1, out) == sizeof kTail - 1;
    // fclose stands first so that it runs even after an earlier failure; with ok on the left it
    // would be skipped and the stream left open.
    ok = std::fclose(out) == 0 && ok;
    // The commit must follow fclose, which writes out the last buffered bytes. After any failure
    // it is not reached, so a partial report is not committed.
    ok = ok && file.commit();
    if (!ok) {
        ShowMessageId(IDS_FILE_IO_ERROR);
        return;
    }
    // Only status 1 opens the report in the editor; with another status it is written and left
    // closed.
    if (status == 1) (void)runEditor(report.string());
}

// A missing opener counts as a failed start and brings up the same error message.
bool CMainFrame::runEditor(const std::string& path) {
    DesktopOpener* opener = CurrentPorts().opener;
    const bool started = opener ? opener->open(path) : false;
    if (!started)
        ShowMessage(FormatString(IDS_EDITOR_FAILED, {"0"}), MsgButtons::Ok, MsgIcon::Error);
    return started;
}

void CMainFrame::OnViewLog() {
    (void)runEditor(app_.m_settings.LogFileName);
}

// Default help goes through OnCommand, so it takes the same path as the menu command. A popup
// context is cut to its low 32 bits for the help port.
void CMainFrame::EndContextHelp(int64_t context) {
    switch (ContextHelpEndFor(context)) {
        case ContextHelpEnd::Nothing: return;
        case ContextHelpEnd::DefaultHelp: (void)OnCommand(ID_DEFAULT_HELP); return;
        case ContextHelpEnd::Popup:
            if (ports_.help) ports_.help->ShowHelp(HelpPort::Mode::Popup, uint32_t(context));
            return;
    }
}

// Nothing is refreshed unless the document has an explorer directory view, since that is where the
// drive's contents would show.
void CMainFrame::OnDeviceChange(uint32_t event, uint32_t deviceType, uint32_t unitMask, uint16_t flags) {
    const std::optional<char> letter = ArrivalDriveLetter(event, deviceType, unitMask, flags);
    if (!letter || !view() || !doc() || !doc()->GetExplrDirView()) return;
    if (ports_.window) ports_.window->RefreshExplorerDrive(*letter);
}

uint32_t CMainFrame::OnPowerBroadcast(uint32_t event) const {
    return PowerBroadcastAnswer(event, IsRecordingActive());
}

}  // namespace brislex
