#pragma once
// The program's icon in the desktop's notification area, as the cores see
// it: the tray that shows icons (the window library's, or a test's fake) and
// the four mouse actions on an icon that a program handles.
#include <string>

namespace platform::ports {

// The four mouse actions on the icon, each with the icon number by
// reference.
class TrayHandlers {
  public:
    virtual ~TrayHandlers() = default;
    virtual void TrayLeftButtonDown(int& iconNumber) = 0;
    virtual void TrayLeftDoubleClick(int& iconNumber) = 0;
    virtual void TrayRightButtonDown(int& iconNumber) = 0;
    virtual void TrayRightButtonUp(int& iconNumber) = 0;
};

// What shows the icons. `icon` names a picture of the program's resources.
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

}  // namespace platform::ports
