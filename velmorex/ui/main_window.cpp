/*
 * Builds the main window and joins it to the dialog logic in CMainDlg. CMainDlgWindow turns menu,
 * button, close and list events into callbacks and answers the logic's questions about the tree
 * and the list, while small adapters supply timers, the cursor position and popup menus.
 * CMainProgram creates the parts in order of dependency, hands them to CMainDlg as ports and then
 * points the window's callbacks at it. Start enters the logic once all this stands; Exit stops
 * timers, cancels running copies and creations with a time limit and calls the environment's exit
 * function.
 */
#include "velmorex/ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QMenuBar>
#include <QScreen>
#include <QShortcut>
#include <QWindow>

#include "platform/qtui/qt_tray.h"
#include "platform/shell/shell.h"
#include "platform/threads/ui_invoker.h"
#include "velmorex/ui/about_dialog.h"
#include "velmorex/ui/controls/icon_button.h"
#include "velmorex/ui/controls/menu_xp.h"
#include "velmorex/ui/controls/resources.h"
#include "velmorex/ui/controls/system_colours.h"
#include "velmorex/ui/copy_move_dialog.h"
#include "velmorex/ui/create_container.h"
#include "velmorex/ui/engine_dialogs.h"
#include "velmorex/ui/file_dialog.h"
#include "velmorex/ui/hot_key.h"
#include "velmorex/ui/options_dialog.h"
#include "velmorex/ui/progress_window.h"
#include "velmorex/ui/shell_views.h"

namespace velmorex::ui {
namespace {

// The dialog's font: 8 points of a narrow face are about 11 pixels; the
// desktop's wider faces need 10 for "Send e-mail" to fit its button.
constexpr int kDialogFontPixels = 10;
constexpr int kButtonSpacing = 2;
constexpr int kButtonLeft = 7;
constexpr int kButtonTop = 6;
constexpr std::chrono::seconds kCreationCancelWait{10};
// A copy ends at the next buffer after Cancel, or after its file's sync.
constexpr std::chrono::seconds kCopyCancelWait{60};

}  // namespace

// --- CMainDlgWindow -------------------------------------------------------------

CMainDlgWindow::CMainDlgWindow(ShellNamespace& ns, QWidget* parent) : QMainWindow(parent), ns_(ns) {
    setObjectName("102");
    setWindowTitle("Velmora");
    setWindowIcon(QIcon(controls::ResourcePixmap(128)));
    for (const MenuDef& def : MainMenu()) {
        QMenu* menu = menuBar()->addMenu(QString::fromUtf8(def.title));
        // Receives the next entries: the menu itself, or its submenu between SubmenuBegin and
        // SubmenuEnd. Submenus go one level deep, since SubmenuBegin adds to the menu and
        // SubmenuEnd returns to it.
        QMenu* into = menu;
        for (const MenuItemDef& item : def.items) {
            switch (item.kind) {
                case MenuItemDef::Separator:
                    into->addSeparator();
                    break;
                case MenuItemDef::SubmenuBegin:
                    into = menu->addMenu(QString::fromUtf8(item.text));
                    break;
                case MenuItemDef::SubmenuEnd:
                    into = menu;
                    break;
                case MenuItemDef::Command: {
                    QAction* action = into->addAction(QString::fromUtf8(item.text));
                    action->setObjectName(QString::number(item.id));
                    // Copied so that the lambda holds the number itself and not a reference to the
                    // loop's item.
                    const int id = item.id;
                    connect(action, &QAction::triggered, this, [this, id] { command(id); });
                    // EnableCommand finds the action here. Should an id occur twice in the menus,
                    // only the later action can be looked up.
                    actions_[id] = action;
                    break;
                }
            }
        }
    }
    // The pane is the dialog's whole client area; the buttons sit in the
    // band above the tree and the list, at fixed places.
    views_ = new CShellViewsPane(ns, this);
    const QFont font = controls::ControlFont(kDialogFontPixels);
    int x = kButtonLeft;
    for (const ButtonDef& def : MainButtons()) {
        auto* b = new controls::CIconButton(QString::fromUtf8(def.caption), views_);
        b->setObjectName(QString::number(def.id));
        b->setFont(font);
        b->setGeometry(x, kButtonTop, kButtonWidth, kButtonHeight);
        // Tab reaches the button, but a click leaves the keyboard focus where it was, for instance
        // in the tree or the list.
        b->setFocusPolicy(Qt::TabFocus);
        const int id = def.id;
        connect(b, &QPushButton::clicked, this, [this, id] { command(id); });
        buttons_[id] = b;
        // The buttons stand in a row in table order, each one starting its width plus 2 pixels
        // after the one before.
        x += kButtonWidth + kButtonSpacing;
    }
    setCentralWidget(views_);
    // A double click on a tree row does nothing (no expansion), and a
    // collapse deletes the children, so that the next expansion reads the
    // folders again.
    views_->tree().setExpandsOnDoubleClick(false);
    connect(&views_->tree(), &QTreeWidget::itemCollapsed, this,
            [this](QTreeWidgetItem* item) { views_->tree().DeleteChildren(item); });
    connect(views_, &CShellViewsPane::listDoubleClicked, this, [this](QListWidgetItem*) {
        if (onListDoubleClick) onListDoubleClick();
    });
    connect(views_, &CShellViewsPane::listRightClicked, this, [this](const QPoint&) {
        if (onListRightClick) onListRightClick();
    });
    // F1 takes the same path as the menu's help command, through command().
    auto* help = new QShortcut(QKeySequence(Qt::Key_F1), this);
    connect(help, &QShortcut::activated, this, [this] { command(ID_CONTENTS); });
    // The design height covers the pane only, so the menu bar's height is added; otherwise the
    // pane would be squeezed by that much.
    resize(CShellViewsPane::kDesignWidth,
           CShellViewsPane::kDesignHeight + menuBar()->sizeHint().height());
}

CMainDlgWindow::~CMainDlgWindow() = default;

// Null for an id without a menu entry; callers test it.
QAction* CMainDlgWindow::action(int id) const {
    const auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

controls::CIconButton* CMainDlgWindow::button(int id) const {
    const auto it = buttons_.find(id);
    return it == buttons_.end() ? nullptr : it->second;
}

// Menu entries, buttons and F1 all meet here. CMainProgram sets onCommand at the end of its
// constructor, so a command before that is dropped.
void CMainDlgWindow::command(int id) {
    if (onCommand) onCommand(id);
}

void CMainDlgWindow::closeEvent(QCloseEvent* event) {
    // Closing never ends the program: the exit path does.
    event->ignore();
    if (onClose) onClose();
}

// show() alone would leave a minimised window minimised, hence showNormal for that case. Raising
// and activating then bring the window to the front even if it was already visible.
void CMainDlgWindow::Show() {
    if (isMinimized())
        showNormal();
    else
        show();
    raise();
    activateWindow();
}

void CMainDlgWindow::Hide() {
    hide();
}

void CMainDlgWindow::Minimise() {
    showMinimized();
}

bool CMainDlgWindow::Visible() const {
    return isVisible();
}

// The state is tested from hidden to normal and the first match wins, so a window that is hidden
// while minimised reports 0 and not 2.
std::optional<WindowPlacement> CMainDlgWindow::GetPlacement() const {
    WindowPlacement p;
    if (!isVisible())
        p.showCmd = 0;
    else if (isMinimized())
        p.showCmd = 2;
    else if (isMaximized())
        p.showCmd = 3;
    else
        p.showCmd = 1;
    // A maximised or minimised window reports the rectangle it would return to, so a later restore
    // does not take the full-screen size for the normal one.
    const QRect r = normalGeometry().isValid() ? normalGeometry() : geometry();
    p.left = r.left();
    p.top = r.top();
    // The right and bottom edges are exclusive: left 100 and width 700 give 800, where
    // QRect::right() would give 799. SetPlacement subtracts them back to 700.
    p.right = r.left() + r.width();
    p.bottom = r.top() + r.height();
    return p;
}

// An empty or reversed rectangle is ignored and the window keeps its present geometry, but the
// show state is applied all the same. The geometry is set first, so that it is the normal
// rectangle when the window is then maximised or minimised. A showCmd other than 0, 2 or 3 shows
// the window normally.
void CMainDlgWindow::SetPlacement(const WindowPlacement& p) {
    if (p.right > p.left && p.bottom > p.top)
        setGeometry(p.left, p.top, p.right - p.left, p.bottom - p.top);
    switch (p.showCmd) {
        case 0:
            hide();
            break;
        case 2:
            showMinimized();
            break;
        case 3:
            showMaximized();
            break;
        default:
            showNormal();
            break;
    }
}

void CMainDlgWindow::SetupButtons(bool flat) {
    for (const ButtonDef& def : MainButtons()) {
        // at() would throw for an unknown id, but the constructor filled buttons_ from the same
        // MainButtons() table.
        controls::CIconButton* b = buttons_.at(def.id);
        b->SetIcon(def.icon, controls::CIconButton::kIconAbove);
        b->SetShade(33, 10, 0, 0);
        b->SetTooltipText(QString::fromUtf8(def.tooltip));
        b->SetTextAlign(1);
        b->SetFlat(flat ? 1 : 0);
    }
}

// Keeps the menu entry and the button of one command in step. An id may have both, one or neither;
// what is absent is skipped.
void CMainDlgWindow::EnableCommand(int id, bool enabled) {
    if (QAction* a = action(id)) a->setEnabled(enabled);
    if (controls::CIconButton* b = button(id)) b->setEnabled(enabled);
}

void CMainDlgWindow::EnableWindow(bool enabled) {
    setEnabled(enabled);
}

void CMainDlgWindow::Activate() {
    raise();
    activateWindow();
}

void CMainDlgWindow::InitTree() {
    views_->tree().InitTree();
}

// An empty string stands for no selection.
std::string CMainDlgWindow::SelectedDisplayPath() const {
    return views_->tree().currentItem() ? views_->tree().GetItemDisplayPath().toStdString()
                                        : std::string();
}

// Empty when the tree reports no file-system path for its selection, so a caller must not take the
// result for a real folder unchecked.
std::string CMainDlgWindow::SelectedFileSystemPath() const {
    std::filesystem::path path;
    return views_->tree().GetItemFileSystemPath(path) ? path.string() : std::string();
}

bool CMainDlgWindow::SelectDisplayPath(const std::string& path) {
    return views_->tree().SelectDisplayPath(QString::fromStdString(path));
}

std::vector<ShellItem> CMainDlgWindow::SelectedItems() const {
    return views_->list().SelectedItemsInOrder();
}

// Maps the screen point into the list's viewport, which leaves out the frame and the scroll bars.
// A point there or outside the list gives null before any item is looked up.
ShellItem CMainDlgWindow::ItemAt(Point screen) const {
    CFileListCtrl& list = views_->list();
    const QPoint at = list.viewport()->mapFromGlobal(QPoint(screen.x, screen.y));
    if (!list.viewport()->rect().contains(at)) return nullptr;
    return CFileListCtrl::DataOf(list.itemAt(at));
}

bool CMainDlgWindow::IsDriveRoot(const std::string& path) const {
    return ns_.IsDriveRoot(path);
}

// Fills only an item without children, so calling it twice does not read the folder twice. Since a
// collapse deletes the children, a collapsed folder is read afresh.
void CMainDlgWindow::FillSelectedChildren() {
    CFolderTreeCtrl& tree = views_->tree();
    if (QTreeWidgetItem* item = tree.currentItem(); item && item->childCount() == 0)
        tree.FillFolderChildren(item);
}

bool CMainDlgWindow::SelectChildByText(const std::string& text) {
    CFolderTreeCtrl& tree = views_->tree();
    return tree.SelectChildByText(tree.currentItem(), QString::fromStdString(text)) != nullptr;
}

// At a top-level item, or with nothing selected, it returns false and the selection stays as it
// is.
bool CMainDlgWindow::SelectParent() {
    CFolderTreeCtrl& tree = views_->tree();
    QTreeWidgetItem* item = tree.currentItem();
    if (!item || !item->parent()) return false;
    tree.setCurrentItem(item->parent());
    return true;
}

std::string CMainDlgWindow::CurrentPath() const {
    return views_->tree().currentPath().string();
}

// The row's own label in column 0, as opposed to the whole path that SelectedDisplayPath gives.
std::string CMainDlgWindow::SelectedItemText() const {
    const QTreeWidgetItem* item = views_->tree().currentItem();
    return item ? item->text(0).toStdString() : std::string();
}

void CMainDlgWindow::SetPathText(const std::string& text) {
    views_->pathLabel().setText(QString::fromStdString(text));
}

void CMainDlgWindow::RefreshSelection() {
    views_->tree().RefreshSelection();
}

// --- Timers, cursor, tray menu ------------------------------------------------------

QtTimers::QtTimers(std::function<void(int)> fired) : fired_(std::move(fired)) {}

QtTimers::~QtTimers() = default;

// Creates the timer for an id on first use and keeps it for later starts. Starting a running timer
// restarts it with the new interval, and it repeats until Stop. The lambda may hold this because
// the map owns the timers, which therefore end with the QtTimers object.
void QtTimers::Start(int id, std::chrono::milliseconds interval) {
    auto& timer = timers_[id];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        QObject::connect(timer.get(), &QTimer::timeout, [this, id] {
            if (fired_) fired_(id);
        });
    }
    timer->start(static_cast<int>(interval.count()));
}

void QtTimers::Stop(int id) {
    // The timer is stopped but stays in the map, ready for the next Start; an id never started is
    // ignored.
    if (auto it = timers_.find(id); it != timers_.end()) it->second->stop();
}

bool QtTimers::running(int id) const {
    const auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}

Point QtCursor::Pos() const {
    const QPoint p = QCursor::pos();
    return {p.x(), p.y()};
}

// Builds a popup from the entry list, shows it at the given screen point and returns what its
// Track answers. The popup lives only for this call.
int QtTrayMenu::Track(const TrayMenu& menu, Point at) {
    controls::CMenuXP popup;
    const QColor selection(menu.selectionRed, menu.selectionGreen, menu.selectionBlue);
    // A menu without a side bar (the file list's) sets its colour first.
    if (menu.entries.empty() || menu.entries.front().kind != TrayMenuEntry::SideBar)
        popup.SetSelectionColor(selection);
    for (const TrayMenuEntry& e : menu.entries) {
        switch (e.kind) {
            case TrayMenuEntry::SideBar:
                popup.AddSideBar(new controls::CMenuXPSideBarEntry(
                    menu.sideBarWidth, QString::fromStdString(e.text), {}, 0));
                popup.SetSelectionColor(selection);
                break;
            case TrayMenuEntry::Separator:
                popup.AppendSeparator();
                break;
            case TrayMenuEntry::Text:
                popup.AppendEntry(e.grayed ? controls::MF_GRAYED : 0,
                                  new controls::CMenuXPTextEntry(
                                      static_cast<uint32_t>(e.id), QString::fromStdString(e.text),
                                      e.icon ? controls::ResourcePixmap(e.icon) : QPixmap()));
                break;
        }
    }
    // A defaultId of 0 means that no entry is the default.
    if (menu.defaultId) popup.SetDefaultEntry(static_cast<uint32_t>(menu.defaultId));
    // The hook sees the menu complete, with its default entry set, just before it is shown.
    if (inspect) inspect(popup);
    return static_cast<int>(popup.Track(QPoint(at.x, at.y)));
}

// --- CMainProgram ---------------------------------------------------------------------

struct CMainProgram::Parts {
    // The order of the members matters: mountSettings is built from profile and secrets, and
    // serviceManager from services, so these must come before them. Destruction runs in reverse,
    // which ends mountUi before the context it was given. The pointers start empty and are filled
    // by CMainProgram's constructor.
    platform::profile::Profile profile;
    platform::secrets::SecretStore secrets;
    ContainerMountSettings mountSettings{profile, secrets};
    SocketDriverDevice device;
    platform::services::Manager services;
    SystemServiceManager serviceManager;
    std::unique_ptr<DriverInstallation> installation;
    std::unique_ptr<DriveTable> drives;
    std::unique_ptr<DriveTableSource> driveSource;
    std::unique_ptr<platform::qtui::QtTray> ownTray;
    std::unique_ptr<X11HotKey> ownHotKey;
    QtCursor cursor;
    QtTrayMenu trayMenu;
    std::unique_ptr<QtStatusWindows> statusWindows;
    std::unique_ptr<SingleInstanceLock> lock;
    std::unique_ptr<MountDialogContext> context;
    std::unique_ptr<MountDialogs> mountUi;

    Parts(const ProgramEnvironment& env)
        : profile(env.store, kProfileKey),
          secrets(env.secrets),
          device(env.socketPath),
          services(env.store, "Software\\Orvendale\\Velmora\\Services", env.serviceLogs),
          serviceManager(services, env.pidFolder) {}
};

// Several callbacks keep references to invoker and boxes, so both must outlive this object. dlg_
// is created near the end, because it takes the other parts as ports; callbacks made earlier reach
// it through this and look it up only when they run.
CMainProgram::CMainProgram(platform::threads::UiInvoker& invoker,
                           platform::ports::MessageBoxPort& boxes, ProgramEnvironment environment)
    : env_(std::move(environment)), parts_(std::make_unique<Parts>(env_)) {
    Parts& p = *parts_;
    auto wait = [&invoker](std::chrono::milliseconds span) { invoker.pumpFor(span); };
    client_ = std::make_unique<DriverClient>(p.device, boxes, wait);
    p.drives = std::make_unique<DriveTable>(*env_.store, *client_);
    p.driveSource = std::make_unique<DriveTableSource>(*p.drives);
    p.installation =
        std::make_unique<DriverInstallation>(p.serviceManager, boxes, wait, env_.paths);
    ns_ = std::make_unique<ShellNamespace>(*p.driveSource, ShellNamespace::HomeFolder(),
                                           ShellNamespace::DesktopFolder());
    window_ = std::make_unique<CMainDlgWindow>(*ns_);
    // A tick can come while dlg_ is not there, before it is made or after the destructor has reset
    // it, so it is tested.
    timers_ = std::make_unique<QtTimers>([this](int id) {
        if (dlg_) dlg_->OnTimer(id);
    });
    // A tray given by the environment is used as it is; only without one is a real tray created,
    // which parts_ then owns. The hot key below follows the same rule.
    platform::ports::TrayPort* tray = env_.tray;
    if (!tray) {
        p.ownTray = std::make_unique<platform::qtui::QtTray>(QStringLiteral(":/velmorex/158.png"));
        tray = p.ownTray.get();
    }
    HotKeyPort* hotKey = env_.hotKey;
    if (!hotKey) {
        p.ownHotKey = std::make_unique<X11HotKey>([this] {
            if (dlg_) dlg_->OnHotKey();
        });
        hotKey = p.ownHotKey.get();
    }
    p.lock = std::make_unique<SingleInstanceLock>(env_.runtimeFolder, env_.tempRoot, env_.log);
    p.context = std::make_unique<MountDialogContext>(
        MountDialogContext{p.mountSettings, *client_, *p.drives, boxes, env_.openFile,
                           [this] { return VelmorexPlaces(*ns_, *parts_->driveSource); }});
    p.mountUi = std::make_unique<MountDialogs>(
        *p.context, window_.get(), [this] { dlg_->OnRefresh(); },
        [](const std::filesystem::path& folder) {
            (void)platform::shell::openUrl(folder.string());
        });

    MainDialogs dialogs;
    // These functions run when the logic asks for a dialog, by which time dlg_ is set. Most
    // dialogs are local to the call, so each opening starts from a fresh one.
    dialogs.newContainer = [this, &invoker, &boxes](const std::function<void()>& mount) {
        RunNewContainerCommand(dlg_->state(), invoker, boxes, window_.get(), mount);
    };
    dialogs.autoMount = [this] {
        CAutoMountDlg dialog(*parts_->context, window_.get());
        dialog.exec();
    };
    dialogs.mountOptions = [this](const std::string& folder, const std::string& fileName) {
        CMountOptionsDlg dialog(*parts_->context, window_.get());
        dialog.SetContainer(folder, fileName);
        dialog.exec();
    };
    // The dialog gets the caller's values by reference, and true is returned only when it was
    // accepted.
    dialogs.options = [&boxes](OptionsValues& values) {
        COptionsDlg dialog(boxes, values);
        return dialog.exec() == QDialog::Accepted;
    };
    dialogs.about = [&boxes] {
        CAboutDlg dialog(boxes);
        dialog.exec();
    };
    dialogs.copyMove = [this, &invoker, &boxes](const std::string& destination, int mode) {
        RunCopyMove(invoker, boxes, destination, mode);
    };
    // A copy started from the views uses the same dialog as the command, with the mode fixed to
    // copying.
    window_->views().SetCopyMovePort([this, &invoker, &boxes](const std::filesystem::path& destination) {
        RunCopyMove(invoker, boxes, destination.string(), kModeCopy);
    });
    p.statusWindows = std::make_unique<QtStatusWindows>(window_.get());
    // The initialisers go by position and must follow the order of the fields in MainDialogPorts.
    // The window appears twice because it fills two ports. dialogs is moved from here and must not
    // be used afterwards.
    MainDialogPorts ports{boxes,         *this,
                          *timers_,      *hotKey,
                          p.cursor,      *tray,
                          p.trayMenu,    *window_,
                          *window_,      *p.lock,
                          *p.mountUi,    std::move(dialogs),
                          env_.openHelp, env_.initRandomPool,
                          env_.log};
    ports.statusWindows = p.statusWindows.get();
    ports.invoker = &invoker;
    // The log function is copied into the lambda and may be empty, so it is tested before the
    // failure is reported.
    ports.openPath = [log = env_.log](const std::string& path) {
        if (!platform::shell::openUrl(path) && log) log("could not be opened: " + path);
    };
    dlg_ = std::make_unique<CMainDlg>(
        MainDialogEngine{p.profile, p.mountSettings, *client_, *p.drives, *p.installation},
        std::move(ports));
    // Set only now that dlg_ exists, which is why these four call it without a test.
    window_->onCommand = [this](int id) { dlg_->OnCommand(id); };
    window_->onClose = [this] { dlg_->OnClose(); };
    window_->onListDoubleClick = [this] { dlg_->OnFileListDblClk(); };
    window_->onListRightClick = [this] { dlg_->OnFileListContextMenu(); };
}

CMainProgram::~CMainProgram() {
    // The logic goes first: its tray unhooks itself from the ports.
    dlg_.reset();
}

// The selection is read through a function, so the dialog gets the items selected at the moment it
// asks. exec keeps this call open until the dialog closes, so the local context outlives its use.
void CMainProgram::RunCopyMove(platform::threads::UiInvoker& invoker, platform::ports::MessageBoxPort& boxes,
                               const std::string& destination, int mode) {
    CopyMoveContext context{boxes, invoker, dlg_->settings(),
                            [this] { return window_->views().list().SelectedItemsInOrder(); },
                            [this] { dlg_->OnRefresh(); }};
    CCopyMoveDlg dialog(context, destination, mode, window_.get());
    dialog.exec();
}

// False means that the program should not enter its event loop; main then returns at once.
bool CMainProgram::Start(int argc, char** argv) {
    return dlg_->OnInitDialog(argc, argv);
}

// Ends the program in a fixed order: timers, copies, creations, then the exit function. The waits
// are needed because main's exit function ends the process with _exit, which runs no destructors
// that could tidy up.
void CMainProgram::Exit(int code) {
    // Stopped first, so that neither timer calls the logic during the waits below.
    timers_->Stop(CMainDlg::kTimerTray);
    timers_->Stop(CMainDlg::kTimerIdle);
    // A running copy or move is cancelled as its Cancel button does and
    // waited for, so that no file is being written when the process ends.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        // Other top-level windows give null here and are passed over. The deadline is taken anew
        // for each dialog, so two running copies could take up to 120 seconds together.
        auto* copy = dynamic_cast<CCopyMoveDlg*>(widget);
        if (copy && !copy->CancelAndWait(platform::threads::UiInvoker::Clock::now() + kCopyCancelWait) &&
            env_.log)
            env_.log("The running copy did not end in time; its last file may be left partly written");
    }
    // A running creation is cancelled, which removes its partial file,
    // before the process ends; wipe workers end with the process.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* wizard = dynamic_cast<CCreateContainerDlg*>(widget);
        // A wizard that is open but not creating anything is skipped, so it costs no wait.
        if (!wizard || !wizard->creator().isRunning()) continue;
        wizard->creator().cancel();
        if (!wizard->creator().waitUntilDone(platform::threads::UiInvoker::Clock::now() +
                                             kCreationCancelWait) &&
            env_.log)
            env_.log("The running creation did not end in time; its file may be left");
    }
    // Reached even when a wait ran out, so a stuck worker delays the end but does not prevent it.
    // Without an exit function the call returns to its caller.
    if (env_.exit) env_.exit(code);
}

}  // namespace velmorex::ui
