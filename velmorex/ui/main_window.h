#pragma once
// Velmorex's main window and the program around it.
//   CMainDlgWindow  menu 130, the row of nine buttons and the views pane,
//                   the window and views ports of the main dialog's logic;
//   QtTimers, QtCursor, QtTrayMenu  the other ports on Qt;
//   CMainProgram    the engine, the ports and the logic put together, as
//                   the program and the window tests run them.
#include <QMainWindow>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>

#include "platform/ports/tray.h"
#include "platform/profile/profile.h"
#include "platform/registry/registry.h"
#include "platform/secrets/secrets.h"
#include "platform/services/services.h"
#include "velmorex/ui/controller/main_dialog.h"
#include "velmorex/ui/controller/shell_namespace.h"

class QAction;
class QCloseEvent;

namespace platform::threads {
class UiInvoker;
}

namespace velmorex::controls {
class CIconButton;
}

namespace velmorex::ui {

class CShellViewsPane;
class MountDialogs;
struct MountDialogContext;

class CMainDlgWindow : public QMainWindow, public WindowPort, public ViewsPort {
    Q_OBJECT
  public:
    // The buttons' size: 49 x 37 dialog units of the dialog's font.
    static constexpr int kButtonWidth = 74;
    static constexpr int kButtonHeight = 60;

    explicit CMainDlgWindow(ShellNamespace& ns, QWidget* parent = nullptr);
    ~CMainDlgWindow() override;

    // Every command of the menu, the buttons and F1 (the help's contents).
    std::function<void(int id)> onCommand;
    // The close box.
    std::function<void()> onClose;
    // The file list's double click and right click.
    std::function<void()> onListDoubleClick;
    std::function<void()> onListRightClick;

    QAction* action(int id) const;
    controls::CIconButton* button(int id) const;
    CShellViewsPane& views() { return *views_; }

    // WindowPort
    void Show() override;
    void Hide() override;
    void Minimise() override;
    bool Visible() const override;
    std::optional<WindowPlacement> GetPlacement() const override;
    void SetPlacement(const WindowPlacement& placement) override;
    void SetupButtons(bool flat) override;
    void EnableCommand(int id, bool enabled) override;
    void EnableWindow(bool enabled) override;
    void Activate() override;

    // ViewsPort
    void InitTree() override;
    std::string SelectedDisplayPath() const override;
    std::string SelectedFileSystemPath() const override;
    bool SelectDisplayPath(const std::string& path) override;
    std::vector<ShellItem> SelectedItems() const override;
    ShellItem ItemAt(Point screen) const override;
    bool IsDriveRoot(const std::string& path) const override;
    void FillSelectedChildren() override;
    bool SelectChildByText(const std::string& text) override;
    bool SelectParent() override;
    std::string CurrentPath() const override;
    std::string SelectedItemText() const override;
    void SetPathText(const std::string& text) override;
    void RefreshSelection() override;

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void command(int id);

    ShellNamespace& ns_;
    CShellViewsPane* views_ = nullptr;
    std::map<int, QAction*> actions_;
    std::map<int, controls::CIconButton*> buttons_;
};

// Timers 1 and 2 on QTimer.
class QtTimers : public TimerPort {
  public:
    explicit QtTimers(std::function<void(int id)> fired);
    ~QtTimers() override;
    void Start(int id, std::chrono::milliseconds interval) override;
    void Stop(int id) override;
    bool running(int id) const;

  private:
    std::function<void(int)> fired_;
    std::map<int, std::unique_ptr<QTimer>> timers_;
};

class QtCursor : public CursorPort {
  public:
    Point Pos() const override;
};

// The tray menu as a CMenuXP shown at the point.
class QtTrayMenu : public TrayMenuPort {
  public:
    int Track(const TrayMenu& menu, Point at) override;
    // Runs on the menu once it is built, before it shows (tests).
    std::function<void(class QMenu&)> inspect;
};

// Where the program keeps what it keeps, and how it ends.
struct ProgramEnvironment {
    std::shared_ptr<platform::registry::Store> store;
    // The driver's socket.
    std::filesystem::path socketPath;
    InstallationPaths paths;
    // The service records, their logs and pid files.
    std::filesystem::path serviceLogs;
    std::filesystem::path pidFolder;
    // The single-copy lock's folder, and the root of its private fallback.
    std::filesystem::path runtimeFolder;
    std::filesystem::path tempRoot;
    platform::secrets::Options secrets;
    // Ends the process (the program's never returns).
    std::function<void(int code)> exit;
    std::function<bool()> openHelp;
    std::function<void(const std::string&)> log;
    // The tray; null: the platform's QtTray.
    platform::ports::TrayPort* tray = nullptr;
    // The hot key; null: the X11 grab.
    HotKeyPort* hotKey = nullptr;
    // The file dialog of the mount commands; empty: CFileDialogEx.
    std::function<std::optional<std::string>(const FileDialogRequest&)> openFile;
    std::function<void()> initRandomPool;
};

// The program: engine, ports, window and logic.
class CMainProgram : public ProcessPort {
  public:
    CMainProgram(platform::threads::UiInvoker& invoker, platform::ports::MessageBoxPort& boxes,
                 ProgramEnvironment environment);
    ~CMainProgram() override;

    // The start-up road: false when the process was ended on the way.
    bool Start(int argc, char** argv);

    void Exit(int code) override;

    CMainDlg& dlg() { return *dlg_; }
    CMainDlgWindow& window() { return *window_; }
    QtTimers& timers() { return *timers_; }
    DriverClient& client() { return *client_; }

  private:
    struct Parts;
    // The Copy/Move dialog over the list's selection, modal.
    void RunCopyMove(platform::threads::UiInvoker& invoker, platform::ports::MessageBoxPort& boxes,
                     const std::string& destination, int mode);

    ProgramEnvironment env_;
    std::unique_ptr<Parts> parts_;
    std::unique_ptr<ShellNamespace> ns_;
    std::unique_ptr<CMainDlgWindow> window_;
    std::unique_ptr<QtTimers> timers_;
    std::unique_ptr<DriverClient> client_;
    std::unique_ptr<CMainDlg> dlg_;
};

}  // namespace velmorex::ui
