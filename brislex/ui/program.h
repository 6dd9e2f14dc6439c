#pragma once
// The program's host of the application object (start-up step by step):
// the ports the cores reach the windows through (boxes, the dialog host,
// the user-interface host, the choosers, the frame, the result report,
// the help), the main window, and the shutdown.
#include <QString>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "brislex/document/app.h"
#include "brislex/document/device_events.h"
#include "brislex/document/main_frame.h"
#include "brislex/document/ui_ports.h"
#include "brislex/document/view_helpers.h"
#include "brislex/recording/result_dialog.h"
#include "brislex/recording/floppy_image.h"
#include "brislex/recording/layout_prompts.h"
#include "brislex/recording/loading_session.h"
#include "brislex/recording/recording_prompts.h"
#include "brislex/recording/verify_file_format.h"
#include "brislex/recording/write_cd_dialog.h"
#include "brislex/ui/file_dialogs.h"
#include "brislex/ui/frame_tools.h"
#include "brislex/ui/inhibitor.h"
#include "brislex/ui/main_window.h"
#include "brislex/ui/menus.h"
#include "brislex/ui/qt_dialogs.h"
#include "brislex/ui/startup_windows.h"
#include "brislex/views/adding.h"

namespace platform::qtui {
class QtProgramHost;
}

namespace brislex::ui {

// An MFC filter ("Name|*.a;*.b|...||") as Qt name filters.
QString QtFilterOf(const std::string& mfcFilter);

class QtFileChooser : public FileChooser {
  public:
    explicit QtFileChooser(std::function<QWidget*()> owner) : owner_(std::move(owner)) {}
    std::optional<std::filesystem::path> chooseFile(const FileChoice& choice) override;
    std::optional<std::filesystem::path> chooseFolder(const std::string& title) override;

  private:
    QWidget* parent() const;
    std::function<QWidget*()> owner_;
};

class QtUiHost : public UiHost {
  public:
    explicit QtUiHost(platform::qtui::QtProgramHost& host) : host_(host) {}
    void runPendingEvents() override;
    void postToUi(std::function<void()> fn) override;
    void beginWaitCursor() override;
    void endWaitCursor() override;
    void beep() override;

  private:
    platform::qtui::QtProgramHost& host_;
};

// Help: "help/index.html#<number>" of the resource folder with the
// desktop's browser when that page exists, else the number is logged once.
class BrowserHelp : public HelpPort {
  public:
    explicit BrowserHelp(std::filesystem::path folder) : folder_(std::move(folder)) {}
    void ShowHelp(Mode mode, uint32_t context) override;
    std::vector<uint32_t> shown;

  private:
    std::filesystem::path folder_;
    bool logged_ = false;
};

class BrislexProgram : public AppHost, public SaveQuestionPort, public DesktopOpener, public LayoutSheetPort {
  public:
    struct Options {
        std::optional<std::filesystem::path> dataFolder;
        std::optional<std::filesystem::path> resourceFolder;
        FileChooser* chooser = nullptr;  // null: the Qt choosers
        HelpPort* help = nullptr;        // null: the browser help
        DesktopOpener* opener = nullptr; // null: the desktop's
        SplashTimer* splashTimer = nullptr;  // null: Qt's
        // The file type's update tools (null: the installed ones).
        std::function<void(const std::string&, const std::vector<std::string>&)> runTool;
    };
    BrislexProgram(platform::qtui::QtProgramHost& host, const Options& options);
    ~BrislexProgram() override;

    // The whole run after the QApplication: start-up, the event loop until
    // the last window closes, and the end; the exit code. The caller turns
    // SIGTERM, SIGINT and SIGHUP into OnSignal.
    int Run(const std::vector<std::string>& arguments);
    // Start-up; false ends the process.
    [[nodiscard]] bool Start(const std::vector<std::string>& arguments);
    int Exit();
    // A signal asks the program to close: the splash ends, and the start
    // with it; from now on nothing asks to save the layout.
    void CloseForSignal();
    // What a signal does: the program closes as from the frame, every box
    // and dialog that is up ends, and the start-up goes no further. An
    // unsaved layout stays unsaved (nobody was asked).
    void OnSignal();
    bool ClosingForSignal() const { return closing_; }
    SplashDialog* Splash() const { return splash_; }

    CBrislexApp& App() { return *app_; }
    BrislexMainWindow& Window() { return window_; }
    QtDialogHost& Dialogs() { return dialogs_; }
    QtFileDialogHost& FileDialogs() { return fileDialogs_; }

    // AppHost.
    void LoadResources() override {}
    void LoadCursors() override {}
    void SetRecentFiles(const std::vector<std::string>& files) override { window_.SetRecentFiles(files); }
    bool ShowSplash() override;
    void RegisterDocumentTemplate() override;
    bool CreateMainWindow(CBrislexDoc& doc, CBrislexView& view) override;
    void ShowMainWindow() override;
    void FreeCursors() override {}
    void FreeResources() override {}
    bool RunOptionsSheet(const std::string& caption) override;
    void ShowAboutBox() override;
    // SaveQuestionPort.
    uint32_t AskSaveChanges(const std::string& title) override;
    std::optional<std::filesystem::path> ChooseSavePath(const std::string& title) override;
    // DesktopOpener.
    bool open(const std::string& target) override;
    // LayoutSheetPort.
    Result RunLayoutSheet(int projectType, const std::string& caption, DiscCdText* cdText) override;

  private:
    platform::qtui::QtProgramHost& host_;
    Options options_;
    // Disc arrivals of every drive reach the frame through the hub, which
    // outlives the frame's subscription.
    std::unique_ptr<DeviceEventHub> devices_;
    BrislexMainWindow window_;
    QtDialogHost dialogs_;
    QtFileChooser chooser_;
    QtFileDialogHost fileDialogs_;
    QtUiHost ui_;
    std::unique_ptr<BrowserHelp> ownHelp_;
    DialogReplacePrompt replace_;
    DialogIsoNamePrompt isoName_;
    DBusInhibitor inhibitor_;
    std::unique_ptr<CBrislexApp> app_;
    std::unique_ptr<DialogRecordingReport> report_;
    std::unique_ptr<WriteCdPrompt> writeCd_;
    std::unique_ptr<DialogInsertDisc> insertDisc_;
    DialogOverburn overburn_;
    std::unique_ptr<LoadingSessionRunner> loadingSession_;
    DialogValidateProgress validateProgress_;
    DialogFileNotFound fileNotFound_;
    BootFloppyRunner bootFloppy_;
    std::unique_ptr<QtFrameTools> tools_;
    VerifyFileFormatWindow verifyFileFormat_;
    VerifyFileFormatPort* previousVerifyPort_ = nullptr;
    // The busy check asks the drive library.
    int discChanges_ = 0;
    std::unique_ptr<AppDriveBusy> drivesBusy_;
    std::unique_ptr<PortsGuard> ports_;
    bool started_ = false;
    bool closing_ = false;
    // The main window exists (start-up's step 10) and has been shown.
    bool windowCreated_ = false;
    bool windowShown_ = false;
    SplashDialog* splash_ = nullptr;
};

}  // namespace brislex::ui
