#pragma once
// The tray icon of the main dialog and its menu of recent and mounted
// containers, without Qt: the icon goes through the tray port, the menu is
// described here and shown by the menu port.
#include <functional>
#include <string>
#include <vector>

#include "platform/ports/tray.h"

namespace velmorex {

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

// The pointer's position on the screen.
class CursorPort {
  public:
    virtual ~CursorPort() = default;
    virtual Point Pos() const = 0;
};

// The mouse messages of the icon.
constexpr int WM_LBUTTONDBLCLK = 0x0203;
constexpr int WM_RBUTTONUP = 0x0205;

struct TrayMenuEntry {
    enum Kind { SideBar, Text, Separator };
    Kind kind = Text;
    std::string text;
    int id = 0;
    int icon = 0;  // a resource number, 0 for none
    bool grayed = false;
    bool operator==(const TrayMenuEntry&) const = default;
};

struct TrayMenu {
    std::vector<TrayMenuEntry> entries;
    int defaultId = 114;
    // The side bar's width and the selection colour.
    int sideBarWidth = 16;
    int selectionRed = 102, selectionGreen = 153, selectionBlue = 255;
};

// The menu of a right click: the recent containers (at most ten, greyed when
// exactly a mounted path), the mounted ones to dismount (at most ten), then
// the program's commands.
TrayMenu BuildTrayMenu(const std::vector<std::string>& recent,
                       const std::vector<std::string>& mountedPaths,
                       const std::vector<std::string>& mountedDrives);

// Shows a menu at a screen position: the chosen command, or 0.
class TrayMenuPort {
  public:
    virtual ~TrayMenuPort() = default;
    virtual int Track(const TrayMenu& menu, Point at) = 0;
};

class CSystemTray {
  public:
    explicit CSystemTray(platform::ports::TrayPort& port);
    ~CSystemTray();
    CSystemTray(const CSystemTray&) = delete;
    CSystemTray& operator=(const CSystemTray&) = delete;

    // Adds the icon (`icon` names the picture); false, and disabled, where
    // the desktop has no notification area. `handlers` get the clicks.
    bool Create(platform::ports::TrayHandlers* handlers, int callbackMessage,
                const std::string& tip, const std::string& icon, int iconId);
    void RestoreIcon();
    void TakeOutIcon();
    void DeleteIcon();

    // 0 for another icon, else 1: a double click runs `onDoubleClick`, a
    // right click `onRightClick`.
    int OnIconEvent(int iconId, int mouseMessage);
    std::function<void()> onDoubleClick;
    std::function<void()> onRightClick;

    bool enabled() const { return enabled_; }
    bool hidden() const { return hidden_; }
    const std::string& tip() const { return tip_; }

  private:
    platform::ports::TrayPort& port_;
    bool enabled_ = false;
    bool hidden_ = false;
    int iconId_ = 0;
    int callbackMessage_ = 0;
    std::string tip_;
    std::string icon_;
};

}  // namespace velmorex
