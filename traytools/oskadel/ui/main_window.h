#pragma once
// Oskadel's main window ("Main"): the FTP details, the page template, how
// the address is found and when it is published, the publisher switch,
// the invitation settings, the commands, the status bar and the timer that
// drives the engine. It is the engine's view and the tray's handler.
#include <QLineEdit>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

#include "platform/inet/http.h"
#include "platform/ports/ports.h"
#include "traytools/common/tray.h"
#include "traytools/oskadel/main_window_logic.h"
#include "traytools/oskadel/publisher_engine.h"

class QCheckBox;
class QFileDialog;
class QPushButton;
class QRadioButton;
class QTimer;

namespace platform::threads {
class SingleInstance;
}  // namespace platform::threads

namespace traytools {
class ClickableImage;
class QtAutostartCheckBox;
}  // namespace traytools

namespace traytools::oskadel {

class MailInviteDlg;

inline constexpr int TrayIconNumber = 0;
inline constexpr int TickMilliseconds = 1000;
inline constexpr int IntervalBoxLength = 4;

// A settings box that reports when it loses the focus.
class SettingsBox : public QLineEdit {
    Q_OBJECT
  public:
    using QLineEdit::QLineEdit;
  signals:
    void left();

  protected:
    void focusOutEvent(QFocusEvent* event) override;
};

// The file dialog of "...", starting at `current` when set, else in
// "Musterdateien" of the program folder.
std::unique_ptr<QFileDialog> MakeWrapperFileDialog(QWidget* parent, const std::string& current);

class Main : public QWidget, public PublisherView, public TrayHandlers {
  public:
    // The boxes of the settings array FtpTB.
    enum Box { Server = 0, Folder, User, Password, Template, RemoteName, Interval, BoxCount };
    // Runs the chosen dialog and returns the chosen file ("" for none).
    using FileChooser = std::function<std::string(QFileDialog&)>;

    Main(OskadelModel& model, platform::inet::HttpTransfer& transfer,
         const platform::ports::Clock& clock);
    ~Main() override;

    // The start-up. False when another copy runs: the program then ends.
    bool Load(const std::string& commandLine);
    bool startupComplete() const { return startupComplete_; }

    void SetStatusText(const std::string& text) override;
    void ShowPublisherState(int busy) override;
    void StopPublisher();
    void ChooseWrapperFile();
    void AdoptWrapperFileName();
    void ToggleMainWindow();
    // "&Ende": asks, then ends the program. True when it ended.
    bool endCommand();
    // Any close other than the close box: false when the user keeps the
    // program running.
    bool exitProgram();
    bool exited() const { return exited_; }

    void TrayLeftButtonDown(int&) override { ToggleMainWindow(); }
    void TrayLeftDoubleClick(int&) override { ToggleMainWindow(); }
    void TrayRightButtonDown(int&) override { ToggleMainWindow(); }
    void TrayRightButtonUp(int&) override { ToggleMainWindow(); }

    PublisherEngine& engine() { return *engine_; }
    void setFileChooser(FileChooser chooser) { chooseFile_ = std::move(chooser); }

    // The controls, for the tests.
    SettingsBox* box(int index) const { return FtpTB_[index]; }
    QRadioButton* accessOption(int n) const { return AccessTypOpt_[n]; }
    QRadioButton* updateOption(int n) const { return UpdateTypOpt_[n]; }
    QCheckBox* passiveBox() const { return PassivChk_; }
    QCheckBox* autostartBox() const;
    QCheckBox* inviteBox() const { return InviteViaEmailChk_; }
    QPushButton* inviteSettingsButton() const { return settingsBtn_; }
    QCheckBox* publisherSwitch() const { return AppActiveChk_; }
    QPushButton* updateButton() const { return updateBtn_; }
    QPushButton* hideButton() const { return hideBtn_; }
    QPushButton* endButton() const { return endBtn_; }
    QPushButton* helpButton() const { return helpBtn_; }
    QPushButton* infoButton() const { return infoBtn_; }
    QPushButton* chooseButton() const { return chooseBtn_; }
    ClickableImage* statusBar() const { return SBar_; }
    QTimer* tickTimer() const { return Tick_; }
    MailInviteDlg* inviteDialog() const { return inviteDlg_; }
    PublisherState shownState() const { return shownState_; }

  protected:
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildControls();
    void connectControls();
    void fillFromModel();
    void boxChanged(int index);
    void boxLeft(int index);
    void intervalLeft();
    void showStatusBox();
    void saveSettings();

    OskadelModel& model_;
    platform::inet::HttpTransfer& transfer_;
    const platform::ports::Clock& clock_;
    std::array<SettingsBox*, BoxCount> FtpTB_{};
    std::array<QRadioButton*, 2> AccessTypOpt_{};
    std::array<QRadioButton*, 2> UpdateTypOpt_{};
    QCheckBox* PassivChk_ = nullptr;
    QtAutostartCheckBox* AutoStartChk_ = nullptr;
    QCheckBox* InviteViaEmailChk_ = nullptr;
    QPushButton* settingsBtn_ = nullptr;
    QCheckBox* AppActiveChk_ = nullptr;
    QPushButton* chooseBtn_ = nullptr;
    QPushButton* updateBtn_ = nullptr;
    QPushButton* hideBtn_ = nullptr;
    QPushButton* helpBtn_ = nullptr;
    QPushButton* infoBtn_ = nullptr;
    QPushButton* endBtn_ = nullptr;
    ClickableImage* SBar_ = nullptr;
    ClickableImage* Image1_ = nullptr;
    ClickableImage* Image2_ = nullptr;
    QTimer* Tick_ = nullptr;
    MailInviteDlg* inviteDlg_ = nullptr;
    FileChooser chooseFile_;
    std::unique_ptr<platform::threads::SingleInstance> instance_;
    std::unique_ptr<PublisherEngine> engine_;
    PublisherState shownState_ = StateOff;
    bool startupComplete_ = false;
    bool hooked_ = false;
    bool exited_ = false;
};

}  // namespace traytools::oskadel
