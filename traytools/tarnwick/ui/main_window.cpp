/*
 * Shows the settings and state of the mirror engine in a Qt window with a tray icon and passes the
 * user's input on to it. The window is both the engine's view and its message loop: widget signals
 * call the engine, and the engine answers through the show functions, which block signals so that
 * a shown value does not come back as input. A one-second timer drives the engine's tick. startUp
 * must run once after construction. Leaving the program goes through finishExit, whether it starts
 * from the toolbar or from a session end.
 */
#include "traytools/tarnwick/ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "traytools/common/app.h"
#include "traytools/common/ui/about_box.h"
#include "traytools/common/ui/ansi_input.h"
#include "traytools/common/ui/logo_images.h"
#include "traytools/common/ui/qt_tray.h"
#include "traytools/common/ui/status_label.h"
#include "traytools/common/ui/window_position.h"

namespace traytools::tarnwick::ui {
namespace {

constexpr int TickMilliseconds = 1000;
constexpr int IconNumber = MirrorEngine::TrayIconNumber;

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// The order must follow the box numbers, because buildControls uses the same index for the label,
// the default text and setBox.
const char* const BoxLabels[BoxCount] = {
    "Name des FTP-Servers: ", "FTP-Verzeichnis: ", "FTP-Benutzername: ",       "FTP-Passwort: ",
    "Lokales Verzeichnis: ",  "Textdateitypen: ",  "Zu ignorierende Muster: ", "Binärdateitypen: ",
};

struct ToolbarPlace {
    int number;
    const char* tip;  // null: a place that does nothing
    QStyle::StandardPixmap picture;
};
// The numbers run from 1 without a gap. buildToolbar stores an action at number - 1, and
// toolbarCommand switches on the number.
const ToolbarPlace ToolbarTable[MainWindow::ToolbarPlaces] = {
    {1, "Neue Überwachungseinstellungen beginnen", QStyle::SP_FileIcon},
    {2, "Vorhandene FTP-Definition laden", QStyle::SP_DialogOpenButton},
    {3, "Aktuelle Einstellungen sichern unter ...", QStyle::SP_DialogSaveButton},
    {4, nullptr, QStyle::SP_CustomBase},
    {5, "Protokoll anzeigen", QStyle::SP_FileDialogDetailedView},
    {6, "Protokoll löschen", QStyle::SP_TrashIcon},
    {7, nullptr, QStyle::SP_CustomBase},
    {8, "Hilfe", QStyle::SP_DialogHelpButton},
    {9, "Info", QStyle::SP_MessageBoxInformation},
    {10, "Programm beenden", QStyle::SP_DialogCloseButton},
    {11, nullptr, QStyle::SP_CustomBase},
    {12, "Dialog ausblenden", QStyle::SP_TitleBarMinButton},
};

}  // namespace

// 1 is busy and 2 is active. Other values, such as the 3 that startUp passes, show the stopped
// picture.
std::string WatchStateIcon(int state) {
    switch (state) {
        case 1:
            return ":/tarnwick/busy.png";
        case 2:
            return ":/tarnwick/active.png";
        default:
            return ":/tarnwick/stopped.png";
    }
}

// Runs the dialog modally and returns the chosen path. Cancelling gives an empty string, which is
// the sole sign of it.
std::string QtFileDialog::askFileName(const FileDialogRequest& request) {
    QFileDialog dialog(owner_, q(request.title), q(request.initialFolder), q(request.filter));
    dialog.setDefaultSuffix(q(request.defaultSuffix));
    dialog.setOption(QFileDialog::ReadOnly, false);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    // Saving accepts a name that does not exist yet, loading insists on an existing file.
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (request.save && !request.suggestedName.empty()) dialog.selectFile(q(request.suggestedName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return "";
    return dialog.selectedFiles().front().toStdString();
}

// Returns an empty string when the user cancels.
std::string BrowseForFolder(QWidget* owner, const std::string& prompt,
                            const std::string& startFolder) {
    return QFileDialog::getExistingDirectory(owner, q(prompt), q(startFolder),
                                             QFileDialog::ShowDirsOnly)
        .toStdString();
}

MainWindow::MainWindow(Ports ports) : ports_(std::move(ports)) {
    // A dialog handed in by the caller is used as it is. Otherwise the window makes one and owns
    // it, and ports_.dialog is just a pointer to it.
    if (!ports_.dialog) {
        ownDialog_ = std::make_unique<QtFileDialog>(this);
        ports_.dialog = ownDialog_.get();
    }
    // Made before the controls, whose handlers call engine_. At this moment the boxes and lists do
    // not exist yet, so the view functions can be used only after buildControls.
    engine_ = std::make_unique<MirrorEngine>(
        EnginePorts{*this, ports_.ftp, ports_.sound, *this, ports_.clock});
    // Set up here but not started. The engine switches it through setTimerEnabled.
    tick_ = new QTimer(this);
    tick_->setInterval(TickMilliseconds);
    connect(tick_, &QTimer::timeout, this, [this] { engine_->tick(); });
    buildControls();
    buildToolbar();
    // A logout or shutdown closes without a question, through the exit.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        // finishExit itself calls quit, which leads here again, and the flag makes that second
        // arrival do nothing.
        if (!exiting_) finishExit();
    });
}

MainWindow::~MainWindow() {
    // Hidden while every control still exists: the window system's close
    // during the base destructor moves the focus off a control.
    tick_->stop();
    hide();
    // Already false after finishExit, so the icon and the hook are not removed twice.
    if (trayHooked_) {
        traytools::DeleteTrayIcon(IconNumber);
        traytools::UnhookTrayWindow();
    }
}

void MainWindow::buildControls() {
    setWindowTitle(QStringLiteral("Tarnwick"));
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);

    auto* logoRow = new QHBoxLayout;
    for (auto*& logo : logos_) {
        logo = new traytools::ClickableImage(central);
        logoRow->addWidget(logo);
    }
    logoRow->addStretch();
    layout->addLayout(logoRow);
    traytools::LinkLogoImages(*logos_[0], *logos_[1]);
    traytools::ArrangeLogoImages(*logos_[0], *logos_[1], ports_.clock);
    // The third logo takes the maker's picture from the hidden first one.
    logos_[2]->setPixmap(logos_[0]->pixmap());
    connect(logos_[2], &traytools::ClickableImage::clicked, this,
            [] { traytools::OpenAuthorSite(); });

    auto* frame = new QGroupBox(QStringLiteral("Konfiguration"), central);
    auto* frameLayout = new QVBoxLayout(frame);
    // Boxes and lists in a form of their own, so that the long labels of
    // the switches below do not narrow them; the boxes take the window's
    // spare width and are wide enough for their (long) defaults.
    auto* form = new QFormLayout;
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    frameLayout->addLayout(form);
    int widest = 0;
    // Measures the default texts in pixels with the window's font. The widest one sets the minimum
    // width of the boxes, with two average characters added as a margin.
    for (int i = 0; i < BoxCount; ++i)
        widest = std::max(widest, fontMetrics().horizontalAdvance(q(DefaultBox(i))));
    for (int i = 0; i < BoxCount; ++i) {
        auto* edit = new QLineEdit(frame);
        boxes_[i] = edit;
        edit->setMinimumWidth(widest + 2 * fontMetrics().averageCharWidth());
        traytools::RefuseCharactersOutsideAnsi(edit);  // all eight go into the scrambled value
        if (i == BoxPassword) edit->setEchoMode(QLineEdit::Password);
        // textEdited comes from the user's typing and not from setText, so texts written by
        // showBox or leaveBox do not pass through here.
        connect(edit, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            engine_->setBox(i, text.toStdString());
            // Marks the folder for the check in leaveBox. Changes before the startup is complete
            // do not count as the user's.
            if (i == BoxLocalFolder && engine_->startupComplete()) localFolderEdited_ = true;
        });
        // Sent on Enter and when the box loses the focus, so leaveBox may run without a change
        // having been made.
        connect(edit, &QLineEdit::editingFinished, this, [this, i] { leaveBox(i); });
        if (i == BoxLocalFolder) {
            auto* row = new QHBoxLayout;
            row->addWidget(edit);
            folderButton_ = new QToolButton(frame);
            folderButton_->setIcon(style()->standardIcon(QStyle::SP_DirOpenIcon));
            connect(folderButton_, &QToolButton::clicked, this, [this] {
                // The engine receives the folder dialog as a function and decides itself whether
                // and when to open it.
                engine_->ChooseWatchedFolder([this] {
                    // Opens at the folder watched so far.
                    return ports_.browse(this,
                                         "Bitte geben Sie hier den Ordner an, der fortan "
                                         "auf Änderungen hin überwacht werden soll.",
                                         engine_->settings().localFolder());
                });
            });
            row->addWidget(folderButton_);
            form->addRow(QString::fromUtf8(BoxLabels[i]), row);
        } else {
            form->addRow(QString::fromUtf8(BoxLabels[i]), edit);
        }
    }

    intervalList_ = new QComboBox(frame);
    // The rows go in before the signal is connected, since adding the first one moves the current
    // row from -1 to 0 and would otherwise set the interval in the engine.
    for (const auto& row : IntervalTable()) intervalList_->addItem(q(row.label));
    connect(intervalList_, &QComboBox::currentIndexChanged, this,
            [this](int row) { engine_->setIntervalIndex(row); });
    form->addRow(QStringLiteral("Upload-Intervall: "), intervalList_);
    nameCaseList_ = new QComboBox(frame);
    // Filled before connecting for the same reason as the interval list.
    for (const char* label : NameCaseLabels) nameCaseList_->addItem(QString::fromUtf8(label));
    connect(nameCaseList_, &QComboBox::currentIndexChanged, this,
            [this](int row) { engine_->setNameCase(row); });
    form->addRow(QStringLiteral("Dateinamen wandeln: "), nameCaseList_);

    const std::pair<Switch, const char*> switches[] = {
        {Switch::Watch, "Watchdog aktiv: "},
        {Switch::Autostart, "Autostart aktiv: "},
        {Switch::ConfirmDelete, "Löschen von Dateien auf FTP-Server bestätigen: "},
        {Switch::PlaySounds, "Sounds abspielen: "},
        {Switch::Passive, "Passives FTP: "},
        {Switch::NoSubfolders, "Nur 1 Ebene: "},
        {Switch::IgnoreErrors, "Fehler ignorieren: "},
    };
    auto* switchForm = new QFormLayout;
    frameLayout->addLayout(switchForm);
    for (const auto& [which, label] : switches) {
        auto* box = new QCheckBox(frame);
        switches_[which] = box;
        // The handler keeps its own copy of which, because the loop variable is gone when the
        // switch is used.
        connect(box, &QCheckBox::toggled, this,
                [this, which = which](bool on) { switchToggled(which, on); });
        switchForm->addRow(QString::fromUtf8(label), box);
    }
    switches_[Switch::NoSubfolders]->setToolTip(QStringLiteral("Unterverzeichnisse ausschliessen"));
    layout->addWidget(frame);
    setCentralWidget(central);
    status_ = new traytools::StatusLabel(1, statusBar());
    statusBar()->addWidget(status_, 1);
}

void MainWindow::buildToolbar() {
    auto* bar = addToolBar(QStringLiteral("Toolbar1"));
    for (const auto& place : ToolbarTable) {
        QAction* action;
        // A place without a tip becomes a separator. It is still stored, so the positions in
        // toolbar_ keep matching the numbers.
        if (!place.tip) {
            action = bar->addSeparator();
        } else {
            action =
                bar->addAction(style()->standardIcon(place.picture), QString::fromUtf8(place.tip));
            action->setToolTip(QString::fromUtf8(place.tip));
            connect(action, &QAction::triggered, this,
                    [this, number = place.number] { toolbarCommand(number); });
        }
        toolbar_[place.number - 1] = action;
    }
}

void MainWindow::toolbarCommand(int number) {
    switch (number) {
        case 1:
            engine_->NewDefinition(*ports_.dialog);
            break;
        // The first argument chooses the direction: 1 loads a definition, 0 in the next case saves
        // one.
        case 2:
            (void)engine_->SaveLoadFtpDefsViaDialog(1, false, *ports_.dialog);
            break;
        case 3:
            (void)engine_->SaveLoadFtpDefsViaDialog(0, false, *ports_.dialog);
            break;
        case 5:
            // The log may not exist yet or may have been deleted with command 6, so both log
            // commands look first and show a notice instead.
            if (engine_->protocol().exists())
                traytools::ShellOpen(engine_->protocol().path().string());
            else
                MsgBoxNoProtFile();
            break;
        case 6:
            if (engine_->protocol().exists())
                engine_->protocol().DeleteProtocolFile();
            else
                MsgBoxNoProtFile();
            break;
        case 8:
            traytools::ShowHtmlHelp("", false);
            break;
        case 9:
            traytools::ShowAboutBox(this);
            break;
        case 10: {
            const std::string name = traytools::AppProductName();
            platform::ports::MessageBoxRequest ask;
            ask.text = "Wenn Sie " + name + " jetzt beenden, können Ihre Dateiänderungen\r" +
                       "nicht mehr überwacht werden!\r\rSoll " + name + " wirklich beendet werden?";
            ask.caption = name;
            ask.buttons = platform::ports::MsgButtons::YesNo;
            ask.icon = platform::ports::MsgIcon::Question;
            ask.defaultButton = 1;
            // Any answer other than Yes leaves the program running.
            if (traytools::MessageBoxes().show(ask) == platform::ports::MsgResult::Yes)
                exitProgram();
            break;
        }
        case 12:
            hideMainWindow();
            break;
        default:
            break;  // 4, 7 and 11 do nothing
    }
}

void MainWindow::MsgBoxNoProtFile() {
    traytools::ShowInformation("Zur Zeit liegen noch keine Protokolldaten vor.");
}

void MainWindow::leaveBox(int index) {
    QLineEdit* edit = boxes_[index];
    const std::string text = edit->text().toStdString();
    std::string left = text;
    switch (index) {
        case BoxServer:
            left = LeaveServerBox(text);
            break;
        case BoxRemoteFolder:
            left = LeaveRemoteFolderBox(text);
            break;
        case BoxTextTypes:
            left = LeaveTextTypesBox(text);
            break;
        case BoxLocalFolder:
            // Without an edit the folder is not checked again. The mark is cleared before the
            // message box below, because that box takes the focus away and can send
            // editingFinished a second time.
            if (!localFolderEdited_) return;
            localFolderEdited_ = false;
            left = LeaveLocalFolderBox(text);
            break;
        default:
            return;
    }
    // Written back only when it differs, because setText moves the cursor to the end and clears
    // the undo history.
    if (left != text) edit->setText(q(left));
    // setText does not send textEdited, so the tidied text has to be passed on here.
    engine_->setBox(index, left);
    // The engine has the new folder even when it does not exist. An empty text also counts as not
    // found and brings up the error.
    if (index == BoxLocalFolder && !DirExists(RealFileSystem::instance(), left)) {
        platform::ports::MessageBoxRequest error;
        error.text = "Das lokale Verzeichnis wurde nicht gefunden, bitte korrigieren";
        error.caption = traytools::AppProductName();
        error.icon = platform::ports::MsgIcon::Error;
        traytools::MessageBoxes().show(error);
        edit->setFocus();
    }
}

// The first three switches have engine functions of their own, the others just set an option. With
// no default label, a compiler can warn when a Switch value is added and not handled.
void MainWindow::switchToggled(Switch which, bool on) {
    switch (which) {
        case Switch::Watch:
            engine_->watchSwitchChanged(on);
            break;
        case Switch::NoSubfolders:
            engine_->noSubfoldersChanged(on);
            break;
        case Switch::Autostart:
            engine_->autostartChanged(on);
            break;
        case Switch::ConfirmDelete:
            engine_->setOption(MirrorEngine::Option::ConfirmDelete, on);
            break;
        case Switch::PlaySounds:
            engine_->setOption(MirrorEngine::Option::PlaySounds, on);
            break;
        case Switch::Passive:
            engine_->setOption(MirrorEngine::Option::Passive, on);
            break;
        case Switch::IgnoreErrors:
            engine_->setOption(MirrorEngine::Option::IgnoreErrors, on);
            break;
    }
}

bool MainWindow::startUp(const std::vector<std::string>& arguments) {
    adjustSize();                    // the size it opens with, so that the middle is right
    traytools::CenterWindow(*this);  // like the other two programs' first start
    traytools::HookTrayWindow(*this);
    // The icon must exist before the engine starts, since a change of state during StartUp would
    // modify it through showWatchState. Until then it shows the stopped picture.
    traytools::AddTrayIcon(IconNumber, WatchStateIcon(3), traytools::AppProductName());
    trayHooked_ = true;
    return engine_->StartUp(arguments);
}

// The way out for the user's request. It ends the program at once, or puts the end off until a
// running pass has stopped.
void MainWindow::exitProgram() {
    if (exiting_) return;
    // A running pass means that this call came in through yield and the pass is still further up
    // the call stack. Shutting the engine down now would take its state away while it is in use.
    if (engine_->busy()) {
        // Asked for during one of the pass's yields: the pass stops first.
        engine_->requestStop();
        // Asking again while waiting may register a second call. finishExit lets just the first
        // one through.
        engine_->whenIdle([this] { finishExit(); });
        return;
    }
    finishExit();
}

// The single place where the program ends, reached from exitProgram, from a finished pass or from
// aboutToQuit.
void MainWindow::finishExit() {
    if (exiting_) return;
    // Set before close and quit below, because closeEvent and the aboutToQuit handler both look at
    // it.
    exiting_ = true;
    // No tick may reach the engine once it is being shut down.
    tick_->stop();
    if (trayHooked_) {
        traytools::DeleteTrayIcon(IconNumber);
        traytools::UnhookTrayWindow();
        // Tells the destructor that the icon and the hook are already gone.
        trayHooked_ = false;
    }
    engine_->ShutDown();
    exited_ = true;
    // With exiting_ set, closeEvent accepts this instead of hiding the window.
    close();
    QCoreApplication::quit();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A spontaneous event comes from the window system, for example from the close box. A call of
    // close() in the program is not spontaneous and really closes.
    if (exiting_ || !event->spontaneous()) {
        event->accept();
        return;
    }
    // The close box hides the window.
    event->ignore();
    hideMainWindow();
}

std::string MainWindow::statusText() const {
    return status_->text().toStdString();
}

void MainWindow::showBox(int index, const std::string& text) {
    // An index outside the boxes is ignored.
    if (index < 0 || index >= BoxCount) return;
    // Holds back the box's signals while the engine's value is written, so it is not treated as
    // input. The blocker ends with the function.
    const QSignalBlocker block(boxes_[index]);
    boxes_[index]->setText(q(text));
}

void MainWindow::showSwitch(Switch which, bool on) {
    // setChecked sends toggled just as a click does. Without the blocker, showing a state would
    // call the engine again through switchToggled. at() throws on an unknown switch, where []
    // would add a null pointer.
    const QSignalBlocker block(switches_.at(which));
    switches_.at(which)->setChecked(on);
}

void MainWindow::showIntervalRow(int row) {
    // currentIndexChanged is also sent for changes made by the program, so without this the row
    // would go straight back to setIntervalIndex.
    const QSignalBlocker block(intervalList_);
    intervalList_->setCurrentIndex(row);
}

void MainWindow::showNameCaseRow(int row) {
    // Keeps the shown row from returning through setNameCase.
    const QSignalBlocker block(nameCaseList_);
    nameCaseList_->setCurrentIndex(row);
}

// Locks or frees the watch together with the switch that decides whether subfolders are scanned.
void MainWindow::enableWatchSwitches(bool enabled) {
    switches_.at(Switch::Watch)->setEnabled(enabled);
    switches_.at(Switch::NoSubfolders)->setEnabled(enabled);
}

void MainWindow::focusWatchSwitch() {
    switches_.at(Switch::Watch)->setFocus();
}

void MainWindow::setCaption(const std::string& caption) {
    setWindowTitle(q(caption));
}

void MainWindow::showMainWindow() {
    // show() alone leaves a minimised window minimised. Raising and activating then bring it in
    // front of other windows.
    if (isMinimized()) showNormal();
    show();
    raise();
    activateWindow();
}

void MainWindow::hideMainWindow() {
    traytools::HideIntoTray(*this, IconNumber);
}

void MainWindow::setStatusText(const std::string& text) {
    status_->setText(q(text));
}

// Keeps the state and gives the window and the tray icon the same picture, so the two cannot
// differ.
void MainWindow::showWatchState(int state, const std::string& tip) {
    watchState_ = state;
    setWindowIcon(QIcon(q(WatchStateIcon(state))));
    traytools::ModifyTrayIcon(IconNumber, WatchStateIcon(state), tip);
}

void MainWindow::setTimerEnabled(bool enabled) {
    // Starting a timer that already runs begins its second anew.
    if (enabled)
        tick_->start();
    else
        tick_->stop();
}

// Called by the engine in the middle of a pass to keep the window alive. Clicks and timer ticks
// are handled inside this call, so their handlers can enter the engine before the pass has ended,
// which is why exitProgram asks busy() first.
void MainWindow::yield() {
    QCoreApplication::processEvents();
}

}  // namespace traytools::tarnwick::ui
