#pragma once
// The main dialog's logic without Qt: the start-up road, the command table
// of the menu, the buttons and the tray, the settings with their defaults,
// the exit path, the two timers and the dismount hot key.
//
// It owns the program's state (ManagerState and the settings) and calls the
// driver, the drive table, the installation and the mount commands itself;
// it reaches the desktop only through the ports below. Everything runs on the
// user-interface thread.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/ports/ports.h"
#include "platform/ports/tray.h"
#include "platform/profile/profile.h"
#include "velmorex/engine/drive_table.h"
#include "velmorex/engine/driver_client.h"
#include "velmorex/engine/driver_installation.h"
#include "velmorex/engine/mount_commands.h"
#include "velmorex/engine/mount_settings.h"
#include "velmorex/ui/controller/shell_namespace.h"
#include "velmorex/ui/controller/system_tray.h"

namespace platform::threads {
class SingleInstance;
class UiInvoker;
}

namespace velmorex {

class ProgressWindowPort;
class StatusWindowsPort;

// The commands of the menu, the buttons, the tray and the file list's
// context menu.
enum MainCommand : int {
    ID_OK = 1,
    ID_CANCEL = 2,
    ID_TRAY_EMPTY_RECENT = 113,
    ID_TRAY_SHOW = 114,
    ID_TRAY_DISMOUNT_ALL = 115,
    ID_UP = 1083,
    ID_REFRESH = 1084,
    ID_DELETE = 32773,
    ID_WIPE = 32774,
    ID_CONTENTS = 32775,
    ID_ABOUT = 32776,
    ID_FILE_SIZE = 32791,
    ID_OPTIONS = 32796,
    ID_SEND_MAIL = 32810,
    ID_BUG_REPORT = 32811,
    ID_INFO_REQUEST = 32812,
    ID_NEW_CONTAINER = 32815,
    ID_MOUNT = 32816,
    ID_DISMOUNT = 32819,
    ID_CONTEXT_PROPERTIES = 32820,
    ID_EXIT = 32821,
    ID_COPY_TO = 32822,
    ID_MOVE_TO = 32823,
    ID_MOVE_WIPE = 32824,
    ID_TRAY_MOUNT_FIRST = 32825,     // + i, i 0 to 9: recent container i
    ID_TRAY_DISMOUNT_FIRST = 32835,  // + i, i 0 to 9: mounted drive i
    ID_CONTEXT_MOUNT = 34827,
    ID_AUTOMOUNT = 34828,
};

// Menu 130: its pop-ups in order, each entry a command, a separator (id 0)
// or the start and end of a submenu.
struct MenuItemDef {
    enum Kind { Command, Separator, SubmenuBegin, SubmenuEnd };
    Kind kind;
    int id;
    const char* text;
};
struct MenuDef {
    const char* title;
    std::vector<MenuItemDef> items;
};
const std::vector<MenuDef>& MainMenu();

// The row of buttons, left to right: command, caption, icon, tool tip.
struct ButtonDef {
    int id;
    const char* caption;
    int icon;
    const char* tooltip;
};
const std::vector<ButtonDef>& MainButtons();

// "Settings" and "Shred" values with their defaults.
struct ManagerSettings {
    uint32_t iAutoDismountTime = 20;
    uint32_t bAutoDismount = 0;
    uint32_t nDismountHotModifiers = 0;  // 1 Alt, 2 Control, 4 Shift, 8 Windows key
    uint32_t nDismountHotKey = 112;      // F1
    uint32_t bEnableDismountHotKey = 0;
    uint32_t bFlatButtons = 1;
    uint32_t bRememberPassword = 1;
    uint32_t bSavePath = 1;
    std::string sSavePath;
    uint32_t bShowHiddenFiles = 0;
    uint32_t bMarkEncryptedAsHidden = 0;
    uint32_t bShredDelete = 1;
    uint32_t bShredFlush = 1;
    uint32_t bShredResetDate = 1;
    uint32_t bShredZeroSize = 1;
    uint32_t dwShredBufferSize = 50;
    uint32_t bShredPasses = 3;
    uint32_t bShredZap = 1;
    uint32_t bShredZapPasses = 100;
};

// The window placement of "WindowPos": show state 0 hidden, 1 normal,
// 2 minimised, 3 maximised; the normal rectangle in logical pixels.
struct WindowPlacement {
    uint32_t flags = 0;
    uint32_t showCmd = 1;
    int minX = -1, minY = -1, maxX = -1, maxY = -1;
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const WindowPlacement&) const = default;
};
// The ten numbers "%u,%u,%d,%d,%d,%d,%d,%d,%d,%d"; nullopt unless all ten
// are read.
std::optional<WindowPlacement> ParseWindowPlacement(const std::string& text);
std::string FormatWindowPlacement(const WindowPlacement& placement);

// The program folder of a program file: its folder, once more cut when that
// ends in exactly "Release", with "/" appended.
std::string ProgramFolderOf(const std::string& programFile);

// Ends the process; the system check of start-up.
class ProcessPort {
  public:
    virtual ~ProcessPort() = default;
    // Ends the process with `code` (−1 ends with 255). The real port does
    // not return; a test's does, and the controller then does nothing more.
    virtual void Exit(int code) = 0;
    virtual bool SystemSupported() { return true; }
};

// Timers 1 and 2 of the main dialog.
class TimerPort {
  public:
    virtual ~TimerPort() = default;
    virtual void Start(int id, std::chrono::milliseconds interval) = 0;
    virtual void Stop(int id) = 0;
};

// Hot key 100 of the main dialog.
class HotKeyPort {
  public:
    virtual ~HotKeyPort() = default;
    // Modifier bits as "nDismountHotModifiers", the key a virtual-key code.
    virtual bool Register(uint32_t modifiers, uint32_t key) = 0;
    virtual void Unregister() = 0;
};

// The main window.
class WindowPort {
  public:
    virtual ~WindowPort() = default;
    virtual void Show() = 0;
    virtual void Hide() = 0;
    virtual void Minimise() = 0;
    virtual bool Visible() const = 0;
    virtual std::optional<WindowPlacement> GetPlacement() const = 0;
    virtual void SetPlacement(const WindowPlacement& placement) = 0;
    // The buttons' look, once at start.
    virtual void SetupButtons(bool flat) = 0;
    // A command of the menu and the buttons.
    virtual void EnableCommand(int id, bool enabled) = 0;
    // The window's input on or off (while the mail client opens), and the
    // window brought to the front again.
    virtual void EnableWindow(bool enabled) = 0;
    virtual void Activate() = 0;
};

// The folder tree and the file list.
class ViewsPort {
  public:
    virtual ~ViewsPort() = default;
    // Empties the tree and fills it from the Desktop.
    virtual void InitTree() = 0;
    // The display path (texts from the root joined with "\") and the file
    // system path of the tree's selected folder; empty without.
    virtual std::string SelectedDisplayPath() const = 0;
    virtual std::string SelectedFileSystemPath() const = 0;
    virtual bool SelectDisplayPath(const std::string& path) = 0;

    // The file list's selected items, in list order.
    virtual std::vector<ui::ShellItem> SelectedItems() const = 0;
    // The list item whose icon or label lies under a point of the screen,
    // or null beside the items.
    virtual ui::ShellItem ItemAt(Point screen) const = 0;
    // True when `path` is a drive's mount folder.
    virtual bool IsDriveRoot(const std::string& path) const = 0;
    // The tree's selected folder gets its children when it has none yet.
    virtual void FillSelectedChildren() = 0;
    // Selects the child of the tree's selected folder whose text equals
    // `text` exactly (the tree moves into it); false when there is none.
    virtual bool SelectChildByText(const std::string& text) = 0;
    // Selects the parent of the tree's selected folder; false at the top.
    virtual bool SelectParent() = 0;
    // The path of the folder the list shows (empty without one), and the
    // text of the tree's selected item.
    virtual std::string CurrentPath() const = 0;
    virtual std::string SelectedItemText() const = 0;
    // The path label (1122).
    virtual void SetPathText(const std::string& text) = 0;
    // The selected folder's level rebuilt and the list filled again.
    virtual void RefreshSelection() = 0;
};

// The single-copy lock of the user.
class SingleCopyPort {
  public:
    virtual ~SingleCopyPort() = default;
    // False when another copy holds it.
    virtual bool Acquire() = 0;
    virtual void Release() = 0;
};

// The lock "velmorex" in the runtime folder; where none can be made there,
// in a private folder under `tempRoot`, failing that none (each said on
// standard error).
class SingleInstanceLock : public SingleCopyPort {
  public:
    SingleInstanceLock(std::filesystem::path runtimeFolder, std::filesystem::path tempRoot,
                       std::function<void(const std::string&)> log);
    ~SingleInstanceLock() override;
    bool Acquire() override;
    void Release() override;

  private:
    std::unique_ptr<platform::threads::SingleInstance> lock_;
    std::filesystem::path tempRoot_;
    std::function<void(const std::string&)> log_;
};

// What the Options dialog edits.
struct OptionsValues {
    ManagerSettings& settings;
    uint32_t& bExploreDrive;
};

// The dialogs the commands open; an empty one leaves its commands
// disabled.
struct MainDialogs {
    // The new-container wizard; `mount` runs the Mount command for the new
    // container when the wizard asks for it.
    std::function<void(const std::function<void()>& mount)> newContainer;
    std::function<void()> autoMount;
    // Mount options of the container in `folder` (with its "/") named `fileName`.
    std::function<void(const std::string& folder, const std::string& fileName)> mountOptions;
    // True on OK.
    std::function<bool(OptionsValues& values)> options;
    // The copy/move dialog: destination and mode (0 Copy, 1 Move, 2 Move/Wipe).
    std::function<void(const std::string& destination, int mode)> copyMove;
    std::function<void()> about;
};

struct MainDialogPorts {
    platform::ports::MessageBoxPort& boxes;
    ProcessPort& process;
    TimerPort& timers;
    HotKeyPort& hotKey;
    CursorPort& cursor;
    platform::ports::TrayPort& tray;
    TrayMenuPort& trayMenu;
    WindowPort& window;
    ViewsPort& views;
    SingleCopyPort& singleCopy;
    MountCommandsUi& mountUi;
    MainDialogs dialogs;
    // Opens the help's contents: false when nothing could show them.
    std::function<bool()> openHelp;
    // Seeds the entropy pool.
    std::function<void()> initRandomPool;
    // Lines for standard error.
    std::function<void(const std::string&)> log;
    // The file commands: their status windows and the invoker of their
    // workers (without either, Delete, Wipe, the size and the mail commands
    // stay disabled); the desktop's opener of a double-clicked file; the
    // longest wait for xdg-email to end (the window is disabled meanwhile;
    // a client that keeps running counts as opened).
    StatusWindowsPort* statusWindows = nullptr;
    platform::threads::UiInvoker* invoker = nullptr;
    std::function<void(const std::string& path)> openPath{};
    std::chrono::milliseconds mailWait{3000};
};

// The engine the controller drives.
struct MainDialogEngine {
    platform::profile::Profile& profile;
    ContainerMountSettings& mountSettings;
    DriverClient& client;
    DriveTable& drives;
    DriverInstallation& installation;
};

class CMainDlg : public platform::ports::TrayHandlers {
  public:
    static constexpr int kTimerTray = 1;
    static constexpr int kTimerIdle = 2;
    static constexpr int kHideTicks = 50;
    static constexpr int kTrayIconId = 128;
    static constexpr int kTrayIconResource = 158;
    static constexpr int kTrayCallback = 1124;

    CMainDlg(MainDialogEngine engine, MainDialogPorts ports);
    ~CMainDlg() override;

    // The start-up road with the program's arguments (argv[0] the program
    // file). False when the process was ended on the way.
    bool OnInitDialog(int argc, char** argv);

    // A command of the menu, the buttons, the tray or the context menu.
    void OnCommand(int id);
    bool IsCommandEnabled(int id) const;
    void OnTimer(int id);
    void OnHotKey();
    // The close box: hides into the tray, or minimises without one.
    void OnClose();
    // The tree's selected folder as it was, the tree filled again.
    void OnRefresh();
    void DismountAll();
    // The exit path: the tray icon out, every setting written in one
    // transaction, the lock released, the process ended with 0. Runs once;
    // before start-up has read the settings it writes none.
    void OnOK();

    // The tray icon's actions.
    void TrayLeftButtonDown(int& iconNumber) override;
    void TrayLeftDoubleClick(int& iconNumber) override;
    void TrayRightButtonDown(int& iconNumber) override;
    void TrayRightButtonUp(int& iconNumber) override;

    // The file list: right click, double click, Up, the path label, the
    // size of the selection, and the commands of the mail hand-off.
    void OnFileListContextMenu();
    void OnFileListDblClk();
    void OnUp();
    void SetPathText(const std::string& text);
    void OnGetFilesSize();
    void OnSendMail();
    void OnFeedback(bool bugReport);
    // True from a Delete or Wipe command until its worker ends.
    bool workerBusy() const { return workerBusy_; }

    // The parsing path of the file-list item the last right click hit (its
    // case kept), empty when it hit none.
    std::string g_contextPath;

    ManagerState& state() { return state_; }
    ManagerSettings& settings() { return settings_; }
    const std::string& programFolder() const { return g_strProgramFolder_; }
    CSystemTray& tray() { return tray_; }
    MountCommands& mountCommands() { return *commands_; }
    int ticks() const { return ticks_; }
    uint32_t idleSeconds() const { return idleSeconds_; }
    bool ended() const { return ended_; }

  private:
    void end(int code);
    void box(const std::string& text, const std::string& caption, platform::ports::MsgIcon icon,
             platform::ports::MsgOwner owner);
    void readSettings();
    void writeSettings();
    void readRecent();
    void onExitCommand();
    void onOptions();
    void onTrayMenu();
    void mount(const std::string& path);
    bool fileCommandsReady() const;
    // The launch rule of Delete and Wipe: ignored while busy.
    void launchWorker(bool wipe);

    MainDialogEngine engine_;
    MainDialogPorts ports_;
    ManagerState state_;
    ManagerSettings settings_;
    std::unique_ptr<MountCommands> commands_;
    CSystemTray tray_;
    std::string g_strProgramFolder_;
    bool startHidden_ = false;
    bool placementShown_ = false;
    bool ended_ = false;
    bool exiting_ = false;
    bool settingsRead_ = false;
    int ticks_ = 0;
    Point lastCursor_{};
    uint32_t idleSeconds_ = 0;
    // The Delete or Wipe worker, its progress window and its flags.
    std::atomic<bool> workerBusy_{false};
    std::atomic<bool> stopWorker_{false};
    std::unique_ptr<ProgressWindowPort> progressWindow_;
    platform::ports::FastRandom shredRandom_{platform::ports::FastRandom::SystemSeed()};
    std::thread worker_;
};

}  // namespace velmorex
