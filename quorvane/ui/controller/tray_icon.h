#pragma once
// The program's icons in the desktop's notification area, without Qt: the
// icon of the minimised window (hint, menu with a default entry, frames
// animated on a timer), the simpler new-mail icon with its exceptions, and
// the minimise-to-tray rules of the main window. The desktop is reached
// through ports; the Qt program implements them, the tests fake them.
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace quorvane {

// The notification area as the icons see it. `id` tells the icons apart;
// an empty picture is the application's icon.
class ITrayBackend {
  public:
    virtual ~ITrayBackend() = default;
    virtual bool Available() const = 0;
    // False when the icon is already shown (add) or not shown (modify, delete).
    virtual bool AddIcon(int id, const std::string& picture, const std::string& tip) = 0;
    virtual bool ModifyIcon(int id, const std::string& picture, const std::string& tip) = 0;
    virtual bool DeleteIcon(int id) = 0;
};

// A repeating timer on the user-interface thread.
class ITrayTimer {
  public:
    virtual ~ITrayTimer() = default;
    virtual void Start(int milliseconds, std::function<void()> onTick) = 0;
    virtual void Stop() = 0;
};

// The hint and tip of a notification icon hold at most this many characters.
inline constexpr size_t kTrayTipLength = 63;

enum class TTrayButton : uint8_t { Left, Right, Middle };

// One entry of an icon's menu; the window shows the menu.
struct TTrayMenuItem {
    std::string Caption;  // "-" for a separator
    bool Default = false;
    std::function<void()> OnClick;
};

// The icon of the hidden controller: shown while the window is in the tray,
// animated to announce new mail.
class TTrayIcon {
  public:
    TTrayIcon(ITrayBackend& backend, ITrayTimer& timer, int id);
    // Stops the animation and removes the icon.
    ~TTrayIcon();
    TTrayIcon(const TTrayIcon&) = delete;
    TTrayIcon& operator=(const TTrayIcon&) = delete;

    const std::string& Hint() const { return Hint_; }
    // Cut to 63 characters; a shown icon takes it at once.
    void SetHint(const std::string& hint);
    const std::string& Icon() const { return Icon_; }
    void SetIcon(const std::string& picture);
    std::vector<TTrayMenuItem> PopupMenu;
    bool AutoPopupMenuDefault = true;

    bool AddToTray();
    bool RemoveFromTray();
    bool Shown() const { return Shown_; }

    // A mouse event from the desktop. With AutoPopupMenuDefault a left
    // double click marks the menu's default entry, which the release runs.
    void MouseDown(TTrayButton button, bool doubleClick);
    void MouseUp(TTrayButton button);
    void MouseMove();

    // Shows each image in turn for `interval` ms, `rounds` times (0: until
    // stopped); then the own icon again and OnAnimationFinished once. An
    // icon that was not shown is shown for the animation and removed after.
    void Animate(const std::vector<std::string>& images, int interval, int rounds);
    // Ends a running animation at once (as a finished one); nothing when
    // none runs.
    void StopAnimation();
    bool Animating() const { return Animating_; }

    std::function<void(TTrayButton, bool doubleClick)> OnMouseDown;
    std::function<void(TTrayButton)> OnMouseUp;
    std::function<void()> OnMouseMove;
    std::function<void()> OnAnimationFinished;

  private:
    void Tick();
    void FinishAnimation();

    ITrayBackend& Backend_;
    ITrayTimer& Timer_;
    int Id_;
    std::string Hint_;
    std::string Icon_;
    bool Shown_ = false;
    bool DefaultPending_ = false;
    bool Animating_ = false;
    bool AddedForAnimation_ = false;
    std::vector<std::string> Frames_;
    int Rounds_ = 0;
    int Round_ = 0;
    size_t Frame_ = 0;
};

// The exception family of the new-mail icon.
class ETrayBarIconException : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};
class EIconAlreadyCreatedException : public ETrayBarIconException {
  public:
    EIconAlreadyCreatedException() : ETrayBarIconException("The Tray-Bar-Icon is already created !") {}
};
class EIconNotYetCreatedException : public ETrayBarIconException {
  public:
    EIconNotYetCreatedException() : ETrayBarIconException("The Tray-Bar-Icon is not yet created !") {}
};
class EGeneralTBIException : public ETrayBarIconException {
  public:
    using ETrayBarIconException::ETrayBarIconException;
};

// The separate new-mail icon: created and deleted explicitly.
class TTrayBarIcon {
  public:
    TTrayBarIcon(ITrayBackend& backend, int id) : Backend_(backend), Id_(id) {}
    ~TTrayBarIcon();
    TTrayBarIcon(const TTrayBarIcon&) = delete;
    TTrayBarIcon& operator=(const TTrayBarIcon&) = delete;

    const std::string& Tip() const { return Tip_; }
    void SetTip(const std::string& tip) { Tip_ = tip.substr(0, kTrayTipLength); }
    std::string Icon;  // empty: the application's icon
    bool Created() const { return Created_; }

    // Throws EIconAlreadyCreatedException when created.
    void CreateTrayIcon();
    // Throws EIconNotYetCreatedException when not created.
    void DeleteTrayIcon();
    // The icon and tip again; throws EIconNotYetCreatedException when not created.
    void UpdateTrayIcon();
    void RestoreTrayIcon();

    // Left double click, as the desktop reports it.
    std::function<void()> OnLDblClk;
    void LeftDoubleClick() {
        if (OnLDblClk) OnLDblClk();
    }

  private:
    ITrayBackend& Backend_;
    int Id_;
    std::string Tip_;
    std::string DisplayIcon_;
    bool Created_ = false;
};

// What minimise-to-tray does with the main window.
class IMinimizableWindow {
  public:
    virtual ~IMinimizableWindow() = default;
    virtual void HideWindow() = 0;
    virtual void ShowAndActivate() = 0;
};

// The main window's minimise-to-tray rules. Where no tray exists, the
// window only minimises, so the user can always get it back.
class TMinimizeToTray {
  public:
    TMinimizeToTray(IMinimizableWindow& window, ITrayBackend& backend)
        : Window_(window), Backend_(backend) {}
    bool MinimizeToTray = true;
    bool AlwaysInTray = false;
    TTrayIcon* TrayIcon = nullptr;  // not owned
    bool InTray() const { return InTray_; }

    // The application was minimised.
    void Minimized();
    // The application was restored.
    void Restored();
    // The window was shown: the icon too when it is always in the tray.
    void Shown();

  private:
    IMinimizableWindow& Window_;
    ITrayBackend& Backend_;
    bool InTray_ = false;
};

}  // namespace quorvane
