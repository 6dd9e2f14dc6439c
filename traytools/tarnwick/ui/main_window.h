#pragma once
// Tarnwick's main window: the settings of the current mirror job, the
// toolbar for definitions, protocol, help, information and exit, the
// status bar and the one-second timer of the watch. It shows what the
// engine tells it (MirrorView) and forwards every edit to it.
#include <QLabel>
#include <QMainWindow>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/audio/wave_player.h"
#include "traytools/common/tray.h"
#include "traytools/tarnwick/engine.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QTimer;
class QToolButton;

namespace traytools {
class ClickableImage;
}

namespace traytools::tarnwick::ui {

// The engine's sounds on a wave player.
class WaveSound : public SoundPort {
  public:
    explicit WaveSound(platform::audio::WavePlayer& player) : player_(player) {}
    bool play(const std::string& file, std::string& why) override {
        return player_.play(file, why);
    }

  private:
    platform::audio::WavePlayer& player_;
};

// The load and save dialog on QFileDialog.
class QtFileDialog : public FileDialogPort {
  public:
    explicit QtFileDialog(QWidget* owner) : owner_(owner) {}
    std::string askFileName(const FileDialogRequest& request) override;

  private:
    QWidget* owner_;
};

// The folder browser: folders only; "" on Cancel.
std::string BrowseForFolder(QWidget* owner, const std::string& prompt,
                            const std::string& startFolder);

class MainWindow : public QMainWindow,
                   public MirrorView,
                   public MessageLoop,
                   public traytools::TrayHandlers {
  public:
    using Browser = std::function<std::string(QWidget* owner, const std::string& prompt,
                                              const std::string& startFolder)>;
    struct Ports {
        FtpPort& ftp;
        SoundPort& sound;
        FileDialogPort* dialog = nullptr;  // null: QtFileDialog
        Browser browse = BrowseForFolder;
        const platform::ports::Clock& clock = platform::ports::SystemClock::instance();
    };
    static constexpr int ToolbarPlaces = 12;

    explicit MainWindow(Ports ports);
    ~MainWindow() override;

    // The start-up: tray icon, definition chosen by the arguments, loaded,
    // window shown or hidden, start line. True when the window hid.
    bool startUp(const std::vector<std::string>& arguments);
    // The exit: waits for a running pass to stop, saves the definition,
    // removes the tray icon, writes the exit line and quits.
    void exitProgram();
    bool exited() const { return exited_; }

    MirrorEngine& engine() { return *engine_; }
    QLineEdit* box(int index) const { return boxes_[index]; }
    QCheckBox* switchBox(Switch which) const { return switches_.at(which); }
    QComboBox* intervalList() const { return intervalList_; }
    QComboBox* nameCaseList() const { return nameCaseList_; }
    QToolButton* folderButton() const { return folderButton_; }
    // Toolbar places 1 to 12.
    QAction* toolbarAction(int number) const { return toolbar_[number - 1]; }
    QTimer* tickTimer() const { return tick_; }
    std::string statusText() const;
    QLabel* statusLabel() const { return status_; }
    int watchState() const { return watchState_; }
    // The information box when there is no protocol file.
    void MsgBoxNoProtFile();

    // MirrorView
    void showBox(int box, const std::string& text) override;
    void showSwitch(Switch which, bool on) override;
    void showIntervalRow(int row) override;
    void showNameCaseRow(int row) override;
    void enableWatchSwitches(bool enabled) override;
    void focusWatchSwitch() override;
    void setCaption(const std::string& caption) override;
    void showMainWindow() override;
    void hideMainWindow() override;
    void setStatusText(const std::string& text) override;
    void showWatchState(int state, const std::string& tip) override;
    void setTimerEnabled(bool enabled) override;
    // MessageLoop
    void yield() override;
    // TrayHandlers: each shows the window.
    void TrayLeftButtonDown(int&) override { showMainWindow(); }
    void TrayLeftDoubleClick(int&) override { showMainWindow(); }
    void TrayRightButtonDown(int&) override { showMainWindow(); }
    void TrayRightButtonUp(int&) override { showMainWindow(); }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildControls();
    void buildToolbar();
    void toolbarCommand(int number);
    void leaveBox(int index);
    void switchToggled(Switch which, bool on);
    void finishExit();

    Ports ports_;
    std::unique_ptr<QtFileDialog> ownDialog_;
    std::unique_ptr<MirrorEngine> engine_;
    std::array<QLineEdit*, BoxCount> boxes_{};
    std::map<Switch, QCheckBox*> switches_;
    QComboBox* intervalList_ = nullptr;
    QComboBox* nameCaseList_ = nullptr;
    QToolButton* folderButton_ = nullptr;
    QLabel* status_ = nullptr;
    std::array<QAction*, ToolbarPlaces> toolbar_{};
    QTimer* tick_ = nullptr;
    traytools::ClickableImage* logos_[3] = {};
    bool localFolderEdited_ = false;
    bool trayHooked_ = false;
    bool exiting_ = false;
    bool exited_ = false;
    int watchState_ = 3;
};

// The picture of a watch state (1 busy, 2 active, 3 stopped).
std::string WatchStateIcon(int state);

}  // namespace traytools::tarnwick::ui
