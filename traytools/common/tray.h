#pragma once
// The program's icon in the desktop's notification area. Each program
// writes the four handlers; the window library supplies the tray itself
// (SetTrayPort) and hands the icon's clicks to the hooked handlers.
#include <string>

namespace traytools {

// The four mouse actions on the icon, each with the icon number by
// reference, as each program writes them.
class TrayHandlers {
  public:
    virtual ~TrayHandlers() = default;
    virtual void TrayLeftButtonDown(int& iconNumber) = 0;
    virtual void TrayLeftDoubleClick(int& iconNumber) = 0;
    virtual void TrayRightButtonDown(int& iconNumber) = 0;
    virtual void TrayRightButtonUp(int& iconNumber) = 0;
};

// What shows the icons: the window library's tray, or a test's fake.
// `icon` names a picture of the program's resources.
class TrayPort {
  public:
    virtual ~TrayPort() = default;
    // Whether the desktop has a notification area at all.
    virtual bool available() const = 0;
    virtual void add(int iconNumber, const std::string& icon, const std::string& tip) = 0;
    virtual void modify(int iconNumber, const std::string& icon, const std::string& tip) = 0;
    virtual void remove(int iconNumber) = 0;
    virtual bool hasIcon(int iconNumber) const = 0;
    // Clicks go to `handlers` from now on; null: nowhere.
    virtual void hook(TrayHandlers* handlers) = 0;
};

// The tray the shared modules use (none until the program installs one:
// then nothing is shown and nothing is available).
void SetTrayPort(TrayPort* port);
TrayPort& Tray();

// The longest tip the icon shows, in characters.
inline constexpr size_t TrayTipLength = 63;
// The tip cut to TrayTipLength characters (UTF-8 aware).
std::string TrayTip(const std::string& tip);

enum class TrayAction { Add = 0, Modify = 1, Delete = 2 };
void NotifyTrayIcon(TrayAction action, int iconNumber, const std::string& icon,
                    const std::string& tip);
void AddTrayIcon(int iconNumber, const std::string& icon, const std::string& tip);
void ModifyTrayIcon(int iconNumber, const std::string& icon, const std::string& tip);
void DeleteTrayIcon(int iconNumber);
// While hooked, the icon's clicks reach the handlers; hook before adding
// the icon and unhook after deleting it.
void HookTrayWindow(TrayHandlers& handlers);
void UnhookTrayWindow();

// Whether hiding the main window into the tray leaves it reachable: a
// notification area exists and the program's icon is in it.
bool CanHideIntoTray(int iconNumber);

}  // namespace traytools
