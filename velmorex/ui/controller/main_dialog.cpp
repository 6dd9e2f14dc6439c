/*
 * Carries the main dialog from start-up to exit and sends each command to the part that does it.
 * OnInitDialog takes its steps in a fixed order and ends early for a refused command line, a
 * one-shot switch or a second copy. Menus, buttons and the tray lead to OnCommand, which checks
 * IsCommandEnabled and then calls the mount commands, a dialog port or the delete worker. The
 * methods share state_, settings_ and the flags ended_, exiting_ and workerBusy_, which decide
 * what is still accepted. OnOK is the way out that saves the settings, and the destructor waits
 * for a worker that still needs this thread.
 */
#include "velmorex/ui/controller/main_dialog.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/registry/registry.h"
#include "platform/threads/single_instance.h"
#include "platform/threads/ui_invoker.h"
#include "velmorex/engine/command_line.h"
#include "velmorex/ui/controller/file_commands.h"
#include "velmorex/ui/controller/mapi_mail.h"

namespace velmorex {
using platform::ports::MessageBoxRequest;
using platform::ports::MsgButtons;
using platform::ports::MsgIcon;
using platform::ports::MsgOwner;
using platform::ports::MsgResult;

namespace {

constexpr char kSettings[] = "Settings";
constexpr char kShred[] = "Shred";
constexpr char kRecent[] = "Recent";
constexpr char kWindowPos[] = "WindowPos";
constexpr char kCaption[] = "Velmora";
constexpr char kHelpNotShown[] = "The help could not be opened: no web browser was found to show its pages.";
// An upper limit only: reading stops at the first empty entry, which is usually much earlier.
constexpr int kRecentRead = 100;
// Blanking these entries before the list is written gives a shorter list its end. If it shrinks
// from 5 paths to 3, "container3" is empty and the next start stops there.
constexpr int kRecentCleared = 20;
constexpr int kProgressCancel = 2;
// How long the end of the dialog waits for a running Delete or Wipe to finish
// its file.
constexpr std::chrono::seconds kWorkerEndWait{60};

// Any failure of stat counts as absent, including a parent folder that may not be searched. A
// directory counts as present.
bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The integer values of "Settings" and "Shred" that the exit path writes,
// in its order, with their places in the settings.
struct IntValue {
    const char* section;
    const char* name;
    // A pointer to member lets one loop serve a whole table: the same entry picks the default, the
    // value to set and the value to write.
    uint32_t ManagerSettings::*field;
};

// Kept apart from the table below because writeSettings puts bExploreDrive, which lives in state_
// and not in ManagerSettings, between the two.
const IntValue kExitSettings[] = {
    {kSettings, "iAutoDismountTime", &ManagerSettings::iAutoDismountTime},
    {kSettings, "bAutoDismount", &ManagerSettings::bAutoDismount},
};
const IntValue kExitLookValues[] = {
    {kSettings, "bFlatButtons", &ManagerSettings::bFlatButtons},
    {kSettings, "bShowHiddenFiles", &ManagerSettings::bShowHiddenFiles},
    {kSettings, "bMarkEncryptedAsHidden", &ManagerSettings::bMarkEncryptedAsHidden},
    {kShred, "bShredDelete", &ManagerSettings::bShredDelete},
    {kShred, "bShredFlush", &ManagerSettings::bShredFlush},
    {kShred, "bShredResetDate", &ManagerSettings::bShredResetDate},
    {kShred, "bShredZeroSize", &ManagerSettings::bShredZeroSize},
    {kShred, "dwShredBufferSize", &ManagerSettings::dwShredBufferSize},
    {kShred, "bShredPasses", &ManagerSettings::bShredPasses},
    {kShred, "bShredZap", &ManagerSettings::bShredZap},
    {kShred, "bShredZapPasses", &ManagerSettings::bShredZapPasses},
};
// Read at start only (the Options command writes them).
const IntValue kStartOnly[] = {
    {kSettings, "nDismountHotModifiers", &ManagerSettings::nDismountHotModifiers},
    {kSettings, "nDismountHotKey", &ManagerSettings::nDismountHotKey},
    {kSettings, "bEnableDismountHotKey", &ManagerSettings::bEnableDismountHotKey},
    {kSettings, "bRememberPassword", &ManagerSettings::bRememberPassword},
    {kSettings, "bSavePath", &ManagerSettings::bSavePath},
};
// Saved as soon as the Options dialog is accepted. The three hot key values are written nowhere
// else, while the two auto-dismount values are written again at exit.
const IntValue kOptionsValues[] = {
    {kSettings, "nDismountHotModifiers", &ManagerSettings::nDismountHotModifiers},
    {kSettings, "nDismountHotKey", &ManagerSettings::nDismountHotKey},
    {kSettings, "bEnableDismountHotKey", &ManagerSettings::bEnableDismountHotKey},
    {kSettings, "iAutoDismountTime", &ManagerSettings::iAutoDismountTime},
    {kSettings, "bAutoDismount", &ManagerSettings::bAutoDismount},
};

}  // namespace

const std::vector<MenuDef>& MainMenu() {
    using K = MenuItemDef;
    // Built on the first call and kept, so the returned reference stays valid. A submenu is not
    // nested: its entries stand in the same list between SubmenuBegin and SubmenuEnd, which have
    // to come in pairs.
    static const std::vector<MenuDef> menu = {
        {"&Container",
         {{K::Command, ID_NEW_CONTAINER, "New container..."},
          {K::Command, ID_MOUNT, "Mount..."},
          {K::Command, ID_DISMOUNT, "Dismount..."},
          {K::Command, ID_AUTOMOUNT, "AutoMount containers..."},
          {K::Separator, 0, ""},
          {K::Command, ID_EXIT, "Exit"}}},
        {"&File(s)",
         {{K::Command, ID_COPY_TO, "Copy to..."},
          {K::Command, ID_MOVE_TO, "Move to..."},
          {K::Command, ID_MOVE_WIPE, "Move to/Wipe..."},
          {K::Separator, 0, ""},
          {K::Command, ID_SEND_MAIL, "Send via e-mail..."},
          {K::Separator, 0, ""},
          {K::Command, ID_DELETE, "Dele&te"},
          {K::Command, ID_WIPE, "Wipe"},
          {K::Separator, 0, ""},
          {K::Command, ID_FILE_SIZE, "Get file(s) size..."}}},
        {"&Options", {{K::Command, ID_OPTIONS, "Options..."}}},
        {"&Help",
         {{K::Command, ID_CONTENTS, "Contents"},
          {K::Command, ID_ABOUT, "About..."},
          {K::SubmenuBegin, 0, "Feedback"},
          {K::Command, ID_BUG_REPORT, "Bug report..."},
          {K::Command, ID_INFO_REQUEST, "Information request"},
          {K::SubmenuEnd, 0, ""}}},
    };
    return menu;
}

// The ids are command ids, so a button and a menu entry with the same id do the same thing. ID_UP
// and ID_REFRESH are not in the main menu, which is why start-up goes through both lists when it
// enables commands.
const std::vector<ButtonDef>& MainButtons() {
    static const std::vector<ButtonDef> buttons = {
        {ID_NEW_CONTAINER, "New", 207, "Create new encrypted container"},
        {ID_MOUNT, "Mount", 195, "Mount existing container"},
        {ID_DISMOUNT, "Dismount", 221, "Dismount container"},
        {ID_UP, "Up", 204, "Go Up!"},
        {ID_REFRESH, "Refresh!", 223, "Refresh current views"},
        {ID_COPY_TO, "Copy/Move", 149, "Go Copy!"},
        {ID_SEND_MAIL, "Send e-mail", 218, "Send selected file(s) via email"},
        {ID_DELETE, "Remove", 203, "Delete selected file(s)"},
        {ID_WIPE, "Wipe", 202, "Shred file(s) contents"},
    };
    return buttons;
}

std::optional<WindowPlacement> ParseWindowPlacement(const std::string& text) {
    WindowPlacement p;
    const int read =
        std::sscanf(text.c_str(), "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", &p.flags, &p.showCmd, &p.minX,
                    &p.minY, &p.maxX, &p.maxY, &p.left, &p.top, &p.right, &p.bottom);
    // All ten numbers or nothing: a text cut off after eight gives 8, and an empty text gives EOF,
    // so both count as no stored placement.
    if (read != 10) return std::nullopt;
    return p;
}

// The order of the fields must stay that of ParseWindowPlacement, which reads this text at the
// next start. Ten 32-bit numbers of at most 11 characters, nine commas and the terminator need 120
// bytes, so the buffer is large enough.
std::string FormatWindowPlacement(const WindowPlacement& p) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d", p.flags, p.showCmd,
                  p.minX, p.minY, p.maxX, p.maxY, p.left, p.top, p.right, p.bottom);
    return buffer;
}

// The file name is cut off, and then a folder at the end named "Release" as well:
// "/opt/velmorex/Release/velmorex" becomes "/opt/velmorex/". The result ends in a slash, so a file
// name can be appended directly.
std::string ProgramFolderOf(const std::string& programFile) {
    std::string folder = programFile;
    const auto cut = [](std::string& s) {
        const auto at = s.rfind('/');
        s = at == std::string::npos ? std::string() : s.substr(0, at);
    };
    cut(folder);
    static constexpr std::string_view kRelease = "Release";
    if (folder.size() >= kRelease.size() &&
        folder.compare(folder.size() - kRelease.size(), kRelease.size(), kRelease) == 0)
        cut(folder);
    return folder + "/";
}

// --- SingleInstanceLock ------------------------------------------------------

SingleInstanceLock::SingleInstanceLock(std::filesystem::path runtimeFolder,
                                       std::filesystem::path tempRoot,
                                       std::function<void(const std::string&)> log)
    : lock_(std::make_unique<platform::threads::SingleInstance>("velmorex",
                                                                std::move(runtimeFolder))),
      tempRoot_(std::move(tempRoot)),
      log_(std::move(log)) {}

// Defined here because deleting the object behind lock_ needs the complete SingleInstance type,
// whose header this source includes.
SingleInstanceLock::~SingleInstanceLock() = default;

// True means that this copy may run: it holds the lock, or no lock could be made at all. False is
// left for the case where a lock can be made but this copy did not become the primary one.
bool SingleInstanceLock::Acquire() {
    using Outcome = platform::threads::SingleInstance::Outcome;
    // Only the lock: the first copy does not listen, so a second one finds
    // no socket and learns at once that the lock is held.
    Outcome outcome = lock_->acquire("", std::chrono::milliseconds(0));
    // Only a lock that cannot be made leads to the private folder. A lock held by another copy is
    // a final answer, and trying elsewhere would let a second copy start.
    if (outcome == Outcome::Unavailable) {
        const std::string runtime = lock_->folder().string();
        std::string why;
        if (!tempRoot_.empty() && lock_->usePrivateFolder(tempRoot_, &why)) {
            if (log_)
                log_("No lock can be made in the runtime folder " + runtime +
                     "; using the private folder " + lock_->folder().string());
            outcome = lock_->acquire("", std::chrono::milliseconds(0));
        }
        // Reached with the first outcome when there was no private folder to use, and with the
        // second one when the lock failed there too. Refusing to start over a missing folder would
        // lock the user out, so the answer is yes.
        if (outcome == Outcome::Unavailable) {
            if (log_)
                log_("No lock can be made in " + lock_->folder().string() +
                     (why.empty() ? std::string() : " (" + why + ")") +
                     "; running without the single-copy check");
            return true;
        }
    }
    return outcome == Outcome::Primary;
}

void SingleInstanceLock::Release() {
    lock_->release();
}

// --- CMainDlg ----------------------------------------------------------------

CMainDlg::CMainDlg(MainDialogEngine engine, MainDialogPorts ports)
    : engine_(engine), ports_(std::move(ports)), tray_(ports_.tray) {
    commands_ = std::make_unique<MountCommands>(state_, engine_.mountSettings, engine_.client,
                                                engine_.drives, ports_.boxes, ports_.mountUi);
    // Goes through OnCommand, so a double click after the end of the dialog is ignored like any
    // other command.
    tray_.onDoubleClick = [this] { OnCommand(ID_TRAY_SHOW); };
    tray_.onRightClick = [this] { onTrayMenu(); };
}

CMainDlg::~CMainDlg() {
    // No Delete or Wipe was ever started, so there is nothing to wait for.
    if (!worker_.joinable()) return;
    // The worker begins no further file; its last calls need this thread.
    stopWorker_ = true;
    // The worker's invoke calls are carried out on this thread. Joining at once could leave each
    // side waiting for the other, so the calls are served here until the worker clears its flag or
    // the time is up.
    if (ports_.invoker)
        ports_.invoker->pumpUntil([this] { return !workerBusy_; },
                                  platform::threads::UiInvoker::Clock::now() + kWorkerEndWait);
    // Needed even when the body has finished: destroying a std::thread that is still joinable
    // terminates the program.
    worker_.join();
}

void CMainDlg::end(int code) {
    // Set before Exit, so that a timer, hot key or command arriving during the shutdown finds the
    // dialog ended and does nothing. Exit may return, which is why the callers in OnInitDialog
    // return false themselves.
    ended_ = true;
    ports_.process.Exit(code);
}

void CMainDlg::box(const std::string& text, const std::string& caption, MsgIcon icon,
                   MsgOwner owner) {
    MessageBoxRequest request{text, caption, MsgButtons::Ok, icon};
    request.owner = owner;
    ports_.boxes.show(request);
}

// Returns true when the dialog is to stay; each return of false comes after end() has been called
// with the exit code. Later steps use what earlier ones set up, so the order matters.
bool CMainDlg::OnInitDialog(int argc, char** argv) {
    // 2: the command line.
    const CommandLineResult parsed = ParseCommandLine(argc, argv, state_);
    if (parsed.refused) {
        box(parsed.message, kCommandLineCaption, MsgIcon::None, MsgOwner::None);
        end(kCommandLineRefused);
        return false;
    }
    // 4: the timers.
    if (state_.g_bCmdTray) ports_.timers.Start(kTimerTray, std::chrono::milliseconds(10));
    // OnTimer takes each of these ticks as one idle second, so this interval and the factor 60
    // there belong together.
    ports_.timers.Start(kTimerIdle, std::chrono::milliseconds(1000));
    // 6: the program folder.
    g_strProgramFolder_ = ProgramFolderOf(argc > 0 && argv[0] ? argv[0] : "");
    // 7: the system.
    if (!ports_.process.SystemSupported()) {
        box("This program runs under Windows XP/2000/NT only", "Error", MsgIcon::Error,
            MsgOwner::None);
        end(-1);
        return false;
    }
    // 8 to 10: the driver, installed when it does not open.
    int lastError = 0;
    // Success is read from rootOpen() further down; the error number is not looked at.
    engine_.client.OpenDriver(lastError);
    PrepareCommandLineValues(state_);
    // The install and uninstall switches are left out because they do their own driver work below.
    // In the other cases a driver that does not open is installed and tried once more.
    if (!state_.g_bCmdInstall && !state_.g_bCmdUninstall && !engine_.client.rootOpen()) {
        engine_.installation.CopyDriverFiles();
        engine_.installation.InstallDriver();
        engine_.installation.InstallService();
        engine_.installation.AddToAutoStart();
        engine_.client.OpenDriver(lastError);
        // Only a message: the start goes on without a driver, so the rest of the program can still
        // be used.
        if (!engine_.client.rootOpen())
            box("No container device drivers found. Please reinstall Velmora (or run "
                "\"velmorex /I\")",
                "Error", MsgIcon::Error, MsgOwner::None);
    }
    // 11: the one-shot switches.
    if (argc > 1) {
        // The one-shot switches come before the single-copy lock, so they also work while another
        // copy is running. If several are set, the order of the tests decides, with install first.
        if (state_.g_bCmdInstall) {
            engine_.installation.CopyDriverFiles();
            engine_.installation.InstallDriver();
            engine_.installation.InstallService();
            engine_.installation.AddToAutoStart();
            end(0);
            return false;
        }
        if (state_.g_bCmdUninstall) {
            // Mounted containers are dismounted first, while the driver and its services are still
            // in place.
            DismountAll();
            engine_.installation.VerifyDriver(engine_.client);
            engine_.installation.RemoveService(kCompanionServiceName);
            engine_.installation.RemoveService(kDriverServiceName);
            engine_.installation.DeleteDriverFiles();
            engine_.installation.RemoveFromAutoStart();
            box("You need to reboot your computer to remove all other components of Velmora",
                "Error", MsgIcon::Information, MsgOwner::None);
            end(0);
            return false;
        }
        if (state_.g_bCmdTray) {
            // The only switch that goes on into the normal start; the flag later hides the window
            // and starts AutoMount.
            startHidden_ = true;
        } else if (state_.g_bCmdMount) {
            commands_->CommandLineMount();
            end(0);
            return false;
        } else if (state_.g_bCmdUnmount) {
            commands_->CommandLineUnmount();
            end(0);
            return false;
        } else {
            // There were arguments, but none of them asked for anything handled here, so the
            // program ends with -1.
            end(-1);
            return false;
        }
    }
    // 12: one copy per user.
    if (!ports_.singleCopy.Acquire()) {
        box("Velmora is already running.", "Unable to start program", MsgIcon::Information,
            MsgOwner::MainWindow);
        end(0);
        return false;
    }
    // 13: the placement.
    if (auto placement =
            ParseWindowPlacement(engine_.profile.GetProfileString(kSettings, kWindowPos))) {
        // A start in the tray overrides the stored state. 0 means hidden, as the test for
        // placementShown_ below shows, while the stored position and size are still used.
        if (startHidden_) placement->showCmd = 0;
        ports_.window.SetPlacement(*placement);
        placementShown_ = placement->showCmd != 0;
    }
    // 14, 15: the settings and the recent list.
    readSettings();
    readRecent();
    // From here on OnOK may save. Before this point settings_ does not yet hold the stored values,
    // and writing it would replace them.
    settingsRead_ = true;
    // 16: the views.
    ports_.views.InitTree();
    // The tree has to exist before a folder can be selected in it, hence after InitTree.
    if (!settings_.sSavePath.empty()) ports_.views.SelectDisplayPath(settings_.sSavePath);
    // 20: the buttons, and the commands whose dialogs exist.
    ports_.window.SetupButtons(settings_.bFlatButtons != 0);
    for (const auto& menu : MainMenu())
        for (const auto& item : menu.items)
            if (item.kind == MenuItemDef::Command)
                ports_.window.EnableCommand(item.id, IsCommandEnabled(item.id));
    for (const auto& button : MainButtons())
        ports_.window.EnableCommand(button.id, IsCommandEnabled(button.id));
    // 21: the entropy pool.
    if (ports_.initRandomPool) ports_.initRandomPool();
    // 22: the tray. Without one the road goes on: a desktop without a
    // notification area is ordinary here.
    if (!tray_.Create(this, kTrayCallback, "Velmora Pro",
                      ":/velmorex/" + std::to_string(kTrayIconResource) + ".png", kTrayIconId) &&
        ports_.log)
        ports_.log("No notification area: the window stays in view");
    // 23, 24: the mounted containers, and AutoMount at a start in the tray.
    engine_.client.UpdateMountedList();
    // Comes after the list of mounted containers has been brought up to date, so AutoMount starts
    // from the current state.
    if (startHidden_) commands_->MountAutoMountContainers();
    // 25: the tray icon shown.
    tray_.RestoreIcon();
    // 26: the hot key; a failure is not reported here.
    if (settings_.bEnableDismountHotKey &&
        !ports_.hotKey.Register(settings_.nDismountHotModifiers, settings_.nDismountHotKey) &&
        ports_.log)
        ports_.log("The dismount hot key could not be registered");
    // Nothing hides into a missing tray.
    if (!tray_.enabled() && !placementShown_) ports_.window.Show();
    return true;
}

void CMainDlg::readSettings() {
    const auto& profile = engine_.profile;
    // A fresh object supplies the defaults, so a value missing from the profile gets the one built
    // into ManagerSettings.
    ManagerSettings defaults;
    // A generic lambda, because the tables are arrays of different lengths and so of different
    // types.
    auto readAll = [&](const auto& values) {
        for (const auto& v : values)
            settings_.*v.field = profile.GetProfileInt(v.section, v.name, defaults.*v.field);
    };
    readAll(kExitSettings);
    readAll(kExitLookValues);
    readAll(kStartOnly);
    state_.bExploreDrive = profile.GetProfileInt(kSettings, "bExploreDrive", 0);
    settings_.sSavePath = profile.GetProfileString(kSettings, "sSavePath", "");
}

void CMainDlg::readRecent() {
    for (int i = 0; i < kRecentRead; ++i) {
        const std::string path =
            engine_.profile.GetProfileString(kRecent, "container" + std::to_string(i), "");
        // An empty entry ends the list, but a path whose file is gone is only skipped. If
        // "container0" is missing and "container1" exists, the latter becomes the first entry, and
        // the gap is closed when the list is next written.
        if (path.empty()) break;
        if (FileExists(path)) state_.g_recentContainers.push_back(path);
    }
}

// Called inside the transaction opened by OnOK. `ok &=` does not short-circuit, so one failed
// value does not keep the later ones from being written.
void CMainDlg::writeSettings() {
    auto& profile = engine_.profile;
    bool ok = true;
    auto writeAll = [&](const auto& values) {
        for (const auto& v : values)
            ok &= profile.WriteProfileInt(v.section, v.name, settings_.*v.field);
    };
    // 2: "Settings" and "Shred".
    writeAll(kExitSettings);
    ok &= profile.WriteProfileInt(kSettings, "bExploreDrive", state_.bExploreDrive);
    writeAll(kExitLookValues);
    // 3: the recent list.
    for (int i = 0; i < kRecentCleared; ++i)
        ok &= profile.WriteProfileString(kRecent, "container" + std::to_string(i), "");
    for (size_t i = 0; i < state_.g_recentContainers.size(); ++i) {
        // An empty path would be taken for the end of the list at the next start, so writing stops
        // there too.
        if (state_.g_recentContainers[i].empty()) break;
        ok &= profile.WriteProfileString(kRecent, "container" + std::to_string(i),
                                         state_.g_recentContainers[i]);
    }
    // 4: the folder.
    ok &= profile.WriteProfileInt(kSettings, "bSavePath", settings_.bSavePath);
    // Taken from the folder selected now and not from settings_.sSavePath, which still holds the
    // one read at start. The next start opens where the user left off.
    ok &= profile.WriteProfileString(kSettings, "sSavePath", ports_.views.SelectedDisplayPath());
    ok &= profile.WriteProfileInt(kSettings, "bRememberPassword", settings_.bRememberPassword);
    // 5: the placement.
    if (const auto placement = ports_.window.GetPlacement())
        ok &= profile.WriteProfileString(kSettings, kWindowPos, FormatWindowPlacement(*placement));
    // A failure is only logged; OnOK goes on to commit the values that were accepted.
    if (!ok && ports_.log) ports_.log("Some settings could not be written");
}

void CMainDlg::OnOK() {
    // Lets the exit run once only, even if a second request arrives while the first is still
    // saving.
    if (exiting_) return;
    exiting_ = true;
    tray_.TakeOutIcon();
    // An end before start-up read the settings (a signal while a start-up
    // box is up) keeps the stored ones: there is nothing of this run to save.
    if (settingsRead_) {
        platform::registry::Store::Transaction transaction(engine_.profile.store());
        // A store that cannot be used costs the settings of this run but does not stop the exit.
        if (!transaction.usable()) {
            if (ports_.log) ports_.log("The settings could not be saved (store busy or read-only)");
        } else {
            writeSettings();
            if (!transaction.commit() && ports_.log)
                ports_.log("The settings could not be saved: " +
                           engine_.profile.store().lastError());
        }
    }
    // Released after the settings are saved, so a copy started right afterwards reads the new
    // values and not the old ones.
    ports_.singleCopy.Release();
    end(0);
}

void CMainDlg::OnRefresh() {
    // Read before InitTree and selected again afterwards, so a refresh leaves the user in the same
    // folder. An empty path means there is nothing to restore.
    const std::string path = ports_.views.SelectedDisplayPath();
    ports_.views.InitTree();
    if (!path.empty()) ports_.views.SelectDisplayPath(path);
}

void CMainDlg::DismountAll() {
    commands_->DismountAll();
}

void CMainDlg::mount(const std::string& path) {
    // OnMount takes no argument; the path reaches it through state_, so it has to be set before
    // the call.
    state_.g_strMountPath = path;
    commands_->OnMount();
}

// A command that depends on an optional port is off while that port is empty, which lets OnCommand
// call the port without a test of its own. A new command id needs a case here as well as in
// OnCommand, or the default refuses it.
bool CMainDlg::IsCommandEnabled(int id) const {
    const auto& d = ports_.dialogs;
    switch (id) {
        case ID_NEW_CONTAINER:
            return static_cast<bool>(d.newContainer);
        case ID_AUTOMOUNT:
            return static_cast<bool>(d.autoMount);
        case ID_CONTEXT_PROPERTIES:
            return static_cast<bool>(d.mountOptions);
        case ID_OPTIONS:
            return static_cast<bool>(d.options);
        case ID_ABOUT:
            return static_cast<bool>(d.about);
        case ID_COPY_TO:
        case ID_MOVE_TO:
        case ID_MOVE_WIPE:
            return static_cast<bool>(d.copyMove);
        case ID_CONTENTS:
            return static_cast<bool>(ports_.openHelp);
        case ID_DELETE:
        case ID_WIPE:
        case ID_FILE_SIZE:
        case ID_SEND_MAIL:
            return fileCommandsReady();
        case ID_OK:
        case ID_CANCEL:
        case ID_UP:
        case ID_BUG_REPORT:
        case ID_INFO_REQUEST:
        case ID_MOUNT:
        case ID_DISMOUNT:
        case ID_EXIT:
        case ID_REFRESH:
        case ID_TRAY_EMPTY_RECENT:
        case ID_TRAY_SHOW:
        case ID_TRAY_DISMOUNT_ALL:
        case ID_CONTEXT_MOUNT:
            return true;
        default:
            // Each tray group has ten ids, from the first to the first plus 9.
            return (id >= ID_TRAY_MOUNT_FIRST && id < ID_TRAY_MOUNT_FIRST + 10) ||
                   (id >= ID_TRAY_DISMOUNT_FIRST && id < ID_TRAY_DISMOUNT_FIRST + 10);
    }
}

void CMainDlg::OnCommand(int id) {
    // Asked again at the moment of the command, because tray and context menu entries do not pass
    // through the enabling done at start-up.
    if (ended_ || !IsCommandEnabled(id)) return;
    const auto& d = ports_.dialogs;
    // The two tray groups are handled ahead of the switch because the id also carries an index:
    // ID_TRAY_MOUNT_FIRST + 2 mounts the third recent container.
    if (id >= ID_TRAY_MOUNT_FIRST && id < ID_TRAY_MOUNT_FIRST + 10) {
        // The list may have shrunk while the menu was open.
        const size_t i = static_cast<size_t>(id - ID_TRAY_MOUNT_FIRST);
        if (i < state_.g_recentContainers.size()) mount(state_.g_recentContainers[i]);
        return;
    }
    if (id >= ID_TRAY_DISMOUNT_FIRST && id < ID_TRAY_DISMOUNT_FIRST + 10) {
        const size_t i = static_cast<size_t>(id - ID_TRAY_DISMOUNT_FIRST);
        const auto& drives = engine_.client.mountedDrives();
        // The index was valid when the menu was built, but a drive may have gone since. One past
        // the end is ignored.
        if (i < drives.size()) {
            state_.g_strDismountDrive = drives[i];
            commands_->OnDismount();
        }
        return;
    }
    switch (id) {
        case ID_NEW_CONTAINER:
            // The dialog gets the mount command as a callback, so it can offer to mount the
            // container it has just made.
            d.newContainer([this] { commands_->OnMount(); });
            break;
        case ID_MOUNT:
            commands_->OnMount();
            break;
        case ID_DISMOUNT:
            commands_->OnDismount();
            break;
        case ID_AUTOMOUNT:
            d.autoMount();
            break;
        case ID_EXIT:
            onExitCommand();
            break;
        case ID_COPY_TO:
        case ID_MOVE_TO:
        case ID_MOVE_WIPE:
            // The difference tells the dialog which command was chosen, 0 being Copy to. It
            // therefore depends on the numeric order of the three ids.
            d.copyMove(ports_.views.SelectedFileSystemPath(), id - ID_COPY_TO);
            break;
        case ID_OPTIONS:
            onOptions();
            break;
        case ID_ABOUT:
            d.about();
            break;
        case ID_CONTENTS:
            if (!ports_.openHelp())
                ports_.boxes.show(CommandBox(kHelpNotShown, MsgButtons::Ok, MsgIcon::Information));
            break;
        case ID_REFRESH:
            OnRefresh();
            break;
        case ID_TRAY_EMPTY_RECENT:
            state_.g_recentContainers.clear();
            break;
        case ID_TRAY_SHOW:
            ports_.window.Show();
            break;
        case ID_TRAY_DISMOUNT_ALL:
            DismountAll();
            break;
        case ID_CONTEXT_MOUNT:
            // g_contextPath was set by OnFileListContextMenu just before its menu was shown.
            mount(g_contextPath);
            break;
        case ID_CONTEXT_PROPERTIES: {
            // Mind the order: the file name comes first out of SplitPath, while mountOptions takes
            // the folder first.
            const auto [fileName, folder] = SplitPath(g_contextPath);
            d.mountOptions(folder, fileName);
            break;
        }
        case ID_DELETE:
            launchWorker(false);
            break;
        case ID_WIPE:
            launchWorker(true);
            break;
        case ID_FILE_SIZE:
            OnGetFilesSize();
            break;
        case ID_SEND_MAIL:
            OnSendMail();
            break;
        case ID_BUG_REPORT:
            OnFeedback(true);
            break;
        case ID_INFO_REQUEST:
            OnFeedback(false);
            break;
        case ID_UP:
            OnUp();
            break;
        case ID_OK:
            // While a Delete or Wipe is running, OK and Cancel are ignored, since the worker still
            // uses the views and the progress window.
            if (workerBusy_) break;
            ports_.hotKey.Unregister();
            OnOK();
            break;
        case ID_CANCEL:
            if (!workerBusy_) OnOK();
            break;
        default:
            break;
    }
}

void CMainDlg::onExitCommand() {
    MessageBoxRequest request{
        "You will not be able to mount/dismount containers after closing Velmora!\r\n"
        "However you will be able to use mounted containers.\r\n"
        "Do you still want to exit Velmora?",
        kCaption, MsgButtons::YesNo, MsgIcon::Information};
    request.owner = MsgOwner::MainWindow;
    if (ports_.boxes.show(request) == MsgResult::Yes) OnOK();
}

void CMainDlg::onOptions() {
    OptionsValues values{settings_, state_.bExploreDrive};
    // A cancelled dialog leaves the store and the registered hot key as they are.
    if (!ports_.dialogs.options(values)) return;
    {
        // The braces end the transaction before the hot key is tried, so the store is not held
        // while a message box waits for the user.
        platform::registry::Store::Transaction transaction(engine_.profile.store());
        bool ok = transaction.usable();
        // Unlike at exit, the first failure stops the writing and the commit is skipped, so the
        // options are saved together or not at all.
        for (const auto& v : kOptionsValues)
            ok = ok && engine_.profile.WriteProfileInt(v.section, v.name, settings_.*v.field);
        if (!(ok && transaction.commit()) && ports_.log)
            ports_.log("The options could not be saved");
    }
    // The old key is given up in any case: it may have been switched off, and registering the same
    // key again must not clash with our own registration.
    ports_.hotKey.Unregister();
    if (settings_.bEnableDismountHotKey &&
        !ports_.hotKey.Register(settings_.nDismountHotModifiers, settings_.nDismountHotKey)) {
        MessageBoxRequest request{
            "Cannot set Hot Key. Probably this hot key is already used by another application. "
            "Please try to select another hot key",
            kCaption, MsgButtons::Ok, MsgIcon::None};
        request.owner = MsgOwner::MainWindow;
        ports_.boxes.show(request);
    }
}

void CMainDlg::OnTimer(int id) {
    if (ended_) return;
    ++ticks_;
    if (id == kTimerTray) {
        // Hides the window for the first ticks of a start in the tray,
        // whatever the placement does; never into a missing tray.
        if (tray_.enabled()) ports_.window.Hide();
        if (ticks_ >= kHideTicks) ports_.timers.Stop(kTimerTray);
    } else if (id == kTimerIdle) {
        const Point pos = ports_.cursor.Pos();
        // Only the mouse counts as activity here; typing does not reset the idle time.
        if (pos == lastCursor_) {
            ++idleSeconds_;
            // With iAutoDismountTime at 5, the dismount comes after 300 ticks without movement.
            // The counter then starts again, so the next one is a full period away.
            if (settings_.bAutoDismount && idleSeconds_ >= settings_.iAutoDismountTime * 60) {
                DismountAll();
                idleSeconds_ = 0;
            }
        } else {
            lastCursor_ = pos;
            idleSeconds_ = 0;
        }
    }
}

void CMainDlg::OnHotKey() {
    if (!ended_) DismountAll();
}

void CMainDlg::OnClose() {
    // Closing does not end the program. The window is hidden only while a tray icon can bring it
    // back; otherwise it is minimised and stays within reach.
    if (tray_.enabled() && !tray_.hidden())
        ports_.window.Hide();
    else
        ports_.window.Minimise();
}

void CMainDlg::onTrayMenu() {
    // Taken before the list is updated, so the menu opens where the click was even if the update
    // takes a while.
    const Point at = ports_.cursor.Pos();
    // The menu numbers its dismount entries by position, and OnCommand looks the position up in
    // the same list. Updating first makes the entries match the drives that are mounted now.
    engine_.client.UpdateMountedList();
    const TrayMenu menu = BuildTrayMenu(state_.g_recentContainers, engine_.client.mountedPaths(),
                                        engine_.client.mountedDrives());
    // 0 means that the menu was closed without a choice.
    if (const int command = ports_.trayMenu.Track(menu, at)) OnCommand(command);
}

void CMainDlg::TrayLeftButtonDown(int&) {}

void CMainDlg::TrayLeftDoubleClick(int& iconNumber) {
    tray_.OnIconEvent(iconNumber, WM_LBUTTONDBLCLK);
}

void CMainDlg::TrayRightButtonDown(int& iconNumber) {
    // Qt reports the context activation only: it stands for the release.
    tray_.OnIconEvent(iconNumber, WM_RBUTTONUP);
}

void CMainDlg::TrayRightButtonUp(int&) {}

// --- The file list -------------------------------------------------------------

bool CMainDlg::fileCommandsReady() const {
    // The worker needs both: windows to show and a way onto this thread. OnCommand tests this
    // through IsCommandEnabled before it calls launchWorker, which uses both without asking again.
    return ports_.statusWindows && ports_.invoker;
}

void CMainDlg::launchWorker(bool wipe) {
    // One operation at a time: a second worker would replace the progress window that the first
    // one still refers to.
    if (workerBusy_) return;
    // The worker before has cleared the flag as its last step.
    if (worker_.joinable()) worker_.join();
    // Created here on the user-interface thread, and before the context, which keeps a reference
    // to it.
    progressWindow_ = ports_.statusWindows->CreateProgressWindow();
    // Set before the thread exists, so no command can slip in between the start and the flag.
    workerBusy_ = true;
    // The lambda shares ownership, so the context outlives this function. The settings go in as a
    // copy, and a change in the Options dialog does not affect a wipe already running.
    auto context = std::make_shared<FileWorkerContext>(FileWorkerContext{
        *ports_.invoker, ports_.boxes, ports_.views, *progressWindow_, settings_, shredRandom_, &stopWorker_});
    worker_ = std::thread([this, wipe, context] {
        if (wipe)
            WipeSelectedFiles(*context);
        else
            DeleteSelectedFiles(*context);
        // The window is closed and destroyed on its own thread, and before the flag is cleared,
        // because the next launch puts a new window into progressWindow_.
        ports_.invoker->invoke([this] {
            progressWindow_->Close(kProgressCancel);
            progressWindow_.reset();
        });
        // Has to stay last: launchWorker and the destructor take a cleared flag to mean that only
        // the join is left.
        workerBusy_ = false;
    });
}

void CMainDlg::OnFileListContextMenu() {
    TrayMenu menu;
    Point at;
    {
        // Lives only in this block, so the wait cursor covers the hit test and is gone before the
        // menu opens. It stays empty when there are no status windows.
        std::optional<WaitCursorGuard> wait;
        if (ports_.statusWindows) wait.emplace(*ports_.statusWindows);
        at = ports_.cursor.Pos();
        const ui::ShellItem hit = ports_.views.ItemAt(at);
        // A click beside the items gives no item, and the empty path then selects the menu with
        // "Create container...".
        g_contextPath = hit ? hit->parsingName() : std::string();
        menu = BuildFileListContextMenu(g_contextPath,
                                        !g_contextPath.empty() && ports_.views.IsDriveRoot(g_contextPath));
    }
    if (const int command = ports_.trayMenu.Track(menu, at)) OnCommand(command);
}

void CMainDlg::OnFileListDblClk() {
    // Done first, so that the search by text below can find a subfolder that has not been opened
    // yet.
    ports_.views.FillSelectedChildren();
    const std::vector<ui::ShellItem> selected = ports_.views.SelectedItems();
    if (selected.empty() || !selected.front()) return;
    const ui::ShellItem& item = selected.front();
    const std::string path = item->parsingName();
    // Double-clicking a folder "Photos" selects it in the tree and ends here; "notes.txt" has no
    // entry in the tree and goes on to be opened. A name ending in ".exe" skips the search and is
    // opened directly.
    if (!EndsWithNoCase(path, ".exe") && ports_.views.SelectChildByText(item->displayName)) return;
    // The desktop's handler decides; a failure is not reported.
    if (ports_.openPath) ports_.openPath(path);
}

void CMainDlg::OnUp() {
    if (!ports_.views.SelectParent()) return;
    const std::string current = ports_.views.CurrentPath();
    // Some places in the tree have no path of their own; for those the text of the item is shown
    // instead.
    SetPathText(current.empty() ? ports_.views.SelectedItemText() : current);
}

void CMainDlg::SetPathText(const std::string& text) {
    ports_.views.SetPathText(text);
}

void CMainDlg::OnGetFilesSize() {
    if (!fileCommandsReady()) return;
    FileRecordList records;
    FolderList folders;
    uint64_t totalSize = 0, fileCount = 0;
    {
        // Both the cursor and the wait window end with this block, so neither is left on the
        // screen behind the result box.
        WaitCursorGuard cursor(*ports_.statusWindows);
        const std::unique_ptr<WaitWindowPort> wait = ports_.statusWindows->CreateWaitWindow();
        wait->SetText("Calculating size.. Plese wait..");
        CollectSelectedFiles(ports_.views.SelectedItems(), records, folders, totalSize, fileCount);
    }
    if (fileCount == 0) {
        ports_.boxes.show(CommandBox("No Files!", MsgButtons::Ok, MsgIcon::Information));
        return;
    }
    // Two files of 3000 bytes together give "2 selected file(s) have summary size 2 Kb (3,000
    // bytes)".
    ports_.boxes.show(CommandBox(FileSizeMessage(fileCount, totalSize), MsgButtons::Ok, MsgIcon::Information));
}

void CMainDlg::OnSendMail() {
    if (!fileCommandsReady()) return;
    CMapiMail mail(ports_.boxes, &ports_.window, ports_.mailWait);
    // Runs on the user-interface thread, so the window is called directly and not through the
    // invoker. The two early returns below close it first.
    std::unique_ptr<ProgressWindowPort> progress = ports_.statusWindows->CreateProgressWindow();
    FileRecordList records;
    FolderList folders;
    uint64_t totalSize = 0, fileCount = 0;
    CollectSelectedFiles(ports_.views.SelectedItems(), records, folders, totalSize, fileCount);
    if (records.empty() && folders.empty()) {
        ports_.boxes.show(
            CommandBox("No files in selected folder(s)!", MsgButtons::Ok, MsgIcon::Information));
        progress->Close(kProgressCancel);
        return;
    }
    const std::string question = std::to_string(fileCount) +
                                 " files are ready to be moved into your e-mail client. Would you like "
                                 "to send them?";
    if (ports_.boxes.show(CommandBox(question, MsgButtons::YesNo, MsgIcon::Question)) != MsgResult::Yes) {
        progress->Close(kProgressCancel);
        return;
    }
    progress->Show();
    uint64_t i = 0;
    for (const auto& record : records) {
        ++i;
        progress->SetCaption("Attaching file: " + record->relativePath + " (" + std::to_string(i) + " of " +
                             std::to_string(fileCount) + ")");
        // A file that cannot be attached is logged and skipped, and the mail goes out with the
        // others.
        if (!mail.AddAttachment(record->sourcePath) && ports_.log)
            ports_.log("An attachment could not be added: " + record->sourcePath);
        const AllProgress all = AllProgressAfter(i, fileCount);
        progress->SetLowerBar(all.bar);
        progress->SetSecondLine("All - " + std::to_string(all.percent) + "%");
    }
    progress->Hide();
    progress->Close(kProgressCancel);
    // Destroyed before Send, so that the window is out of the way while the mail is handed over.
    progress.reset();
    records.clear();
    (void)mail.Send(0);  // a failure has been shown
}

void CMainDlg::OnFeedback(bool bugReport) {
    const FeedbackMail text = bugReport ? BugReportMail() : InformationRequestMail();
    CMapiMail mail(ports_.boxes, &ports_.window, ports_.mailWait);
    // Only logged: the message is still offered with its subject and body, and the user can fill
    // in the address.
    if (!mail.AddTo(text.recipient) && ports_.log) ports_.log("The recipient could not be added");
    mail.SetSubject(text.subject);
    mail.SetBody(text.body);
    (void)mail.Send(0);  // a failure has been shown
}

}  // namespace velmorex
