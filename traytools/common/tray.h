#pragma once
// The program's icon in the desktop's notification area. Each program
// writes the four handlers; the window library supplies the tray itself
// (SetTrayPort) and hands the icon's clicks to the hooked handlers.
#include <string>

#include "platform/ports/tray.h"

namespace traytools {

// The tray's port and handlers are the platform's (platform/ports/tray.h).
using platform::ports::TrayHandlers;
using platform::ports::TrayPort;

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
