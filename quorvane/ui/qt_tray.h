#pragma once
// The notification area on Qt: one QSystemTrayIcon per icon, a QTimer for
// the animation, and the controller's tray notice (the new-mail icon, the
// animated icon of the minimised window, whether the window is in the tray
// and whether another program has the foreground).
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>
#include <map>
#include <memory>

#include "platform/eventsound/event_sound.h"
#include "quorvane/ui/controller/road_ports.h"
#include "quorvane/ui/controller/tray_icon.h"

namespace quorvane {

class TMainForm;

// The tray's pictures by name: the new-mail icon, the frames of the new-mail
// animation (the first is the quiet icon), and the program's icon for an
// empty or unknown name.
inline constexpr const char* kNewMailPicture = "new mail";
inline constexpr const char* kNewMailFrames[] = {"new mail 1", "new mail 2"};
QIcon TrayPicture(const std::string& picture);
QIcon ProgramIcon();

class TQtTrayBackend : public ITrayBackend {
  public:
    bool Available() const override;
    bool AddIcon(int id, const std::string& picture, const std::string& tip) override;
    bool ModifyIcon(int id, const std::string& picture, const std::string& tip) override;
    bool DeleteIcon(int id) override;
    // The shown icon of that id, or none.
    QSystemTrayIcon* Icon(int id) const;
    // Mouse events of the icon of that id.
    std::function<void(int id, QSystemTrayIcon::ActivationReason)> OnActivated;
    // The menu the icon of that id shows on a context request.
    std::map<int, QMenu*> Menus;

  private:
    std::map<int, std::unique_ptr<QSystemTrayIcon>> icons_;
};

class TQtTrayTimer : public ITrayTimer {
  public:
    TQtTrayTimer();
    void Start(int milliseconds, std::function<void()> onTick) override;
    void Stop() override;

  private:
    QTimer timer_;
    std::function<void()> onTick_;
};

// The controller's three icons and its tray notice.
class TQtTrayNotice : public ITrayNotice {
  public:
    TQtTrayNotice();
    ~TQtTrayNotice() override;
    // The tray menu from the controller's actions; the new-mail icon's
    // double click shows `window` and brings it to the front.
    void Bind(TMainForm& controller, std::function<void()> showWindow);

    bool ForegroundIsAnotherProgram() const override;
    bool WindowInTray() const override;
    bool NewMailIconShown() const override;
    void ShowNewMailIcon(bool show) override;
    void StartNewMailAnimation(int frameMilliseconds) override;
    void StopNewMailAnimation() override;
    void PlaySystemSound(const std::string& alias) override;

    TQtTrayBackend& Backend() { return backend_; }
    TTrayIcon& MinimizedTrayIcon() { return minimizedTrayIcon_; }
    TTrayBarIcon& NewMailTrayBarIcon() { return newMailTrayBarIcon_; }
    TTrayBarIcon& MinimizedTrayBarIcon() { return minimizedTrayBarIcon_; }
    QMenu& TrayMenu() { return menu_; }
    // Set by the window: whether it sits in the tray.
    std::function<bool()> InTray;

  private:
    TQtTrayBackend backend_;
    TQtTrayTimer timer_;
    TTrayIcon minimizedTrayIcon_{backend_, timer_, 1};
    TTrayBarIcon minimizedTrayBarIcon_{backend_, 2};
    TTrayBarIcon newMailTrayBarIcon_{backend_, 3};
    QMenu menu_;
    platform::eventsound::EventSound sound_;
    bool soundNoted_ = false;
};

}  // namespace quorvane
