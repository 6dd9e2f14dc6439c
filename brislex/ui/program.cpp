/*
 * Wires the application object to its Qt windows and runs it from start-up to exit. The
 * BrislexProgram constructor builds the application, then the prompts and tools that need it, and
 * last installs the ports through which other code reaches boxes, choosers and dialogs. Run calls
 * Start, enters the event loop and ends with Exit, while the application calls back for its
 * splash, window and sheets. A signal sets closing_, which ends the splash, answers the save
 * question with no and keeps Run out of the event loop.
 */
#include "brislex/ui/program.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QUrl>

#include "brislex/document/log.h"
#include "brislex/document/string_table.h"
#include "brislex/document/view_helpers.h"
#include "brislex/ui/disc_tools_windows.h"
#include "brislex/ui/drive_windows.h"
#include "brislex/ui/file_type.h"
#include "brislex/ui/main_view_page.h"
#include "brislex/ui/write_cd_window.h"
#include "brislex/ui/property_sheets.h"
#include "platform/qtui/program_host.h"
#include "disclibs/ferrow/drive_list.h"
#include "platform/shell/shell.h"

namespace brislex::ui {

using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgResult;

// Takes the filter apart at each bar into pairs of name and patterns. "CD Layout Files
// (*.brl)|*.brl|All Files (*.*)|*.*||" splits into six parts, the last two empty, and gives "CD
// Layout Files (*.brl);;All Files (*.*)". An empty name ends the list, and a name with no part
// after it is dropped.
QString QtFilterOf(const std::string& mfcFilter) {
    QStringList parts = QString::fromStdString(mfcFilter).split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty()) break;
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        QString name = parts[i];
        // "Name (*.x)" already shows its patterns; Qt reads them from the
        // parentheses, so they must be the real ones.
        const int open = name.indexOf(" (");
        if (open >= 0) name = name.left(open);
        filters << name + " (" + patterns + ")";
    }
    return filters.join(";;");
}

QWidget* QtFileChooser::parent() const {
    // A chooser opened from a modal dialog stacks over it.
    if (QWidget* modal = QApplication::activeModalWidget()) return modal;
    return owner_ ? owner_() : nullptr;
}

// Returns the one chosen path, or nullopt when the user cancels. Empty fields of the choice leave
// Qt's defaults in place.
std::optional<std::filesystem::path> QtFileChooser::chooseFile(const FileChoice& choice) {
    QFileDialog dialog(parent());
    // Qt wants this option set before the dialog's other properties, so it stays first.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(choice.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving must accept a name that does not exist yet; opening must not.
    dialog.setFileMode(choice.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!choice.defaultExtension.empty()) dialog.setDefaultSuffix(QString::fromStdString(choice.defaultExtension));
    const std::string filter = choice.filterString ? LoadString(choice.filterString) : choice.filterText;
    if (!filter.empty()) dialog.setNameFilter(QtFilterOf(filter));
    if (!choice.fileName.empty()) dialog.selectFile(QString::fromStdString(choice.fileName));
    dialog.setWindowModality(Qt::WindowModal);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return std::filesystem::path(dialog.selectedFiles().front().toStdString());
}

std::optional<std::filesystem::path> QtFileChooser::chooseFolder(const std::string& title) {
    const QString dir = QFileDialog::getExistingDirectory(parent(),
                                                          QString::fromStdString(title.empty() ? LoadString(IDS_SELECT_FOLDER) : title),
                                                          QString(), QFileDialog::DontUseNativeDialog);
    if (dir.isEmpty()) return std::nullopt;
    return std::filesystem::path(dir.toStdString());
}

void QtUiHost::runPendingEvents() {
    host_.processPendingEvents();
}
void QtUiHost::postToUi(std::function<void()> fn) {
    host_.post(std::move(fn));
}
// Qt stacks override cursors: each begin needs its own end, and nested pairs keep the wait cursor
// up until the outermost end.
void QtUiHost::beginWaitCursor() {
    QApplication::setOverrideCursor(Qt::WaitCursor);
}
void QtUiHost::endWaitCursor() {
    QApplication::restoreOverrideCursor();
}
void QtUiHost::beep() {
    QApplication::beep();
}

// Records the number, then tries the page: context 106100 opens help/index.html#106100. When the
// page does not exist or openUrl returns false, it falls through to the log, which takes just the
// first such request, whatever its number.
void BrowserHelp::ShowHelp(Mode, uint32_t context) {
    shown.push_back(context);
    const std::filesystem::path page = folder_ / "help" / "index.html";
    if (std::filesystem::exists(page)) {
        QUrl url = QUrl::fromLocalFile(QString::fromStdString(page.string()));
        url.setFragment(QString::number(context));
        if (platform::shell::openUrl(url.toString().toStdString())) return;
    }
    if (!logged_) LogLine("help " + std::to_string(context) + ": no help pages are installed");
    logged_ = true;
}

// --- The program ----------------------------------------------------------------------------------------------

BrislexProgram::BrislexProgram(platform::qtui::QtProgramHost& host, const Options& options)
    : host_(host),
      options_(options),
      dialogs_([this]() -> QWidget* {
          // A question of the start-up (about a source named on the command
          // line) opens over the main window, not before it.
          if (windowCreated_ && !windowShown_ && !closing_) ShowMainWindow();
          return &window_;
      }),
      chooser_([this]() -> QWidget* { return &window_; }),
      fileDialogs_([this]() -> QWidget* { return &window_; }),
      ui_(host) {
    // Help goes in before the application is built. ownHelp_ keeps the browser help alive, since
    // SetHelpPort receives a bare pointer.
    HelpPort* help = options_.help;
    if (!help) {
        ownHelp_ = std::make_unique<BrowserHelp>(options_.resourceFolder.value_or(platform::shell::programFile().parent_path()));
        help = ownHelp_.get();
    }
    SetHelpPort(help);
    AppPorts ports;
    ports.host = this;
    ports.forms = &window_;
    ports.viewWindow = &window_;
    ports.save = this;
    ports.sheet = this;
    ports.replace = &replace_;
    ports.dataFolder = options_.dataFolder;
    ports.resourceFolder = options_.resourceFolder;
    // The report, the prompts and the tools below are made from *app_, so the application must
    // exist first; its check ports are filled in as each prompt is ready.
    app_ = std::make_unique<CBrislexApp>(ports);
    app_->m_checkPorts.isoName = &isoName_;
    report_ = std::make_unique<DialogRecordingReport>(*app_, [this](uint32_t command) { window_.RunCommand(command); });
    writeCd_ = std::make_unique<WriteCdPrompt>(*app_, [this](CDlgWriteCD& dialog) {
        WriteCdWindow window(dialog, &window_, CurrentHelpPort());
        return window.Run();
    });
    insertDisc_ = std::make_unique<DialogInsertDisc>(*app_);
    app_->m_checkPorts.insertDisc = insertDisc_.get();
    loadingSession_ = std::make_unique<LoadingSessionRunner>(*app_);
    app_->m_checkPorts.loadingSession = loadingSession_.get();
    app_->m_checkPorts.progress = &validateProgress_;
    app_->m_checkPorts.fileNotFound = &fileNotFound_;
    RegisterDiscToolWindows();
    RegisterDriveWindows();
    app_->m_checkPorts.bootFloppy = &bootFloppy_;
    tools_ = std::make_unique<QtFrameTools>(*app_, host_.invoker());
    window_.SetToolDialogs(tools_.get(), FolderComparison());
    RecordPorts record;
    record.writeCd = writeCd_.get();
    record.overburn = &overburn_;
    window_.SetRecordPorts(record);
    devices_ = std::make_unique<DeviceEventHub>(host_.invoker());
    SetDeviceEventHub(devices_.get());
    // A disc that arrives in or leaves a drive (a real one through the
    // device watcher, a virtual one when its disc changes), from the drive
    // library's thread.
    discChanges_ = ferrow::DriveList::instance().DiscChanges().Subscribe([](const ferrow::DiscChange& change) {
        if (!change.letter) return;
        // The hub is looked up at each change and not captured, so nothing is posted once the
        // destructor has cleared it.
        if (DeviceEventHub* hub = CurrentDeviceEventHub()) (void)hub->postDiscChange(change.letter, change.discPresent);
    });
    drivesBusy_ = std::make_unique<AppDriveBusy>(*app_);
    Ports installed;
    installed.drives = drivesBusy_.get();
    installed.messageBoxes = &host_.boxes();
    installed.dialogs = &dialogs_;
    installed.ui = &ui_;
    installed.chooser = options_.chooser ? options_.chooser : &chooser_;
    installed.frame = &window_;
    installed.report = report_.get();
    installed.inhibitor = &inhibitor_;
    installed.opener = options_.opener ? options_.opener : this;
    // ports_ is declared after the members it points to, so it is destroyed before them.
    ports_ = std::make_unique<PortsGuard>(installed);
    InstallFileDialogHost(&fileDialogs_);
    previousVerifyPort_ = InstallVerifyFileFormatPort(&verifyFileFormat_);
}

// Exit comes first, while the ports and windows still stand; after Run it has nothing left to do.
// The disc subscription ends before the hub is cleared, and the hub is cleared just when it is
// still this program's own.
BrislexProgram::~BrislexProgram() {
    (void)Exit();
    ferrow::DriveList::instance().DiscChanges().Unsubscribe(discChanges_);
    if (CurrentDeviceEventHub() == devices_.get()) SetDeviceEventHub(nullptr);
    InstallFileDialogHost(nullptr);
    verifyFileFormat_.Destroy();
    InstallVerifyFileFormatPort(previousVerifyPort_);
    SetHelpPort(nullptr);
}

int BrislexProgram::Run(const std::vector<std::string>& arguments) {
    int code = 0;
    // A signal during the start-up (a box of its own, a chooser) ends it
    // there: the event loop is not entered.
    if (Start(arguments) && !closing_) {
        QObject::connect(qApp, &QApplication::lastWindowClosed, qApp, &QApplication::quit, Qt::UniqueConnection);
        code = QApplication::exec();
    }
    // A signal's close that came while the window was already closing (its
    // save question up) or before it was shown: closed now, unasked.
    if (closing_ && window_.isVisible()) window_.close();
    (void)Exit();
    return code;
}

// Marking the close comes first: a save question from the window then gets the answer no from
// AskSaveChanges, and no box opens. Boxes that are up end before the window is closed.
void BrislexProgram::OnSignal() {
    CloseForSignal();
    host_.boxes().closeOpenBoxes();
    window_.close();
    // Every event loop ends, the nested ones of dialogs too, and any loop
    // begun later returns at once.
    QApplication::quit();
}

// started_ records success, so that Exit calls ExitInstance only after a start that worked.
bool BrislexProgram::Start(const std::vector<std::string>& arguments) {
    started_ = app_->InitInstance(arguments);
    return started_;
}

// The flag drops before the call, so a second Exit, as from the destructor after Run, returns 0
// and does nothing.
int BrislexProgram::Exit() {
    if (!started_) return 0;
    started_ = false;
    return app_->ExitInstance();
}

void BrislexProgram::RegisterDocumentTemplate() {
    (void)RegisterLayoutFileType(platform::shell::dataHome(), platform::shell::programFile(), options_.runTool);
}

bool BrislexProgram::CreateMainWindow(CBrislexDoc& doc, CBrislexView& view) {
    window_.Attach(*app_, CurrentHelpPort());
    window_.ChooserPage()->Chooser()->Configure(
        app_->m_programDirectory, options_.resourceFolder.value_or(platform::shell::programDir()),
        [this](uint32_t command) { window_.RunCommand(command); },
        [](const std::string& address) { (void)OpenWebPage(address); });
    view.ReloadBackground();
    (void)doc;
    // From here on a dialog that asks for its owner may bring the main window up early.
    windowCreated_ = true;
    return true;
}

// The flag is set before show(), so a dialog that asks for its owner meanwhile does not call this
// again.
void BrislexProgram::ShowMainWindow() {
    windowShown_ = true;
    window_.show();
    window_.RefreshStates();
}

// splash_ points at a local object and is set just while exec() runs, so CloseForSignal can reject
// it. closing_ is tested again afterwards, as a signal may arrive when the splash has already been
// accepted.
bool BrislexProgram::ShowSplash() {
    if (closing_) return false;
    const std::filesystem::path folder = options_.resourceFolder.value_or(platform::shell::programDir());
    SplashDialog splash(folder / kSplashFileName, options_.splashTimer);
    splash_ = &splash;
    const int result = splash.exec();
    splash_ = nullptr;
    return result == QDialog::Accepted && !closing_;
}

void BrislexProgram::CloseForSignal() {
    closing_ = true;
    if (splash_) splash_->reject();
}

void BrislexProgram::ShowAboutBox() {
    AboutBox box(app_->m_skuNumber, &window_);
    box.exec();
}

uint32_t BrislexProgram::AskSaveChanges(const std::string& title) {
    // Closing for a signal: nobody can answer, and nothing is saved unasked.
    if (closing_) return kAnswerNo;
    const MsgResult r = ShowMessage("Save changes to " + title + "?", MsgButtons::YesNoCancel, MsgIcon::Warning);
    // A reply other than yes or no counts as cancel.
    return r == MsgResult::Yes ? kAnswerYes : r == MsgResult::No ? kAnswerNo : kAnswerCancel;
}

std::optional<std::filesystem::path> BrislexProgram::ChooseSavePath(const std::string& title) {
    FileChoice choice;
    choice.save = true;
    choice.defaultExtension = "brl";
    choice.fileName = title;
    choice.filterText = "CD Layout Files (*.brl)|*.brl|All Files (*.*)|*.*||";
    FileChooser* chooser = CurrentPorts().chooser;
    return chooser ? chooser->chooseFile(choice) : std::nullopt;
}

bool BrislexProgram::RunOptionsSheet(const std::string& caption) {
    OptionsSheet sheet(caption, app_->m_settings, &window_);
    return sheet.exec() == QDialog::Accepted;
}

// Finds the sheet's string number by comparing the caption with four known strings; when none
// match, 199 stays. The unnamed first argument has no part in the choice. Without a document no
// sheet opens and an empty result is returned.
LayoutSheetPort::Result BrislexProgram::RunLayoutSheet(int, const std::string& caption, DiscCdText* cdText) {
    CBrislexDoc* doc = app_->Document();
    if (!doc) return {};
    uint32_t id = 199;
    for (uint32_t c : {236u, 237u, 314u, 389u})
        if (LoadString(c) == caption) id = c;
    LayoutPropertiesSheet sheet(id, *doc, cdText, platform::ports::SystemClock::instance(), &window_);
    const bool ok = sheet.exec() == QDialog::Accepted;
    return {ok, ok && sheet.changed};
}

bool BrislexProgram::open(const std::string& target) {
    if (target.find("://") != std::string::npos) return platform::shell::openUrl(target);
    return platform::shell::openUrl(QUrl::fromLocalFile(QString::fromStdString(target)).toString().toStdString());
}

}  // namespace brislex::ui
